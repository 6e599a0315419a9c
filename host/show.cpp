#include "host/show.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "program/program.h"
#include "host/audio_out.h"
#include "host/live.h"
#include "host/png_writer.h"
#include "host/terminal.h"
#include "host/tracker.h"
#include "platform/machine.h"

namespace host {
namespace {

// A failure of one of the host's own outputs; it ends the run.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

platform::DosTime LocalTimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  platform::DosTime t;
  t.hours = uint8_t(local.tm_hour);
  t.minutes = uint8_t(local.tm_min);
  t.seconds = uint8_t(local.tm_sec);
  t.hundredths = uint8_t(ts.tv_nsec / 10'000'000);
  return t;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenForWriting(const std::string& path) {
  File f(std::fopen(path.c_str(), "w"));
  if (!f) throw HostError("cannot write " + path + ": " + std::strerror(errno));
  return f;
}

}  // namespace

platform::DosTime TimeForSeed(uint32_t seed) {
  platform::DosTime t;
  t.hours = uint8_t((seed & 0xFFFF) >> 8);
  t.minutes = uint8_t(seed & 0xFF);
  t.seconds = uint8_t(seed >> 24);
  t.hundredths = uint8_t((seed >> 16) & 0xFF);
  return t;
}

int RunShow(const Options& o) {
  platform::MachineConfig config;
  config.sound_blaster = !o.no_blaster;
  config.fm = !o.no_fm;
  config.heap_bytes = o.memory;
  if (o.seed) {
    config.time_of_day = TimeForSeed(*o.seed);
    config.fixed_time = true;
    config.seed = *o.seed;
  } else {
    config.time_of_day = LocalTimeOfDay();
    config.seed = uint64_t(time(nullptr));
  }

  try {
    platform::Machine machine(config);
    intro::Program program(machine);
    Tracker tracker;
    program.globals().Observer = &tracker;

    Terminal terminal(machine, stdout, isatty(fileno(stdout)) == 1);
    machine.set_console([&](std::string_view text) { terminal.Write(text); });
    machine.set_mode_observer([&](uint8_t mode) { terminal.OnModeSet(mode); });

    std::unique_ptr<LiveWindow> live;
    if (!o.headless) {
      std::string error;
      live = LiveWindow::Open(machine, o.scale, o.fullscreen, &error);
      if (!live) {
        std::fprintf(stderr,
                     "intro: %s: no display to show the live show; render to files instead with "
                     "--headless, --frames DIR, --hashes FILE or --wav FILE\n",
                     error.c_str());
        return 1;
      }
      machine.set_pacer(live.get());
    }

    File hashes;
    if (!o.hashes_file.empty()) hashes = OpenForWriting(o.hashes_file);
    if (!o.timeline_file.empty()) OpenForWriting(o.timeline_file);   // fail early, before the show
    if (!o.frames_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(o.frames_dir, ec);
      if (ec) throw HostError("cannot create " + o.frames_dir + ": " + ec.message());
    }

    KeyScriptPlayer keys(machine, o.keys);

    AudioOut audio(machine, o.wav_file, !o.headless, o.vgm_file);
    if (live && audio.live_clock()) {
      live->set_live_clock(audio.live_clock());
      live->set_lead(audio.lead());
    }
    if (live) live->set_on_progress([&audio] { audio.Pump(); });

    std::string error;
    machine.vga().set_frame_sink([&](const platform::Frame& f) {
      tracker.Refresh(f.number);
      keys.OnRefresh(f.number);
      if (hashes) {
        std::fprintf(hashes.get(), "%llu\t%d\t%016llx\n", (unsigned long long)f.number, tracker.current_scene(),
                     (unsigned long long)FrameHash(f));
      }
      if (!o.frames_dir.empty() && f.number >= o.frames_first && f.number <= o.frames_last) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)f.number);
        if (!WriteFramePng(f, (std::filesystem::path(o.frames_dir) / name).string(), &error))
          throw HostError(error);
      }
      audio.Pump();
      if (live) live->OnFrame(f);
    });

    const uint8_t code = program.Run();
    audio.Finish();
    if (live) live->Flush();
    terminal.Finish();
    if (hashes && std::fflush(hashes.get()) != 0) throw HostError("cannot write " + o.hashes_file);
    if (!o.timeline_file.empty()) {
      File timeline = OpenForWriting(o.timeline_file);
      const std::string text = tracker.TimelineText();
      if (std::fwrite(text.data(), 1, text.size(), timeline.get()) != text.size())
        throw HostError("cannot write " + o.timeline_file);
    }
    return code;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "intro: %s\n", e.what());
    return 1;
  } catch (const platform::ProcessExit& e) {
    // The user closed the window.
    return e.code;
  }
}

}  // namespace host
