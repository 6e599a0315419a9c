// The sound of the emulated PC as one 48 kHz stream: the FM chip and the
// Sound Blaster's DSP, each band-limited to 48 kHz and mixed.
//
// Timing. Output sample k belongs to machine time k / 48,000 s exactly. The
// FM chip's samples (3,579,545 / 72 Hz, sample 0 at time 0) go through libsoxr,
// whose output is phase-aligned with its input: output j is the input signal
// at j / 48,000 s. The DSP's output starts runs at arbitrary machine times
// and rates, which no fixed-grid resampler can align to, so each DSP sample
// is treated as an impulse at its exact machine time and every output sample
// is the sum of those impulses through a Kaiser-windowed sinc whose cutoff
// is half the run's rate (at most 21.6 kHz). Between runs the DSP's last
// level holds, as the card's DAC does.
//
// Levels. FM samples pass unchanged (the chip's 16-bit word is full scale).
// The DSP's 8-bit full scale (+-128 steps) comes out at +-16,384, half of
// full scale: about what loud FM music reaches, so the two sit side by side.
// The card's output is AC-coupled; a 5 Hz first-order high-pass on the DSP
// path removes the DAC's standing offset (the rest level of a scaled sample,
// the level it holds after a transfer) as the coupling capacitor does.
// The sum saturates to 16 bits.
//
// Use. Hand the sinks to the devices (Attach), bring the machine to a time t,
// then Pull(t) with t no later than the machine's time: the mixer appends
// every output sample whose input is complete at t (the FM resampler and the
// DSP's filter need input beyond a sample's time, so Pull lags t by up to
// kMaxLatency). At the end, Finish(end) appends the rest up to `end` (or to
// the last Pull's time), the tails included. The mixer keeps the resampled
// FM it has not yet handed out: the host must pull regularly (a headless run
// after each frame, a live one from the machine's loop into its ring
// buffer); nothing else bounds it.
// A mixer belongs to one thread and nothing here is locked. Attached to the
// devices it runs in the machine's thread (they call the sinks while they are
// brought up to time); platform/sound_renderer.h feeds one on a worker thread
// with the FM alone and another in the machine's thread with the rest.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "platform/sound_blaster.h"
#include "platform/time.h"

struct soxr;

namespace platform {

class FmDevice;

class AudioMixer {
 public:
  static constexpr int64_t kOutputRate = 48'000;
  // The DSP's level (byte - 80h) * 256 times this is the output.
  static constexpr double kDspGain = 0.5;
  static constexpr double kDspHighPassHz = 5.0;
  // The windowed sinc spans this many zero crossings on each side.
  static constexpr int kKernelZeroCrossings = 16;
  // How far beyond a sample's time the DSP filter reads: half the kernel at
  // the slowest DSP rate (tc 0, 256 us a sample).
  static constexpr Time kDspLookahead = kKernelZeroCrossings * 256 * kMicrosecond;
  // How far Pull may lag the time it is given: the FM resampler works in
  // blocks and holds back up to about 19 ms (measured), the DSP filter 4 ms.
  static constexpr Time kMaxLatency = 20 * kMillisecond;
  // The kernel, tabulated at 256 points per zero crossing (two guard zeros).
  static constexpr int kKernelTableSize = kKernelZeroCrossings * 256 + 2;
  static const std::array<float, kKernelTableSize>& KernelTable();

  AudioMixer();
  // Attached to the devices at once (either may be null).
  AudioMixer(FmDevice* fm, SoundBlaster* dsp);
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // Sets the devices' audio sinks to this mixer (either may be null). The
  // mixer must outlive the devices' use of them.
  void Attach(FmDevice* fm, SoundBlaster* dsp);

  // The sinks themselves.
  void AddFm(const int16_t* samples, size_t count, int64_t first);
  void AddDsp(const SoundBlaster::Run& run, int64_t first, const int16_t* levels, size_t count);

  // The work split in two (platform/sound_renderer.h): one mixer only
  // resamples the FM (AddFm, then TakeFm), another takes that (AddResampledFm
  // instead of AddFm) and mixes it with the DSP. The same output as one.
  //
  // The FM has been delivered up to `until`: appends the resampled FM
  // complete so far to `out` and lets go of it (FM samples missing before
  // `until` count as silence); with `finish`, the resampler's tail too, and
  // no FM may follow.
  void TakeFm(Time until, bool finish, std::vector<float>& out);
  // Resampled FM from another mixer's TakeFm, in order. From then on (once
  // called, even with nothing) this mixer resamples no FM of its own.
  void AddResampledFm(const float* samples, size_t count);
  // Whether the FM resampler could be set up (otherwise FM stays silent).
  bool resamples_fm() const { return fm_resampler_ != nullptr; }

  // Every source has delivered its sound up to machine time `until`: appends
  // the output samples that are complete. FM samples missing before `until`
  // (no FM chip) count as silence.
  void Pull(Time until, std::vector<int16_t>& out);
  // The sources end at `end`: appends every output sample before `end`. No
  // input or Pull may follow.
  void Finish(Time end, std::vector<int16_t>& out);
  // The same, ending at the time of the last Pull.
  void Finish(std::vector<int16_t>& out) { Finish(last_until_, out); }

  // The index of the next output sample Pull will append.
  int64_t next_output() const { return next_output_; }
  static Time OutputTime(int64_t k) { return PeriodTime(k, 1, kOutputRate); }

 private:
  struct DspRun {
    Time start = 0;
    Time period = 0;
    Time end = kNever;          // the next run's start: impulses before it count
    std::vector<float> levels;  // after the last, the last one holds
    double gain = 1;            // filter gain (below 1 when the cutoff is under rate / 2)
    double crossings_per_ps3 = 0;   // kernel zero crossings per 1/3 ps
    Time half_width = 0;        // ps on each side of an output time
    // The taps by phase. An output's time less the run's start, in 1/3 ps,
    // is u3 = m * 3 * period + rho3; the taps' weights and their samples'
    // indices less m depend on rho3 alone, and rho3 takes only `phases`
    // values, phase_base + n * phase_step, for a run's rate is fixed. Filled
    // in as the phases come up; empty when there are too many phases (a
    // period that is no whole number of microseconds), and each weight is
    // then computed where it is used.
    struct Phase {
      int32_t first = 0;        // the first tap's sample index less m
      int32_t count = -1;       // taps; -1: not computed yet
    };
    int64_t phase_step = 0, phase_base = 0;
    size_t phases = 0, max_taps = 0;
    std::vector<Phase> phase_taps;
    std::vector<double> weights;   // max_taps per phase
    // The last sample index before `end` (once end is known).
    int64_t last_index = std::numeric_limits<int64_t>::max();
    // Where the last output looked (output k_at: m, rho3 and its phase
    // number), so the next output steps on from it without dividing.
    int64_t k_at = -2, m_at = 0, rho3_at = 0;
    size_t n_at = 0;
    int64_t dm = 0, drho3 = 0;   // an output's step: kOutputTime3 = dm * 3 * period + drho3
    size_t dn = 0;               // and in phase numbers (modulo phases)
  };
  // The taps of phase number n (rho3 = phase_base + n * phase_step) of run r,
  // computed on first use.
  const DspRun::Phase& PhaseTaps(DspRun& r, size_t n);

  void FeedFm(const float* samples, size_t count);
  void PadFm(int64_t until_sample);
  void FlushFm();
  double DspAt(int64_t k);
  void Mix(int64_t end, std::vector<int16_t>& out);

  soxr* fm_resampler_ = nullptr;
  int64_t fm_in_ = 0;                 // FM samples fed so far
  std::vector<float> fm_scratch_;
  std::vector<float> fm_out_;         // resampled FM, from output fm_out_base_ on
  int64_t fm_out_base_ = 0;
  bool finished_ = false;
  bool fm_outside_ = false;           // the FM comes resampled (AddResampledFm)

  std::deque<DspRun> runs_;
  double high_pass_x_ = 0, high_pass_y_ = 0;
  int64_t next_output_ = 0;
  Time last_until_ = 0;
};

}  // namespace platform
