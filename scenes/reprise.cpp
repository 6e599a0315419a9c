#include "scenes/reprise.h"

#include <algorithm>
#include <cstdlib>

#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "program/globals.h"
#include "scenes/shared/fractal_curve.h"
#include "scenes/shared/rings.h"

namespace intro {
namespace {

constexpr uint16_t kTimerChannel0 = 0x40;

constexpr int kRingPasses = 3;
constexpr int kLastRingFrame = 65;            // a half runs i = 0..65
constexpr uint8_t kRingCentre = 128;
constexpr uint8_t kRingInk = 63;              // the shrinking halves' colour
constexpr uint8_t kRingFloor = 0;

constexpr int kFeedbackZoomFrames = 24;
constexpr int kTriangleFrames = 226;
constexpr int kFirstZoomedTriangleFrame = 129;  // from here on every even frame zooms
constexpr int kFramesPerDepth = 32;
constexpr uint8_t kDeepest = 5;
constexpr uint8_t kSideShade = 64;              // with the offset of 245: colours 53..63
constexpr uint8_t kBaseScale = 64;
constexpr uint8_t kTrailFade = 8;
constexpr int kClosingZoomFrames = 16;

struct Point {
  uint8_t x, y;
};

// Bit 0 of a byte of the system timer's running count (in the timer's
// two-byte access mode the reads take the low and the high byte in turn).
// Nothing ties the moment of the read to the count, so the bit is noise; how
// the count runs depends on who programmed the timer last: the music player,
// or the BIOS rate when no FM chip plays.
uint8_t TimerNoiseBit() { return uint8_t(Pc().In(kTimerChannel0) & 1); }

// Two chains from the same point with opposite halves: the first starts
// with the upper half circle and steps right, the second with the lower
// half and steps left, a double spiral. Each is nudged one pixel to the
// right by a fresh noise bit.
void DrawRingPair(uint8_t radius) {
  Rings(uint8_t(kRingCentre + TimerNoiseBit()), radius, 1);
  Rings(uint8_t(kRingCentre + TimerNoiseBit()), radius, 0);
}

void TurnRings() {
  Globals& g = G();
  g.RingAngle = uint8_t(g.RingAngle + 1);
}

// The chains swell in the radius colours, turning a step every second
// frame. The drawn pixels and the older trails all drop by one before each
// frame is shown.
void SwellingHalf() {
  for (int i = 0; i <= kLastRingFrame; ++i) {
    DrawRingPair(RepriseRingRadius(uint8_t(i)));
    if (i % 2 == 0) TurnRings();
    FadeDown(kRingFloor);
    PresentFrame();
    HonourEscape();
  }
}

// The chains shrink back in one ink, turning a step every fourth frame.
// The key is not looked at meanwhile.
void ShrinkingHalf() {
  for (int i = kLastRingFrame; i >= 0; --i) {
    DrawRingPair(RepriseRingRadius(uint8_t(i)));
    if (i % 4 == 0) TurnRings();
    FadeDown(kRingFloor);
    PresentFrame();
  }
}

// A point on the circle of radius about 63 around the centre: angle 0 is
// straight below it, 64 to its right. Halving truncates toward zero.
Point TriangleVertex(uint8_t angle) {
  return {uint8_t(128 + SineTable[angle] / 2), uint8_t(128 + SineTable[uint8_t(angle + 64)] / 2)};
}

// Three sides a third of a turn apart, turning two steps a frame, each
// drawn so that its peaks point away from the centre.
void DrawTriangle(int frame, uint8_t depth) {
  const uint8_t turn = uint8_t(2 * frame);
  const Point a = TriangleVertex(uint8_t(turn + 85));
  const Point b = TriangleVertex(turn);
  const Point c = TriangleVertex(uint8_t(turn + 171));
  FractalCurve(a.x, a.y, b.x, b.y, kSideShade, depth);
  FractalCurve(b.x, b.y, c.x, c.y, kSideShade, depth);
  FractalCurve(c.x, c.y, a.x, a.y, kSideShade, depth);
}

void RotatingTriangle() {
  Globals& g = G();
  for (int i = 0; i < kTriangleFrames; ++i) {
    const bool zoom = i >= kFirstZoomedTriangleFrame && i % 2 == 0;
    const uint8_t depth = uint8_t(std::min(i / kFramesPerDepth, int(kDeepest)));
    if (!zoom) DrawTriangle(i, depth);
    // The breathing of the sides, for the next frame: 64..95.
    g.CurveScale = uint8_t(kBaseScale + std::abs(SineTable[uint8_t(i - 96)]) / 4);
    if (zoom) {
      ZoomPicture();
    } else {
      FadeSubtract(kTrailFade);
    }
    PresentFrame();
    HonourEscape();
  }
}

}  // namespace

uint8_t RepriseRingRadius(uint8_t i) { return uint8_t((SineTable[i] * 126) >> 7); }

void RingsAndFractalReprise() {
  Globals& g = G();
  for (int i = 0; i < 256; ++i) SetPaletteEntry(uint8_t(i), 0, 0, 0);
  FillBytes(g.VideoMemory, 65535, 0);
  FillBytes(g.FrameBuffer, kFrameBytes, 0);
  for (int i = 0; i < 64; ++i) SetPaletteEntry(uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i));
  g.RingColour = kRingInk;

  for (int pass = 0; pass < kRingPasses; ++pass) {
    g.RingColourMode = uint8_t(1 - g.RingColourMode);   // the radius colours
    SwellingHalf();
    g.RingColourMode = uint8_t(1 - g.RingColourMode);   // back to RingColour
    ShrinkingHalf();
  }

  for (int k = 0; k < kFeedbackZoomFrames; ++k) {
    ZoomPicture();
    HonourEscape();
    PresentFrame();
  }

  for (int i = 0; i < 64; ++i) SetPaletteEntry(uint8_t(i), 0, uint8_t(i), uint8_t(std::min(2 * i, 63)));
  RotatingTriangle();

  for (int k = 0; k < kClosingZoomFrames; ++k) {
    ZoomPicture();
    PresentFrame();
    HonourEscape();
  }
}

}  // namespace intro
