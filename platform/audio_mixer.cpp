#include "platform/audio_mixer.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/fm_device.h"

namespace platform {
namespace {

constexpr double kFmRate = double(FmDevice::kClockHz) / double(FmDevice::kClocksPerSample);
// 3 * (time of output sample k) = k * kOutputTime3 picoseconds, exactly.
constexpr int64_t kOutputTime3 = 3 * kSecond / AudioMixer::kOutputRate;
static_assert(kOutputTime3 * AudioMixer::kOutputRate == 3 * kSecond);
// The DSP filter's cutoff never goes above this (the output's band edge,
// with room for the kernel's transition band).
constexpr double kDspMaxCutoffHz = 21'600.0;
constexpr size_t kFmChunk = 4096;

// --- the windowed-sinc kernel ---------------------------------------------------
// Tabulated over 0 .. kKernelZeroCrossings zero crossings, kKernelSteps points
// per crossing, read with linear interpolation. Computed at compile time with
// plain series, so it is the same bit for bit everywhere.
constexpr int kKernelSteps = 256;
constexpr int kKernelSize = AudioMixer::kKernelZeroCrossings * kKernelSteps + 2;
constexpr double kKaiserBeta = 8.0;
constexpr double kPi = 3.14159265358979323846;

constexpr double SeriesSin(double x) {
  // Range-reduce to [-pi, pi], then Taylor to well below float precision.
  const double turns = x / (2 * kPi);
  const double whole = double(int64_t(turns + (turns >= 0 ? 0.5 : -0.5)));
  x -= whole * 2 * kPi;
  double term = x, sum = x;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / double((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr double SeriesSqrt(double x) {
  if (x <= 0) return 0;
  double r = x > 1 ? x : 1;
  for (int i = 0; i < 60; ++i) r = 0.5 * (r + x / r);
  return r;
}

// The modified Bessel function I0.
constexpr double SeriesI0(double x) {
  double term = 1, sum = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

consteval std::array<float, kKernelSize> MakeKernel() {
  std::array<float, kKernelSize> k{};
  const double z = AudioMixer::kKernelZeroCrossings;
  for (int j = 0; j < kKernelSize; ++j) {
    const double u = double(j) / kKernelSteps;
    if (u >= z) {
      k[j] = 0;
      continue;
    }
    // Exactly 0 at the zero crossings: where the cutoff is half the rate, an
    // output that falls on an input sample's time takes that sample alone.
    if (j % kKernelSteps == 0 && j != 0) {
      k[j] = 0;
      continue;
    }
    const double sinc = j == 0 ? 1.0 : SeriesSin(kPi * u) / (kPi * u);
    const double r = u / z;
    const double window = SeriesI0(kKaiserBeta * SeriesSqrt(1 - r * r)) / SeriesI0(kKaiserBeta);
    k[j] = float(sinc * window);
  }
  return k;
}

constexpr std::array<float, kKernelSize> kKernel = MakeKernel();

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }
// A run's phases are tabulated up to this many (a period of whole
// microseconds has at most 1,536).
constexpr size_t kMaxPhases = 4096;

// How many FM samples lie before machine time t.
int64_t FmSamplesBefore(Time t) {
  if (t <= 0) return 0;
  const int64_t n = PeriodsIn(t, FmDevice::kClocksPerSample, FmDevice::kClockHz);
  return n + (FmDevice::SampleTime(n) < t ? 1 : 0);
}

}  // namespace

const std::array<float, AudioMixer::kKernelTableSize>& AudioMixer::KernelTable() {
  static_assert(kKernelTableSize == kKernelSize);
  return kKernel;
}

AudioMixer::AudioMixer() {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  fm_resampler_ = soxr_create(kFmRate, double(kOutputRate), 1, &error, &io, &quality, nullptr);
  if (error != nullptr) fm_resampler_ = nullptr;
}

AudioMixer::AudioMixer(FmDevice* fm, SoundBlaster* dsp) : AudioMixer() { Attach(fm, dsp); }

AudioMixer::~AudioMixer() {
  if (fm_resampler_) soxr_delete(fm_resampler_);
}

void AudioMixer::Attach(FmDevice* fm, SoundBlaster* dsp) {
  if (fm) {
    fm->set_audio_sink([this](const int16_t* s, size_t n, int64_t first) { AddFm(s, n, first); });
  }
  if (dsp) {
    dsp->set_audio_sink([this](const SoundBlaster::Run& run, int64_t first, const int16_t* s,
                               size_t n) { AddDsp(run, first, s, n); });
  }
}

// --- FM: a continuous stream from time 0 through soxr ------------------------------

void AudioMixer::FeedFm(const float* samples, size_t count) {
  fm_in_ += int64_t(count);
  if (!fm_resampler_) {
    // No resampler: the FM part stays silent, but time still moves on.
    return;
  }
  while (count > 0) {
    const size_t room = size_t(double(count) * kOutputRate / kFmRate) + 64;
    const size_t old = fm_out_.size();
    fm_out_.resize(old + room);
    size_t used = 0, made = 0;
    soxr_process(fm_resampler_, samples, count, &used, fm_out_.data() + old, room, &made);
    fm_out_.resize(old + made);
    samples += used;
    count -= used;
    if (used == 0 && made == 0) break;
  }
}

void AudioMixer::PadFm(int64_t until_sample) {
  if (fm_in_ >= until_sample) return;
  fm_scratch_.assign(kFmChunk, 0.0f);
  while (fm_in_ < until_sample) {
    const size_t n = size_t(std::min<int64_t>(until_sample - fm_in_, int64_t(kFmChunk)));
    FeedFm(fm_scratch_.data(), n);
  }
}

void AudioMixer::FlushFm() {
  if (!fm_resampler_) return;
  for (;;) {
    const size_t room = 4096;
    const size_t old = fm_out_.size();
    fm_out_.resize(old + room);
    size_t made = 0;
    soxr_process(fm_resampler_, nullptr, 0, nullptr, fm_out_.data() + old, room, &made);
    fm_out_.resize(old + made);
    if (made == 0) break;
  }
}

void AudioMixer::AddFm(const int16_t* samples, size_t count, int64_t first) {
  if (finished_) return;
  if (first + int64_t(count) <= fm_in_) return;   // already counted as silence
  PadFm(first);
  const size_t skip = size_t(fm_in_ - first);
  fm_scratch_.resize(count - skip);
  for (size_t i = skip; i < count; ++i) fm_scratch_[i - skip] = float(samples[i]);
  FeedFm(fm_scratch_.data(), count - skip);
}

// --- DSP: impulses at exact machine times through a windowed sinc ------------------

void AudioMixer::AddDsp(const SoundBlaster::Run& run, int64_t first, const int16_t* levels,
                        size_t count) {
  if (finished_ || count == 0 || run.period <= 0) return;
  const bool same_run = first != 0 && !runs_.empty() && runs_.back().start == run.start &&
                        runs_.back().period == run.period;
  if (!same_run) {
    if (!runs_.empty()) {
      DspRun& before = runs_.back();
      before.end = run.start;
      before.last_index = CeilDiv(before.end - before.start, before.period) - 1;
    }
    DspRun r;
    r.start = run.start;
    r.period = run.period;
    const double rate = double(kSecond) / double(run.period);
    const double cutoff = std::min(rate / 2, kDspMaxCutoffHz);
    r.gain = 2 * cutoff / rate;
    r.crossings_per_ps3 = 2 * cutoff / (3.0 * double(kSecond));
    r.half_width = Time(std::ceil(kKernelZeroCrossings * double(kSecond) / (2 * cutoff)));
    // The phases: rho3 moves by kOutputTime3 modulo 3 * period from output
    // to output, so it keeps to a lattice of step gcd(kOutputTime3, 3 * period).
    const int64_t step = std::gcd(kOutputTime3, 3 * run.period);
    if (3 * run.period / step <= int64_t(kMaxPhases)) {
      r.phase_step = step;
      r.phase_base = FloorMod(-3 * run.start, step);
      r.phases = size_t(3 * run.period / step);
      r.max_taps = size_t((2 * r.half_width + 1) / run.period + 3);
      r.dm = kOutputTime3 / (3 * run.period);
      r.drho3 = kOutputTime3 % (3 * run.period);
      r.dn = size_t(r.drho3 / step);
    }
    // A run joined late (the mixer attached mid-transfer) starts from its
    // first level seen.
    r.levels.assign(size_t(first), float(levels[0]));
    runs_.push_back(std::move(r));
  }
  DspRun& r = runs_.back();
  // Gaps hold the last level; repeats are dropped.
  if (first > int64_t(r.levels.size())) r.levels.resize(size_t(first), r.levels.back());
  for (size_t i = size_t(int64_t(r.levels.size()) - first); i < count; ++i)
    r.levels.push_back(float(levels[i]));
}

inline const AudioMixer::DspRun::Phase& AudioMixer::PhaseTaps(DspRun& r, size_t n) {
  if (r.phase_taps.empty()) [[unlikely]] {
    r.phase_taps.resize(r.phases);
    r.weights.resize(r.phases * r.max_taps);
  }
  DspRun::Phase& p = r.phase_taps[n];
  if (p.count >= 0) [[likely]] return p;
  const int64_t rho3 = r.phase_base + int64_t(n) * r.phase_step;
  // As for an output at u3 = rho3 (m = 0), with no run start or end to cut
  // the taps: the samples inside the window, less those the kernel gives no
  // weight; these lie at its edges, so the rest is one stretch.
  const Time v = rho3 / 3;   // the output's time less the start, in ps (rho3 >= 0)
  const int64_t lo = CeilDiv(v - r.half_width, r.period);
  const int64_t hi = FloorDiv(v + r.half_width + 1, r.period);
  double* w = &r.weights[n * r.max_taps];
  int count = 0;
  int64_t first = 0;
  for (int64_t i = lo; i <= hi; ++i) {
    const int64_t d3 = rho3 - 3 * i * r.period;
    const double x = double(d3 < 0 ? -d3 : d3) * r.crossings_per_ps3 * kKernelSteps;
    if (x >= double(kKernelZeroCrossings * kKernelSteps)) {
      if (count == 0) continue;
      break;
    }
    const int j = int(x);
    const double f = x - j;
    if (count == 0) first = i;
    w[count++] = kKernel[j] + f * (kKernel[j + 1] - kKernel[j]);
  }
  p.first = int32_t(first);
  p.count = count;
  return p;
}

double AudioMixer::DspAt(int64_t k) {
  const int64_t t3 = k * kOutputTime3;
  const Time t = t3 / 3;
  // Runs that end before this output's window will not be needed again.
  while (runs_.size() > 1 && runs_.front().end < t - runs_.front().half_width) runs_.pop_front();

  double sum = 0;
  for (DspRun& r : runs_) {
    const Time lo = t - r.half_width, hi = t + r.half_width + 1;
    if (r.start > hi) break;
    if (r.end <= lo) continue;
    const int64_t size = int64_t(r.levels.size());
    const float hold = r.levels.back();
    // Past the run's own samples with a silent hold: nothing to add (the
    // common case between samples, decided before any division).
    if (hold == 0.0f && lo > r.start + (size - 1) * r.period) continue;
    double acc = 0;
    if (r.phases > 0) {
      // Where this output falls against the run: u3 = m * 3 * period + rho3.
      if (k == r.k_at + 1) {
        r.m_at += r.dm;
        r.rho3_at += r.drho3;
        r.n_at += r.dn;
        if (r.rho3_at >= 3 * r.period) {
          r.rho3_at -= 3 * r.period;
          ++r.m_at;
        }
        if (r.n_at >= r.phases) r.n_at -= r.phases;
      } else {
        const int64_t u3 = t3 - 3 * r.start;
        r.m_at = FloorDiv(u3, 3 * r.period);
        r.rho3_at = u3 - r.m_at * 3 * r.period;
        r.n_at = size_t((r.rho3_at - r.phase_base) / r.phase_step);
      }
      r.k_at = k;
      const DspRun::Phase& p = PhaseTaps(r, r.n_at);
      const double* w = &r.weights[r.n_at * r.max_taps];
      // The taps (all inside the output's window), cut to the run.
      const int64_t tap0 = r.m_at + p.first;
      const int64_t from = std::max<int64_t>(0, tap0), to = std::min(r.last_index, tap0 + p.count - 1);
      if (from >= size && hold == 0.0f) continue;   // a silent stretch
      // Four partial sums: one chain would wait for each addition before
      // the next (the kernel's 32 taps, four cycles each); split, the sum
      // differs only by double rounding, about 1e-12 of a step.
      const double* wi = w - tap0;
      const float* levels = r.levels.data();
      double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
      int64_t i = from;
      const int64_t own = std::min(to, size - 1);
      for (; i + 3 <= own; i += 4) {
        a0 += wi[i] * levels[i];
        a1 += wi[i + 1] * levels[i + 1];
        a2 += wi[i + 2] * levels[i + 2];
        a3 += wi[i + 3] * levels[i + 3];
      }
      for (; i <= own; ++i) a0 += wi[i] * levels[i];
      for (; i <= to; ++i) a1 += wi[i] * hold;
      acc = (a0 + a1) + (a2 + a3);
    } else {
      // The samples in the window, cut to the run.
      const int64_t first = lo <= r.start ? 0 : CeilDiv(lo - r.start, r.period);
      const int64_t last = std::min(FloorDiv(hi - r.start, r.period), r.last_index);
      if (first >= size && hold == 0.0f) continue;   // a silent stretch
      for (int64_t i = first; i <= last; ++i) {
        const int64_t d3 = t3 - 3 * (r.start + i * r.period);
        const double x = double(d3 < 0 ? -d3 : d3) * r.crossings_per_ps3 * kKernelSteps;
        if (x >= double(kKernelZeroCrossings * kKernelSteps)) continue;
        const int j = int(x);
        const double f = x - j;
        const double w = kKernel[j] + f * (kKernel[j + 1] - kKernel[j]);
        acc += w * (i < size ? r.levels[size_t(i)] : hold);
      }
    }
    sum += acc * r.gain;
  }
  return sum;
}

// --- mixing ------------------------------------------------------------------------

void AudioMixer::Mix(int64_t end, std::vector<int16_t>& out) {
  // y = x - x' + a * y': a first-order high-pass with its corner at
  // kDspHighPassHz.
  constexpr double a = 1.0 - 2 * kPi * kDspHighPassHz / double(kOutputRate);
  if (end > next_output_) out.reserve(out.size() + size_t(end - next_output_));
  // The filter's state in locals: kept in the object, it would go through
  // memory on every sample (DspAt could change it, as far as the compiler
  // knows), a store and a load on the filter's critical path.
  double x = high_pass_x_, y = high_pass_y_;
  auto emit = [&](int64_t k, double dsp) {
    const int64_t i = k - fm_out_base_;
    const double fm = i < int64_t(fm_out_.size()) ? fm_out_[size_t(i)] : 0.0;
    y = dsp - x + a * y;
    x = dsp;
    const double v = std::floor(fm + y * kDspGain + 0.5);
    out.push_back(int16_t(std::clamp(v, -32768.0, 32767.0)));
  };
  for (int64_t k = next_output_; k < end;) {
    // Most of the time no DSP run reaches the output: each is before its
    // window (it starts later than the kernel reaches) or after its sound
    // (ended, or past its own samples with a silent hold). Such a stretch
    // takes 0 for the DSP without asking each output, until the next run
    // starts to matter. (Runs not added yet start after `end`.)
    const Time t = k * kOutputTime3 / 3;
    Time quiet_until = kNever;
    bool quiet = true;
    for (const DspRun& r : runs_) {
      const Time before = r.start - r.half_width - 1;
      if (t < before) {
        quiet_until = std::min(quiet_until, before);
        continue;
      }
      Time after = r.end == kNever ? kNever : r.end + r.half_width;
      if (r.levels.back() == 0.0f)
        after = std::min(after, r.start + (int64_t(r.levels.size()) - 1) * r.period + r.half_width + 1);
      if (t < after) {
        quiet = false;
        break;
      }
    }
    if (quiet) {
      const int64_t stop = quiet_until == kNever ? end : std::min(end, CeilDiv(3 * quiet_until, kOutputTime3));
      for (; k < stop; ++k) emit(k, 0.0);
      continue;
    }
    // Otherwise output by output for a while before looking again.
    for (const int64_t stop = std::min(end, k + 64); k < stop; ++k) emit(k, DspAt(k));
  }
  high_pass_x_ = x;
  high_pass_y_ = y;
  if (end > next_output_) next_output_ = end;
  // Resampled FM before the next output is no longer needed.
  const int64_t used = std::min<int64_t>(next_output_ - fm_out_base_, int64_t(fm_out_.size()));
  if (used > 0) {
    fm_out_.erase(fm_out_.begin(), fm_out_.begin() + used);
    fm_out_base_ += used;
  }
}

void AudioMixer::TakeFm(Time until, bool finish, std::vector<float>& out) {
  if (finished_) return;
  PadFm(FmSamplesBefore(until));
  if (finish) {
    FlushFm();
    finished_ = true;
  }
  out.insert(out.end(), fm_out_.begin(), fm_out_.end());
  fm_out_base_ += int64_t(fm_out_.size());
  fm_out_.clear();
}

void AudioMixer::AddResampledFm(const float* samples, size_t count) {
  fm_outside_ = true;
  if (finished_ || count == 0) return;
  fm_out_.insert(fm_out_.end(), samples, samples + count);
}

void AudioMixer::Pull(Time until, std::vector<int16_t>& out) {
  if (finished_) return;
  last_until_ = std::max(last_until_, until);
  if (!fm_outside_) PadFm(FmSamplesBefore(until));
  const Time dsp_complete = until - kDspLookahead;
  const int64_t dsp_ready =
      dsp_complete < 0 ? 0 : PeriodsIn(dsp_complete, 1, kOutputRate) + 1;
  // Without a resampler the FM part is silent and never holds the mix back.
  const int64_t fm_ready =
      fm_resampler_ || fm_outside_ ? fm_out_base_ + int64_t(fm_out_.size()) : dsp_ready;
  Mix(std::min(fm_ready, dsp_ready), out);
}

void AudioMixer::Finish(Time end, std::vector<int16_t>& out) {
  if (finished_) return;
  if (!fm_outside_) {
    PadFm(FmSamplesBefore(end));
    FlushFm();
  }
  finished_ = true;
  // Every output sample before `end`.
  const int64_t count =
      end <= 0 ? 0 : int64_t((__int128(end) * kOutputRate + kSecond - 1) / kSecond);
  Mix(count, out);
}

}  // namespace platform
