// CPU cost of the live driver while the program only waits for retraces.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>

#include "program/globals.h"
#include "display/display.h"
#include "host/live.h"
#include "platform/machine.h"

namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Waits for 500 retraces (about 10 s) in a live window under SDL's dummy
// video driver and reports the process's CPU time as a share of one core.
void BM_LiveIdle500Retraces(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (auto _ : state) {
    platform::MachineConfig config;
    config.fm = false;
    config.sound_blaster = false;
    platform::Machine m(config);
    std::string error;
    auto live = host::LiveWindow::Open(m, 1, false, &error);
    if (!live) {
      state.SkipWithError(error.c_str());
      return;
    }
    m.set_pacer(live.get());
    m.vga().set_frame_sink([&](const platform::Frame& f) { live->OnFrame(f); });
    intro::Session s(m);
    intro::SetVideoMode256();
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < 500; ++i) intro::WaitRetrace();
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["wall_seconds"] = wall;
  }
}
BENCHMARK(BM_LiveIdle500Retraces)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
