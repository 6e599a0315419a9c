// The live window's drawing of the seed-1 show's own refreshes: the first
// 3,000 (60 s) drawn one after another into a 768 x 768 window surface under
// SDL's dummy video driver, with no waiting. Reports the time spent drawing
// a refresh on average (unchanged ones included: they cost a comparison).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "host/live.h"
#include "host/show.h"
#include "platform/machine.h"
#include "program/program.h"

namespace {

void BM_LiveDrawShowRefreshes(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  constexpr uint64_t kRefreshes = 3000;
  double drawing = 0, refreshes = 0;
  for (auto _ : state) {
    const platform::MachineConfig config = platform::SeededConfig(1);
    platform::Machine m(config);
    intro::Program program(m);
    m.set_console([](std::string_view) {});
    std::string error;
    auto live = host::LiveWindow::Open(m, 3, false, &error);
    if (!live) {
      state.SkipWithError(error.c_str());
      return;
    }
    live->StartAt(platform::Time(1) << 62);   // the live clock far ahead: everything is due at once
    struct Stop {};
    uint64_t drawn = 0;
    m.vga().set_frame_sink([&](const platform::Frame& f) {
      const auto t0 = std::chrono::steady_clock::now();
      live->OnFrame(f);
      live->Flush();
      drawing += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++refreshes;
      if (++drawn >= kRefreshes) throw Stop{};
    });
    try {
      program.Run();
    } catch (const Stop&) {
    }
  }
  state.counters["us_per_refresh"] = 1e6 * drawing / refreshes;
}
BENCHMARK(BM_LiveDrawShowRefreshes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
