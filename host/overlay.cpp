#include "host/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/fonts/fonts.h"
#include "core/show.h"
#include "platform/dma.h"
#include "platform/fm_device.h"
#include "platform/machine.h"
#include "platform/opl2/ym3812.h"
#include "platform/sound_blaster.h"
#include "program/globals.h"

namespace host {
namespace {

constexpr int kColumns = 26;
constexpr int kCell = 8, kLine = 10, kMargin = 4;   // font pixels
constexpr int kBarColumn = 7;

constexpr uint32_t kBackground = 0xB0000000u;   // black, covering about 70 %
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kDim = 0xFFA0A0A0u;
constexpr uint32_t kKeyOn = 0xFF50E050u;
constexpr uint32_t kReleasing = 0xFF808080u;
constexpr uint32_t kPaused = 0xFFFFD040u;

// An operator's attenuation in envelope units (0.1875 dB): envelope level
// plus total level (0.75 dB steps).
int Attenuation(const platform::Ym3812& chip, const std::array<uint16_t, 18>* envelope_levels, int slot,
                int offset) {
  const int envelope = envelope_levels ? (*envelope_levels)[size_t(slot)] : chip.EnvelopeLevel(slot);
  return envelope + (chip.Register(uint8_t(0x40 + offset)) & 0x3F) * 4;
}

}  // namespace

int NoteOf(int fnumber, int block) {
  if (fnumber <= 0) return -1;
  // The chip's frequency: F-number * (clock / 72) / 2^(20 - block).
  const double hz = fnumber * (double(platform::Ym3812::kClock) / platform::Ym3812::kClocksPerSample) /
                    double(1 << (20 - block));
  return int(std::lround(69 + 12 * std::log2(hz / 440.0)));
}

std::string NoteName(int note) {
  if (note < 0) return "--";
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}

void TakeSoundStudy(platform::Machine& machine, const intro::Globals& globals, Study* study,
                    const std::array<uint16_t, 18>* envelope_levels) {
  study->detailed = true;
  if (platform::FmDevice* fm = machine.fm()) {
    const platform::Ym3812& chip = fm->chip();
    study->rhythm = chip.Register(0xBD) & 0x20;
    for (int c = 0; c < 9; ++c) {
      Study::Voice& v = study->voices[size_t(c)];
      const uint8_t b0 = chip.Register(uint8_t(0xB0 + c));
      v.key_on = b0 & 0x20;
      const int fnumber = chip.Register(uint8_t(0xA0 + c)) | ((b0 & 0x03) << 8);
      const int group = c / 3, k = c % 3;
      const int modulator = group * 8 + k, carrier = modulator + 3;
      const int modulator_slot = group * 6 + k, carrier_slot = modulator_slot + 3;
      int attenuation = Attenuation(chip, envelope_levels, carrier_slot, carrier);
      if (chip.Register(uint8_t(0xC0 + c)) & 0x01)
        attenuation = std::min(attenuation, Attenuation(chip, envelope_levels, modulator_slot, modulator));
      v.level = std::clamp(256 - attenuation, 0, 256);
      v.note = (v.key_on || v.level > 0) ? NoteOf(fnumber, (b0 >> 2) & 0x07) : -1;
    }
  }
  platform::SoundBlaster* sb = machine.sound_blaster();
  platform::DmaController* dma = machine.dma();
  if (sb && dma && sb->playing()) {
    constexpr int kChannel = platform::SoundBlaster::kDmaChannel;
    const platform::DmaController::Channel& ch = dma->channel(kChannel);
    const platform::Linear start = (platform::Linear(dma->page(kChannel)) << 16) | ch.base_address;
    Study::Sample& s = study->sample;
    s.playing = true;
    s.name = start == globals.OpeningSample ? "opening"
             : start == globals.WordSample  ? "word"
             : start == globals.ClosingSample ? "closing"
                                              : "?";
    s.rate_hz = uint32_t(1'000'000 / (256 - sb->time_constant()));
    s.length = uint32_t(ch.base_count) + 1;
    s.position = ch.masked ? s.length : uint32_t(uint16_t(ch.base_count - ch.count));
  }
}

void OverlayPanel::Fill(int x, int y, int w, int h, uint32_t colour) {
  for (int row = std::max(y, 0); row < std::min(y + h, height_); ++row)
    std::fill(argb_.begin() + row * width_ + std::max(x, 0), argb_.begin() + row * width_ + std::min(x + w, width_),
              colour);
}

void OverlayPanel::Text(int column, int row, const std::string& text, uint32_t colour) {
  const int s = scale_;
  for (size_t i = 0; i < text.size(); ++i) {
    const int code = static_cast<unsigned char>(text[i]);
    if (code < 32 || code > 169) continue;
    const uint8_t* glyph = &intro::Font8[(code - 32) * 8];
    const int x0 = (kMargin + (column + int(i)) * kCell) * s, y0 = (kMargin + row * kLine) * s;
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        if (glyph[gy] & (0x80 >> gx)) Fill(x0 + gx * s, y0 + gy * s, s, s, colour);
  }
}

void OverlayPanel::Draw(const Study* study, bool paused, int scale) {
  scale_ = std::max(scale, 1);
  const char* const kPausedText = "PAUSED - P resumes";
  const int rows = study ? 16 + (paused ? 1 : 0) : 1;
  const int columns = study ? kColumns : int(std::char_traits<char>::length(kPausedText));
  width_ = (2 * kMargin + columns * kCell) * scale_;
  height_ = (2 * kMargin + rows * kLine - (kLine - kCell)) * scale_;
  argb_.assign(size_t(width_) * height_, kBackground);
  if (!study) {
    Text(0, 0, kPausedText, kPaused);
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, "%d %s", study->scene, std::string(intro::SceneName(study->scene)).c_str());
  Text(0, 0, line, kInk);
  std::snprintf(line, sizeof line, "refresh %llu", (unsigned long long)study->refresh);
  Text(0, 1, line, kDim);
  std::snprintf(line, sizeof line, "time %.3f s", double(study->time) / double(platform::kSecond));
  Text(0, 2, line, kDim);
  std::snprintf(line, sizeof line, "presented %llu", (unsigned long long)study->presented);
  Text(0, 3, line, kDim);
  Text(0, 4, study->rhythm ? "FM  (rhythm on 7-9)" : "FM", kInk);
  const int bar_x = (kMargin + kBarColumn * kCell) * scale_;
  const int bar_w = (kColumns - kBarColumn) * kCell * scale_;
  for (int c = 0; c < 9; ++c) {
    const Study::Voice& v = study->voices[size_t(c)];
    std::snprintf(line, sizeof line, "%d %s", c + 1, NoteName(v.note).c_str());
    Text(0, 5 + c, line, v.key_on ? kInk : kDim);
    const int y = (kMargin + (5 + c) * kLine + 1) * scale_;
    Fill(bar_x, y, bar_w, 6 * scale_, 0xC0303030u);
    Fill(bar_x, y, bar_w * v.level / 256, 6 * scale_, v.key_on ? kKeyOn : kReleasing);
  }
  const Study::Sample& s = study->sample;
  if (s.playing) {
    std::snprintf(line, sizeof line, "DSP %s %u Hz", s.name, s.rate_hz);
    Text(0, 14, line, kInk);
    std::snprintf(line, sizeof line, "    %u / %u", s.position, s.length);
    Text(0, 15, line, kDim);
  } else {
    Text(0, 14, "DSP idle", kDim);
  }
  if (paused) Text(0, 16, kPausedText, kPaused);
}

void OverlayPanel::BlendInto(SDL_Surface* surface, int x, int y, const SDL_Rect& clip) const {
  if (surface->format->BytesPerPixel != 4) return;
  // The channels' places, read once (the pixel writes below could alias them).
  const uint32_t r_shift = surface->format->Rshift, g_shift = surface->format->Gshift,
                 b_shift = surface->format->Bshift;
  const uint32_t others = ~(surface->format->Rmask | surface->format->Gmask | surface->format->Bmask);
  const int x_first = std::max(x, clip.x), x_end = std::min(x + width_, clip.x + clip.w);
  const int y_first = std::max(y, clip.y), y_end = std::min(y + height_, clip.y + clip.h);
  uint8_t* const pixels = static_cast<uint8_t*>(surface->pixels);
  const int pitch = surface->pitch;
  for (int row = y_first; row < y_end; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(row) * pitch);
    const uint32_t* in = &argb_[size_t(row - y) * width_];
    for (int col = x_first; col < x_end; ++col) {
      const uint32_t src = in[col - x];
      const uint32_t a = src >> 24, keep = 255 - a;
      const uint32_t dst = out[col];
      const uint32_t placed = ((src >> 16 & 0xFF) << r_shift) | ((src >> 8 & 0xFF) << g_shift) | ((src & 0xFF) << b_shift);
      // (s * a + d * (255 - a)) / 255, rounded, for two bytes at a time in
      // 16-bit lanes (no lane passes 65,535).
      auto blend = [a, keep](uint32_t s, uint32_t d) {
        const uint32_t t = (s & 0x00FF00FF) * a + (d & 0x00FF00FF) * keep + 0x00800080;
        return ((t + ((t >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
      };
      const uint32_t mixed = blend(placed, dst) | (blend(placed >> 8, dst >> 8) << 8);
      out[col] = (dst & others) | (mixed & ~others);
    }
  }
}

}  // namespace host
