// The live driver: the same machine paced to real time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>

#include "program/globals.h"
#include "display/display.h"
#include "host/live.h"
#include "platform/machine.h"

namespace {

TEST(LiveClock, WaitTicksSleepsInRealTimeAndEndsOnTheTick) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  platform::Machine m(config);
  std::string error;
  auto live = host::LiveWindow::Open(m, 1, false, &error);
  if (!live) GTEST_SKIP() << error;
  const platform::Time lead = 20 * platform::kMillisecond;
  live->set_lead(lead);
  m.set_pacer(live.get());
  intro::Session s(m);
  m.Out(0x43, 0x36);
  m.Out(0x40, 0xFF);
  m.Out(0x40, 0xFF);

  const double period = 65535.0 / 1193182.0;
  const auto wall_start = std::chrono::steady_clock::now();
  const platform::Time start = m.now();
  intro::WaitTicks(3);
  const double machine = double(m.now() - start) / platform::kSecond;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  EXPECT_GT(machine, 2 * period - 1e-9);
  EXPECT_LE(machine, 3 * period + 1e-9);
  // Real time caught up with machine time (less the lead) before it moved on.
  EXPECT_GE(wall, machine - double(lead) / platform::kSecond - 0.005);
}

}  // namespace

#include "program/program.h"
#include "host/key_script.h"
#include "host/png_writer.h"
#include "host/show.h"
#include "platform/fm_device.h"

namespace {

struct Recorded {
  std::vector<uint64_t> frames;
  uint64_t fm_writes = 0, fm_hash = 1469598103934665603ull;
};

// The show with Esc at 6 s (it ends in scene 3 through the end screen), on
// the virtual clock or paced by the live window.
Recorded RunWithEscAtSixSeconds(bool live) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::MachineConfig config;
  config.sound_blaster = false;
  config.time_of_day = host::TimeForSeed(7);
  config.fixed_time = true;
  config.seed = 7;
  platform::Machine m(config);
  intro::Program program(m);
  std::string error;
  auto events = host::ParseKeyScript("esc@6s", &error);
  host::KeyScriptPlayer keys(m, *events);
  std::unique_ptr<host::LiveWindow> window;
  if (live) {
    window = host::LiveWindow::Open(m, 1, false, &error);
    if (!window) return {};
    m.set_pacer(window.get());
  }
  Recorded r;
  m.vga().set_frame_sink([&](const platform::Frame& f) {
    r.frames.push_back(host::FrameHash(f));
    if (window) window->OnFrame(f);
  });
  m.fm()->set_write_observer([&](platform::Time t, uint8_t reg, uint8_t value) {
    ++r.fm_writes;
    for (uint64_t v : {uint64_t(t), uint64_t(reg), uint64_t(value)}) r.fm_hash = (r.fm_hash ^ v) * 1099511628211ull;
  });
  m.set_console([](std::string_view) {});
  program.Run();
  return r;
}

TEST(LiveClock, LiveAndVirtualRunsMakeTheSameFramesAndRegisterWrites) {
  const Recorded virtual_run = RunWithEscAtSixSeconds(false);
  const Recorded live_run = RunWithEscAtSixSeconds(true);
  if (live_run.frames.empty()) GTEST_SKIP() << "no window";
  ASSERT_GT(virtual_run.frames.size(), 300u);
  EXPECT_EQ(live_run.frames, virtual_run.frames);
  EXPECT_GT(virtual_run.fm_writes, 600u);   // two chip resets and the first notes
  EXPECT_EQ(live_run.fm_writes, virtual_run.fm_writes);
  EXPECT_EQ(live_run.fm_hash, virtual_run.fm_hash);
}

}  // namespace

namespace {

TEST(LiveWindow, ClosingTheWindowEndsTheProgramWithCode0) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::MachineConfig config;
  config.sound_blaster = false;
  config.time_of_day = host::TimeForSeed(1);
  config.fixed_time = true;
  platform::Machine m(config);
  intro::Program program(m);
  std::string error;
  auto window = host::LiveWindow::Open(m, 1, false, &error);
  if (!window) GTEST_SKIP() << error;
  m.set_pacer(window.get());
  m.set_console([](std::string_view) {});
  // The user closes the window while the show waits for its first retrace.
  m.Schedule(platform::kSecond / 2, [] {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program.Run(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_LT(m.now(), 2 * platform::kSecond);
}

}  // namespace
