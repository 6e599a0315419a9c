// The show in a web page: the intro on the emulated PC, compiled to
// WebAssembly, shown on a canvas and heard through Web Audio.
//
// The page's script (page.js) calls main with the options below once the
// visitor presses Start. The machine runs in the page's own thread; where
// the live window would sleep, this host yields to the browser
// (emscripten_sleep, through Asyncify) and comes back when a timer fires.
//
// Pacing is the live window's: the playback position of the page's audio
// output is the master clock, the machine runs up to that position plus a
// lead, renders its sound into the page's ring buffer, and each refresh is
// drawn when playback reaches its time. Without audio a monotonic clock
// stands in. Either clock stops while the page is paused or hidden, and the
// machine waits for it, so nothing of its state is lost.
//
// Options (argv):
//   --seed N       the random seed (the DOS time of day that gives it), as --seed natively
//   --rate HZ      the audio output's rate; 0: no audio
//   --start N      run the show on the virtual clock, unseen and unheard, up to
//                  the start of scene N (1..11), then live from that state
//   --test         run on the virtual clock, as fast as it goes (no drawing, no pacing)
//   --sample LIST  comma-separated refresh numbers whose image is hashed and reported
//   --capture S    keep the first S seconds of the 48 kHz mix for the page to read
#include <emscripten.h>
#include <emscripten/html5.h>

#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/live_clock.h"
#include "platform/audio_mixer.h"
#include "platform/machine.h"
#include "program/program.h"
#include "web/keys.h"
#include "platform/text_screen.h"

// --- the page's side (page.js) -----------------------------------------------
EM_JS(void, js_present, (const uint8_t* rgba, int width, int height),
      { introPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, js_audio_push, (const float* samples, int count),
      { introPage.audioPush(HEAPF32.subarray(samples >> 2, (samples >> 2) + count)); });
EM_JS(double, js_live_seconds, (), { return introPage.liveSeconds(); });
EM_JS(int, js_paused, (), { return introPage.paused() ? 1 : 0; });
EM_JS(void, js_sample, (double refresh, const char* hash), { introPage.sample(refresh, UTF8ToString(hash)); });
EM_JS(void, js_refresh, (double refresh), { introPage.refresh(refresh); });
EM_JS(void, js_text, (const char* text), { introPage.text(UTF8ToString(text)); });
EM_JS(void, js_capture, (const int16_t* samples, int count),
      { introPage.capture(HEAP16.subarray(samples >> 1, (samples >> 1) + count)); });
EM_JS(void, js_ended, (int code), { introPage.ended(code); });

namespace web {
namespace {

using platform::Time;

struct Options {
  uint32_t seed = 0;
  bool has_seed = false;
  int rate = 0;
  bool test = false;
  int start_scene = 0;
  std::vector<uint64_t> samples;
  double capture_seconds = 0;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--test") {
      o.test = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const char* value = argv[++i];
    if (name == "--seed") {
      o.seed = uint32_t(std::strtoul(value, nullptr, 10));
      o.has_seed = true;
    } else if (name == "--start") {
      o.start_scene = std::clamp(std::atoi(value), 0, 11);
    } else if (name == "--rate") {
      o.rate = std::atoi(value);
    } else if (name == "--capture") {
      o.capture_seconds = std::atof(value);
    } else if (name == "--sample") {
      for (const char* p = value; *p;) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(p, &end, 10);
        if (end == p) break;
        o.samples.push_back(n);
        p = *end == ',' ? end + 1 : end;
      }
    }
  }
  return o;
}

// 64-bit FNV-1a of a refresh: width and height (16-bit little-endian), the
// pixels' palette indices, then the palette as 8-bit RGB ((c * 255 + 31) / 63,
// as in the host's PNG frames), so a test can compute it from a PNG.
uint64_t ImageHash(const platform::Frame& f) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  add(uint8_t(f.width)), add(uint8_t(f.width >> 8)), add(uint8_t(f.height)), add(uint8_t(f.height >> 8));
  for (uint8_t p : f.pixels) add(p);
  for (uint8_t c : f.dac) add(uint8_t((c * 255 + 31) / 63));
  return h;
}

// The mix, at 48 kHz, to the page's audio ring at the output's rate.
class WebAudio {
 public:
  WebAudio(platform::Machine& machine, int rate, double capture_seconds) : machine_(machine), rate_(rate) {
    capture_limit_ = size_t(capture_seconds * platform::AudioMixer::kOutputRate);
    if (rate_ == 0 && capture_limit_ == 0) return;
    mixer_.Attach(machine.fm(), machine.sound_blaster());
    attached_ = true;
    if (rate_ != 0 && rate_ != platform::AudioMixer::kOutputRate) {
      soxr_error_t error = nullptr;
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      // For listening only: a shorter filter keeps the page's share of a core small.
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
      to_device_ = soxr_create(double(platform::AudioMixer::kOutputRate), rate_, 1, &error, &io, &quality, nullptr);
      if (error) to_device_ = nullptr;
    }
  }
  ~WebAudio() {
    if (to_device_) soxr_delete(to_device_);
  }

  // While muted, what is rendered is dropped (the skipped part of the show).
  void set_muted(bool muted) { muted_ = muted; }

  // Everything rendered so far goes out.
  void Pump() {
    if (!attached_) return;
    block_.clear();
    machine_.DeliverSound();
    mixer_.Pull(machine_.now(), block_);
    Send();
  }
  void Finish() {
    if (!attached_ || finished_) return;
    finished_ = true;
    Pump();
    block_.clear();
    mixer_.Finish(machine_.now(), block_);
    Send();
    if (capture_limit_ > 0) js_capture(captured_.data(), int(captured_.size()));
  }

 private:
  void Send() {
    if (muted_) return;
    for (int16_t s : block_) {
      if (captured_.size() >= capture_limit_) break;
      captured_.push_back(s);
    }
    if (rate_ == 0 || block_.empty()) return;
    floats_.resize(block_.size());
    for (size_t i = 0; i < block_.size(); ++i) floats_[i] = float(block_[i]) / 32768.0f;
    if (!to_device_) {
      js_audio_push(floats_.data(), int(floats_.size()));
      return;
    }
    resampled_.resize(size_t(double(floats_.size()) * rate_ / platform::AudioMixer::kOutputRate) + 64);
    size_t used = 0, made = 0;
    soxr_process(to_device_, floats_.data(), floats_.size(), &used, resampled_.data(), resampled_.size(), &made);
    if (made > 0) js_audio_push(resampled_.data(), int(made));
  }

  platform::Machine& machine_;
  int rate_;
  platform::AudioMixer mixer_;
  bool attached_ = false, finished_ = false, muted_ = false;
  soxr_t to_device_ = nullptr;
  std::vector<int16_t> block_, captured_;
  std::vector<float> floats_, resampled_;
  size_t capture_limit_ = 0;
};

// Keys from the page's keyboard events, read by the pacer at the machine
// time it has reached (as the live window reads SDL's event queue).
struct KeyEvent {
  uint8_t code;
  bool down;
};
std::deque<KeyEvent> g_keys;

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  if (e->repeat) return EM_TRUE;
  const uint8_t code = ScanCodeForKey(e->code);
  if (code == 0) return EM_FALSE;   // the browser keeps it (F11, Tab, ...)
  g_keys.push_back({code, type == EMSCRIPTEN_EVENT_KEYDOWN});
  return EM_TRUE;
}

class WebPacer : public platform::Pacer {
 public:
  WebPacer(platform::Machine& machine, WebAudio& audio, bool audio_clock)
      : machine_(machine), audio_(audio), lead_(audio_clock ? 120 * platform::kMillisecond : 20 * platform::kMillisecond) {}

  void OnFrame(const platform::Frame& frame) {
    if (pending_.size() >= 8) pending_.pop_front();   // never more than a few refreshes ahead
    pending_.push_back(frame);
  }

  void Wait(Time /*now*/, Time target) override {
    for (;;) {
      PumpKeys();
      if (js_paused()) {
        emscripten_sleep(50);
        continue;
      }
      ShowDueFrames();
      const Time live = LiveNow();
      const Time allowed = live + lead_;
      if (target <= allowed) return;
      if (allowed > machine_.now()) {
        machine_.AdvanceTo(allowed);
        audio_.Pump();
      }
      Time wake = target - lead_;
      if (!pending_.empty()) wake = std::min(wake, pending_.front().time);
      emscripten_sleep(unsigned(std::clamp<int64_t>((wake - live) / platform::kMillisecond, 1, 10)));
    }
  }

  // Shows what is still due, at the end of the run.
  void Flush() {
    while (!pending_.empty()) {
      ShowDueFrames();
      if (!pending_.empty()) emscripten_sleep(5);
    }
  }

 private:
  // From now on the live clock reads the machine's time `now` (after a part of
  // the show ran unseen on the virtual clock).
 public:
  void StartAt(Time now) { clock_.MoveTo(now); }

 private:
  Time LiveNow() const { return clock_.Now(); }

  void PumpKeys() {
    while (!g_keys.empty()) {
      const KeyEvent k = g_keys.front();
      g_keys.pop_front();
      if (k.down) machine_.keyboard().Press(k.code);
      else machine_.keyboard().Release(k.code);
    }
  }

  void ShowDueFrames() {
    const Time live = LiveNow();
    // Of the refreshes that are due, only the latest is drawn.
    while (!pending_.empty() && pending_.front().time <= live) {
      if (pending_.size() == 1 || pending_[1].time > live) Show(pending_.front());
      pending_.pop_front();
    }
  }

  void Show(const platform::Frame& f) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
      const uint32_t r = (f.dac[i * 3] * 255 + 31) / 63, g = (f.dac[i * 3 + 1] * 255 + 31) / 63,
                     b = (f.dac[i * 3 + 2] * 255 + 31) / 63;
      palette[i] = 0xFF000000u | (b << 16) | (g << 8) | r;   // RGBA bytes in memory
    }
    rgba_.resize(f.pixels.size());
    for (size_t i = 0; i < f.pixels.size(); ++i) rgba_[i] = palette[f.pixels[i]];
    js_present(reinterpret_cast<const uint8_t*>(rgba_.data()), f.width, f.height);
    js_refresh(double(f.number));
  }

  platform::Machine& machine_;
  WebAudio& audio_;
  Time lead_;
  // The page's playback position (it stops by itself while the page is paused).
  host::PausableClock clock_{[] { return Time(js_live_seconds() * double(platform::kSecond)); }};
  std::deque<platform::Frame> pending_;
  std::vector<uint32_t> rgba_;
};

// Calls `start` once, when the scene place `scene` (or a later one) begins.
class SceneStart : public intro::ShowObserver {
 public:
  SceneStart(int scene, std::function<void()> start) : scene_(scene), start_(std::move(start)) {}
  void SceneStarted(int scene, uint32_t) override {
    if (!started_ && scene >= scene_) {
      started_ = true;
      start_();
    }
  }
  void FramePresented() override {}
  bool started() const { return started_; }

 private:
  int scene_;
  std::function<void()> start_;
  bool started_ = false;
};

int Run(const Options& o) {
  platform::MachineConfig config;
  if (o.has_seed) {
    config = platform::SeededConfig(o.seed);
  } else {
    const double now = emscripten_date_now() / 1000.0;
    const uint64_t day_ms = uint64_t(emscripten_date_now()) % 86'400'000;
    config.time_of_day.hours = uint8_t(day_ms / 3'600'000);
    config.time_of_day.minutes = uint8_t(day_ms / 60'000 % 60);
    config.time_of_day.seconds = uint8_t(day_ms / 1000 % 60);
    config.time_of_day.hundredths = uint8_t(day_ms / 10 % 100);
    config.seed = uint64_t(now);
  }

  platform::Machine machine(config);
  intro::Program program(machine);
  platform::TextScreen screen(machine.Memory() + platform::kTextMemory);
  bool text_mode = false;
  machine.set_mode_observer([&](uint8_t mode) {
    text_mode = mode == 0x03;
    if (text_mode) screen.Reset();
  });
  machine.set_console([&](std::string_view text) {
    if (text_mode) screen.Write(text);
  });

  WebAudio audio(machine, o.test ? 0 : o.rate, o.capture_seconds);
  WebPacer pacer(machine, audio, o.rate != 0);
  // With a start scene the machine first runs unpaced and unheard; at the
  // scene's start the pacer takes over from that very state.
  SceneStart start(o.test ? 0 : o.start_scene, [&] {
    audio.Pump();
    audio.set_muted(false);
    pacer.StartAt(machine.now());
    machine.set_pacer(&pacer);
  });
  const bool skip = !o.test && o.start_scene > 1;
  if (skip) {
    audio.set_muted(true);
    program.globals().Observer = &start;
  }
  if (!o.test) {
    if (!skip) machine.set_pacer(&pacer);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  }

  uint64_t yield_at = 0;
  machine.vga().set_frame_sink([&](const platform::Frame& f) {
    if (std::find(o.samples.begin(), o.samples.end(), f.number) != o.samples.end()) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)ImageHash(f));
      js_sample(double(f.number), hex);
    }
    audio.Pump();
    if (o.test || (skip && !start.started())) {
      // On the virtual clock the show runs flat out; a yield now and then keeps the page alive.
      if (f.number >= yield_at) {
        yield_at = f.number + 500;
        js_refresh(double(f.number));
        emscripten_sleep(0);
      }
    } else {
      pacer.OnFrame(f);
    }
  });

  const uint8_t code = program.Run();
  audio.Finish();
  if (!o.test) pacer.Flush();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
  if (text_mode) js_text(screen.Text().c_str());
  js_ended(code);
  return code;
}

}  // namespace
}  // namespace web

int main(int argc, char** argv) { return web::Run(web::ParseOptions(argc, argv)); }
