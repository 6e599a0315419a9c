#include "scenes/bars.h"

#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "display/draw.h"
#include "program/globals.h"
#include "sound/blaster.h"

namespace intro {
namespace {

constexpr int kPasses = 2;
constexpr int kPassFrames = 256;
constexpr uint8_t kGreyLevels = 64;
// The reversed block is played without its last 143 bytes.
constexpr uint16_t kBarsSampleLength = 5800;
constexpr uint16_t kBarsSampleRate = 4096;
constexpr uint8_t kSampleFrameA = 0;
constexpr uint8_t kSampleFrameB = 128;

// The corner ellipses: half-axes of 50/128 and 20/128 of the sine amplitude,
// the top one centred on (128, 70), the bottom one 64 lines lower.
constexpr int kCentreX = 128;
constexpr int kTopY = 70;
constexpr int kColumnHeight = 64;
constexpr int kHalfWidth = 50;
constexpr int kHalfDepth = 20;
constexpr int kSineOne = 128;

// How far ahead of a corner's angle lie the angles that shade its face and
// its vertical edge.
constexpr uint8_t kFaceAngle = 160;
constexpr uint8_t kEdgeAngle = 112;

BarPoint OnEllipse(uint8_t theta, int y_offset) {
  const int x = SineTable[uint8_t(theta + 64)] * kHalfWidth / kSineOne + kCentreX;
  const int y = SineTable[theta] * kHalfDepth / kSineOne + kTopY + y_offset;
  return {uint8_t(x), uint8_t(y)};
}

}  // namespace

uint8_t BarShade(uint8_t v) {
  if (v < 64) return uint8_t(32 - v / 2);
  if (v < 128) return uint8_t((v - 64) / 2);
  if (v < 192) return uint8_t(32 + (v - 128) / 2);
  return uint8_t(63 - (v - 192) / 2);
}

BarFaceTable BarFaces(int8_t fr) {
  BarFaceTable faces{};
  for (uint8_t c = 0; c < 4; ++c) faces[c] = {c, BarShade(uint8_t(fr + 64 * c + kFaceAngle))};
  return faces;
}

void SortBarFaces(BarFaceTable& faces) {
  for (int s = 0; s < 3; ++s) {
    int best = s;
    for (int q = s + 1; q < 4; ++q)
      if (faces[q].Shade > faces[best].Shade) best = q;
    const BarFace held = faces[s];
    faces[s] = faces[best];
    faces[best] = held;
  }
}

BarPoint BarCorner(uint8_t c, uint8_t m, int8_t fr, int8_t tilt) {
  return OnEllipse(uint8_t(64 * c - m * tilt + fr), kColumnHeight * m);
}

BarPoint BarEdgePoint(uint8_t c, uint8_t p, int8_t fr, int8_t tilt) {
  // The twist so far, rounded toward minus infinity (>> is an arithmetic
  // shift), so a negative tilt turns the other way by the same steps.
  const int turned = (p * tilt) >> 6;
  return OnEllipse(uint8_t(64 * c - turned + fr), p);
}

void DrawBars(const BarFaceTable& faces, int8_t fr, int8_t tilt) {
  uint8_t* const fb = G().FrameBuffer;
  for (int k = 3; k >= 0; --k) {
    const uint8_t c = faces[size_t(k)].Face;
    const uint8_t shade = faces[size_t(k)].Shade;
    const uint8_t next = uint8_t((c + 1) % 4);

    const BarPoint a = BarCorner(c, 0, fr, tilt), b = BarCorner(next, 0, fr, tilt);
    DrawLine(a.X, a.Y, b.X, b.Y, shade, fb);
    const uint8_t edge = BarShade(uint8_t(fr + 64 * c + kEdgeAngle));
    for (uint8_t p = 0; p < kColumnHeight; ++p) {
      const BarPoint e = BarEdgePoint(c, p, fr, tilt);
      fb[uint16_t(e.Y << 8 | e.X)] = edge;
    }
    FadeDown(0);

    const BarPoint d = BarCorner(c, 1, fr, tilt), e = BarCorner(next, 1, fr, tilt);
    DrawLine(d.X, d.Y, e.X, e.Y, shade, fb);
    FadeDown(0);
  }
}

void BarsScene() {
  Globals& g = G();
  for (uint8_t i = 0; i < kGreyLevels; ++i) SetPaletteEntry(i, i, i, i);
  ScaleOpeningSample();   // with or without a card
  g.FrameCount = 0;

  for (int pass = 0; pass < kPasses; ++pass) {
    for (int frame = 0; frame < kPassFrames; ++frame) {
      const uint8_t f = uint8_t(frame);
      PollEscape();
      if (g.EscapePressed) EndScreen();

      const int8_t fr = SineTable[f];
      BarFaceTable faces = BarFaces(fr);
      SortBarFaces(faces);

      if (g.SoundBlasterPresent != 0 && (f == kSampleFrameA || f == kSampleFrameB)) {
        ReverseOpeningSample();
        PlaySample(g.OpeningSample, kBarsSampleLength, kBarsSampleRate);
      }

      ++g.FrameCount;
      const int8_t tilt = int8_t(SineTable[uint8_t(g.FrameCount)] / 2);
      DrawBars(faces, fr, tilt);
      PresentFrame();
    }
  }

  // Hand over a black screen.
  FillBytes(g.FrameBuffer, kFrameBytes, 0);
  PresentFrame();
}

}  // namespace intro
