// CPU cost of the live driver: while the program only waits for retraces,
// for the whole show with sound for some seconds, and per picture drawn.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>
#include <cstdlib>

#include "program/globals.h"
#include "program/program.h"
#include "display/display.h"
#include "host/audio_out.h"
#include "host/live.h"
#include "host/show.h"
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

// The show with seed 1 as `intro --seed 1` plays it (window at the default
// scale, sound), for the first Arg() seconds, under whatever video driver
// SDL_VIDEODRIVER names (dummy unless set; under xvfb-run, e.g.
// SDL_VIDEODRIVER=x11) and SDL's dummy audio device unless SDL_AUDIODRIVER is
// set. Reports the process's CPU time as a share of one core (the display
// server's share is not in it) and the main thread's sleeps a second.
void BM_LiveShow(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const double seconds = double(state.range(0));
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
    m.set_pacer(live.get());
    host::AudioOut audio(m, "", true, "");
    if (audio.live_clock()) {
      live->set_live_clock(audio.live_clock());
      live->set_lead(audio.lead());
    }
    live->set_on_progress([&audio] { audio.Pump(); });
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    rusage usage0{};
    getrusage(RUSAGE_THREAD, &usage0);
    struct Stop {};
    m.vga().set_frame_sink([&](const platform::Frame& f) {
      audio.Pump();
      live->OnFrame(f);
      if (Seconds(CLOCK_MONOTONIC) - wall0 >= seconds) throw Stop{};
    });
    try {
      program.Run();
    } catch (const Stop&) {
    }
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
    rusage usage1{};
    getrusage(RUSAGE_THREAD, &usage1);
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["main_thread_sleeps_per_second"] = double(usage1.ru_nvcsw - usage0.ru_nvcsw) / wall;
    state.SetLabel(live->present_path() + (audio.live_clock() ? ", audio clock" : ", no audio device"));
  }
}
BENCHMARK(BM_LiveShow)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

// One changed picture drawn into a 768 x 768 window surface (the default
// scale) under SDL's dummy video driver: the program's own scaling, without
// a display server.
void BM_LiveDrawPicture(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  platform::Machine m(platform::MachineConfig{});
  std::string error;
  auto live = host::LiveWindow::Open(m, 3, false, &error);
  if (!live) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::Frame f;
  f.width = f.height = 256;
  f.pixels.resize(256 * 256);
  f.dac = platform::kDefaultPalette;
  uint8_t n = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i + n);
    ++n;
    live->OnFrame(f);
    live->Flush();
  }
  state.SetLabel(live->present_path());
}
BENCHMARK(BM_LiveDrawPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
