// Runs the whole show in-process on the virtual clock and keeps what a test
// looks at: the console bytes, the exit code, per-refresh hashes and scenes,
// and chosen frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "program/program.h"
#include "host/png_writer.h"
#include "host/show.h"
#include "host/tracker.h"
#include "platform/machine.h"

namespace testing_show {

struct Result {
  std::string console;
  uint8_t code = 0;
  std::vector<uint64_t> hashes;
  std::vector<int> scenes;             // scene number of each refresh
  platform::Frame last_frame;
  std::vector<platform::Frame> kept;   // refreshes the filter asked for
  host::Tracker tracker;
  uint8_t video_mode_at_end = 0;
  std::vector<uint8_t> text_memory;    // 80 x 25 cells at the end
};

struct ShowSetup {
  platform::MachineConfig config;
  uint32_t seed = 1;
  // Called at each refresh, before it is recorded (scripted keys).
  std::function<void(platform::Machine&, uint64_t refresh)> on_refresh;
  std::function<bool(const platform::Frame&)> keep;
  // Called with the machine before the program runs (to attach observers).
  std::function<void(platform::Machine&)> before_run;
};

inline Result RunShowInProcess(ShowSetup setup) {
  setup.config.time_of_day = host::TimeForSeed(setup.seed);
  setup.config.fixed_time = true;
  setup.config.seed = setup.seed;
  Result r;
  platform::Machine m(setup.config);
  intro::Program program(m);
  program.globals().Observer = &r.tracker;
  m.set_console([&](std::string_view t) { r.console.append(t); });
  m.vga().set_frame_sink([&](const platform::Frame& f) {
    if (setup.on_refresh) setup.on_refresh(m, f.number);
    r.tracker.Refresh(f.number);
    r.hashes.push_back(host::FrameHash(f));
    r.scenes.push_back(r.tracker.current_scene());
    r.last_frame = f;
    if (setup.keep && setup.keep(f)) r.kept.push_back(f);
  });
  if (setup.before_run) setup.before_run(m);
  r.code = program.Run();
  r.video_mode_at_end = m.video_mode();
  r.text_memory.assign(m.Memory() + platform::kTextMemory, m.Memory() + platform::kTextMemory + 4000);
  return r;
}

}  // namespace testing_show
