#include "scenes/dots.h"

#include <array>

#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "program/globals.h"

namespace intro {
namespace {

constexpr int kDotCount = 16;
constexpr uint16_t kLastFrame = 763;
constexpr uint8_t kCentre = 128;
constexpr uint8_t kFadeStep = 8;
constexpr uint8_t kRadiusMask = 127;

// |sine| of an 8-bit angle: 0..127, a radius.
uint8_t SineMagnitude(uint8_t angle) {
  const int8_t s = SineTable[angle];
  return uint8_t(s < 0 ? -s : s);
}

}  // namespace

void PlotPolarArc(uint8_t cx, uint8_t cy, uint8_t radius, uint8_t angle, uint8_t colour,
                  uint8_t* surface) {
  for (int k = 0; k < 8; ++k) {
    const uint8_t a = uint8_t(angle + 32 * k);
    // An arithmetic shift: the offsets round toward minus infinity.
    const int dx = (SineTable[uint8_t(a + 64)] * radius) >> 7;
    const int dy = (SineTable[a] * radius) >> 7;
    const uint8_t x = uint8_t(cx + dx);
    uint8_t y = uint8_t(cy + dy);
    if (y == 255) y = 254;  // line 255 is never shown
    surface[uint16_t(y << 8 | x)] = colour;
  }
}

void MoveDot(Dot& dot, uint16_t n) {
  const uint8_t r = dot.Radius;
  const uint8_t a = dot.Angle;
  if (n < 40) return;
  if (n < 140) {  // grow outward, wrapping back to the centre past 127
    dot.Radius = uint8_t((r + 1) & kRadiusMask);
    return;
  }
  if (n < 240) {  // faster: 1 .. 7 a frame
    dot.Radius = uint8_t((r + (n - 124) / 16) & kRadiusMask);
    return;
  }
  // From here on the rings also turn one step a frame.
  if (n < 340) {  // 3 .. 9 a frame
    dot.Radius = uint8_t((r + 2 + (n - 224) / 16) & kRadiusMask);
  } else if (n < 440) {  // the radius follows the angle, ever more finely
    const int shift = (439 - n) / 16;
    dot.Radius = SineMagnitude(uint8_t(a >> shift));
  } else if (n < 540) {  // then the frame number joins in, ever faster
    const int divisor_shift = 5 - (n - 440) / 20;  // n/32, n/16, n/8, n/4, n/2
    dot.Radius = SineMagnitude(uint8_t(a / 2 + (n >> divisor_shift)));
  } else if (n < 640) {
    dot.Radius = SineMagnitude(uint8_t(a + n));
  } else {
    dot.Radius = SineMagnitude(uint8_t(2 * a + n));
  }
  dot.Angle = uint8_t(a + 1);
}

void DotsScene() {
  Globals& g = G();
  for (int i = 0; i < 64; ++i) SetPaletteEntry(uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i));
  std::array<Dot, kDotCount> dots;
  for (Dot& d : dots) {
    d.Radius = uint8_t(Random(128));
    d.Angle = uint8_t(Random(256));
  }
  g.FrameCount = 0;

  for (;;) {
    const uint16_t n = g.FrameCount;
    for (Dot& d : dots) {
      PlotPolarArc(kCentre, kCentre, d.Radius, uint8_t(d.Angle + n), uint8_t(d.Radius / 2), g.VideoMemory);
      MoveDot(d, n);
    }
    g.FrameCount = uint16_t(n + 1);
    // The previous scene's picture sinks to black under the dots.
    FadeSubtract(kFadeStep);
    PollEscape();
    if (g.EscapePressed) EndScreen();
    // The copy also wipes this frame's dots off the screen.
    PresentFrame();
    if (g.FrameCount > kLastFrame) return;
  }
}

}  // namespace intro
