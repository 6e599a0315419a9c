#include "scenes/landscape.h"

#include <algorithm>

#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "program/globals.h"

namespace intro {
namespace {

static_assert(sizeof(Globals::HeightField) == kLandscapeRows * kLandscapeColumns);

constexpr int kCentreLeft = 63;   // generation starts at columns 63 and 64
constexpr int kCentreRight = 64;
constexpr int kHalfWidth = 63;    // columns on each side of the centre pair

constexpr uint16_t kLandscapeFrames = 232;
constexpr uint16_t kFadeAfter = 200;   // entries 1..7 fade over the last 31 frames
constexpr uint16_t kLastFrame = kLandscapeFrames - 1;
constexpr int kFadeSteps = 32;

constexpr uint8_t kMinimumBlock = 7;     // a back column is at least this tall
constexpr uint8_t kFrontFloorColour = 8;
constexpr int kBaseLine = 240;           // the front row stands on this line
constexpr int kRowStep = 4;              // lines between rows

// Entries 1..7: the blue-white shades of the lowest heights.
uint8_t LowGrey(int i) { return uint8_t(8 * i); }
uint8_t LowBlue(int i) { return uint8_t(std::min(8 * i + 32, 63)); }

// Two draws of Random(8), r1 and then r2, as the step r2 - r1.
int32_t RandomStep() {
  const int32_t r1 = Random(8);
  const int32_t r2 = Random(8);
  return r2 - r1;
}

// A cell plus half a step (a random walk of up to 3.5 levels), in 0..95.
uint8_t Walk(uint8_t from) {
  const int32_t v = 2 * int32_t(from) + RandomStep();
  return uint8_t(ClampInt(v, 0, 2 * kHighestLand + 1) / 2);
}

// The mean of two cells plus a quarter step, in 0..95.
uint8_t Blend(uint8_t a, uint8_t b) {
  const int32_t v = 2 * (int32_t(a) + int32_t(b)) + RandomStep();
  return uint8_t(ClampInt(v, 0, 4 * kHighestLand + 3) / 4);
}

}  // namespace

void BuildLandscape() {
  for (int i = 1; i <= 7; ++i) SetPaletteEntry(uint8_t(i), LowGrey(i), LowGrey(i), LowBlue(i));
  for (int i = 0; i < 64; ++i) SetPaletteEntry(uint8_t(8 + i), uint8_t(i / 2), uint8_t(3 * i / 4), uint8_t(i / 4));
  for (int i = 0; i < 24; ++i)
    SetPaletteEntry(uint8_t(72 + i), uint8_t(i + 32), uint8_t(std::min(i + 47, 63)), uint8_t(2 * i + 16));

  auto& h = G().HeightField;
  h[0][kCentreLeft] = uint8_t(Random(48) + 48);
  h[0][kCentreRight] = h[0][kCentreLeft];
  for (int i = 1; i <= kHalfWidth; ++i) {
    h[0][kCentreRight + i] = Walk(h[0][kCentreLeft + i]);
    h[0][kCentreLeft - i] = Walk(h[0][kCentreRight - i]);
  }
  for (int j = 1; j < kLandscapeRows; ++j) {
    h[j][kCentreLeft] = Walk(h[j - 1][kCentreLeft]);
    h[j][kCentreRight] = h[j][kCentreLeft];
    for (int i = 1; i <= kHalfWidth; ++i) {
      h[j][kCentreRight + i] = Blend(h[j - 1][kCentreLeft + i], h[j][kCentreLeft + i]);
      h[j][kCentreLeft - i] = Blend(h[j - 1][kCentreRight - i], h[j][kCentreRight - i]);
    }
  }
}

void DrawLandscape() {
  const auto& h = G().HeightField;
  uint8_t* const fb = G().FrameBuffer;
  for (int j = kLandscapeRows - 1; j >= 1; --j) {
    for (int i = 0; i < kLandscapeColumns; ++i) {
      const uint8_t height = std::max(h[j][i], kMinimumBlock);
      const uint8_t colour = std::max(h[j][i], uint8_t(1));
      FillRect(uint8_t(2 * i), uint8_t(kBaseLine - height - kRowStep * j), 2, height, colour, fb);
    }
  }
  for (int i = 0; i < kLandscapeColumns; ++i) {
    for (int k = h[0][i]; k >= 0; --k) {
      const uint16_t at = uint16_t((kBaseLine - k) * 256 + 2 * i);
      FillBytes(fb + at, 2, std::max(uint8_t(k), kFrontFloorColour));
    }
  }
}

void ScrollLandscape() {
  auto& h = G().HeightField;
  for (int j = 1; j < kLandscapeRows; ++j) CopyBytes(h[j], h[j - 1], kLandscapeColumns);

  // The back row in place, left to right: the left neighbour is already new,
  // the right one still old; at the ends a cell stands in for its missing
  // neighbour.
  uint8_t* const back = h[kLandscapeRows - 1];
  for (int i = 0; i < kLandscapeColumns; ++i) {
    const int32_t r1 = Random(8);
    const int32_t r2 = Random(2);
    const int32_t r3 = Random(8);
    const int32_t left = back[std::max(i - 1, 0)];
    const int32_t right = back[std::min(i + 1, kLandscapeColumns - 1)];
    const int32_t v = 2 * int32_t(back[i]) + left + right + r3 + r2 - r1;
    back[i] = uint8_t(ClampInt(v, 0, 4 * kHighestLand + 3) / 4);
  }
}

void LandscapeScene() {
  Globals& g = G();
  BuildLandscape();
  for (uint16_t n = 0; n < kLandscapeFrames; ++n) {
    WaitRetrace();
    FillBytes(g.FrameBuffer, kFrameBytes, 0);
    DrawLandscape();
    WaitRetrace();
    ScrollLandscape();
    if (n > kFadeAfter) {
      const uint32_t left = kLastFrame - n;
      for (int i = 1; i <= 7; ++i) {
        const uint8_t grey = uint8_t(LowGrey(i) * left / kFadeSteps);
        SetPaletteEntry(uint8_t(i), grey, grey, uint8_t(LowBlue(i) * left / kFadeSteps));
      }
    }
    PresentFrame();
    PollEscape();
    if (g.EscapePressed) EndScreen();
  }
}

}  // namespace intro
