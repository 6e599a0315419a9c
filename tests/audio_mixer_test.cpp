// The 48 kHz mix: FM through the resampler at its level and time, DSP runs
// at their exact machine times and pitch, saturation, and the flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio_mixer.h"
#include "platform/fm_device.h"
#include "platform/machine.h"
#include "platform/sound_blaster.h"

namespace {

using platform::AudioMixer;
using platform::FmDevice;
using platform::kMicrosecond;
using platform::kMillisecond;
using platform::kSecond;
using platform::SoundBlaster;
using platform::Time;

constexpr double kPi = 3.14159265358979323846;

double Seconds(Time t) { return double(t) / double(kSecond); }

// Times (s) where the output crosses zero upwards, by linear interpolation.
std::vector<double> RisingCrossings(const std::vector<int16_t>& out, int64_t from, int64_t to) {
  std::vector<double> c;
  for (int64_t k = from; k + 1 < to; ++k) {
    if (out[k] < 0 && out[k + 1] >= 0) {
      const double f = double(-out[k]) / double(out[k + 1] - out[k]);
      c.push_back((double(k) + f) / AudioMixer::kOutputRate);
    }
  }
  return c;
}

// A DSP run of `levels` starting at `start`, one sample every `period`.
void AddRun(AudioMixer& mixer, Time start, Time period, const std::vector<int16_t>& levels) {
  mixer.AddDsp(SoundBlaster::Run{start, period}, 0, levels.data(), levels.size());
}

TEST(AudioMixer, DspToneComesOutAtItsPitchAndTime) {
  // tc 39: 217 us a sample, 4,608 Hz. Four samples a period: a 1,152 Hz tone
  // starting at an instant that falls between two output samples.
  const Time period = 217 * kMicrosecond;
  const Time start = 10 * kMillisecond + 3'333'333;
  const int n = 4608;
  std::vector<int16_t> levels(n);
  const int16_t wave[4] = {0, 100 * 256, 0, -100 * 256};
  for (int i = 0; i < n; ++i) levels[i] = wave[i % 4];
  levels.back() = 0;

  AudioMixer mixer;
  // Delivered in pieces, as the DSP fetches them.
  for (int i = 0; i < n; i += 1000) {
    const size_t count = size_t(std::min(1000, n - i));
    mixer.AddDsp(SoundBlaster::Run{start, period}, i, levels.data() + i, count);
  }
  std::vector<int16_t> out;
  mixer.Finish(start + n * period + 50 * kMillisecond, out);
  ASSERT_EQ(int64_t(out.size()), mixer.next_output());

  // Rising crossings at start + 4 m periods (the 5 Hz high-pass leads by a
  // hair: atan(5 / f) / (2 pi f)).
  const double f = 1e6 / (4 * 217.0);
  const double lead = std::atan(AudioMixer::kDspHighPassHz / f) / (2 * kPi * f);
  const int64_t from = int64_t(Seconds(start + 0.1 * kSecond) * 48000);
  const int64_t to = int64_t(Seconds(start + 0.9 * kSecond) * 48000);
  const auto crossings = RisingCrossings(out, from, to);
  ASSERT_GT(crossings.size(), 900u);
  double worst = 0;
  for (double t : crossings) {
    const double m = std::round((t + lead - Seconds(start)) / Seconds(4 * period));
    const double expected = Seconds(start) + m * Seconds(4 * period) - lead;
    worst = std::max(worst, std::abs(t - expected));
  }
  EXPECT_LT(worst, 0.1e-6) << worst;   // a tenth of a microsecond
  // Amplitude: 100 steps of the DAC at half of full scale per 128 steps.
  int16_t peak = 0;
  for (int64_t k = from; k < to; ++k) peak = std::max(peak, out[k]);
  EXPECT_NEAR(peak, 100 * 256 * AudioMixer::kDspGain, 100 * 256 * AudioMixer::kDspGain * 0.01);
  // Silence before the run.
  for (int64_t k = 0; k < int64_t(Seconds(start) * 48000) - 200; ++k) ASSERT_EQ(out[k], 0) << k;
}

TEST(AudioMixer, FmPassesAtItsLevelAndSampleKIsTimeKOver48000) {
  const double fm_rate = double(FmDevice::kClockHz) / FmDevice::kClocksPerSample;
  const double f = 1000.0, amplitude = 10000.0;
  AudioMixer mixer;
  std::vector<int16_t> out;
  std::vector<int16_t> block(4096);
  int64_t fed = 0;
  // Pulled along the way, as a host does after each frame.
  for (int frame = 0; frame < 50; ++frame) {
    const Time until = (frame + 1) * 20 * kMillisecond;
    while (FmDevice::SampleTime(fed) < until) {
      size_t n = 0;
      for (; n < block.size() && FmDevice::SampleTime(fed + int64_t(n)) < until; ++n)
        block[n] = int16_t(std::lround(amplitude * std::sin(2 * kPi * f * double(fed + int64_t(n)) / fm_rate)));
      mixer.AddFm(block.data(), n, fed);
      fed += int64_t(n);
    }
    mixer.Pull(until, out);
    // Only complete samples come out, and never one past the input.
    EXPECT_LE(AudioMixer::OutputTime(mixer.next_output()), until);
  }
  ASSERT_GT(out.size(), 40000u);
  double worst = 0;
  for (size_t k = 1000; k < out.size(); ++k)
    worst = std::max(worst, std::abs(out[k] - amplitude * std::sin(2 * kPi * f * double(k) / 48000)));
  EXPECT_LT(worst, 2.0) << worst;   // within rounding of both sides
}

TEST(AudioMixer, MissingFmIsSilenceAndFinishFlushesToTheEnd) {
  AudioMixer mixer;
  std::vector<int16_t> out;
  mixer.Pull(100 * kMillisecond, out);
  // The DSP filter needs its lookahead, the FM resampler its blocks.
  EXPECT_GE(AudioMixer::OutputTime(int64_t(out.size())), 100 * kMillisecond - AudioMixer::kMaxLatency);
  EXPECT_LE(AudioMixer::OutputTime(int64_t(out.size())) + AudioMixer::kDspLookahead,
            100 * kMillisecond + kSecond / 48000);
  mixer.Finish(kSecond, out);
  EXPECT_EQ(out.size(), 48000u);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  mixer.Pull(2 * kSecond, out);   // nothing after the end
  EXPECT_EQ(out.size(), 48000u);
}

TEST(AudioMixer, NewRunCutsTheOldOneAndHeldOffsetDecays) {
  // A loud tone at 11,111 Hz (tc 166), replaced after 100 ms by a run that
  // holds a standing offset (a scaled sample's rest level, 32).
  const Time period = 90 * kMicrosecond;
  std::vector<int16_t> tone(5000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i % 2 ? 127 : -128) * 256 / 2);
  AudioMixer mixer;
  AddRun(mixer, 0, period, tone);
  AddRun(mixer, 100 * kMillisecond, period, {int16_t((32 - 128) * 256)});
  std::vector<int16_t> out;
  mixer.Finish(2 * kSecond, out);
  // The offset shows at its start, then the coupling lets it go.
  const int64_t at = 100 * 48 + 48;   // 1 ms after the switch
  EXPECT_LT(out[at], -10000);
  EXPECT_GT(out[at], -96 * 256 * AudioMixer::kDspGain - 100);
  EXPECT_EQ(out[2 * 48000 - 1], 0);
  // Nothing of the old tone after the switch: no sign flips from sample to
  // sample once the filter has passed the edge.
  for (int64_t k = at; k < at + 480; ++k) ASSERT_LT(out[k], 0) << k;
}

TEST(AudioMixer, SumSaturates) {
  AudioMixer mixer;
  std::vector<int16_t> fm(49716, 30000);
  mixer.AddFm(fm.data(), fm.size(), 0);
  // Full-scale DSP square wave at 4,098 Hz.
  std::vector<int16_t> square(4000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = int16_t(i % 2 ? 127 * 256 : -128 * 256);
  AddRun(mixer, 0, 244 * kMicrosecond, square);
  std::vector<int16_t> out;
  mixer.Finish(kSecond, out);
  int highest = -32768, lowest = 32767;
  for (size_t k = 4800; k < 43200; ++k) {
    highest = std::max<int>(highest, out[k]);
    lowest = std::min<int>(lowest, out[k]);
  }
  EXPECT_EQ(highest, 32767);
  EXPECT_GT(lowest, 0);   // 30,000 - 16,384: no wrap-around
}

// The devices' sinks as a host wires them: a block played through the
// emulated card sounds from the moment of its 14h command.
TEST(AudioMixer, MachineSoundComesOutInStep) {
  platform::Machine m;
  AudioMixer mixer;
  mixer.Attach(m.fm(), m.sound_blaster());
  // 1,152 Hz at tc 39: rest, peak, rest, trough.
  constexpr platform::Linear kBlock = 0x20000;
  const uint8_t wave[4] = {0x80, 0xE4, 0x80, 0x1C};
  for (int i = 0; i < 4000; ++i) m.Memory()[kBlock + i] = wave[i % 4];
  m.Out(0x226, 1);
  m.Out(0x226, 0);
  m.Out(0x22C, 0xD1);
  m.AdvanceTo(12 * kMillisecond + 345'678);
  const Time start = m.now();
  const std::pair<uint16_t, uint8_t> writes[] = {
      {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x49}, {0x02, 0x00}, {0x02, 0x00},
      {0x83, 0x02}, {0x03, 0x9F}, {0x03, 0x0F}, {0x0A, 0x01}, {0x22C, 0x40},
      {0x22C, 39},  {0x22C, 0x14}, {0x22C, 0x9F}, {0x22C, 0x0F}};
  for (const auto& [port, value] : writes) m.Out(port, value);
  std::vector<int16_t> out;
  for (int frame = 1; frame <= 60; ++frame) {
    m.AdvanceTo(frame * 20 * kMillisecond);
    mixer.Pull(m.now(), out);
  }
  mixer.Finish(m.now(), out);
  ASSERT_EQ(out.size(), 60u * 960);
  const double f = 1e6 / (4 * 217.0);
  const double lead = std::atan(AudioMixer::kDspHighPassHz / f) / (2 * kPi * f);
  const int64_t first = int64_t(Seconds(start) * 48000);
  const auto crossings = RisingCrossings(out, first - 4, 48000);
  ASSERT_GT(crossings.size(), 100u);
  // The first rising crossing is the block's first byte (the filter rings
  // faintly before it, further back; the onset is not yet the steady tone).
  EXPECT_NEAR(crossings[0], Seconds(start), 1e-6);
  EXPECT_NEAR(crossings[100], Seconds(start + 400 * 217 * kMicrosecond) - lead, 0.2e-6);
  for (int64_t k = 0; k < first - 200; ++k) ASSERT_EQ(out[k], 0) << k;
}

// The DSP path against the filter written out plainly, per output sample:
// each level an impulse at its own time through the tabulated kernel, a run
// cut where the next starts and holding its last level after its own. The
// mixer tabulates the taps by phase; a wrong phase, tap offset or cut shows
// as a difference far above rounding. Periods of whole microseconds (the
// card's), one below the cutoff limit, and one of odd picoseconds.
TEST(AudioMixer, DspTapsMatchThePlainFilter) {
  const struct {
    const char* name;
    Time start, period, second_start;
  } cases[] = {
      {"tc 166 (90 us)", 1'234'567, 90 * kMicrosecond, 9 * kMillisecond + 17},
      {"tc 0 (256 us)", 7 * kMillisecond + 333, 256 * kMicrosecond, 40 * kMillisecond + 5},
      {"tc 243 (13 us, cutoff limited)", 999'999, 13 * kMicrosecond, 4 * kMillisecond + 1},
      {"44.1 kHz in picoseconds", 55'555, 22'675'737, 6 * kMillisecond + 3},
  };
  const auto& kernel = AudioMixer::KernelTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> first(200), second(150);
    for (size_t i = 0; i < first.size(); ++i) first[i] = int16_t(std::lround(20000 * std::sin(0.3 * double(i))));
    for (size_t i = 0; i < second.size(); ++i) second[i] = int16_t((i * 7919 % 256 - 128) * 256);
    second.back() = 0;   // then a silent hold, which the mixer skips
    const struct Run {
      Time start, period, end;
      const std::vector<int16_t>* levels;
    } runs[] = {{c.start, c.period, c.second_start, &first}, {c.second_start, c.period, platform::kNever, &second}};
    AudioMixer mixer;
    for (const Run& r : runs) AddRun(mixer, r.start, r.period, *r.levels);
    std::vector<int16_t> out;
    const Time end = c.second_start + 200 * c.period;
    mixer.Finish(end, out);

    double x1 = 0, y1 = 0, worst = 0;
    const double a = 1.0 - 2 * kPi * AudioMixer::kDspHighPassHz / AudioMixer::kOutputRate;
    for (size_t k = 0; k < out.size(); ++k) {
      const double t = double(k) / AudioMixer::kOutputRate;
      double dsp = 0;
      for (const Run& r : runs) {
        const double rate = double(kSecond) / double(r.period);
        const double cutoff = std::min(rate / 2, 21'600.0);
        double acc = 0;
        for (size_t i = 0;; ++i) {
          const Time ti = r.start + Time(i) * r.period;
          if (ti >= r.end) break;
          const double x = std::abs(t - Seconds(ti)) * 2 * cutoff * 256;
          if (Seconds(ti) > t + AudioMixer::kKernelZeroCrossings / (2 * cutoff)) break;
          if (x >= AudioMixer::kKernelZeroCrossings * 256) continue;
          const int j = int(x);
          const double w = kernel[j] + (x - j) * (kernel[j + 1] - kernel[j]);
          acc += w * (i < r.levels->size() ? (*r.levels)[i] : r.levels->back());
        }
        dsp += acc * 2 * cutoff / rate;
      }
      y1 = dsp - x1 + a * y1;
      x1 = dsp;
      worst = std::max(worst, std::abs(out[k] - std::clamp(y1 * AudioMixer::kDspGain, -32768.0, 32767.0)));
    }
    EXPECT_LT(worst, 1.5);
  }
}

TEST(AudioMixer, KernelTableIsPinned) {
  const auto& k = AudioMixer::KernelTable();
  EXPECT_EQ(k[0], 1.0f);
  EXPECT_EQ(k[256], 0.0f);   // the first zero crossing, exactly
  uint32_t h = 2166136261u;
  for (float v : k) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xFF)) * 16777619u;
  }
  EXPECT_EQ(h, 494269792u) << "kernel hash " << h;
}

}  // namespace
