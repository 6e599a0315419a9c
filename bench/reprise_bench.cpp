// The reprise's heaviest frames: the depth-5 triangle (three figures of
// 1,024 lines) with its fade, and the largest pair of ring chains (1,792
// blocks) with theirs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/buffers.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/shared/fractal_curve.h"
#include "scenes/shared/rings.h"

namespace intro {
namespace {

class RepriseFixture {
 public:
  RepriseFixture() : session_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    std::memset(g.FrameBuffer, 0, 65536);
    g.CurveInk = 1;
    g.CurveColourOffset = 245;
    g.CurveScale = 64;
    g.RingColour = 63;
    g.RingAngle = 49;
  }

 private:
  platform::RecordingPc pc_;
  Session session_;
};

void BM_RepriseTriangleDepth5(benchmark::State& state) {
  RepriseFixture f;
  for (auto _ : state) {
    FractalCurve(162, 181, 65, 131, 64, 5);
    FractalCurve(65, 131, 156, 71, 64, 5);
    FractalCurve(156, 71, 162, 181, 64, 5);
    FadeSubtract(8);
    benchmark::DoNotOptimize(G().FrameBuffer[181 * 256 + 162]);
  }
}
BENCHMARK(BM_RepriseTriangleDepth5);

void BM_RepriseRingPair125(benchmark::State& state) {
  RepriseFixture f;
  for (auto _ : state) {
    G().RingColourMode = 1;
    Rings(129, 125, 1);
    Rings(128, 125, 0);
    FadeDown(0);
    benchmark::DoNotOptimize(G().FrameBuffer[128 * 256 + 4]);
  }
}
BENCHMARK(BM_RepriseRingPair125);

}  // namespace
}  // namespace intro
