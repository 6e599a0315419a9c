// The study overlay of the live window (Tab): what the show is doing at the
// refresh on screen, drawn by the host over the scaled picture in the window
// only, never into the machine's frames, hashes, screenshots or recordings.
//
// It shows the scene (number and name), the refresh number, its machine time
// and the frames presented in the scene so far; a line per FM channel with
// its note (from the F-number and block, while the channel sounds) and a
// level bar; and the sample the DSP plays: which of the program's samples
// the DMA transfer reads, its rate and how far it has got.
//
// The level bar is the loudest sounding operator's attenuation (the
// carrier's, and the modulator's too in additive connection): envelope
// level plus total level, over the top 48 dB; key scaling and tremolo are
// left out. Its colour says whether the key is on (bright) or the note is
// releasing (grey).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/time.h"

namespace intro {
struct Globals;
}
namespace platform {
class Machine;
}

namespace host {

struct Study {
  int scene = 0;
  uint64_t refresh = 0;
  platform::Time time = 0;
  uint64_t presented = 0;   // frames presented in the scene so far
  bool detailed = false;    // the sound fields below were taken

  struct Voice {
    bool key_on = false;
    int note = -1;          // MIDI note number, -1 for none
    int level = 0;          // 0 (silent or below -48 dB) .. 256 (full)
  };
  std::array<Voice, 9> voices{};
  bool rhythm = false;      // channels 6-8 play the drums

  struct Sample {
    bool playing = false;
    const char* name = "";  // which sample of the program, or "?"
    uint32_t rate_hz = 0;
    uint32_t position = 0, length = 0;   // bytes
  } sample;
};

// The sound devices' side of a study, as they stand now. `envelope_levels`:
// the operators' envelope levels from where the FM sound is rendered
// (AudioOut::EnvelopeLevels), when not by the FM device's own chip.
void TakeSoundStudy(platform::Machine& machine, const intro::Globals& globals, Study* study,
                    const std::array<uint16_t, 18>* envelope_levels = nullptr);

// "A4", "C#5"; "--" for -1.
std::string NoteName(int note);
// The MIDI note nearest an F-number and block (-1 for F-number 0).
int NoteOf(int fnumber, int block);

// The panel as an ARGB8888 image of its own (alpha: how much of it covers
// the picture). `study` null: only the pause notice.
class OverlayPanel {
 public:
  // `scale`: pixels per font pixel.
  void Draw(const Study* study, bool paused, int scale);
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint32_t>& argb() const { return argb_; }

  // Blends the panel into a 32-bit surface's pixels at (x, y), clipped to
  // `clip`. The surface must be locked by the caller if it needs it.
  void BlendInto(SDL_Surface* surface, int x, int y, const SDL_Rect& clip) const;

 private:
  int width_ = 0, height_ = 0, scale_ = 1;
  std::vector<uint32_t> argb_;
  void Fill(int x, int y, int w, int h, uint32_t colour);
  void Text(int column, int row, const std::string& text, uint32_t colour);
};

}  // namespace host
