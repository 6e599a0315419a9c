#include "tools/modplay/play.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/audio_mixer.h"
#include "platform/input_file.h"
#include "sound/module_format.h"
#include "tools/common/diagnostic.h"
#include "tools/common/song_compiler.h"
#include "tools/modplay/file_watch.h"
#include "tools/modplay/play_audio.h"
#include "tools/modplay/play_view.h"
#include "tools/modplay/song_player.h"

namespace modplay {
namespace {

namespace mf = intro::module;
using platform::Time;

// How far the machine runs ahead of what is heard: the mixer holds back
// up to 20 ms, and the ring must not run dry between two wake-ups.
constexpr Time kLead = 80 * platform::kMillisecond;
// The longest sleep while playing: a quarter of the lead.
constexpr int kMaxSleepMs = 20;
// While paused nothing is due but keys, the file and --seconds.
constexpr int kPausedSleepMs = 250;
// Going to the next order plays on to it silently for at most this much
// song time before it replays from the start instead.
constexpr Time kSkipLimit = 120 * platform::kSecond;

// --- signals and the terminal ---------------------------------------------------

volatile sig_atomic_t g_signal = 0;        // SIGINT, SIGTERM or SIGHUP: end the run
volatile sig_atomic_t g_redraw = 0;        // SIGWINCH, SIGCONT: draw the view anew
// The view's terminal state: 0 none, 1 taken (alternate screen, hidden
// cursor, raw keys when keys are read), 2 given back for a stop (Ctrl-Z) and
// to be taken again when the program continues.
volatile sig_atomic_t g_view_state = 0;
volatile sig_atomic_t g_raw_keys = 0;      // whether the view puts the keyboard in raw mode
struct termios g_saved_termios;

constexpr char kEnterView[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kLeaveView[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, text, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    text += k;
    n -= size_t(k);
  }
}

// Gives the terminal back as it was: only async-signal-safe calls, so the
// stop signal's handler can use it too.
void LeaveView() {
  if (g_view_state != 1) return;
  if (g_raw_keys) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
  WriteAll(STDOUT_FILENO, kLeaveView, sizeof kLeaveView - 1);
  g_view_state = 0;
}

void EnterView() {
  if (g_raw_keys) {
    struct termios raw = g_saved_termios;
    // Keys one at a time without echo; Ctrl-C and Ctrl-Z still signal.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  WriteAll(STDOUT_FILENO, kEnterView, sizeof kEnterView - 1);
  g_view_state = 1;
}

void OnEndSignal(int sig) { g_signal = sig; }
void OnWindowChange(int) { g_redraw = 1; }
// Ctrl-Z: the shell gets its terminal back while the player is stopped.
void OnStop(int) {
  const int saved = errno;
  const bool was_shown = g_view_state == 1;
  LeaveView();
  if (was_shown) g_view_state = 2;
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);   // stops here until SIGCONT
  errno = saved;
}
void OnContinue(int) {
  const int saved = errno;
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  if (g_view_state == 2) {
    // The terminal may have been changed meanwhile: keep what it is now.
    if (g_raw_keys) ::tcgetattr(STDIN_FILENO, &g_saved_termios);
    EnterView();
  }
  g_redraw = 1;
  errno = saved;
}

// The signals the run answers, installed for its lifetime. SIGINT and
// SIGHUP stay ignored when the program was started with them ignored
// (in the background, under nohup).
class SignalScope {
 public:
  explicit SignalScope(bool terminal) {
    Install(SIGINT, OnEndSignal, 0, true);
    Install(SIGTERM, OnEndSignal, 1, false);
    Install(SIGHUP, OnEndSignal, 2, true);
    if (terminal) {
      Install(SIGWINCH, OnWindowChange, 3, false);
      Install(SIGTSTP, OnStop, 4, true);
      Install(SIGCONT, OnContinue, 5, false);
    }
  }
  ~SignalScope() {
    for (int i = 0; i < kCount; ++i)
      if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  static constexpr int kCount = 6;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
  void Install(int sig, void (*handler)(int), int slot, bool keep_ignored) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a sleep ends at once
    if (keep_ignored) {
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
    }
    installed_[slot] = ::sigaction(sig, &action, &previous_[slot]) == 0;
  }
  struct sigaction previous_[kCount] {};
  bool installed_[kCount]{};
};

// The view's terminal for the run's lifetime; given back on every way out
// (return, exception, the end signals, which only set a flag).
class ViewTerminal {
 public:
  explicit ViewTerminal(bool raw_keys) {
    g_raw_keys = raw_keys && ::tcgetattr(STDIN_FILENO, &g_saved_termios) == 0;
    EnterView();
  }
  ~ViewTerminal() {
    LeaveView();
    g_view_state = 0;
  }
  ViewTerminal(const ViewTerminal&) = delete;
  ViewTerminal& operator=(const ViewTerminal&) = delete;
};

// --- the song file ------------------------------------------------------------------

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Text(const std::vector<uint8_t>& m, size_t at, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && m[at + i] != 0; ++i) s.push_back(m[at + i] >= 32 && m[at + i] < 127 ? char(m[at + i]) : '.');
  return s;
}

// --- the run ------------------------------------------------------------------------

class Run {
 public:
  Run(const PlayOptions& options, std::vector<uint8_t> module)
      : options_(options), module_(std::move(module)) {
    view_terminal_ = ::isatty(STDOUT_FILENO) == 1;
    keys_ = view_terminal_ && ::isatty(STDIN_FILENO) == 1;
  }

  int Go() {
    if (!audio_.has_device())
      std::fprintf(stderr, "modtool: no audio device (%s); playing silent on the real-time clock\n",
                   audio_.error().c_str());
    SignalScope signals(view_terminal_);
    std::optional<ViewTerminal> terminal;
    if (view_terminal_) terminal.emplace(keys_);
    std::optional<FileWatch> watch;
    if (options_.watch) watch.emplace(options_.song);
    view_.song = options_.song;
    view_.loop = options_.loop;
    view_.watch = options_.watch;
    view_.silent = !audio_.has_device();
    StartAt(options_.from);
    started_ = std::chrono::steady_clock::now();

    std::string pending_keys;
    for (;;) {
      if (g_signal) return 128 + g_signal;
      // Ahead of what is heard: render, mix, queue.
      const Time heard = Heard();
      if (!paused_) {
        player_->AdvanceTo(heard + kLead);
        player_->machine().DeliverSound();
        block_.clear();
        mixer_->Pull(player_->machine().now(), block_);
        audio_.Queue(block_);
      }
      // The rows now heard.
      auto& rows = player_->rows();
      while (!rows.empty() && rows.front().time <= heard) {
        const RowPlayed row = rows.front();
        rows.pop_front();
        if (row.repeats && !options_.loop) return Finish(0);
        Heard(row);
      }
      if (options_.seconds > 0 && PlayingSeconds() >= options_.seconds) return Finish(0);
      if (view_terminal_ && (dirty_ || g_redraw)) Draw();

      // Sleep until the next row is heard, the ring wants more, a key or
      // the file.
      int timeout = kPausedSleepMs;
      if (!paused_) {
        timeout = kMaxSleepMs;
        if (!rows.empty())
          timeout = int(std::clamp<Time>((rows.front().time - heard) / platform::kMillisecond + 1, 1, kMaxSleepMs));
      }
      if (options_.seconds > 0)
        timeout = std::min(timeout, std::max(1, int((options_.seconds - PlayingSeconds()) * 1000) + 1));
      if (watch && watch->poll_interval_ms() > 0) timeout = std::min(timeout, watch->poll_interval_ms());
      struct pollfd fds[2];
      nfds_t n = 0;
      if (keys_) fds[n++] = {STDIN_FILENO, POLLIN, 0};
      const nfds_t watch_slot = n;
      if (watch && watch->fd() >= 0) fds[n++] = {watch->fd(), POLLIN, 0};
      const int ready = ::poll(fds, n, timeout);
      if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));

      if (keys_ && ready > 0 && (fds[0].revents & POLLIN)) {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) pending_keys.append(buffer, size_t(got));
        // An Esc may be the start of an arrow key's sequence: its rest
        // follows at once, so wait briefly before taking it alone.
        bool complete = true;
        if (!pending_keys.empty() && pending_keys.find('\x1b') != std::string::npos) {
          struct pollfd more = {STDIN_FILENO, POLLIN, 0};
          if (::poll(&more, 1, 30) > 0) {
            const ssize_t rest = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (rest > 0) pending_keys.append(buffer, size_t(rest));
            complete = false;
          }
        }
        std::vector<Key> keys;
        pending_keys.erase(0, DecodeKeys(pending_keys, complete, keys));
        for (Key k : keys)
          if (!OnKey(k)) return Finish(0);
      }
      if (watch && (watch->fd() < 0 || (ready > 0 && (fds[watch_slot].revents & POLLIN))) && watch->Changed())
        Recompile();
    }
  }

 private:
  // A fresh player at `order` (the song replayed silently up to there), its
  // sound mixed from there on, and the queue of what was to come dropped.
  void StartAt(int order) {
    mixer_.reset();
    player_.reset();
    player_ = std::make_unique<SongPlayer>(module_, order);
    mixer_ = std::make_unique<platform::AudioMixer>(player_->machine().fm(), nullptr);
    view_.title = Text(module_, mf::kTitle, 24);
    view_.author = Text(module_, mf::kAuthor, 24);
    view_.song_length = player_->song_length();
    GoOnFromHere(order);
    if (!player_->reached())
      Say("order " + std::to_string(order) + " is not reached by playing from the start; playing it from there");
  }

  // The next order: played on to silently where it lies ahead, which is
  // quicker than replaying everything before it; replayed otherwise.
  void NextOrder(int order) {
    // The machine runs ahead of what is heard: it may be in that order already.
    if (player_->work().OrderIndex == current_order_ && player_->SkipTo(order, kSkipLimit))
      GoOnFromHere(order);
    else
      StartAt(order);
  }

  // What is heard next is the player's sound from its time on: the mixer's
  // output up to there (silence for a fresh player's replay) is taken and
  // dropped a second at a time, and so is what the audio queue still held.
  void GoOnFromHere(int order) {
    platform::Machine& m = player_->machine();
    m.DeliverSound();
    const Time first = platform::AudioMixer::OutputTime(mixer_->next_output());
    for (Time t = first; t < m.now();) {
      t = std::min(m.now(), t + platform::kSecond);
      block_.clear();
      mixer_->Pull(t, block_);
    }
    first_output_ = mixer_->next_output();
    ring_start_ = audio_.Flush();
    current_order_ = order;
    shown_order_ = -1;
    // Shown at once, also while paused.
    view_.row.order = order;
    view_.row.pattern = player_->PatternOf(order);
    view_.row.row = 0;
    view_.row.time = m.now();
    view_.row.speed = player_->work().Speed;
    view_.row.ticks_per_second = player_->TicksPerSecond();
    view_.cells = player_->Cells(view_.row.pattern);
    dirty_ = true;
  }

  // The machine time being heard now.
  Time Heard() {
    const int64_t into = std::max<int64_t>(0, audio_.Position() - ring_start_);
    return std::max(player_->start_time(), platform::AudioMixer::OutputTime(first_output_ + into));
  }

  double PlayingSeconds() const {
    auto total = std::chrono::steady_clock::now() - started_ - paused_total_;
    if (paused_) total -= std::chrono::steady_clock::now() - pause_start_;
    return std::chrono::duration<double>(total).count();
  }

  void Heard(const RowPlayed& row) {
    current_order_ = row.order;
    if (row.order != shown_order_ || row.row == 0) {
      if (!view_terminal_ && row.row == 0) {
        std::printf("%s\n", OrderLine(row).c_str());
        std::fflush(stdout);
      }
      view_.cells = player_->Cells(row.pattern);
      shown_order_ = row.order;
    }
    view_.row = row;
    dirty_ = true;
  }

  bool OnKey(Key k) {
    switch (k) {
      case Key::kQuit:
        return false;
      case Key::kPause:
        paused_ = !paused_;
        audio_.SetPaused(paused_);
        if (paused_) pause_start_ = std::chrono::steady_clock::now();
        else paused_total_ += std::chrono::steady_clock::now() - pause_start_;
        view_.paused = paused_;
        dirty_ = true;
        return true;
      case Key::kPreviousOrder:
      case Key::kNextOrder: {
        const int step = k == Key::kNextOrder ? 1 : -1;
        const int target = std::clamp(current_order_ + step, 0, player_->song_length() - 1);
        if (step > 0 && target > current_order_)
          NextOrder(target);
        else
          StartAt(target);
        SetStatus("order " + std::to_string(target));
        return true;
      }
    }
    return true;
  }

  void Recompile() {
    std::vector<uint8_t> module;
    try {
      module = LoadSong(options_.song);
    } catch (const std::exception& e) {
      // The last good song plays on. The view shows the message itself:
      // standard error would write across it.
      if (!view_terminal_) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
      }
      SetStatus(std::string("\x1b[31m") + e.what() + "\x1b[0m");
      return;
    }
    if (module == module_) {
      // An edit of comments or layout: nothing to hear anew.
      Say("recompiled " + options_.song + "; the module is unchanged, playing on");
      return;
    }
    module_ = std::move(module);
    const int order = std::min(current_order_, int(module_[mf::kSongLength]) - 1);
    StartAt(order);
    Say("recompiled " + options_.song + "; carrying on at order " + std::to_string(order));
  }

  // A line on standard output without a terminal, the status line in the view.
  void Say(const std::string& message) {
    if (!view_terminal_) {
      std::printf("%s\n", message.c_str());
      std::fflush(stdout);
    }
    SetStatus(message);
  }

  void SetStatus(const std::string& text) {
    view_.status = text;
    dirty_ = true;
  }

  void Draw() {
    g_redraw = 0;
    dirty_ = false;
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      view_.columns = size.ws_col;
      view_.lines = size.ws_row;
    }
    const std::string screen = Screen(view_);
    WriteAll(STDOUT_FILENO, screen.data(), screen.size());
  }

  int Finish(int code) {
    if (!view_terminal_) std::fflush(stdout);
    return code;
  }

  PlayOptions options_;
  std::vector<uint8_t> module_;
  bool view_terminal_ = false, keys_ = false;
  AudioClock audio_;
  std::unique_ptr<SongPlayer> player_;
  std::unique_ptr<platform::AudioMixer> mixer_;
  std::vector<int16_t> block_;
  int64_t first_output_ = 0, ring_start_ = 0;
  int current_order_ = 0, shown_order_ = -1;
  bool paused_ = false, dirty_ = true;
  std::chrono::steady_clock::time_point started_, pause_start_;
  std::chrono::steady_clock::duration paused_total_{};
  ViewState view_;
};

}  // namespace

std::vector<uint8_t> LoadSong(const std::string& path) {
  if (!EndsWith(path, ".bin")) return songtool::CompileSongFile(path);
  std::vector<uint8_t> bytes = platform::ReadInputFile(path, songtool::kModuleWindow, "a module");
  try {
    songtool::CheckModule(bytes.data(), bytes.size());
  } catch (const songtool::ModuleFault& f) {
    throw std::runtime_error(path + ": " + f.what());
  }
  return bytes;
}

int Play(const PlayOptions& options) {
  std::vector<uint8_t> module = LoadSong(options.song);
  const int length = module[mf::kSongLength];
  if (options.from >= length)
    throw tools::UsageError("--from " + std::to_string(options.from) + ": " + options.song + " has " +
                            std::to_string(length) + (length == 1 ? " order (0)" : " orders (0.." + std::to_string(length - 1) + ")"));
  Run run(options, std::move(module));
  return run.Go();
}

}  // namespace modplay
