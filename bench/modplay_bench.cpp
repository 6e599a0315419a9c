// modtool play's seek: starting the built-in song at an order replays it
// silently from its start up to there (the FM chip rendered all the way, so
// its envelopes are right). Reported with the song time replayed, so the
// figure reads as a multiple of real time.
#include <benchmark/benchmark.h>

#include <vector>

#include "assets/music/music.h"
#include "tools/modplay/song_player.h"

namespace {

void SeekToOrder(benchmark::State& state) {
  const std::vector<uint8_t> module(intro::BuiltInModule, intro::BuiltInModule + intro::BuiltInModuleSize);
  const int order = int(state.range(0));
  double song_seconds = 0;
  for (auto _ : state) {
    modplay::SongPlayer player(module, order);
    song_seconds = double(player.start_time()) / double(platform::kSecond);
    benchmark::DoNotOptimize(player.registers());
  }
  state.counters["song_s"] = song_seconds;
  state.counters["x_real_time"] =
      benchmark::Counter(song_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SeekToOrder)->Arg(10)->Arg(49)->Unit(benchmark::kMillisecond);

}  // namespace
