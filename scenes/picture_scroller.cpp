#include "scenes/picture_scroller.h"

#include "assets/picture/picture.h"
#include "assets/text/scroller.h"
#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/font13_text.h"
#include "program/globals.h"
#include "sound/music_player.h"

namespace intro {
namespace {

constexpr int kPaletteEntries = 210;   // the picture's 197 colours and the text ramp
constexpr uint8_t kTextRampFirst = 197;
constexpr uint8_t kPictureLeft = 32, kPictureTop = 32;

constexpr int kSlotPitch = 9;          // 8 glyph columns and one empty one
constexpr int kTextTop = 45;           // glyph row 0 before the wave
constexpr int kFirstSlowSlot = 14;     // from here on the wave is half as tall
constexpr int kEdgeSpaces = 28;        // blank slots before and after the message

constexpr uint8_t kStripLeft = 161, kStripTop = 44;
constexpr uint8_t kStripWidth = 78, kStripHeight = 15;

// The lines the text can reach, given ink on glyph rows 3..12 and a wave of
// -2..2: restored from the clean picture in the FrameBuffer every frame.
constexpr uint16_t kBandFirstLine = 46;
constexpr uint16_t kBandBytes = 14 * 256;

constexpr int kFadeInSteps = 32;
constexpr int kFadeOutSteps = 63;

// Entries 0..209 at step / steps of the picture palette (each component
// truncated).
void SetPictureColours(int step, int steps) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    const uint8_t* rgb = &PicturePalette[i * 3];
    SetPaletteEntry(uint8_t(i), uint8_t(rgb[0] * step / steps), uint8_t(rgb[1] * step / steps),
                    uint8_t(rgb[2] * step / steps));
  }
}

}  // namespace

int8_t SlotWave(int c) {
  const int factor = c < kFirstSlowSlot ? 2 : 1;
  return int8_t(factor * SineTable[uint8_t(32 * c + 16)] / 96);  // truncated toward zero
}

void DrawScrollerText(const uint8_t* text, uint16_t s) {
  uint8_t* video = G().VideoMemory;
  const int shift = s % 8;
  const int base = s / 8;
  for (int c = 0; c < kScrollerSlots; ++c) {
    const uint8_t code = text[1 + base + c];
    const int first = c == 0 ? shift : 0;
    const int last = c == kScrollerSlots - 1 ? shift : 7;
    const int left = kSlotPitch * c - shift;
    const int top = kTextTop + SlotWave(c);
    for (int r = 0; r < kFont13Rows; ++r) {
      const uint8_t bits = Font13Row(code, r);
      for (int b = first; b <= last; ++b)
        if (bits & (0x80 >> b))
          video[uint16_t((top + r) * 256 + left + b)] = uint8_t(kTextRampFirst + r);
    }
  }
}

void PictureScroller() {
  Globals& g = G();
  // The picture's storage, in the program image.
  const uint8_t* picture_image = g.PictureScratch;

  for (int i = 0; i < 256; ++i) SetPaletteEntry(uint8_t(i), 0, 0, 0);
  BlitTransparent(picture_image, g.VideoMemory, kPictureLeft, kPictureTop, uint8_t(kPictureSide),
                  uint8_t(kPictureSide));
  ZoomPicture();
  PresentFrame();
  for (int step = 1; step <= kFadeInSteps; ++step) {
    WaitRetrace();
    SetPictureColours(step, kFadeInSteps);
  }
  StartMusic();

  // The text goes straight into VideoMemory; the FrameBuffer keeps the clean
  // enlarged picture to restore the band from once the retrace has begun.
  g.ScrollPosition = 0;
  do {
    DrawScrollerText(ScrollerText, g.ScrollPosition);
    BlitTransparent(ScrollerStrip, g.VideoMemory, kStripLeft, kStripTop, kStripWidth,
                    kStripHeight);
    PollEscape();
    if (g.EscapePressed) break;
    WaitRetrace();
    CopyBytes(g.FrameBuffer + kBandFirstLine * 256, g.VideoMemory + kBandFirstLine * 256,
              kBandBytes);
    ++g.ScrollPosition;
  } while ((ScrollerText[0] - kEdgeSpaces) * 8 > g.ScrollPosition);

  // A key still held from the scroll ends the show at the first step.
  g.EscapePressed = 0;
  for (int step = kFadeOutSteps; step >= 0; --step) {
    HonourEscape();
    WaitRetrace();
    SetPictureColours(step, kFadeOutSteps);
  }
  FillBytes(g.FrameBuffer, kFrameBytes, 0);
  FillBytes(g.VideoMemory, 65535, 0);  // all but the last pixel
}

}  // namespace intro
