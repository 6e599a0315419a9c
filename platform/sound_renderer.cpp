#include "platform/sound_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "platform/fm_device.h"
#include "platform/opl2/ym3812.h"

namespace platform {
namespace {
// Where there are no threads (a web build without pthreads) everything runs inline.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kHaveThreads = false;
#else
constexpr bool kHaveThreads = true;
#endif
constexpr size_t kFmChunk = 4096;
}  // namespace

void SoundRenderer::Batch::Clear() {
  fm_writes.clear();
  fm_until = 0;
  fm_resampled.clear();
  dsp.clear();
  dsp_levels.clear();
  until = 0;
  finish = false;
}

bool SoundRenderer::ThreadedByDefault() {
  if (!kHaveThreads) return false;
  const char* v = std::getenv("INTRO_SOUND_THREAD");
  return v == nullptr || std::strcmp(v, "0") != 0;
}

SoundRenderer::SoundRenderer(FmDevice* fm, SoundBlaster* dsp, bool threaded)
    : fm_(fm), dsp_(dsp), threaded_(threaded && kHaveThreads), open_(std::make_unique<Batch>()) {
  if (fm_ && fm_resampler_.resamples_fm()) {
    // The sound side starts from the chip as it stands.
    mixer_.AddResampledFm(nullptr, 0);
    chip_ = std::make_unique<Ym3812>(fm_->chip());
    fm_rendered_ = fm_->samples_rendered();
    fm_->set_write_log([this](int64_t sample, uint8_t reg, uint8_t value) {
      open_->fm_writes.push_back({sample, reg, value});
    });
  }
  if (dsp_) {
    dsp_->set_audio_sink([this](const SoundBlaster::Run& run, int64_t first, const int16_t* levels, size_t count) {
      Batch& b = *open_;
      b.dsp.push_back({run, first, b.dsp_levels.size(), count});
      b.dsp_levels.insert(b.dsp_levels.end(), levels, levels + count);
    });
  }
  if (threaded_) worker_ = std::thread([this] { Worker(); });
}

SoundRenderer::~SoundRenderer() {
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
    worker_.join();
  }
  // The worker is gone (it rendered everything handed over): bring the sound
  // side's chip to the device's sample and give its state back, so that the
  // device goes on rendering from where the sound stands.
  if (chip_) {
    for (const FmWrite& w : open_->fm_writes) {
      RenderFmTo(w.sample, nullptr);
      chip_->Write(w.reg, w.value);
    }
    RenderFmTo(fm_->samples_rendered(), nullptr);
    fm_->set_write_log({});
    fm_->set_chip(*chip_);
  }
  if (dsp_) dsp_->set_audio_sink({});
}

// --- the chip's side ----------------------------------------------------------------

// Renders the chip up to sample `end`, appending the samples to `into` (or
// dropping them).
void SoundRenderer::RenderFmTo(int64_t end, std::vector<int16_t>* into) {
  std::vector<int16_t> dropped;
  std::vector<int16_t>& samples = into ? *into : dropped;
  while (fm_rendered_ < end) {
    const size_t n = size_t(std::min<int64_t>(end - fm_rendered_, int64_t(kFmChunk)));
    const size_t old = samples.size();
    samples.resize(old + n);
    chip_->Generate(samples.data() + old, n);
    fm_rendered_ += int64_t(n);
    if (!into) samples.clear();
  }
}

void SoundRenderer::RenderFm(Batch& b) {
  if (!chip_) return;
  const int64_t first = fm_rendered_;
  fm_samples_.clear();
  for (const FmWrite& w : b.fm_writes) {
    RenderFmTo(w.sample, &fm_samples_);
    chip_->Write(w.reg, w.value);
  }
  RenderFmTo(b.fm_until, &fm_samples_);
  for (size_t slot = 0; slot < envelope_levels_.size(); ++slot)
    envelope_levels_[slot].store(chip_->EnvelopeLevel(int(slot)), std::memory_order_relaxed);
  for (size_t i = 0; i < fm_samples_.size(); i += kFmChunk) {
    const size_t n = std::min(kFmChunk, fm_samples_.size() - i);
    fm_resampler_.AddFm(fm_samples_.data() + i, n, first + int64_t(i));
  }
  fm_resampler_.TakeFm(b.until, b.finish, b.fm_resampled);
}

std::array<uint16_t, 18> SoundRenderer::EnvelopeLevels() const {
  std::array<uint16_t, 18> levels{};
  for (size_t slot = 0; slot < levels.size(); ++slot)
    levels[slot] = envelope_levels_[slot].load(std::memory_order_relaxed);
  return levels;
}

// --- the machine's side -------------------------------------------------------------

void SoundRenderer::Mix(Batch& b, std::vector<int16_t>& out) {
  if (chip_) mixer_.AddResampledFm(b.fm_resampled.data(), b.fm_resampled.size());
  for (const DspPiece& p : b.dsp) mixer_.AddDsp(p.run, p.first, b.dsp_levels.data() + p.offset, p.count);
  if (b.finish) {
    mixer_.Finish(b.until, out);
  } else {
    mixer_.Pull(b.until, out);
  }
}

void SoundRenderer::Worker() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "intro-sound");   // for profilers and top
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stop_ || !todo_.empty(); });
    if (todo_.empty()) return;   // stopped with nothing left to do
    std::unique_ptr<Batch> b = std::move(todo_.front());
    todo_.pop_front();
    busy_ = true;
    lock.unlock();
    RenderFm(*b);
    lock.lock();
    busy_ = false;
    done_.push_back(std::move(b));
    work_done_.notify_all();
  }
}

void SoundRenderer::Submit(Time until, bool finish, std::vector<int16_t>& out, bool wait) {
  std::unique_ptr<Batch> b = std::move(open_);
  b->fm_until = chip_ ? fm_->samples_rendered() : 0;
  b->until = until;
  b->finish = finish;
  if (!threaded_) {
    RenderFm(*b);
    Mix(*b, out);
    b->Clear();
    open_ = std::move(b);
    return;
  }
  std::deque<std::unique_ptr<Batch>> done;
  bool render_here = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      open_ = std::move(spare_.back());
      spare_.pop_back();
    }
    if (wait && todo_.empty() && !busy_) {
      // The worker is idle and the mix is wanted now: waking it only to wait
      // for it would cost two thread switches, so this thread renders the
      // batch itself, as the worker would (busy_ keeps the chip to it).
      busy_ = true;
      render_here = true;
    } else {
      // The queue is bounded: far enough behind, the machine waits here.
      work_done_.wait(lock, [this] { return todo_.size() + (busy_ ? 1 : 0) < kMaxQueued; });
      todo_.push_back(std::move(b));
      work_ready_.notify_one();
      if (wait) work_done_.wait(lock, [this] { return todo_.empty() && !busy_; });
      done.swap(done_);
    }
  }
  if (render_here) {
    RenderFm(*b);
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    done_.push_back(std::move(b));
    done.swap(done_);
  }
  if (!open_) open_ = std::make_unique<Batch>();
  for (auto& d : done) {
    Mix(*d, out);
    d->Clear();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& d : done) spare_.push_back(std::move(d));
}

void SoundRenderer::Pull(Time until, std::vector<int16_t>& out, bool wait) {
  if (finished_) return;
  Submit(until, false, out, wait);
}

void SoundRenderer::Finish(Time end, std::vector<int16_t>& out) {
  if (finished_) return;
  Submit(end, true, out, true);
  finished_ = true;
}

}  // namespace platform
