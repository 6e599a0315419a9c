#include "scenes/opening.h"

#include <cstdint>

#include "program/globals.h"
#include "display/display.h"
#include "scenes/shared/fractal_curve.h"
#include "sound/blaster.h"

namespace intro {
namespace {

constexpr uint16_t kOpeningSampleLength = 5943;
// The reversed block is played without its last 143 bytes.
constexpr uint16_t kReversedSampleLength = 5800;
constexpr uint16_t kOpeningSampleRate = 4596;
constexpr uint16_t kPauseTicks = 12;
constexpr uint8_t kFigureShade = 68;  // with the offset of 40: colours 108..118
constexpr uint8_t kFigureDepth = 5;   // 1,024 lines

// The figure spans (32, 128) to (232, 128), tilted by CurveTilt.
void DrawFigure() {
  const int8_t tilt = G().CurveTilt;
  FractalCurve(32, uint8_t(128 + tilt), 232, uint8_t(128 - tilt), kFigureShade, kFigureDepth);
}

// One frame of a morph: the previous figure is erased by redrawing it in
// colour 0 (the frame is never cleared), then drawn with the new scale.
void MorphFrame(int k) {
  Globals& g = G();
  g.CurveInk = uint8_t(1 - g.CurveInk);
  DrawFigure();
  g.CurveScale = uint8_t(2 * k);
  g.CurveInk = uint8_t(1 - g.CurveInk);
  DrawFigure();
  PresentFrame();
  if (k % 3 != 0) WaitTicks(1);
}

}  // namespace

void OpeningScene() {
  Globals& g = G();
  DrawFigure();
  PresentFrame();
  WaitTicks(kPauseTicks);
  if (g.SoundBlasterPresent == 1) PlaySample(g.OpeningSample, kOpeningSampleLength, kOpeningSampleRate);

  for (int k = 64; k >= 32; --k) MorphFrame(k);  // scale 128 -> 64
  WaitTicks(kPauseTicks);

  if (g.SoundBlasterPresent == 1) {
    ReverseOpeningSample();
    PlaySample(g.OpeningSample, kReversedSampleLength, kOpeningSampleRate);
  }
  for (int k = 32; k <= 64; ++k) MorphFrame(k);  // and back to 128
  WaitTicks(kPauseTicks);
}

}  // namespace intro
