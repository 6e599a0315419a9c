#include "scenes/wipes_rings.h"

#include <cstdint>

#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "program/globals.h"
#include "scenes/shared/rings.h"

namespace intro {
namespace {

constexpr int kRampEntries = 64;      // the wipes and the rings use colours 0..63
constexpr int kStackDepth = 63;       // rectangles 63 (outermost) .. 1
constexpr int kDissolveFrames = 64;
constexpr uint8_t kTintBase = 32;     // each tint component is 32..63
constexpr uint16_t kTintSpread = 32;
constexpr uint16_t kRingFrames = 512;
constexpr uint16_t kRingPollEvery = 4;
constexpr uint16_t kFramesPerRingColour = 8;
constexpr uint8_t kRingCentreX = 128;
constexpr uint8_t kRingRadius = 126;

struct Tint {
  uint8_t red, green, blue;
};

// Rectangle k spans x = 64-k .. 63+3k, y = 128-k .. 127+k in colour k, drawn
// from the largest inward: frames 1 pixel wide on the left, top and bottom
// and 3 on the right, closing in on (64, 128). k = 0 draws nothing.
void LyingStack() {
  uint8_t* const frame = G().FrameBuffer;
  for (int k = kStackDepth; k >= 0; --k)
    FillRect(uint8_t(64 - k), uint8_t(128 - k), uint8_t(4 * k), uint8_t(2 * k), uint8_t(k), frame);
}

// The same stack on its side: x = 128-k .. 127+k, y = 64-k .. 63+3k, closing
// in on (128, 64).
void StandingStack() {
  uint8_t* const frame = G().FrameBuffer;
  for (int k = kStackDepth; k >= 0; --k)
    FillRect(uint8_t(128 - k), uint8_t(64 - k), uint8_t(2 * k), uint8_t(4 * k), uint8_t(k), frame);
}

Tint RandomTint() {
  Tint t;
  t.red = uint8_t(Random(kTintSpread) + kTintBase);
  t.green = uint8_t(Random(kTintSpread) + kTintBase);
  t.blue = uint8_t(Random(kTintSpread) + kTintBase);
  return t;
}

// One ramp entry per retrace, the innermost frame first: entry i becomes
// i/64 of the tint, so the outer frames come out brightest.
void Reveal(const Tint& t) {
  for (int i = 0; i < kRampEntries; ++i) {
    WaitRetrace();
    SetPaletteEntry(uint8_t(i), uint8_t(i * t.red / 64), uint8_t(i * t.green / 64),
                    uint8_t(i * t.blue / 64));
    HonourEscape();
  }
}

// Every pixel above 0 drops by one a frame: the colours flow outward and
// black spreads from the centre until the stack is gone.
void Dissolve() {
  for (int f = 0; f < kDissolveFrames; ++f) {
    FadeDown(0);
    HonourEscape();
    PresentFrame();
  }
}

// The stack is drawn and presented while its colours are still black.
void TunnelWipe(void (*drawStack)()) {
  drawStack();
  PresentFrame();
  Reveal(RandomTint());
  Dissolve();
}

// The chain is never cleared: each frame draws it over the frames before,
// and every fourth frame takes one colour off all of them, so the older
// chains fade into trails. The key is sampled on those frames only; between
// them the flag keeps what the last sample found.
void RingFrames() {
  Globals& g = G();
  g.RingColourMode = 0;
  for (uint16_t n = 0; n < kRingFrames; ++n) {
    g.RingAngle = uint8_t(n);
    g.RingColour = uint8_t(n / kFramesPerRingColour);
    Rings(kRingCentreX, kRingRadius, 1);
    if (n % kRingPollEvery == 0) {
      FadeSubtract(1);
      PollEscape();
    }
    if (g.EscapePressed) EndScreen();
    PresentFrame();
  }
}

}  // namespace

void WipesAndRings() {
  for (int i = 0; i < kRampEntries; ++i) SetPaletteEntry(uint8_t(i), 0, 0, 0);
  TunnelWipe(LyingStack);
  TunnelWipe(StandingStack);
  RingFrames();
}

}  // namespace intro
