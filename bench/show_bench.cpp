// The whole show headless on the virtual clock, its sound mixed into a WAV
// file as `intro --headless --wav` does: how many times faster than real time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "host/audio_out.h"
#include "host/show.h"
#include "platform/machine.h"
#include "program/program.h"

namespace {

void BM_WholeShowHeadless(benchmark::State& state) {
  const std::string wav = "/tmp/intro_show_bench_" + std::to_string(getpid()) + ".wav";
  double show_seconds = 0, wall_seconds = 0, refreshes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const platform::MachineConfig config = platform::SeededConfig(1);
    platform::Machine m(config);
    host::AudioOut audio(m, wav, false, "");
    intro::Program program(m);
    m.vga().set_frame_sink([&](const platform::Frame&) {
      ++refreshes;
      audio.Pump();
    });
    benchmark::DoNotOptimize(program.Run());
    audio.Finish();
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    show_seconds += double(m.now()) / double(platform::kSecond);
  }
  std::remove(wav.c_str());
  const double n = double(state.iterations());
  state.counters["show_seconds"] = show_seconds / n;
  state.counters["refreshes"] = refreshes / n;
  state.counters["times_real_time"] = show_seconds / wall_seconds;
}
BENCHMARK(BM_WholeShowHeadless)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
