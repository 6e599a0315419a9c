// The software YM3812: documented chip behaviour measured on its output.
#include "platform/opl2/ym3812.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <algorithm>
#include <array>
#include <vector>

#include "platform/opl2/rom_tables.h"
#include "platform/opl2/vgm_render.h"
#include "platform/vgm.h"
#include "platform/wav_writer.h"

namespace platform {
namespace {

constexpr double kRate = double(Ym3812::kClock) / Ym3812::kClocksPerSample;   // ~49,716 Hz

// Channel 0: modulator at offset 00h, carrier at 03h.
constexpr uint8_t kMod = 0x00;
constexpr uint8_t kCar = 0x03;
constexpr int kModSlot = 0;
constexpr int kCarSlot = 3;

struct Tone {
  uint16_t fnum = 577;
  uint8_t block = 4;
  uint8_t car_mult = 1;
  uint8_t car_tl = 0;
  uint8_t car_ksl = 0;
  uint8_t car_wave = 0;
  uint8_t car_flags = 0x20;   // EG-TYP: hold the sustain level
  uint8_t car_ar = 15;
  uint8_t mod_mult = 1;
  uint8_t mod_tl = 0;
  uint8_t mod_ksl = 0;
  uint8_t mod_ar = 0;         // attack rate 0: the modulator never sounds
  uint8_t mod_flags = 0x20;
  uint8_t feedback = 0;
  bool additive = false;
  uint8_t rhythm_reg = 0x00;
};

constexpr uint8_t kModOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// A fresh chip playing `t` on channel `ch` (0 unless told) from the next
// sample: instant attack, no decay, so the carrier sounds at full level at
// once.
void Play(Ym3812& chip, const Tone& t, int ch = 0) {
  const uint8_t mod = kModOffset[ch];
  const uint8_t car = uint8_t(mod + 3);
  chip.Write(0x01, 0x20);
  chip.Write(0xBD, t.rhythm_reg);
  chip.Write(uint8_t(0x20 + mod), uint8_t(t.mod_flags | t.mod_mult));
  chip.Write(uint8_t(0x20 + car), uint8_t(t.car_flags | t.car_mult));
  chip.Write(uint8_t(0x40 + mod), uint8_t(t.mod_ksl << 6 | t.mod_tl));
  chip.Write(uint8_t(0x40 + car), uint8_t(t.car_ksl << 6 | t.car_tl));
  chip.Write(uint8_t(0x60 + mod), uint8_t(t.mod_ar << 4));
  chip.Write(uint8_t(0x60 + car), uint8_t(t.car_ar << 4));
  chip.Write(uint8_t(0x80 + mod), 0x00);
  chip.Write(uint8_t(0x80 + car), 0x00);
  chip.Write(uint8_t(0xE0 + car), t.car_wave);
  chip.Write(uint8_t(0xC0 + ch), uint8_t(t.feedback << 1 | (t.additive ? 1 : 0)));
  chip.Write(uint8_t(0xA0 + ch), uint8_t(t.fnum));
  chip.Write(uint8_t(0xB0 + ch), uint8_t(0x20 | t.block << 2 | t.fnum >> 8));
}

std::vector<int16_t> Render(Ym3812& chip, size_t n) {
  std::vector<int16_t> v(n);
  chip.Generate(v.data(), n);
  return v;
}

std::vector<int16_t> RenderTone(const Tone& t, size_t n) {
  Ym3812 chip;
  Play(chip, t);
  return Render(chip, n);
}

// Times (in samples, interpolated) where the signal rises through zero.
std::vector<double> RisingCrossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  std::vector<double> out;
  for (size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) out.push_back(double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]));
  return out;
}

double FrequencyHz(const std::vector<int16_t>& s, size_t from, size_t to) {
  const std::vector<double> c = RisingCrossings(s, from, to);
  if (c.size() < 2) return 0;
  return double(c.size() - 1) / (c.back() - c.front()) * kRate;
}

double RmsDb(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return 10 * std::log10(sum / double(to - from));
}

// Share of the signal's energy at frequency f (a single DFT bin over a whole
// number of periods).
double Purity(const std::vector<int16_t>& s, size_t from, size_t to, double f) {
  double re = 0, im = 0, total = 0, mean = 0;
  for (size_t i = from; i < to; ++i) mean += s[i];
  mean /= double(to - from);
  for (size_t i = from; i < to; ++i) {
    const double x = s[i] - mean;
    const double w = 2 * std::numbers::pi * f * double(i) / kRate;
    re += x * std::cos(w);
    im += x * std::sin(w);
    total += x * x;
  }
  return 2 * (re * re + im * im) / double(to - from) / total;
}

template <typename Table>
uint64_t Fnv1a(const Table& t) {
  uint64_t h = 1469598103934665603ull;
  for (auto v : t) {
    for (size_t b = 0; b < sizeof v; ++b) {
      h ^= uint8_t(uint64_t(v) >> (8 * b));
      h *= 1099511628211ull;
    }
  }
  return h;
}

TEST(Ym3812Tables, RomContentsArePinned) {
  EXPECT_EQ(opl2::kLogSinRom[0], 0x859);
  EXPECT_EQ(opl2::kLogSinRom[255], 0x000);
  EXPECT_EQ(opl2::kExpRom[255], 0x3FA);
  EXPECT_EQ(Fnv1a(opl2::kLogSinRom), 0x4744fd36a742102dull);
  EXPECT_EQ(Fnv1a(opl2::kExpRom), 0x95e19d3b21414898ull);
  EXPECT_EQ(Fnv1a(opl2::kKslRom), 0x3148ef1e103b9e2cull);
  const std::array<uint8_t, 16> kMult = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
  EXPECT_EQ(opl2::kMultiplierX2, kMult);
}

TEST(Ym3812, ResetStateIsSilentAndIdle) {
  Ym3812 chip;
  EXPECT_EQ(chip.ReadStatus(), 0x00);
  EXPECT_EQ(chip.SamplesUntilTimerEvent(), -1);
  const auto s = Render(chip, 4096);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
  for (int slot = 0; slot < 18; ++slot) EXPECT_EQ(chip.EnvelopeLevel(slot), 511);
}

// Pitch = F-number * 2^block * multiple * rate / 2^20.
TEST(Ym3812, PitchFollowsFnumberBlockAndMultiple) {
  struct Case {
    uint16_t fnum;
    uint8_t block, mult;
    double hz;
  };
  const Case kCases[] = {
      {577, 4, 1, 437.71},   {577, 4, 0, 218.86},   {577, 4, 2, 875.43},   {577, 3, 1, 218.86},
      {345, 2, 15, 981.44},  {1023, 1, 1, 97.01},   {100, 6, 4, 1213.77},  {577, 4, 10, 4377.15},
      {577, 4, 11, 4377.15}, {577, 4, 12, 5252.58}, {577, 4, 13, 5252.58}, {577, 4, 14, 6565.72},
  };
  for (const Case& c : kCases) {
    Tone t;
    t.fnum = c.fnum;
    t.block = c.block;
    t.car_mult = c.mult;
    const auto s = RenderTone(t, 49716);
    EXPECT_NEAR(FrequencyHz(s, 100, s.size()), c.hz, c.hz * 2e-4)
        << "fnum " << c.fnum << " block " << int(c.block) << " mult " << int(c.mult);
  }
}

TEST(Ym3812, MultiplierTableHasTheRepeatedSteps) {
  const double kExpected[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  Tone t;
  t.fnum = 256;
  t.block = 2;
  const double base = FrequencyHz(RenderTone(t, 49716), 100, 49716);
  for (uint8_t m = 0; m < 16; ++m) {
    t.car_mult = m;
    EXPECT_NEAR(FrequencyHz(RenderTone(t, 49716), 100, 49716) / base, kExpected[m], 1e-3) << int(m);
  }
}

TEST(Ym3812, TotalLevelAttenuatesInThreeQuarterDecibelSteps) {
  const double full = RmsDb(RenderTone(Tone{}, 20000), 1000, 20000);
  for (uint8_t tl : {1, 4, 8, 16, 32, 48}) {
    Tone t;
    t.car_tl = tl;
    EXPECT_NEAR(RmsDb(RenderTone(t, 20000), 1000, 20000) - full, -0.75 * tl, 0.15) << int(tl);
  }
}

// Key-scale level: per octave 0, 3, 1.5 or 6 dB by register value 0-3.
TEST(Ym3812, KeyScaleLevelPerOctave) {
  const double kDbPerOctave[4] = {0, 3, 1.5, 6};
  for (uint8_t ksl = 0; ksl < 4; ++ksl) {
    Tone lo, hi;
    lo.fnum = hi.fnum = 0x200;
    lo.block = 4;
    hi.block = 5;
    lo.car_ksl = hi.car_ksl = ksl;
    const double drop = RmsDb(RenderTone(lo, 20000), 1000, 20000) - RmsDb(RenderTone(hi, 20000), 1000, 20000);
    EXPECT_NEAR(drop, kDbPerOctave[ksl], 0.1) << int(ksl);
  }
}

// One period of each waveform at 1,024 samples a period: one phase step per
// sample, so quarter q of the period is samples 256q..256q+255.
TEST(Ym3812, WaveformShapesOverOnePeriod) {
  enum Q { kPos, kNeg, kZero };
  const Q kShape[4][4] = {
      {kPos, kPos, kNeg, kNeg},     // sine
      {kPos, kPos, kZero, kZero},   // half sine
      {kPos, kPos, kPos, kPos},     // |sine|
      {kPos, kZero, kPos, kZero},   // quarter sines
  };
  for (uint8_t wf = 0; wf < 4; ++wf) {
    Tone t;
    t.fnum = 512;
    t.block = 1;
    t.car_wave = wf;
    const auto s = RenderTone(t, 1 + 2 * 1024);
    // The output lags the phase by one sample; look at the second period.
    const size_t start = 1024 + 1;
    for (int q = 0; q < 4; ++q) {
      int pos = 0, neg = 0, zero = 0, peak = 0;
      for (size_t i = start + 256 * q + 2; i < start + 256 * q + 254; ++i) {
        pos += s[i] > 0;
        neg += s[i] < 0;
        zero += s[i] == 0;
        peak = std::max(peak, std::abs(int(s[i])));
      }
      const char* what = kShape[wf][q] == kPos ? "positive" : kShape[wf][q] == kNeg ? "negative" : "silent";
      SCOPED_TRACE(::testing::Message() << "waveform " << int(wf) << " quarter " << q << " " << what);
      if (kShape[wf][q] == kZero) {
        EXPECT_EQ(zero, 252);
      } else {
        EXPECT_EQ(kShape[wf][q] == kPos ? pos : neg, 252);
        EXPECT_GE(peak, 4000);   // full scale: 4,084 before the DAC word
      }
    }
  }
}

TEST(Ym3812, WaveSelectNeedsTheEnableBit) {
  Ym3812 chip;
  Tone t;
  t.fnum = 512;
  t.block = 1;
  Play(chip, t);
  auto negatives = [&](size_t n) {
    const auto s = Render(chip, n);
    return std::count_if(s.begin(), s.end(), [](int16_t v) { return v < 0; });
  };
  EXPECT_GT(negatives(2048), 900);   // sine
  chip.Write(0x01, 0x00);
  chip.Write(0xE0 + kCar, 0x01);     // ignored: WSE is clear
  EXPECT_GT(negatives(2048), 900);
  chip.Write(0x01, 0x20);            // enabling does not pick up the write
  EXPECT_GT(negatives(2048), 900);
  chip.Write(0xE0 + kCar, 0x01);     // half sine now
  EXPECT_EQ(negatives(2048), 0);
  chip.Write(0x01, 0x00);            // clearing WSE keeps the waveform
  EXPECT_EQ(negatives(2048), 0);
  EXPECT_EQ(chip.Register(0xE0 + kCar), 0x01);
}

TEST(Ym3812, ConnectionsAndFeedback) {
  constexpr size_t kN = 20000;
  // Whole periods of the tone from sample 1,000.
  const double f = 437.71;
  const size_t to = 1000 + size_t(std::round(150 * kRate / f));
  Tone pure;
  EXPECT_GT(Purity(RenderTone(pure, kN), 1000, to, f), 0.999);

  Tone fm = pure;   // the modulator now audible: the carrier is phase modulated
  fm.mod_ar = 15;
  EXPECT_LT(Purity(RenderTone(fm, kN), 1000, to, f), 0.9);

  // Additive: a silenced carrier leaves the modulator's own tone, and
  // feedback bends it more the higher it is set.
  Tone add = pure;
  add.additive = true;
  add.mod_ar = 15;
  add.car_ar = 0;
  add.fnum = 0x1E0;
  add.block = 7;
  const double fa = double(add.fnum) * 128 * kRate / (1 << 20);
  const size_t to_a = 1000 + size_t(std::round(400 * kRate / fa));
  std::array<double, 8> purity{};
  for (uint8_t fb = 0; fb < 8; ++fb) {
    add.feedback = fb;
    purity[fb] = Purity(RenderTone(add, kN), 1000, to_a, fa);
  }
  EXPECT_GT(purity[0], 0.999);
  EXPECT_GT(purity[3], purity[7]);
  EXPECT_LT(purity[7], 0.8);
}

// The modulators of channels 0-2 read their feedback field near the end of
// the round of slots before: a feedback write reaches them a sample later
// than channels 3-5 (whose output word timing is the same as theirs).
TEST(Ym3812, FeedbackWriteReachesChannelsZeroToTwoASampleLate) {
  Tone t;
  t.mod_ar = 15;
  t.fnum = 0x1E0;
  t.block = 6;
  constexpr size_t kBefore = 300, kAfter = 4000;
  // Channel `ch` plays from the start; `delay` samples after kBefore its
  // feedback is set to 7.
  auto render = [&](int ch, size_t delay) {
    Ym3812 chip;
    Play(chip, t, ch);
    auto s = Render(chip, kBefore + delay);
    chip.Write(uint8_t(0xC0 + ch), 0x07 << 1);
    const auto rest = Render(chip, kAfter - delay);
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
  };
  for (int ch : {0, 1, 2}) {
    SCOPED_TRACE(::testing::Message() << "channel " << ch);
    const auto early = render(ch, 0);
    EXPECT_EQ(early, render(ch + 3, 1));   // as a write one sample later elsewhere
    EXPECT_NE(early, render(ch + 3, 0));   // and that sample changes the note
  }
}

// An operator at the bottom of its envelope is silenced only on its way to
// the output: as a modulator, and in its own feedback, its negative half
// still gives -1 (the one's complement of 0).
TEST(Ym3812, ReleasedModulatorStillGivesMinusOne) {
  // A tone whose modulator runs one phase step a sample (1,024 samples a
  // period) and is released to the bottom fast, while the carrier (release
  // rate 0) holds its level after the key-off.
  auto setup = [](Ym3812& chip, bool additive, uint8_t feedback) {
    chip.Write(0x20 + 0x00, 0x01);
    chip.Write(0x20 + 0x03, 0x21);
    chip.Write(0x40 + 0x00, 0x3F);
    chip.Write(0x40 + 0x03, 0x00);
    chip.Write(0x60 + 0x00, 0xF0);
    chip.Write(0x60 + 0x03, 0xF0);
    chip.Write(0x80 + 0x00, 0x0F);   // modulator RR 15
    chip.Write(0x80 + 0x03, 0x00);   // carrier RR 0: holds
    chip.Write(0xC0, uint8_t(feedback << 1 | (additive ? 1 : 0)));
    chip.Write(0xA0, 0x00);
    chip.Write(0xB0, 0x20 | 1 << 2 | 0x02);   // F-number 200h, block 1, key on
  };
  // As a modulator: with the modulator silent, the FM carrier's phase is one
  // step back wherever the modulator is in its negative half, and only there
  // it differs from the additive one, which takes no modulation.
  {
    std::array<std::vector<int16_t>, 2> out;
    for (bool additive : {false, true}) {
      Ym3812 chip;
      setup(chip, additive, 0);
      Render(chip, 100);
      chip.Write(0xB0, 1 << 2 | 0x02);   // key off
      Render(chip, 2000);
      ASSERT_EQ(chip.EnvelopeLevel(kModSlot), 511);
      out[additive] = Render(chip, 4096);
    }
    const auto& fm = out[0];
    const auto& add = out[1];
    EXPECT_NE(fm, add);
    int shifted = 0;
    for (size_t i = 1; i < fm.size(); ++i) {
      if (fm[i] == add[i]) continue;
      EXPECT_EQ(fm[i], add[i - 1]) << i;
      ++shifted;
    }
    EXPECT_GT(shifted, 1000);
  }
  // In its own feedback: a key-on restarts the modulator's phase, but its
  // last two outputs (feedback 7) are -1 if it was silent in its negative
  // half and 0 in its positive half, which sets off different notes.
  auto restart = [&](size_t silent_samples) {
    Ym3812 chip;
    setup(chip, true, 7);
    chip.Write(0x40 + 0x00, 0x00);
    chip.Write(0x60 + 0x03, 0x00);   // carrier silent: hear the modulator
    chip.Write(0x80 + 0x00, 0x0F);
    Render(chip, 100);
    chip.Write(0xB0, 1 << 2 | 0x02);   // key off
    Render(chip, silent_samples);
    EXPECT_EQ(chip.EnvelopeLevel(kModSlot), 511);
    chip.Write(0xB0, 0x20 | 1 << 2 | 0x02);
    return Render(chip, 2000);
  };
  // The modulator's phase wanders with feedback while it sounds, so look
  // for both halves over one period of the silent one.
  std::vector<std::vector<int16_t>> notes;
  for (size_t n = 3000; n < 3000 + 1024; n += 64) notes.push_back(restart(n));
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  EXPECT_EQ(notes.size(), 2u);
}

// What cuts an operator off from the output is its envelope at the bottom,
// released: not an attenuation that TL, key scaling and tremolo take to the
// limit. A carrier held at level 224 (SL 14) with TL 63, KSL at a high
// pitch and deep tremolo (now and then at the limit, giving -1 in its
// negative half) sounds the same after a key-off whose release rate 0 keeps
// the level where it is.
TEST(Ym3812, OnlyTheBottomOfTheEnvelopeCutsAnOperatorOff) {
  struct Case {
    uint8_t ksl, block;
  };
  for (const Case& c : {Case{1, 7}, Case{2, 7}, Case{3, 6}, Case{3, 7}}) {
    SCOPED_TRACE(::testing::Message() << "KSL " << int(c.ksl) << " block " << int(c.block));
    std::array<std::vector<int16_t>, 2> out;
    for (bool key_off : {false, true}) {
      Ym3812 chip;
      chip.Write(0xBD, 0x80);                  // deep tremolo
      chip.Write(0x23, 0x80 | 0x20 | 0x01);    // AM, sustained
      chip.Write(0x43, uint8_t(c.ksl << 6 | 0x3F));   // TL 63
      chip.Write(0x63, 0xFF);                  // AR 15, DR 15
      chip.Write(0x83, 0xE0);                  // SL 14, RR 0
      chip.Write(0xA0, 0xFF);
      chip.Write(0xB0, uint8_t(0x20 | c.block << 2 | 0x03));
      Render(chip, 2000);
      ASSERT_EQ(chip.EnvelopeLevel(kCarSlot), 224);
      if (key_off) chip.Write(0xB0, uint8_t(c.block << 2 | 0x03));
      out[key_off] = Render(chip, 20000);
      EXPECT_EQ(chip.EnvelopeLevel(kCarSlot), 224);
    }
    EXPECT_EQ(out[0], out[1]);
  }
}

// At the bottom of its envelope an operator is cut off from the output
// whether it was released there or decayed there with its key held (0 even
// in the negative half); one restarted there and still attacking sounds
// faintly (-1 in the negative half) at once.
TEST(Ym3812, EnvelopeAtTheBottomCutsOffUnlessAttacking) {
  struct Case {
    const char* what;
    uint8_t flags, ar_dr, sl_rr;
    bool faint;   // -1 in the negative halves; else all 0
  };
  const Case kCases[] = {
      {"decayed to the bottom, key held", 0x01, 0xFF, 0xFF, false},   // not sustained: on at RR 15
      {"attacking slowly from the bottom", 0x21, 0x10, 0x00, true},
  };
  for (const Case& c : kCases) {
    Ym3812 chip;
    chip.Write(0x23, c.flags);
    chip.Write(0x63, c.ar_dr);
    chip.Write(0x83, c.sl_rr);
    chip.Write(0xA0, 0x00);
    chip.Write(0xB0, 0x20 | 4 << 2 | 0x02);
    Render(chip, c.faint ? 1 : 2000);
    ASSERT_EQ(chip.EnvelopeLevel(kCarSlot), 511) << c.what;
    const auto s = Render(chip, 1000);   // about 8 periods
    ASSERT_EQ(chip.EnvelopeLevel(kCarSlot), 511) << c.what;
    const auto minus_one = std::count(s.begin(), s.end(), -1);
    const auto zero = std::count(s.begin(), s.end(), 0);
    EXPECT_EQ(minus_one + zero, 1000) << c.what;
    if (c.faint)
      EXPECT_GT(minus_one, 400) << c.what;
    else
      EXPECT_EQ(minus_one, 0) << c.what;
  }
}

// The tremolo level at deep depth steps every 256 samples (its position every
// 64); the operators take a new level two samples after the position steps,
// so at the sample where it steps all slots still use the old level. A level
// of 4 is the attenuation of TL 1: an AM tone at level 4 matches a plain tone
// one TL step down exactly over the samples that level lasts.
TEST(Ym3812, TremoloLevelTakesEffectTwoSamplesAfterItsStep) {
  struct Case {
    uint8_t tl;
    size_t first, last;   // the samples at that level
  };
  const Case kCases[] = {
      {0, 0, 257},           // levels 0 (position 0-3)
      {1, 1026, 1281},       // level 4 rising (positions 16-19)
      {2, 2050, 2305},       // level 8 (positions 32-35)
      {1, 12226, 12481},     // level 4 falling (positions 191-194)
  };
  Tone am;
  am.car_flags = 0x20 | 0x80;
  am.rhythm_reg = 0x80;   // deep tremolo
  am.fnum = 0x155;
  am.block = 5;
  const auto tremolo = RenderTone(am, 13000);
  for (const Case& c : kCases) {
    Tone plain;
    plain.fnum = am.fnum;
    plain.block = am.block;
    plain.car_tl = c.tl;
    plain.rhythm_reg = am.rhythm_reg;
    const auto flat = RenderTone(plain, 13000);
    SCOPED_TRACE(::testing::Message() << "TL " << int(c.tl) << " from " << c.first);
    for (size_t i = c.first; i <= c.last; ++i) ASSERT_EQ(tremolo[i], flat[i]) << i;
    if (c.first > 0) {
      EXPECT_NE(tremolo[c.first - 1], flat[c.first - 1]);
    }
    EXPECT_NE(tremolo[c.last + 1], flat[c.last + 1]);
  }
}

TEST(Ym3812, TremoloDepth) {
  for (bool deep : {false, true}) {
    Tone t;
    t.car_flags = 0x20 | 0x80;   // AM
    t.rhythm_reg = deep ? 0x80 : 0x00;
    t.fnum = 0x200;
    t.block = 5;   // 1,213 Hz: a few periods per 64-sample tremolo step
    const auto s = RenderTone(t, 2 * 13440 + 200);
    double lo = 1e9, hi = -1e9;
    for (size_t w = 200; w + 256 < s.size(); w += 256) {
      const double db = RmsDb(s, w, w + 256);
      lo = std::min(lo, db);
      hi = std::max(hi, db);
    }
    // The tremolo triangle peaks at 105 >> 4 or 105 >> 2 envelope steps.
    EXPECT_NEAR(hi - lo, deep ? 4.875 : 1.125, 0.25) << (deep ? "deep" : "shallow");
  }
}

TEST(Ym3812, VibratoDepth) {
  for (bool deep : {false, true}) {
    Tone t;
    t.car_flags = 0x20 | 0x40;   // VIB
    t.rhythm_reg = deep ? 0x40 : 0x00;
    t.fnum = 0x380;   // top three bits 7: steps of 7 (deep) or 3 (shallow)
    t.block = 4;
    const auto s = RenderTone(t, 8 * 1024);
    // Vibrato positions last 1,024 samples each: 0 at rest, 2 highest, 6 lowest.
    auto f = [&](int pos) { return FrequencyHz(s, 1024 * pos + 40, 1024 * pos + 1000); };
    const double up = 1200 * std::log2(f(2) / f(0));
    const double down = 1200 * std::log2(f(6) / f(0));
    const double step = deep ? 7 : 3;
    EXPECT_NEAR(up, 1200 * std::log2((0x380 + step) / 0x380), 0.5);
    EXPECT_NEAR(down, 1200 * std::log2((0x380 - step) / 0x380), 0.5);
  }
}

// Envelope rates: a rate of 4 x register + key scaling; the step patterns
// per 64 samples the chip produces for decay rates 36-40.
TEST(Ym3812, DecayStepPatterns) {
  struct Case {
    uint8_t dr;
    uint16_t fnum;
    uint8_t block;
    int steps_per_1024;
  };
  // KSR on: key scale number = 2 x block + F-number bit 9.
  const Case kCases[] = {
      {9, 0x000, 0, 64},    // rate 36: one step per 16 samples
      {9, 0x200, 0, 80},    // rate 37: 5 per 64
      {9, 0x000, 1, 96},    // rate 38: 6 per 64
      {9, 0x200, 1, 112},   // rate 39: 7 per 64
      {10, 0x000, 0, 128},  // rate 40: one per 8
      {8, 0x000, 0, 32},    // rate 32: one per 32
  };
  for (const Case& c : kCases) {
    Ym3812 chip;
    chip.Write(0x20 + kCar, 0x10 | 0x01);   // KSR, not sustained
    chip.Write(0x40 + kCar, 0x00);
    chip.Write(0x60 + kCar, uint8_t(0xF0 | c.dr));
    chip.Write(0x80 + kCar, 0xF0);          // sustain at the bottom
    chip.Write(0xA0, uint8_t(c.fnum));
    chip.Write(0xB0, uint8_t(0x20 | c.block << 2 | c.fnum >> 8));
    Render(chip, 64);   // attack done, decay running
    const int before = chip.EnvelopeLevel(kCarSlot);
    Render(chip, 1024);
    EXPECT_EQ(chip.EnvelopeLevel(kCarSlot) - before, c.steps_per_1024) << "DR " << int(c.dr);
  }
}

// Attack from silence to full level: each register step doubles the speed;
// rate 15 is instant.
TEST(Ym3812, AttackTimes) {
  auto attack_samples = [](uint8_t ar) {
    Ym3812 chip;
    chip.Write(0x20 + kCar, 0x20);
    chip.Write(0x60 + kCar, uint8_t(ar << 4));
    chip.Write(0xA0, 0x00);
    chip.Write(0xB0, 0x20);
    int n = 0;
    while (chip.EnvelopeLevel(kCarSlot) != 0 && n < 10'000'000) {
      int16_t s;
      chip.Generate(&s, 1);
      ++n;
    }
    return n;
  };
  EXPECT_EQ(attack_samples(15), 1);
  int previous = attack_samples(4);
  for (uint8_t ar = 5; ar <= 13; ++ar) {
    const int n = attack_samples(ar);
    EXPECT_NEAR(double(previous) / n, 2.0, 0.25) << "AR " << int(ar);
    previous = n;
  }
  // AR 1 (rate 4) takes about 2.83 s from silence to full level; each step
  // up halves it.
  for (uint8_t ar : {1, 4, 8, 12}) {
    const double expected_ms = 2826.24 / (1 << (ar - 1));
    EXPECT_NEAR(attack_samples(ar) / kRate * 1000, expected_ms, expected_ms * 0.1) << "AR " << int(ar);
  }
}

// Before the envelope timer first counts, its latched low bits read as the
// count before 0 (3FFFFh) left them: a note keyed from reset at rate 53
// restarts at the first sample and takes a first attack step of 1/8 (not
// 1/4, as a latched 0 would give), then the timer's own pattern.
TEST(Ym3812, AttackFromResetBeforeTheTimerCounts) {
  Ym3812 chip;
  chip.Write(0x23, 0x20);
  chip.Write(0x63, 0xD0);                     // AR 13
  chip.Write(0xA0, 0x00);
  chip.Write(0xB0, 0x20 | 2 << 2 | 0x01);     // block 2: key scaling 1, rate 53
  const uint16_t kLevels[] = {511, 511, 447, 391, 293, 219};
  for (uint16_t level : kLevels) {
    EXPECT_EQ(chip.EnvelopeLevel(kCarSlot), level);
    Render(chip, 1);
  }
}

TEST(Ym3812, KeyOffReleasesAndSustainHolds) {
  Ym3812 chip;
  Play(chip, Tone{});
  Render(chip, 1000);
  EXPECT_EQ(chip.EnvelopeLevel(kCarSlot), 0);   // sustained at full level
  chip.Write(0x80 + kCar, 0x05);                // RR 5
  Render(chip, 10000);
  EXPECT_EQ(chip.EnvelopeLevel(kCarSlot), 0);   // still held while keyed
  chip.Write(0xB0, 0x00 | 4 << 2 | 577 >> 8);   // key off
  Render(chip, 2000);
  const int partway = chip.EnvelopeLevel(kCarSlot);
  EXPECT_GT(partway, 0);
  EXPECT_LT(partway, 511);
  Render(chip, 200000);
  EXPECT_EQ(chip.EnvelopeLevel(kCarSlot), 511);
  const auto s = Render(chip, 1000);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
}

TEST(Ym3812, TimerFlagsAfterTheirPeriods) {
  struct Case {
    uint8_t reg, preset, start, flag;
    int samples;
  };
  const Case kCases[] = {
      {0x02, 0xFF, 0x01, 0x40, 4},          // timer 1: one 80 us tick
      {0x02, 0x00, 0x01, 0x40, 256 * 4},    // 20.5 ms
      {0x03, 0xFF, 0x02, 0x20, 16},         // timer 2: one 320 us tick
      {0x03, 0x80, 0x02, 0x20, 128 * 16},
  };
  for (const Case& c : kCases) {
    Ym3812 chip;
    chip.Write(c.reg, c.preset);
    chip.Write(0x04, c.start);
    EXPECT_EQ(chip.SamplesUntilTimerEvent(), c.samples);
    Render(chip, size_t(c.samples - 1));
    EXPECT_EQ(chip.ReadStatus(), 0x00);
    Render(chip, 1);
    EXPECT_EQ(chip.ReadStatus(), 0x80 | c.flag);
    // It reloads from its preset and runs on.
    EXPECT_EQ(chip.SamplesUntilTimerEvent(), (256 - c.preset) * (c.flag == 0x40 ? 4 : 16));
    chip.Write(0x04, 0x80);   // IRQ reset
    EXPECT_EQ(chip.ReadStatus(), 0x00);
  }
}

TEST(Ym3812, MaskedTimerSetsNoFlag) {
  Ym3812 chip;
  chip.Write(0x02, 0xFF);
  chip.Write(0x04, 0x40 | 0x01);   // start T1, masked
  EXPECT_EQ(chip.SamplesUntilTimerEvent(), -1);
  Render(chip, 100);
  EXPECT_EQ(chip.ReadStatus(), 0x00);
}

// The usual card detection: reset both timers and the IRQ, read status (0),
// load timer 1, start it, wait 80 us, read status (C0h).
TEST(Ym3812, DetectionSequence) {
  Ym3812 chip;
  chip.Write(0x04, 0x60);
  chip.Write(0x04, 0x80);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  chip.Write(0x02, 0xFF);
  EXPECT_EQ(chip.ReadStatus() & 0x40, 0x00);   // writing the preset alone sets nothing
  chip.Write(0x04, 0x21);
  Render(chip, 4);   // 80 us
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0xC0);
  chip.Write(0x04, 0x60);
  chip.Write(0x04, 0x80);
  EXPECT_EQ(chip.ReadStatus(), 0x00);

  Ym3812 other;
  other.Write(0x02, 0x01);
  Render(other, 2000);
  EXPECT_EQ(other.ReadStatus() & 0x40, 0x00);   // never started
}

TEST(Ym3812, UnusedAddressesAreIgnored) {
  Ym3812 chip;
  for (uint8_t reg : {0x00, 0x05, 0x07, 0x09, 0x26, 0x36, 0x3F, 0xA9, 0xB9, 0xBE, 0xC9, 0xF6, 0xFF})
    chip.Write(reg, 0xFF);
  const auto s = Render(chip, 2048);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(chip.ReadStatus(), 0x00);
  EXPECT_EQ(chip.Register(0x36), 0x00);
}

TEST(Ym3812, ResetRestoresPowerOnState) {
  Ym3812 chip;
  Play(chip, Tone{});
  chip.Write(0x02, 0xFF);
  chip.Write(0x04, 0x01);
  Render(chip, 500);
  chip.Reset();
  EXPECT_EQ(chip.ReadStatus(), 0x00);
  Ym3812 fresh;
  Play(chip, Tone{});
  Play(fresh, Tone{});
  EXPECT_EQ(Render(chip, 3000), Render(fresh, 3000));
}

TEST(Ym3812, RhythmBassDrumSoundsTwiceAsLoud) {
  // Channel 6 as a plain FM voice and then as the bass drum: same operators,
  // but the rhythm voice reaches the output twice.
  auto voice = [](bool rhythm) {
    Ym3812 chip;
    chip.Write(0x20 + 0x10, 0x21);
    chip.Write(0x20 + 0x13, 0x21);
    chip.Write(0x40 + 0x10, 0xFF);   // modulator silent
    chip.Write(0x40 + 0x13, 0x08);
    chip.Write(0x60 + 0x10, 0xF0);
    chip.Write(0x60 + 0x13, 0xF0);
    chip.Write(0xA6, 0xC0);   // F-number 3C0h, block 7: the modulator's key-scale mute
    if (rhythm) {
      chip.Write(0xB6, 0x1F);
      chip.Write(0xBD, 0x30);
    } else {
      chip.Write(0xB6, 0x3F);
    }
    return Render(chip, 8000);
  };
  EXPECT_NEAR(RmsDb(voice(true), 500, 8000) - RmsDb(voice(false), 500, 8000), 6.02, 0.1);
}

TEST(Ym3812, DacWordKeepsTenSignificantBits) {
  struct Case {
    int32_t in, out;
  };
  const Case kCases[] = {{0, 0},         {511, 511},       {-512, -512},     {513, 512},   {1023, 1022},
                         {-1023, -1024}, {4095, 4088},     {8191, 8176},     {32767, 32704},
                         {-32768, -32768}, {40000, 32704}, {-40000, -32768}};
  for (const Case& c : kCases) EXPECT_EQ(Ym3014Word(c.in), c.out) << c.in;
}

// The renderer's shortcuts (blocks of samples, held envelopes, a silent
// chip) give the output of the plain sample-by-sample path, byte for byte,
// over random register streams: notes of every kind, strong feedback written
// at key-ons, rhythm mode, and stretches where every note has been released
// to silence and then restarts.
TEST(Ym3812, ShortcutsMatchThePlainPathOnRandomStreams) {
  constexpr uint8_t kOperatorOffsets[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                            0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    Ym3812 fast, plain;
    plain.set_plain(true);
    std::vector<int16_t> fast_out, plain_out;
    auto write = [&](uint8_t reg, uint8_t value) {
      fast.Write(reg, value);
      plain.Write(reg, value);
    };
    auto run = [&](size_t samples) {
      std::vector<int16_t> a(samples), b(samples);
      fast.Generate(a.data(), samples);
      // The plain chip in uneven pieces.
      for (size_t done = 0; done < samples;) {
        const size_t k = std::min<size_t>(samples - done, 1 + pick(300));
        plain.Generate(b.data() + done, k);
        done += k;
      }
      fast_out.insert(fast_out.end(), a.begin(), a.end());
      plain_out.insert(plain_out.end(), b.begin(), b.end());
    };
    write(0x01, 0x20);
    for (int event = 0; event < 400; ++event) {
      const uint8_t value = uint8_t(rng());
      switch (pick(10)) {
        case 0: case 1: case 2: {   // an operator register
          const uint8_t base[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
          write(uint8_t(base[pick(5)] + kOperatorOffsets[pick(18)]), value);
          break;
        }
        case 3: case 4: {   // a note: F-number, feedback, key-on at one instant
          const uint8_t ch = uint8_t(pick(9));
          write(uint8_t(0xA0 + ch), value);
          write(uint8_t(0xC0 + ch), uint8_t(rng()));
          write(uint8_t(0xB0 + ch), uint8_t(0x20 | (rng() & 0x1F)));
          break;
        }
        case 5:
          write(uint8_t(0xB0 + pick(9)), uint8_t(rng() & 0x1F));   // key off
          break;
        case 6:
          write(0xBD, uint8_t(pick(4) == 0 ? value : value & 0xC0));   // rhythm now and then
          break;
        case 7: {   // everything released to silence, for a while
          for (uint8_t off : kOperatorOffsets) write(uint8_t(0x80 + off), uint8_t(0x0F | (rng() & 0xF0)));
          for (uint8_t ch = 0; ch < 9; ++ch) write(uint8_t(0xB0 + ch), uint8_t(rng() & 0x1F));
          write(0xBD, uint8_t(value & 0xC0));
          run(2000 + pick(6000));
          // Then a note whose attack (rates 48-59) takes the envelope
          // timer's low bits as the silence left them.
          const uint8_t ch = uint8_t(pick(9));
          const uint8_t car = uint8_t(kOperatorOffsets[ch / 3 * 6 + ch % 3] + 3);
          write(uint8_t(0x60 + car), uint8_t((12 + pick(3)) << 4 | (rng() & 0x0F)));
          write(uint8_t(0x40 + car), 0x00);
          write(uint8_t(0xB0 + ch), uint8_t(0x20 | (rng() & 0x1F)));
          break;
        }
        default:
          break;
      }
      run(pick(4) == 0 ? pick(3) : pick(1500));
    }
    ASSERT_EQ(fast_out.size(), plain_out.size());
    size_t first = 0;
    while (first < fast_out.size() && fast_out[first] == plain_out[first]) ++first;
    EXPECT_EQ(first, fast_out.size()) << "seed " << seed << ": first difference at sample " << first;
    for (int slot = 0; slot < 18; ++slot) EXPECT_EQ(fast.EnvelopeLevel(slot), plain.EnvelopeLevel(slot)) << slot;
  }
  // A silent modulator with feedback on the first step of a half, where its
  // -1 moves the phase it reads across the half: one that takes 16 samples
  // a step, restarted with feedback 7 at each of those samples. Alone on the
  // chip, and beside a held note on channel 4 (the silent channel then takes
  // its shortcut within the blocks of the sounding one).
  for (bool beside_a_note : {false, true})
    for (size_t k = 0; k < 40; ++k) {
      std::array<std::vector<int16_t>, 2> out;
      for (bool is_plain : {false, true}) {
        Ym3812 chip;
        chip.set_plain(is_plain);
        // Instant attack, release rate 15, feedback 7, F-number 40h, block 0,
        // key on.
        const uint8_t kNote[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F},
                                    {0x83, 0x0F}, {0xC0, 0x0E}, {0xA0, 0x40}, {0xB0, 0x20}};
        for (auto& r : kNote) chip.Write(r[0], r[1]);
        if (beside_a_note) {
          // Channel 4 (operators 09h and 0Ch): sustained, decay rate 0.
          const uint8_t kHeld[][2] = {{0x29, 0x21}, {0x2C, 0x21}, {0x69, 0xF0},
                                      {0x6C, 0xF0}, {0xA4, 0x81}, {0xB4, 0x31}};
          for (auto& r : kHeld) chip.Write(r[0], r[1]);
        }
        Render(chip, 50);
        chip.Write(0xB0, 0x00);
        Render(chip, 8192 - 50 - 20 + k);   // to around phase 200h
        chip.Write(0xB0, 0x20);
        out[is_plain] = Render(chip, 300);
      }
      EXPECT_EQ(out[0], out[1]) << beside_a_note << " " << k;
    }
}

// A log's chip runs at the header's YM3812 clock (3,579,545 Hz when the
// header names none): the chip's rate is clock / 72, writes fall on the chip
// samples of that rate, and everything counted in samples (pitch, envelopes,
// LFOs, timers) follows the clock.
TEST(Ym3812, VgmRendersAtTheHeadersClock) {
  struct Case {
    uint32_t header_clock;
    uint64_t key_on_sample;   // ChipSampleOfVgmTime(1 s)
    uint64_t samples;         // ChipSampleOfVgmTime(2 s)
    uint32_t wav_rate;
  };
  const Case kCases[] = {
      {0, 49'717, 99'433, 49'716},
      {3'579'545, 49'717, 99'433, 49'716},
      {3'500'000, 48'612, 97'223, 48'611},
      {4'000'000, 55'557, 111'112, 55'556},
  };
  VgmWriter writer;
  const uint8_t kSetup[][2] = {{0x20, 0x01}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0},
                               {0x40, 0x3F}, {0xA0, 0x41}, {0xC0, 0x00}};
  for (auto& r : kSetup) writer.Add(0, r[0], r[1]);
  writer.Add(44'100, 0xB0, 0x32);
  std::vector<int16_t> at_usual_clock;
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "clock " << c.header_clock);
    std::vector<uint8_t> bytes = writer.Bytes(88'200);
    for (int b = 0; b < 4; ++b) bytes[0x50 + b] = uint8_t(c.header_clock >> (8 * b));
    const VgmSong song = ParseVgm(bytes);
    ASSERT_EQ(song.ym3812_clock, c.header_clock);
    EXPECT_EQ(VgmChipClock(song), c.header_clock ? c.header_clock : Ym3812::kClock);
    EXPECT_EQ(ChipSampleOfVgmTime(44'100, VgmChipClock(song)), c.key_on_sample);
    Ym3812 chip;
    std::vector<int16_t> out;
    EXPECT_EQ(RenderVgm(song, chip, UINT64_MAX, [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); }),
              c.samples);
    ASSERT_EQ(out.size(), c.samples);
    // Silent until the key-on, then (from the sample after the restart) the
    // same note sample for sample.
    for (uint64_t i = 0; i <= c.key_on_sample; ++i) ASSERT_LE(std::abs(out[i]), 1) << i;
    const auto from = out.begin() + int64_t(c.key_on_sample) + 1;
    const std::vector<int16_t> note(from, from + 40'000);
    if (at_usual_clock.empty()) at_usual_clock = note;
    EXPECT_EQ(note, at_usual_clock);

    // vgm2wav writes the WAV at the chip's rate for that clock.
    const std::string stem = ::testing::TempDir() + "/ym3812_clock_" + std::to_string(c.header_clock);
    {
      std::FILE* f = std::fopen((stem + ".vgm").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(std::system((BUILD_DIR "/vgm2wav " + stem + ".vgm " + stem + ".wav").c_str()), 0);
    const WavData wav = ReadWav(stem + ".wav");
    EXPECT_EQ(wav.sample_rate, c.wav_rate);
    EXPECT_EQ(wav.samples, out);
    std::remove((stem + ".vgm").c_str());
    std::remove((stem + ".wav").c_str());
  }
}

// vgm2wav --rate: the same two seconds at another rate, the same note.
TEST(Ym3812, VgmToWavResamplesOnRequest) {
  VgmWriter writer;
  const uint8_t kSetup[][2] = {{0x20, 0x01}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0},
                               {0x40, 0x3F}, {0xA0, 0x41}, {0xC0, 0x00}, {0xB0, 0x32}};
  for (auto& r : kSetup) writer.Add(0, r[0], r[1]);
  const std::vector<uint8_t> bytes = writer.Bytes(88'200);
  const std::string stem = ::testing::TempDir() + "/ym3812_rate_" + std::to_string(getpid());
  {
    std::FILE* f = std::fopen((stem + ".vgm").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Zero crossings per second of the second second: the note's pitch.
  auto pitch = [](const WavData& w) {
    int crossings = 0;
    for (size_t i = w.sample_rate + 1; i < 2 * size_t(w.sample_rate) && i < w.samples.size(); ++i)
      crossings += (w.samples[i - 1] < 0) != (w.samples[i] < 0);
    return crossings / 2.0;
  };
  ASSERT_EQ(std::system((BUILD_DIR "/vgm2wav " + stem + ".vgm " + stem + ".wav").c_str()), 0);
  const WavData native = ReadWav(stem + ".wav");
  ASSERT_EQ(native.sample_rate, 49'716u);
  for (uint32_t rate : {44'100u, 48'000u}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(std::system((BUILD_DIR "/vgm2wav " + stem + ".vgm " + stem + ".wav --rate " +
                           std::to_string(rate)).c_str()),
              0);
    const WavData w = ReadWav(stem + ".wav");
    EXPECT_EQ(w.sample_rate, rate);
    EXPECT_NEAR(double(w.samples.size()) / rate, double(native.samples.size()) / native.sample_rate, 0.001);
    EXPECT_NEAR(pitch(w), pitch(native), pitch(native) * 0.005);
    EXPECT_GT(pitch(w), 100);
  }
  EXPECT_NE(std::system((BUILD_DIR "/vgm2wav " + stem + ".vgm " + stem + ".wav --rate 7000 2>/dev/null").c_str()), 0);
  std::remove((stem + ".vgm").c_str());
  std::remove((stem + ".wav").c_str());
}

// Against renders by a die-level model of the chip (from reset, all writes
// of a log tick at one instant, at the chip's rate for the log's clock): of
// real OPL2 music (the first 20 seconds), and of two pieces of ours, whole:
// strong feedback written at key-ons over silenced modulators, and a header
// clock of 3.5 MHz (with a note keyed at the first samples, where the
// envelope timer has not counted yet). The difference stays far below the
// signal, or there is none. The files live outside the repository; without them the test is
// skipped.
TEST(Ym3812, MatchesDieLevelReferenceRenders) {
  const std::string dir = SOURCE_DIR "/../shared/fm/";
  struct Case {
    const char* log;
    double min_snr_db;   // infinity: sample for sample
  };
  constexpr double kExact = std::numeric_limits<double>::infinity();
  const Case kCases[] = {
      {"monkey_church.vgm", kExact},
      {"dune_too.vgm", kExact},
      {"olmang_interrupt.vgz", kExact},
      {"feedback_timing.vgm", kExact},
      {"clock_3500k.vgm", 110},
  };
  for (const Case& c : kCases) {
    const std::string log = dir + c.log;
    const std::string reference = log.substr(0, log.rfind('.')) + ".reference.wav";
    if (!std::filesystem::exists(log) || !std::filesystem::exists(reference))
      GTEST_SKIP() << "no reference renders in " << dir;
    const WavData ref = ReadWav(reference);
    const VgmSong song = LoadVgm(log);
    EXPECT_EQ(ref.sample_rate, (VgmChipClock(song) + 36) / 72) << c.log;
    Ym3812 chip;
    std::vector<int16_t> mine;
    RenderVgm(song, chip, ref.samples.size(), [&](const int16_t* s, size_t n) { mine.insert(mine.end(), s, s + n); });
    ASSERT_EQ(mine.size(), ref.samples.size()) << c.log;
    if (c.min_snr_db == kExact) {
      size_t first = 0;
      while (first < mine.size() && mine[first] == ref.samples[first]) ++first;
      EXPECT_EQ(first, mine.size()) << c.log << ": first difference at sample " << first;
      continue;
    }
    double mean_ref = 0, mean_mine = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
      mean_ref += ref.samples[i];
      mean_mine += mine[i];
    }
    mean_ref /= double(mine.size());
    mean_mine /= double(mine.size());
    double signal = 0, error = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
      const double a = ref.samples[i] - mean_ref, b = mine[i] - mean_mine;
      signal += a * a;
      error += (a - b) * (a - b);
    }
    EXPECT_GT(10 * std::log10(signal / error), c.min_snr_db) << c.log;
  }
}

}  // namespace
}  // namespace platform
