// The bars' frame: four faces and eight whole-frame darkening passes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/display.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/bars.h"

namespace intro {
namespace {

void BM_BarsFrame(benchmark::State& state) {
  platform::RecordingPc pc;
  Session session(pc);
  G().FrameBuffer = pc.Memory() + 0x20000;
  std::memset(G().FrameBuffer, 0, 65536);
  uint8_t f = 0;
  for (auto _ : state) {
    const int8_t fr = SineTable[f];
    BarFaceTable faces = BarFaces(fr);
    SortBarFaces(faces);
    DrawBars(faces, fr, int8_t(SineTable[uint8_t(f + 1)] / 2));
    ++f;
    benchmark::DoNotOptimize(G().FrameBuffer[100 * 256 + 128]);
  }
}
BENCHMARK(BM_BarsFrame);

}  // namespace
}  // namespace intro
