// A frame of the starfield without its wait for the retrace: 256 stars
// drawn, then 256 erased and moved.
#include <benchmark/benchmark.h>

#include <array>

#include "display/display.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/starfield.h"

namespace intro {
namespace {

// A re-seeding stage (two draws for the star whose turn it is).
void BM_StarfieldFrame(benchmark::State& state) {
  platform::RecordingPc pc;
  Session session(pc);
  G().RandomSeed = 1;
  std::array<Star, 256> stars;
  for (Star& s : stars) s = Star{uint16_t(Random(120) + 16), uint8_t(Random(256)), 64};
  uint16_t t = 512;
  for (auto _ : state) {
    G().StarInk = 1;
    for (const Star& s : stars) PlotStar(s);
    G().StarInk = 0;
    t = t == 767 ? 512 : uint16_t(t + 1);
    for (int i = 0; i < 256; ++i) {
      PlotStar(stars[size_t(i)]);
      MoveStar(stars[size_t(i)], uint8_t(i), t);
    }
    benchmark::DoNotOptimize(G().VideoMemory[128 * 256 + 128]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 512);  // plots
}
BENCHMARK(BM_StarfieldFrame);

}  // namespace
}  // namespace intro
