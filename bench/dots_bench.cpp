// A frame of the dots without its wait for the retrace: sixteen rings of
// eight points, their moves, and the fade of the frame beneath.
#include <benchmark/benchmark.h>

#include <array>

#include "display/buffers.h"
#include "display/display.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/dots.h"

namespace intro {
namespace {

// The last stretch of the schedule, whose radii come from |S[2a + n]|; the
// fade runs over the whole frame every frame.
void BM_DotsFrame(benchmark::State& state) {
  platform::RecordingPc pc;
  Session session(pc);
  G().FrameBuffer = pc.Memory() + 0x20000;
  for (int i = 0; i < 65536; ++i) G().FrameBuffer[i] = uint8_t(i * 31 + (i >> 9));
  G().RandomSeed = 1;
  std::array<Dot, 16> dots;
  for (Dot& d : dots) d = Dot{uint8_t(Random(128)), uint8_t(Random(256))};
  uint16_t n = 640;
  for (auto _ : state) {
    for (Dot& d : dots) {
      PlotPolarArc(128, 128, d.Radius, uint8_t(d.Angle + n), uint8_t(d.Radius / 2), G().VideoMemory);
      MoveDot(d, n);
    }
    FadeSubtract(8);
    n = n == 763 ? 640 : uint16_t(n + 1);
    benchmark::DoNotOptimize(G().VideoMemory[128 * 256 + 128]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 128);  // points
}
BENCHMARK(BM_DotsFrame);

}  // namespace
}  // namespace intro
