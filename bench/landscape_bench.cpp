// The landscape's frame: clear, 3,968 blocks and the shaded front row, then
// the scroll with its new back row.
#include <benchmark/benchmark.h>

#include "display/buffers.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/landscape.h"

namespace intro {
namespace {

void BM_LandscapeFrame(benchmark::State& state) {
  platform::RecordingPc pc;
  Session session(pc);
  G().FrameBuffer = pc.Memory() + 0x20000;
  G().RandomSeed = 1;
  BuildLandscape();
  int n = 0;
  for (auto _ : state) {
    FillBytes(G().FrameBuffer, kFrameBytes, 0);
    DrawLandscape();
    ScrollLandscape();
    // Keep the field as tall as it starts: the scroll lets it sink.
    if (++n % 64 == 0) BuildLandscape();
    benchmark::DoNotOptimize(G().FrameBuffer[200 * 256 + 128]);
  }
}
BENCHMARK(BM_LandscapeFrame);

}  // namespace
}  // namespace intro
