// The drawing of the dance and melt's frame kinds, without the retrace
// wait: a dance frame (erase a depth-5 figure, draw the next, fade) is the
// heaviest; the melt alternates a figure frame and a zoom frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "assets/melt/melt.h"
#include "display/buffers.h"
#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/dance_melt.h"
#include "scenes/shared/fractal_curve.h"

namespace intro {
namespace {

using namespace dance_melt_detail;

class SceneFixture {
 public:
  SceneFixture() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().PictureScratch = pc_.Memory() + 0x30000;
    std::memset(G().FrameBuffer, 0, 65536);
  }

 private:
  platform::RecordingPc pc_;
  Session session_;
};

void Figure(const Ends& e, uint8_t shade) { FractalCurve(e.x1, e.y1, e.x2, e.y2, shade, 5); }

// Erase the last figure, draw the next at its tilt and scale, fade by 4.
void BM_DanceFrame(benchmark::State& state) {
  SceneFixture f;
  Globals& g = G();
  uint8_t i = 0;
  for (auto _ : state) {
    g.CurveInk = 0;
    Figure(DanceEnds(g.CurveTilt), 68);
    g.CurveScale = DanceScale(i);
    g.CurveTilt = DanceTilt(i);
    g.CurveInk = 1;
    Figure(DanceEnds(g.CurveTilt), 68);
    FadeSubtract(4);
    i = uint8_t((i + 1) & 127);
    benchmark::DoNotOptimize(g.FrameBuffer[128 * 256 + 100]);
  }
}
BENCHMARK(BM_DanceFrame);

// An even melt frame: the figure, fade by 8, the sprite into video memory.
void BM_MeltFigureFrame(benchmark::State& state) {
  SceneFixture f;
  Globals& g = G();
  g.CurveColourOffset = 245;
  uint16_t n = 98;
  for (auto _ : state) {
    Figure(MeltEnds(n), 64);
    FadeSubtract(8);
    g.CurveScale = MeltScale(n);
    const Spot at = MeltSpriteAt(n);
    BlitTransparent(MeltSprite, g.VideoMemory, at.x, at.y, 76, 34);
    n = n >= 584 ? 98 : uint16_t(n + 2);
    benchmark::DoNotOptimize(g.FrameBuffer[128 * 256 + 100]);
  }
}
BENCHMARK(BM_MeltFigureFrame);

// An odd melt frame: the sprite into video memory, then the zoom.
void BM_MeltZoomFrame(benchmark::State& state) {
  SceneFixture f;
  Globals& g = G();
  uint16_t n = 97;
  for (auto _ : state) {
    const Spot at = MeltSpriteAt(n);
    BlitTransparent(MeltSprite, g.VideoMemory, at.x, at.y, 76, 34);
    ZoomPicture();
    n = n >= 585 ? 97 : uint16_t(n + 2);
    benchmark::DoNotOptimize(g.FrameBuffer[128 * 256 + 100]);
  }
}
BENCHMARK(BM_MeltZoomFrame);

}  // namespace
}  // namespace intro
