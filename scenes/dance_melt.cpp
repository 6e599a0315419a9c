#include "scenes/dance_melt.h"

#include <cstdint>
#include <cstdlib>

#include "assets/melt/melt.h"
#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "display/draw.h"
#include "program/globals.h"
#include "scenes/shared/fractal_curve.h"

namespace intro {
namespace dance_melt_detail {
namespace {

// The sine table read signed at an index taken modulo 256.
int Sine(int index) { return SineTable[uint8_t(index)]; }

}  // namespace

uint8_t DanceScale(uint8_t i) { return uint8_t(64 + std::abs(Sine(i)) / 2); }

// An arithmetic halving: -1 stays -1 and -127 becomes -64.
int8_t DanceTilt(uint8_t i) { return int8_t(Sine(4 * i) >> 1); }

Ends DanceEnds(int8_t tilt) { return {32, uint8_t(128 + tilt), 232, uint8_t(128 - tilt)}; }

Ends SpinEnds(uint8_t i, uint8_t radius) {
  // Both products are divided with truncation toward zero.
  const int dx = radius * Sine(2 * i) / 128;
  const int dy = radius * Sine(2 * i + 64) / 128;
  return {uint8_t(128 + dx), uint8_t(128 + dy), uint8_t(128 - dx), uint8_t(128 - dy)};
}

Ends MeltEnds(uint16_t n) {
  const int a = 2 * n;
  return {uint8_t(128 + Sine(a) / 2), uint8_t(128 + Sine(a + 64) / 2),
          uint8_t(128 + Sine(a + 85) / 2), uint8_t(128 + Sine(a + 149) / 2)};
}

uint8_t MeltScale(uint16_t n) { return uint8_t(64 + std::abs(Sine(n - 96)) / 4); }

Spot MeltSpriteAt(uint16_t n) {
  return {uint8_t(90 + Sine(4 * n) / 3), uint8_t(111 + Sine(3 * n) / 2)};
}

}  // namespace dance_melt_detail

namespace {

using namespace dance_melt_detail;

constexpr uint8_t kFigureDepth = 5;       // 1,024 lines
constexpr uint8_t kDanceShade = 68;       // with the offset 40: colours 108..118
constexpr uint8_t kTrailShade = 28;       // with the offset 20: colours 48..58
constexpr uint8_t kTrailOffset = 20;
constexpr uint8_t kSpinShade = 64;        // with the offset 245: colours 53..63
constexpr uint8_t kSpinOffset = 245;
constexpr uint8_t kSpinRadius = 96;
constexpr uint8_t kSpriteWidth = 76;
constexpr uint8_t kSpriteHeight = 34;
static_assert(sizeof(MeltSprite) == kSpriteWidth * kSpriteHeight);

void Figure(const Ends& e, uint8_t shade) {
  FractalCurve(e.x1, e.y1, e.x2, e.y2, shade, kFigureDepth);
}

// Presents the frame and, when Esc is down, ends the show.
void EndFrame() {
  PresentFrame();
  HonourEscape();
}

// One grey level i with each component strayed by up to 6 either way: the
// number subtracted is drawn before the number added.
uint8_t NoisyLevel(int i) {
  const int b = Random(7);
  const int a = Random(7);
  return uint8_t(ClampInt(i + a - b, 0, 63));
}

void NoisyGrey(uint8_t index, int level) {
  const uint8_t red = NoisyLevel(level);
  const uint8_t green = NoisyLevel(level);
  const uint8_t blue = NoisyLevel(level);
  SetPaletteEntry(index, red, green, blue);
}

// Two grey ramps, 1..63 and 65..127, whose levels stray a little.
void NoisyGreyRamps() {
  for (int i = 1; i <= 63; ++i) {
    NoisyGrey(uint8_t(i), i);
    NoisyGrey(uint8_t(i + 64), i);
  }
}

// One figure at a time: the last one is erased by drawing it again in
// colour 0 with its own tilt and scale, then the next is drawn.
void Dance() {
  Globals& g = G();
  for (int i = 0; i <= 127; ++i) {
    g.CurveInk = uint8_t(1 - g.CurveInk);
    Figure(DanceEnds(g.CurveTilt), kDanceShade);
    g.CurveScale = DanceScale(uint8_t(i));
    g.CurveTilt = DanceTilt(uint8_t(i));
    g.CurveInk = uint8_t(1 - g.CurveInk);
    Figure(DanceEnds(g.CurveTilt), kDanceShade);
    FadeSubtract(4);
    EndFrame();
  }
}

// No erase: each figure, drawn with the tilt and scale of the frame before,
// fades out over a dozen frames and leaves a trail.
void DanceWithTrails() {
  Globals& g = G();
  g.CurveColourOffset = kTrailOffset;
  for (int i = 0; i <= 127; ++i) {
    Figure(DanceEnds(g.CurveTilt), kTrailShade);
    g.CurveScale = DanceScale(uint8_t(i));
    g.CurveTilt = DanceTilt(uint8_t(i));
    FadeSubtract(4);
    EndFrame();
  }
}

// The figure's ends turn round the centre and close in, one step of the
// radius every second frame. The shade and offset wrap to colours 53..63.
void Spin() {
  G().CurveColourOffset = kSpinOffset;
  uint8_t radius = kSpinRadius;
  for (int i = 96; i <= 225; ++i) {
    Figure(SpinEnds(uint8_t(i), radius), kSpinShade);
    FadeSubtract(2);
    if (i % 2 == 1) radius = uint8_t(radius - 1);
    EndFrame();
  }
}

void MeltBegins() {
  for (int i = 0; i <= 31; ++i) {
    if (i <= 15) {
      FadeSubtract(2);
    } else {
      ZoomPicture();
    }
    EndFrame();
  }
}

// Black through red and orange to yellow in entries 0..63.
void FireRamp() {
  for (int i = 0; i <= 63; ++i)
    SetPaletteEntry(uint8_t(i), uint8_t(i * 2 < 63 ? i * 2 : 63), uint8_t(i), 0);
}

// Even frames add the figure and darken everything; odd frames zoom the
// screen outward. The sprite goes into VideoMemory, where only the zoom
// picks it up: presenting covers it with the FrameBuffer again.
void MeltWithFigureAndSprite() {
  Globals& g = G();
  for (uint16_t n = 97; n <= 585; ++n) {
    if (n % 2 == 0) {
      Figure(MeltEnds(n), kSpinShade);
      FadeSubtract(8);
    }
    g.CurveScale = MeltScale(n);
    const Spot at = MeltSpriteAt(n);
    BlitTransparent(MeltSprite, g.VideoMemory, at.x, at.y, kSpriteWidth, kSpriteHeight);
    if (n % 2 == 1) ZoomPicture();
    EndFrame();
  }
}

void MeltOut() {
  for (int i = 0; i < 32; ++i) {
    ZoomPicture();
    EndFrame();
  }
}

}  // namespace

void DanceAndMelt() {
  NoisyGreyRamps();
  Dance();
  DanceWithTrails();
  Spin();
  MeltBegins();
  FireRamp();
  MeltWithFigureAndSprite();
  MeltOut();
}

}  // namespace intro
