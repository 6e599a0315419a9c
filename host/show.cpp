#include "host/show.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "program/program.h"
#include "host/audio_out.h"
#include "host/frame_writer.h"
#include "host/live.h"
#include "host/overlay.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/record.h"
#include "host/start_at.h"
#include "host/terminal.h"
#include "host/tracker.h"
#include "platform/machine.h"
#include "platform/output_file.h"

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

// SIGINT and SIGTERM stop the run: the handler only notes the signal; the
// host looks at it at each refresh (and a write or an open that the signal
// interrupts gives up), then unwinds, so every unfinished output is removed.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void NoteStopSignal(int signal) { g_stop_signal = signal; }

struct Stopped {
  int signal;
};

class StopSignals {
 public:
  StopSignals() {
    g_stop_signal = 0;
    platform::OutputFile::set_stop_flag(&g_stop_signal);
    struct sigaction action {};
    action.sa_handler = &NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a blocked open or write returns
    // A signal ignored from the start (a shell's background job) stays ignored.
    for (auto [number, old] : {std::pair{SIGINT, &old_int_}, std::pair{SIGTERM, &old_term_}}) {
      sigaction(number, nullptr, old);
      if (old->sa_handler != SIG_IGN) sigaction(number, &action, nullptr);
    }
  }
  ~StopSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    platform::OutputFile::set_stop_flag(nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static void Check() {
    if (g_stop_signal != 0) throw Stopped{g_stop_signal};
  }

 private:
  struct sigaction old_int_ {}, old_term_ {};
};

// Opens the file an option names. Standard output carries the intro's own
// text, so an output that names the same file, pipe or terminal is refused
// (a device that keeps nothing, like /dev/null, may be both).
platform::OutputFile OpenOutput(const char* option, const std::string& path) {
  if (path.empty()) return {};
  struct stat target {}, out {};
  if (stat(path.c_str(), &target) == 0 && fstat(STDOUT_FILENO, &out) == 0 && target.st_dev == out.st_dev &&
      target.st_ino == out.st_ino && (!S_ISCHR(target.st_mode) || isatty(STDOUT_FILENO)))
    throw HostError(std::string(option) + " " + path +
                    ": that is the standard output, which carries the intro's own text; name a file or "
                    "another pipe");
  return platform::OutputFile(path);
}

}  // namespace

int RunShow(const Options& o) {
  platform::MachineConfig config;
  if (o.seed) {
    config = platform::SeededConfig(*o.seed);
  } else {
    config.time_of_day = LocalTimeOfDay();
    config.seed = uint64_t(time(nullptr));
  }
  config.sound_blaster = !o.no_blaster;
  config.fm = !o.no_fm;
  config.heap_bytes = o.memory;

  StopSignals stop_signals;
  try {
    platform::Machine machine(config);
    intro::Program program(machine);
    Tracker tracker;
    program.globals().Observer = &tracker;

    Terminal terminal(machine, stdout, isatty(fileno(stdout)) == 1);
    Progress progress(stderr, o.headless && isatty(fileno(stderr)) == 1);
    std::unique_ptr<Recorder> recorder;
    machine.set_console([&](std::string_view text) {
      progress.Clear();
      terminal.Write(text);
      if (recorder) recorder->OnConsole(text);
    });
    machine.set_mode_observer([&](uint8_t mode) {
      terminal.OnModeSet(mode);
      if (recorder) recorder->OnModeSet(mode);
    });

    // Every output is opened before the show starts, so a bad name fails at once.
    platform::OutputFile hashes = OpenOutput("--hashes", o.hashes_file);
    platform::OutputFile timeline = OpenOutput("--timeline", o.timeline_file);
    platform::OutputFile wav = OpenOutput("--wav", o.wav_file);
    platform::OutputFile vgm = OpenOutput("--vgm", o.vgm_file);
    if (!o.frames_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(o.frames_dir, ec);
      if (ec) throw HostError("cannot create " + o.frames_dir + ": " + ec.message());
      // The folder takes files: the first frame's file can be made there.
      platform::OutputFile(FrameWriter::PathFor(o.frames_dir, o.frames_first)).Discard();
    }
    if (!o.record_file.empty())
      recorder = std::make_unique<Recorder>(
          o.record_file, o.record_scale, machine.Memory() + platform::kTextMemory,
          Recorder::WritesItself(o.record_file) ? OpenOutput("--record", o.record_file) : platform::OutputFile(),
          &g_stop_signal);
    // PNG encoding runs on every core beside the show.
    std::unique_ptr<FrameWriter> frames;
    if (!o.frames_dir.empty()) frames = std::make_unique<FrameWriter>(o.frames_dir, 0, 0, &StopSignals::Check);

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
      // With --start-at the pacer takes over at the chosen refresh.
      if (o.start_at <= 0) machine.set_pacer(live.get());
    }

    KeyScriptPlayer keys(machine, o.keys);

    AudioOut audio(machine, std::move(wav), !o.headless, std::move(vgm));
    if (recorder) audio.AddSink([&](const int16_t* s, size_t n) { recorder->OnAudio(s, n); });
    if (live && audio.live_clock()) {
      live->set_live_clock(audio.live_clock());
      live->set_lead(audio.lead());
    }
    // The show's time 0 is now, with the machine's (and the first sound's).
    if (live) live->StartAt(machine.now());
    if (live) {
      live->set_on_progress([&audio] { audio.Pump(); });
      live->set_on_pause([&audio](bool paused) { audio.Pause(paused); });
      live->set_stop_check([] { StopSignals::Check(); });
      live->set_study([&](const platform::Frame&, bool detailed, Study* study) {
        study->scene = tracker.current_scene();
        study->presented = tracker.scenes().empty() ? 0 : tracker.scenes().back().presented;
        if (!detailed) return;
        const auto levels = audio.EnvelopeLevels();
        TakeSoundStudy(machine, program.globals(), study, levels ? &*levels : nullptr);
      });
    }
    StartGate gate(o.start_at);
    if (!gate.open()) audio.HoldBack();

    machine.vga().set_frame_sink([&](const platform::Frame& f) {
      StopSignals::Check();
      tracker.Refresh(f.number);
      progress.OnRefresh(tracker.current_scene());
      keys.OnRefresh(f.number);
      const bool taken = gate.Refresh(tracker.current_scene());
      if (gate.just_opened()) {
        // Everything so far ran unseen and unheard; from this refresh on the
        // outputs take the show, and live it runs paced from this state.
        audio.StartHere();
        if (recorder) recorder->set_audio_start_sample(audio.samples_mixed());
        if (live) {
          live->StartAt(f.time);
          machine.set_pacer(live.get());
        }
      }
      if (!taken) {
        audio.Pump();
        if (live && f.number % 32 == 0) live->PumpEvents();   // the window stays responsive
        return;
      }
      if (hashes.is_open()) {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%llu\t%d\t%016llx\n", (unsigned long long)f.number,
                                    tracker.current_scene(), (unsigned long long)FrameHash(f));
        hashes.Write(line, size_t(n));
      }
      if (recorder) recorder->OnFrame(f, machine.vga().geometry());
      if (frames && f.number >= o.frames_first && f.number <= o.frames_last) frames->Write(f);
      audio.Pump();
      if (live) live->OnFrame(f);
    });

    const uint8_t code = program.Run();
    StopSignals::Check();
    if (frames) frames->Finish();
    audio.Finish();
    if (recorder) recorder->Finish();
    progress.End();
    if (live) live->Flush();
    terminal.Finish();
    if (hashes.is_open()) hashes.Commit();
    if (timeline.is_open()) {
      timeline.Write(tracker.TimelineText(o.start_at));
      timeline.Commit();
    }
    return code;
  } catch (const Stopped& stopped) {
    std::fflush(stdout);
    return 128 + stopped.signal;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    // A write that a stop signal cut short is the stop, not a failure.
    if (g_stop_signal != 0) return 128 + g_stop_signal;
    std::fprintf(stderr, "intro: %s\n", e.what());
    return 1;
  } catch (const platform::ProcessExit& e) {
    // The user closed the window.
    return e.code;
  }
}

}  // namespace host
