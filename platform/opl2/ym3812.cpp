#include "platform/opl2/ym3812.h"

#include <algorithm>
#include <bit>

#include "platform/opl2/rom_tables.h"

namespace platform {

namespace {

using namespace opl2;

// Register addresses and fields.
constexpr uint8_t kRegTest = 0x01;
constexpr uint8_t kRegTimer1 = 0x02;
constexpr uint8_t kRegTimer2 = 0x03;
constexpr uint8_t kRegTimerControl = 0x04;
constexpr uint8_t kRegCsmNoteSel = 0x08;
constexpr uint8_t kRegRhythm = 0xBD;

constexpr uint8_t kTestWaveSelect = 0x20;
constexpr uint8_t kTimerIrqReset = 0x80;
constexpr uint8_t kTimerMask1 = 0x40;
constexpr uint8_t kTimerMask2 = 0x20;
constexpr uint8_t kTimerStart2 = 0x02;
constexpr uint8_t kTimerStart1 = 0x01;
constexpr uint8_t kNoteSel = 0x40;

constexpr uint8_t kOpTremolo = 0x80;
constexpr uint8_t kOpVibrato = 0x40;
constexpr uint8_t kOpSustained = 0x20;
constexpr uint8_t kOpKsr = 0x10;
constexpr uint8_t kOpMult = 0x0F;

constexpr uint8_t kChKeyOn = 0x20;
constexpr uint8_t kChAdditive = 0x01;

constexpr uint8_t kRhyTremoloDeep = 0x80;
constexpr uint8_t kRhyVibratoDeep = 0x40;
constexpr uint8_t kRhyOn = 0x20;
constexpr uint8_t kRhyBassDrum = 0x10;
constexpr uint8_t kRhySnare = 0x08;
constexpr uint8_t kRhyTom = 0x04;
constexpr uint8_t kRhyCymbal = 0x02;
constexpr uint8_t kRhyHiHat = 0x01;

// Rhythm-mode operator slots.
constexpr int kSlotBdMod = 12, kSlotBdCar = 15;
constexpr int kSlotHiHat = 13, kSlotSnare = 16;
constexpr int kSlotTom = 14, kSlotCymbal = 17;

constexpr uint16_t kEgMax = 0x1FF;
constexpr uint32_t kEgTimerMask = 0x3FFFF;   // 18 bits
constexpr uint32_t kPhaseMask = 0x7FFFF;     // 19 bits
constexpr uint8_t kTremoloSteps = 210;       // a triangle 0..105..0 in envelope units (0.1875 dB)

// The noise register steps once per slot: 18 steps of a 23-bit LFSR with
// taps at bits 0 and 14, done at once. Bits 23+j of the running sequence are
// bit j XOR bit j+14.
constexpr uint32_t NoiseAfterOneSample(uint32_t noise) {
  uint64_t x = noise;
  x |= ((x ^ (x >> 14)) & 0x1FF) << 23;
  x |= (((x >> 9) ^ (x >> 23)) & 0x1FF) << 32;
  return uint32_t(x >> 18) & 0x7FFFFF;
}

// The register is linear over GF(2): m samples of it are a 23 x 23 bit
// matrix, applied here a byte of the state at a time; tables for 64 and for
// 8 samples.
using NoiseJumpTable = std::array<std::array<uint32_t, 256>, 3>;
constexpr NoiseJumpTable MakeNoiseJumpTable(int samples) {
  std::array<uint32_t, 23> column{};
  for (int b = 0; b < 23; ++b) {
    uint32_t x = 1u << b;
    for (int i = 0; i < samples; ++i) x = NoiseAfterOneSample(x);
    column[size_t(b)] = x;
  }
  NoiseJumpTable t{};
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8 && 8 * k + b < 23; ++b)
        if (v & (1 << b)) t[size_t(k)][size_t(v)] ^= column[size_t(8 * k + b)];
  return t;
}
constexpr NoiseJumpTable kNoiseJump64 = MakeNoiseJumpTable(64);
constexpr NoiseJumpTable kNoiseJump8 = MakeNoiseJumpTable(8);

inline uint32_t NoiseJump(const NoiseJumpTable& t, uint32_t noise) {
  return t[0][noise & 0xFF] ^ t[1][(noise >> 8) & 0xFF] ^ t[2][noise >> 16];
}

inline uint32_t NoiseAfterSamples(uint32_t noise, size_t m) {
  for (; m >= 64; m -= 64) noise = NoiseJump(kNoiseJump64, noise);
  for (; m >= 8; m -= 8) noise = NoiseJump(kNoiseJump8, noise);
  for (; m > 0; --m) noise = NoiseAfterOneSample(noise);
  return noise;
}

// The 10 phase bits an operator reads i samples on from accumulator `phase`
// (no phase reset between).
constexpr uint32_t PhaseIndex(uint32_t phase, uint32_t inc, size_t i) {
  return uint32_t(((uint64_t(phase) + i * uint64_t(inc)) & kPhaseMask) >> 9);
}

// Channels whose modulator reads the feedback field a round of slots early.
constexpr int kFeedbackLateChannels = 3;

constexpr int ChannelOfSlot(int slot) { return slot / 6 * 3 + slot % 3; }
constexpr bool IsCarrier(int slot) { return slot % 6 >= 3; }
constexpr int ModulatorSlot(int ch) { return ch / 3 * 6 + ch % 3; }

// 2^-(level / 256) as the exponent ROM gives it, with the implied leading 1:
// a 12-bit result (4084 at level 0), shifted right by the level's integer part.
constexpr std::array<uint16_t, 256> kExpFull = [] {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = uint16_t((kExpRom[i ^ 0xFF] | 0x400) << 1);
  return t;
}();
// An operator's waveform over the full 10-bit phase, in the log domain as
// the log-sine ROM gives it: the second quarter of each half runs the
// quarter-wave table backwards, a silenced phase reads kSilentLevel (where
// the exponent gives 0 at any attenuation), and kWaveNegative marks the
// negated half.
//   0: sine   1: half sine (negative half silent)   2: |sine|
//   3: quarter sines (the rising quarter of each half, the rest silent)
constexpr uint16_t kSilentLevel = 0xC00;
constexpr uint16_t kCutOff = 0x200;   // an attenuation beyond the envelope's 9 bits
// The tracks hold attenuations in the exponent's units (x 8).
constexpr uint16_t kCutOffLevel = kCutOff << 3;
constexpr uint16_t kWaveNegative = 0x2000;   // above any level plus attenuation
// A carrier's tracks mark it cut off past both halves, where every wave
// entry gives 0: a carrier is only ever heard, never fed back.
constexpr uint16_t kCarrierCutOffLevel = 2 * kWaveNegative;
constexpr std::array<std::array<uint16_t, 1024>, 4> kWaveLog = [] {
  constexpr std::array<uint16_t, 4> kSilence = {0x000, 0x200, 0x000, 0x100};   // phase bits that silence
  constexpr std::array<uint16_t, 4> kNegate = {0x200, 0x000, 0x000, 0x000};    // the phase bit that negates
  std::array<std::array<uint16_t, 1024>, 4> t{};
  for (int w = 0; w < 4; ++w)
    for (uint32_t phase = 0; phase < 1024; ++phase) {
      const uint32_t quarter = (phase ^ (0u - ((phase >> 8) & 1))) & 0xFF;
      const uint16_t level = (phase & kSilence[w]) ? kSilentLevel : kLogSinRom[quarter];
      t[w][phase] = uint16_t(level | ((phase & kNegate[w]) ? kWaveNegative : 0));
    }
  return t;
}();
// The operator's output for every wave entry plus attenuation (log-sine up
// to kSilentLevel plus up to kCutOffLevel, in either half), so one lookup
// does it: the exponent, and in the negative half its one's complement;
// then 0 for either half past kCarrierCutOffLevel.
constexpr std::array<int16_t, kCarrierCutOffLevel + kWaveNegative + kSilentLevel + 1> kOutputOfLevel = [] {
  static_assert(kSilentLevel + kCutOffLevel < kWaveNegative);
  static_assert((kSilentLevel >> 8) >= 12, "4084 >> 12 is 0: a silenced phase gives 0 at any attenuation");
  std::array<int16_t, kCarrierCutOffLevel + kWaveNegative + kSilentLevel + 1> t{};
  for (int level = 0; level < kWaveNegative; ++level) {
    const int16_t v = int16_t(kExpFull[level & 0xFF] >> std::min(level >> 8, 15));
    t[level] = v;
    t[kWaveNegative + level] = int16_t(~v);
  }
  return t;
}();

// One operator's output for a 10-bit phase and an attenuation (x 8) of up
// to kCutOffLevel. This is what it gives as a modulator and in its own
// feedback, even cut off: at the bottom of its envelope the negative half
// still gives -1, the one's complement of 0.
inline int16_t OperatorOutput(const uint16_t* wave_log, uint16_t attenuation, uint16_t phase) {
  return kOutputOfLevel[uint32_t(wave_log[phase & 0x3FF]) + attenuation];
}

// What of a modulator's output reaches the output word (an additive
// channel's, or a rhythm voice's): nothing once it is cut off (its envelope
// at the bottom, not attacking), where a faint one in its negative half gives
// -1. (A carrier's own output is already that, by kCarrierCutOffLevel.)
inline int16_t Heard(int16_t out, uint16_t attenuation) { return attenuation == kCutOffLevel ? 0 : out; }

// How far an envelope moves in one step, as a shift (0: not at all), for
// each state of the envelope timer (odd sample, the timer's lowest set bit +
// 1, its two low bits) and each effective rate 0..75 (4 x register rate + key
// scaling; 64 and up behave as 60-63).
constexpr int kEgRates = 77;
constexpr uint8_t kEgNoRate = 76;   // register rate 0: the envelope holds
constexpr int EgClockIndex(bool odd, int add, int lo) { return (int(odd) * 14 + add) * 4 + lo; }
constexpr std::array<std::array<uint8_t, kEgRates>, 2 * 14 * 4> kEgShift = [] {
  std::array<std::array<uint8_t, kEgRates>, 2 * 14 * 4> t{};
  for (int odd = 0; odd < 2; ++odd)
    for (int add = 0; add < 14; ++add)
      for (int lo = 0; lo < 4; ++lo)
        for (int rate = 0; rate < kEgNoRate; ++rate) {
          int rate_hi = rate >> 2;
          const int rate_lo = rate & 3;
          if (rate_hi & 0x10) rate_hi = 0x0F;
          int shift = 0;
          if (rate_hi < 12) {
            // Slow rates step only on odd samples, when the timer's lowest
            // set bit says this rate's turn has come.
            if (odd) {
              switch (rate_hi + add) {
                case 12: shift = 1; break;
                case 13: shift = (rate_lo >> 1) & 1; break;
                case 14: shift = rate_lo & 1; break;
                default: break;
              }
            }
          } else {
            shift = (rate_hi & 0x03) + kEgIncStep[rate_lo][lo];
            if (shift & 0x04) shift = 0x03;
            if (!shift) shift = odd;
          }
          t[EgClockIndex(odd, add, lo)][rate] = uint8_t(shift);
        }
  return t;
}();
// Rates below 48 (register rates 0-11) move a level by one step at a time,
// and only on odd samples where the timer's lowest set bit + 1 ("add") is
// 12 - rate / 4, or, by the rate's two low bits, 13 - rate / 4 (bit 1) or
// 14 - rate / 4 (bit 0).
constexpr int kEgSlowRates = 48;
constexpr bool SlowRateSteps(int rate, bool odd, int add) {
  const int rate_hi = rate >> 2, rate_lo = rate & 3;
  return odd &&
         (add + rate_hi == 12 || (add + rate_hi == 13 && (rate_lo & 2)) || (add + rate_hi == 14 && (rate_lo & 1)));
}
static_assert([] {
  for (int odd = 0; odd < 2; ++odd)
    for (int add = 0; add < 14; ++add)
      for (int lo = 0; lo < 4; ++lo)
        for (int rate = 0; rate < kEgSlowRates; ++rate)
          if (kEgShift[EgClockIndex(odd, add, lo)][rate] != (SlowRateSteps(rate, odd, add) ? 1 : 0)) return false;
  return true;
}());

// The bits of a word the DAC keeps, by its magnitude's bits 9-14: the
// sign and the 9 bits below the top set one.
constexpr std::array<int32_t, 64> kDacKeep = [] {
  std::array<int32_t, 64> t{};
  for (uint32_t high = 0; high < 64; ++high) {
    const int lost = std::clamp(int(std::bit_width(high << 9)) - 9, 0, 6);
    t[high] = ~((1 << lost) - 1);
  }
  return t;
}();

}  // namespace

int16_t Ym3014Word(int32_t value) {
  value = std::clamp(value, -32768, 32767);
  // The exponent is the number of leading sign bits short of 6 (bit 15 is the
  // sign, the mantissa keeps the next 9 significant bits): the bits kept
  // follow from the magnitude's bits above the mantissa.
  const uint32_t magnitude = uint32_t(value < 0 ? ~value : value);   // 0..32767
  return int16_t(value & kDacKeep[magnitude >> 9]);
}

Ym3812::Ym3812() = default;

void Ym3812::Reset() { *this = Ym3812(); }

// --- register writes ---------------------------------------------------------

void Ym3812::Write(uint8_t reg, uint8_t value) {
  switch (reg & 0xE0) {
    case 0x20: case 0x40: case 0x60: case 0x80: case 0xE0:
      WriteOperator(reg, value);
      return;
    case 0xA0: case 0xC0:
      WriteChannel(reg, value);
      return;
    default:
      break;
  }
  switch (reg) {
    case kRegTest:
      regs_[reg] = value;
      wave_select_enabled_ = value & kTestWaveSelect;
      break;
    case kRegTimer1:
      regs_[reg] = value;
      timer1_preset_ = value;
      break;
    case kRegTimer2:
      regs_[reg] = value;
      timer2_preset_ = value;
      break;
    case kRegTimerControl:
      WriteTimerControl(value);
      break;
    case kRegCsmNoteSel:
      regs_[reg] = value;
      note_sel_ = value & kNoteSel;
      for (int ch = 0; ch < 9; ++ch) UpdateKeyScale(ch);
      break;
    default:
      break;   // no register there
  }
}

void Ym3812::WriteOperator(uint8_t reg, uint8_t value) {
  const int slot = kSlotOfOffset[reg & 0x1F];
  if (slot < 0) return;
  Operator& op = ops_[slot];
  switch (reg & 0xE0) {
    case 0x20:
      op.tremolo = value & kOpTremolo;
      op.vibrato = value & kOpVibrato;
      op.sustained = value & kOpSustained;
      op.ksr = value & kOpKsr;
      op.mult_x2 = kMultiplierX2[value & kOpMult];
      break;
    case 0x40:
      op.ksl = value >> 6;
      op.tl = value & 0x3F;
      break;
    case 0x60:
      op.ar = value >> 4;
      op.dr = value & 0x0F;
      break;
    case 0x80:
      op.sl = value >> 4;
      if (op.sl == 0x0F) op.sl = 0x1F;   // level 15 is -93 dB, not -45
      op.rr = value & 0x0F;
      break;
    case 0xE0:
      // While WSE is clear the waveform latch does not take writes.
      if (!wave_select_enabled_) return;
      op.waveform = value & 0x03;
      break;
  }
  regs_[reg] = value;
  UpdateOperator(slot);
}

void Ym3812::UpdateKeyScale(int c) {
  Channel& ch = channels_[c];
  ch.ksv = uint8_t((ch.block << 1) | ((ch.fnum >> (note_sel_ ? 8 : 9)) & 1));
  int ksl = (kKslRom[ch.fnum >> 6] << 2) - ((8 - ch.block) << 5);
  const uint8_t eg_ksl = uint8_t(std::max(ksl, 0));
  ops_[ModulatorSlot(c)].eg_ksl = eg_ksl;
  ops_[ModulatorSlot(c) + 3].eg_ksl = eg_ksl;
  UpdateOperator(ModulatorSlot(c));
  UpdateOperator(ModulatorSlot(c) + 3);
}

void Ym3812::WriteChannel(uint8_t reg, uint8_t value) {
  const int c = reg & 0x0F;
  if (c > 8) {
    if (reg == kRegRhythm) {
      regs_[reg] = value;
      WriteRhythm(value);
    }
    return;
  }
  Channel& ch = channels_[c];
  regs_[reg] = value;
  Operator& mod = ops_[ModulatorSlot(c)];
  Operator& car = ops_[ModulatorSlot(c) + 3];
  switch (reg & 0xF0) {
    case 0xA0:
      ch.fnum = uint16_t((ch.fnum & 0x300) | value);
      UpdateKeyScale(c);
      break;
    case 0xB0:
      ch.fnum = uint16_t((ch.fnum & 0xFF) | ((value & 0x03) << 8));
      ch.block = (value >> 2) & 0x07;
      UpdateKeyScale(c);
      if (value & kChKeyOn) {
        mod.key |= kKeyNormal;
        car.key |= kKeyNormal;
      } else {
        mod.key &= ~kKeyNormal;
        car.key &= ~kKeyNormal;
      }
      break;
    case 0xC0:
      ch.feedback = (value >> 1) & 0x07;
      // The modulators of channels 0-2 read the feedback field near the end
      // of the round of slots before theirs: a sample later than the others.
      if (c >= kFeedbackLateChannels) ch.feedback_seen = ch.feedback;
      ch.additive = value & kChAdditive;
      break;
  }
}

void Ym3812::WriteRhythm(uint8_t value) {
  tremolo_shift_ = (value & kRhyTremoloDeep) ? 2 : 4;
  vibrato_shift_ = (value & kRhyVibratoDeep) ? 0 : 1;
  UpdateAllOperators();
  rhythm_ = value & kRhyOn;
  auto drum = [&](int slot, bool on) {
    if (on)
      ops_[slot].key |= kKeyDrum;
    else
      ops_[slot].key &= ~kKeyDrum;
  };
  drum(kSlotBdMod, rhythm_ && (value & kRhyBassDrum));
  drum(kSlotBdCar, rhythm_ && (value & kRhyBassDrum));
  drum(kSlotSnare, rhythm_ && (value & kRhySnare));
  drum(kSlotTom, rhythm_ && (value & kRhyTom));
  drum(kSlotCymbal, rhythm_ && (value & kRhyCymbal));
  drum(kSlotHiHat, rhythm_ && (value & kRhyHiHat));
}

// --- timers --------------------------------------------------------------------

void Ym3812::WriteTimerControl(uint8_t value) {
  if (value & kTimerIrqReset) {
    // The reset bit clears the flags and nothing else is taken from the write.
    status_ = 0;
    return;
  }
  regs_[kRegTimerControl] = value;
  timer1_masked_ = value & kTimerMask1;
  timer2_masked_ = value & kTimerMask2;
  const bool start1 = value & kTimerStart1;
  const bool start2 = value & kTimerStart2;
  // Starting a timer loads its preset.
  if (start1 && !timer1_run_) timer1_count_ = timer1_preset_;
  if (start2 && !timer2_run_) timer2_count_ = timer2_preset_;
  timer1_run_ = start1;
  timer2_run_ = start2;
}

void Ym3812::TickTimers() {
  ++samples_;
  if (timer1_run_ && samples_ % kSamplesPerTimer1Tick == 0) {
    if (++timer1_count_ > 0xFF) {
      timer1_count_ = timer1_preset_;
      if (!timer1_masked_) status_ |= kStatusTimer1 | kStatusIrq;
    }
  }
  if (timer2_run_ && samples_ % kSamplesPerTimer2Tick == 0) {
    if (++timer2_count_ > 0xFF) {
      timer2_count_ = timer2_preset_;
      if (!timer2_masked_) status_ |= kStatusTimer2 | kStatusIrq;
    }
  }
}

int Ym3812::SamplesUntilTimerEvent() const {
  int64_t best = -1;
  auto consider = [&](bool run, bool masked, uint16_t count, uint32_t period) {
    if (!run || masked) return;
    const int64_t ticks = 0x100 - count;
    const int64_t to_first = period - int64_t(samples_ % period);
    const int64_t n = to_first + (ticks - 1) * period;
    if (best < 0 || n < best) best = n;
  };
  consider(timer1_run_, timer1_masked_, timer1_count_, kSamplesPerTimer1Tick);
  consider(timer2_run_, timer2_masked_, timer2_count_, kSamplesPerTimer2Tick);
  return int(best);
}

// --- generation ----------------------------------------------------------------

void Ym3812::SetEgPhase(Operator& op, EgPhase phase) {
  op.eg_phase = phase;
  const uint8_t reg = op.rate_of_phase[uint8_t(phase)];
  const int rate = op.ks + (reg << 2);
  op.rate_now = reg ? uint8_t(rate) : kEgNoRate;
  op.fastest_now = rate >= 60;   // rates 60-63 (and above): the attack is instant
}

inline void Ym3812::EnvelopeStep(Operator& op, const uint8_t* eg_shift_row, uint8_t tremolo) {
  // The attenuation this sample uses is the level before this step.
  const uint32_t out = uint32_t(op.eg_level) + op.att_base + (tremolo & op.am_mask);
  op.eg_out = uint16_t(std::min<uint32_t>(out, kEgMax));

  if (op.key && op.eg_phase == EgPhase::kRelease) [[unlikely]] {
    // A key-on seen in the release phase restarts the note: the phase is
    // cleared and the attack begins (at once for the fastest rates).
    op.phase_reset = true;
    const int rate = op.ks + (op.ar << 2);
    if (rate >= 60) op.eg_level = 0;
    SetEgPhase(op, EgPhase::kAttack);
    return;
  }
  op.phase_reset = false;

  const uint8_t shift = eg_shift_row[op.rate_now];
  uint16_t level = op.eg_level;
  const bool off = (level & 0x1F8) == 0x1F8;
  if (op.eg_phase >= EgPhase::kSustain) [[likely]] {
    if (off)
      level = kEgMax;   // the bottom eight steps: cut off
    else if (shift > 0)
      level = uint16_t((level + (1 << (shift - 1))) & kEgMax);
  } else if (op.eg_phase == EgPhase::kDecay) {
    if ((level >> 4) == op.sl) SetEgPhase(op, EgPhase::kSustain);
    if (off)
      level = kEgMax;   // the bottom eight steps: cut off
    else if (op.eg_phase == EgPhase::kDecay && shift > 0)
      level = uint16_t((level + (1 << (shift - 1))) & kEgMax);
  } else if (level == 0) {
    SetEgPhase(op, EgPhase::kDecay);
  } else if (op.key && shift > 0 && !op.fastest_now) {
    // The exponential attack: a step of ~level / 2^(4 - shift).
    level = uint16_t((level + (int16_t(~level) >> (4 - shift))) & kEgMax);
  }
  op.eg_level = level;
  if (!op.key && op.eg_phase != EgPhase::kRelease) SetEgPhase(op, EgPhase::kRelease);
}

// Whether an envelope stays where it is until the registers change: a held
// note whose sustain rate is 0 (EG-TYP), or one that has reached the bottom,
// held or released. Only the tremolo still moves its attenuation. A held
// note still in its decay holds too where the decay cannot end: its level is
// outside the sustain level's band (which would end the decay) and either
// the decay rate is 0 or the level is at the bottom (where each step puts it
// back).
bool Ym3812::EnvelopeHolds(const Operator& op) {
  const bool settled = (op.eg_phase == EgPhase::kSustain && op.key) ||
                       (op.eg_phase == EgPhase::kRelease && !op.key) ||
                       (op.eg_phase == EgPhase::kDecay && op.key && (op.eg_level >> 4) != op.sl);
  const bool still = op.eg_level == kEgMax || (op.rate_now == kEgNoRate && (op.eg_level & 0x1F8) != 0x1F8);
  return settled && still;
}

// The phases an operator reads through n samples with no phase reset: the
// accumulator before each step. It wraps at 19 bits; a block's sums stay far
// below 2^32, so the wrap is applied as each phase is read. Returns the
// accumulator after the last step.
static inline uint32_t TrackPhases(uint32_t phase, uint32_t inc, size_t n, uint16_t* out) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = uint16_t((phase & kPhaseMask) >> 9);
    phase += inc;
  }
  return phase & kPhaseMask;
}

// Samples `from` to `to` of a track at a level that holds there (with TL
// and KSL: `base`): only the tremolo moves the attenuation.
static inline void TrackHeldLevel(uint16_t* att, const uint8_t* tremolo, size_t from, size_t to, uint32_t base,
                                  uint8_t am_mask) {
  if (am_mask == 0 || base >= kEgMax) {
    std::fill(att + from, att + to, uint16_t(std::min<uint32_t>(base, kEgMax) << 3));
  } else {
    for (size_t i = from; i < to; ++i) att[i] = uint16_t(std::min<uint32_t>(base + tremolo[i], kEgMax) << 3);
  }
}

void Ym3812::TrackOperator(Operator& op, const BlockClock& clock, size_t n, OperatorTrack& track, uint16_t cut_off,
                           bool plain) {
  if (!plain && EnvelopeHolds(op)) {
    // The level holds, so only the tremolo changes the attenuation; an
    // operator at the bottom of its envelope is cut off from the output (an
    // attenuation at its limit alone is not).
    const uint32_t base = uint32_t(op.eg_level) + op.att_base;
    if (op.eg_level == kEgMax)
      std::fill_n(track.att.begin(), n, cut_off);
    else
      TrackHeldLevel(track.att.data(), clock.tremolo.data(), 0, n, base, op.am_mask);
    op.phase = TrackPhases(op.phase, op.phase_inc, n, track.phase.data());
    if (n > 0) op.eg_out = uint16_t(std::min<uint32_t>(base + (clock.tremolo[n - 1] & op.am_mask), kEgMax));
    op.phase_reset = false;
    return;
  }
  // An envelope going steadily down through the block at a slow rate
  // (decaying, sustained with a release rate, or released) and staying clear
  // of any change of phase: above the bottom eight steps (where it is cut
  // off) and, decaying, out of the sustain level's band (where the decay
  // ends). Then each step only adds one, after the samples the block's clock
  // marks for the rate, and between the steps the level holds.
  const bool steady = !plain && op.rate_now < kEgSlowRates &&
                      (op.key ? op.eg_phase == EgPhase::kDecay || op.eg_phase == EgPhase::kSustain
                              : op.eg_phase == EgPhase::kRelease);
  if (steady && n > 0) {
    const int rate_hi = op.rate_now >> 2, rate_lo = op.rate_now & 3;
    auto steps = clock.odd_add[size_t(12 - rate_hi)];
    for (size_t w = 0; w < steps.size(); ++w) {
      if (rate_lo & 2) steps[w] |= clock.odd_add[size_t(13 - rate_hi)][w];
      if ((rate_lo & 1) && rate_hi > 0) steps[w] |= clock.odd_add[size_t(14 - rate_hi)][w];
    }
    // The level at the block's last sample (before its own step) and after it.
    const uint32_t last_step = uint32_t(steps[(n - 1) >> 6] >> ((n - 1) & 63)) & 1;
    uint32_t end = op.eg_level;
    for (const uint64_t word : steps)
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) ++end;   // a few steps at most
    const uint32_t at_last = end - last_step;
    bool clear = end < 0x1F8;   // no level of the block nor the one after it in the bottom eight steps
    if (clear && op.eg_phase == EgPhase::kDecay)
      clear = (op.eg_level >> 4) > op.sl || (at_last >> 4) < op.sl;
    if (clear) {
      uint32_t level = op.eg_level;
      size_t from = 0;
      for (size_t w = 0; w < steps.size(); ++w)
        for (uint64_t bits = steps[w]; bits != 0; bits &= bits - 1) {
          const size_t to = 64 * w + size_t(std::countr_zero(bits)) + 1;
          TrackHeldLevel(track.att.data(), clock.tremolo.data(), from, to, level + op.att_base, op.am_mask);
          ++level;
          from = to;
        }
      TrackHeldLevel(track.att.data(), clock.tremolo.data(), from, n, level + op.att_base, op.am_mask);
      op.phase = TrackPhases(op.phase, op.phase_inc, n, track.phase.data());
      op.eg_level = uint16_t(end);
      op.eg_out = uint16_t(std::min<uint32_t>(at_last + op.att_base + (clock.tremolo[n - 1] & op.am_mask), kEgMax));
      op.phase_reset = false;
      return;
    }
  }
  Operator o = op;
  for (size_t i = 0; i < n; ++i) {
    EnvelopeStep(o, kEgShift[clock.eg_clock[i]].data(), clock.tremolo[i]);
    // The sample takes the attenuation from before the step, but the cut-off
    // from the envelope as the step leaves it: at the bottom, and not
    // attacking (a note restarted there sounds faintly at once).
    const bool cut = o.eg_level == kEgMax && o.eg_phase != EgPhase::kAttack;
    track.att[i] = cut ? cut_off : uint16_t(o.eg_out << 3);
    track.phase[i] = uint16_t(o.phase >> 9);
    if (o.phase_reset) o.phase = 0;
    o.phase = (o.phase + o.phase_inc) & kPhaseMask;
  }
  op = o;
}

void Ym3812::UpdateOperator(int slot) {
  Operator& op = ops_[slot];
  const Channel& ch = channels_[ChannelOfSlot(slot)];
  op.ks = ch.ksv >> (op.ksr ? 0 : 2);
  op.att_base = uint16_t((op.tl << 2) + (op.eg_ksl >> kKslShift[op.ksl]));
  op.rate_of_phase = {op.ar, op.dr, uint8_t(op.sustained ? 0 : op.rr), op.rr};
  op.am_mask = op.tremolo ? 0xFF : 0;
  SetEgPhase(op, op.eg_phase);
  uint16_t fnum = ch.fnum;
  if (op.vibrato) {
    // Eight steps: 0, +1/2, +1, +1/2, 0, -1/2, -1, -1/2 of the top three
    // F-number bits (halved again for the shallow depth).
    int range = (fnum >> 7) & 7;
    if (!(vibrato_seen_ & 3))
      range = 0;
    else if (vibrato_seen_ & 1)
      range >>= 1;
    range >>= vibrato_shift_;
    if (vibrato_seen_ & 4) range = -range;
    fnum = uint16_t(fnum + range);
  }
  const uint32_t base = (uint32_t(fnum) << ch.block) >> 1;
  op.phase_inc = (base * op.mult_x2) >> 1;
}

void Ym3812::UpdateAllOperators() {
  for (int s = 0; s < 18; ++s) UpdateOperator(s);
}

// Melodic channels (or the bass drum) through a block: each modulator with
// its feedback, then the carrier it modulates. A modulator's feedback makes
// each sample wait for the one before, so up to three channels go side by
// side and their chains overlap.
template <Ym3812::ChannelMix M>
void Ym3812::RenderChannels(const int* channels, int count, const OperatorTrack* tracks, int32_t* mix, size_t n) {
  while (count > 0) {
    // Threes, and twos rather than a one on its own (four go as two and two).
    const int k_lanes = count == 4 || count == 2 ? 2 : std::min(count, 3);
    bool all_fm = true;
    for (int k = 0; k < k_lanes; ++k) all_fm &= !channels_[channels[k]].additive;
    switch (k_lanes * 2 + all_fm) {
      case 2: RenderChannelLanes<M, 1, false>(channels, tracks, mix, n); break;
      case 3: RenderChannelLanes<M, 1, true>(channels, tracks, mix, n); break;
      case 4: RenderChannelLanes<M, 2, false>(channels, tracks, mix, n); break;
      case 5: RenderChannelLanes<M, 2, true>(channels, tracks, mix, n); break;
      case 6: RenderChannelLanes<M, 3, false>(channels, tracks, mix, n); break;
      default: RenderChannelLanes<M, 3, true>(channels, tracks, mix, n); break;
    }
    channels += k_lanes;
    count -= k_lanes;
  }
}

// The modulators of channels whose carriers stay cut off through the block:
// nothing of the channel is heard, but each modulator's feedback history
// runs on as the full chain would leave it.
void Ym3812::RenderModulators(const int* channels, int count, const OperatorTrack* tracks, size_t n) {
  for (; count > 0; channels += 3, count -= 3) {
    switch (std::min(count, 3)) {
      case 1: RenderModulatorLanes<1>(channels, tracks, n); break;
      case 2: RenderModulatorLanes<2>(channels, tracks, n); break;
      default: RenderModulatorLanes<3>(channels, tracks, n); break;
    }
  }
}

template <int K>
void Ym3812::RenderModulatorLanes(const int* channels, const OperatorTrack* tracks, size_t n) {
  struct Lane {
    const OperatorTrack* track;
    const uint16_t* wave;
    int fb_shift;   // as in RenderChannelLanes
    int32_t out, prev;
  };
  constexpr int kFeedbackBias = 1 << 19;
  std::array<Lane, K> lanes;
  for (int k = 0; k < K; ++k) {
    const int c = channels[k];
    const Operator& mod = ops_[ModulatorSlot(c)];
    const uint8_t feedback = channels_[c].feedback_seen;
    lanes[k] = {&tracks[ModulatorSlot(c)], kWaveLog[mod.waveform].data(), feedback ? 9 - feedback : 20, mod.out,
                mod.prev_out};
  }
  for (size_t i = 0; i < n; ++i) {
    for (Lane& l : lanes) {
      const int fb = (l.prev + l.out + kFeedbackBias) >> l.fb_shift;
      l.prev = l.out;
      l.out = OperatorOutput(l.wave, l.track->att[i], uint16_t(l.track->phase[i] + fb));
    }
  }
  for (int k = 0; k < K; ++k) {
    Operator& mod = ops_[ModulatorSlot(channels[k])];
    mod.out = int16_t(lanes[k].out);
    mod.prev_out = int16_t(lanes[k].prev);
  }
}

// kAllFm: no channel of the K is additive (the usual case, with fewer
// values to keep at hand per channel).
template <Ym3812::ChannelMix M, int K, bool kAllFm>
void Ym3812::RenderChannelLanes(const int* channels, const OperatorTrack* tracks, int32_t* mix, size_t n) {
  struct Lane {
    const OperatorTrack* mod_track;   // the carrier's is three slots on
    const uint16_t* mod_wave;
    const uint16_t* car_wave;
    // Feedback, (last two outputs) >> (9 - feedback), is added to a phase
    // that wraps at 10 bits; with kFeedbackBias added first the shift works
    // on a positive number, its bias falls out with the wrap, and a shift
    // of 20 leaves nothing: no feedback.
    int fb_shift;
    int car_mod_mask;   // 0: additive, the carrier takes no modulation
    int mix_mod_mask;   // additive: the modulator is heard too
    int32_t mod_out, mod_prev, car_out;   // the outputs' 16 bits, at full width
  };
  constexpr int kFeedbackBias = 1 << 19;
  std::array<Lane, K> lanes;
  for (int k = 0; k < K; ++k) {
    const int c = channels[k];
    const Operator& mod = ops_[ModulatorSlot(c)];
    const Operator& car = ops_[ModulatorSlot(c) + 3];
    const Channel& ch = channels_[c];
    const uint8_t feedback = ch.feedback_seen;
    lanes[k] = {&tracks[ModulatorSlot(c)], kWaveLog[mod.waveform].data(),
                kWaveLog[car.waveform].data(), feedback ? 9 - feedback : 20, ch.additive ? 0 : -1,
                ch.additive ? -1 : 0, mod.out, mod.prev_out, car.out};
  }
  for (size_t i = 0; i < n; ++i) {
    int32_t sum = 0;
    for (Lane& l : lanes) {
      // Feedback: the average of the modulator's last two outputs.
      const int fb = (l.mod_prev + l.mod_out + kFeedbackBias) >> l.fb_shift;
      l.mod_prev = l.mod_out;
      l.mod_out = OperatorOutput(l.mod_wave, l.mod_track->att[i], uint16_t(l.mod_track->phase[i] + fb));
      const int32_t car_before = l.car_out;
      const int car_mod = kAllFm ? l.mod_out : l.mod_out & l.car_mod_mask;
      const OperatorTrack& car_track = l.mod_track[3];
      l.car_out = OperatorOutput(l.car_wave, car_track.att[i], uint16_t(car_track.phase[i] + car_mod));
      const int mod_heard = kAllFm ? 0 : Heard(l.mod_out, l.mod_track->att[i]) & l.mix_mod_mask;
      if constexpr (M == ChannelMix::kNow) {
        sum += mod_heard + l.car_out;
      } else if constexpr (M == ChannelMix::kLate) {
        sum += mod_heard + car_before;
      } else {
        sum += 2 * car_before;   // the rhythm voices reach the accumulator twice
      }
    }
    mix[i] += sum;
  }
  for (int k = 0; k < K; ++k) {
    const int c = channels[k];
    ops_[ModulatorSlot(c)].out = int16_t(lanes[k].mod_out);
    ops_[ModulatorSlot(c)].prev_out = int16_t(lanes[k].mod_prev);
    ops_[ModulatorSlot(c) + 3].out = int16_t(lanes[k].car_out);
  }
}

// HH/SD (channel 7) and TOM/TC (channel 8) in rhythm mode: they take no
// modulation, and pass phase and noise bits to one another in the chip's
// slot order (HH, TOM, SD, TC).
void Ym3812::RenderRhythmPairs(const BlockClock& clock, const OperatorTrack* tracks, int32_t* mix, size_t n) {
  Operator& hh = ops_[kSlotHiHat];
  Operator& tom = ops_[kSlotTom];
  Operator& sd = ops_[kSlotSnare];
  Operator& tc = ops_[kSlotCymbal];
  for (size_t i = 0; i < n; ++i) {
    // The noise bits, sampled as the register passes these slots (it steps
    // once per slot: bit k of its state at the start of the sample).
    const uint16_t hh_phase = tracks[kSlotHiHat].phase[i];
    hh_bit2_ = (hh_phase >> 2) & 1;
    hh_bit3_ = (hh_phase >> 3) & 1;
    hh_bit7_ = (hh_phase >> 7) & 1;
    hh_bit8_ = (hh_phase >> 8) & 1;
    const uint8_t hh_noise = hh_noise_;
    hh_noise_ = (clock.noise[i] >> kSlotHiHat) & 1;
    const uint16_t hh_xr = uint16_t((hh_bit2_ ^ hh_bit7_) | (hh_bit3_ ^ tc_bit5_) | (tc_bit3_ ^ tc_bit5_));
    const uint16_t hh_out_phase = uint16_t((hh_xr << 9) | ((hh_xr ^ hh_noise) ? 0xD0 : 0x34));

    const uint8_t sd_noise = sd_noise_;
    sd_noise_ = (clock.noise[i] >> kSlotSnare) & 1;
    const uint16_t sd_out_phase = uint16_t((hh_bit8_ << 9) | ((hh_bit8_ ^ sd_noise) << 8));

    const uint16_t tc_phase = tracks[kSlotCymbal].phase[i];
    tc_bit3_ = (tc_phase >> 3) & 1;
    tc_bit5_ = (tc_phase >> 5) & 1;
    const uint16_t tc_xr = uint16_t((hh_bit2_ ^ hh_bit7_) | (hh_bit3_ ^ tc_bit5_) | (tc_bit3_ ^ tc_bit5_));
    const uint16_t tc_out_phase = uint16_t((tc_xr << 9) | 0x100);

    // The modulator slots keep their feedback history.
    const uint16_t hh_att = tracks[kSlotHiHat].att[i];
    const uint16_t tom_att = tracks[kSlotTom].att[i];
    hh.prev_out = hh.out;
    hh.out = OperatorOutput(kWaveLog[hh.waveform].data(), hh_att, hh_out_phase);
    tom.prev_out = tom.out;
    tom.out = OperatorOutput(kWaveLog[tom.waveform].data(), tom_att, tracks[kSlotTom].phase[i]);
    // The carriers' outputs reach the accumulator a sample late.
    mix[i] += 2 * (Heard(hh.out, hh_att) + sd.out + Heard(tom.out, tom_att) + tc.out);
    const uint16_t sd_att = tracks[kSlotSnare].att[i];
    const uint16_t tc_att = tracks[kSlotCymbal].att[i];
    sd.out = OperatorOutput(kWaveLog[sd.waveform].data(), sd_att, sd_out_phase);
    tc.out = OperatorOutput(kWaveLog[tc.waveform].data(), tc_att, tc_out_phase);
  }
}

inline bool Ym3812::AdvanceClock(BlockClock* clock, size_t i) {
  if (clock) {
    clock->eg_clock[i] = uint8_t(EgClockIndex(eg_seen_.odd, eg_seen_.add, eg_seen_.timer_lo));
    if (eg_seen_.odd) clock->odd_add[eg_seen_.add][i >> 6] |= uint64_t(1) << (i & 63);
    clock->tremolo[i] = tremolo_seen_;
  }

  // LFOs and the envelope timer advance after the operators; the operators
  // see the vibrato position and the timer a sample late, and a new tremolo
  // level two samples late: at the sample where the level steps, all 18
  // slots still take the old one.
  tremolo_seen_ = tremolo_;
  tremolo_ = uint8_t((tremolo_pos_ < kTremoloSteps / 2 ? tremolo_pos_ : kTremoloSteps - tremolo_pos_) >>
                     tremolo_shift_);
  if ((lfo_counter_ & 0x3F) == 0x3F) tremolo_pos_ = uint8_t((tremolo_pos_ + 1) % kTremoloSteps);
  const bool vibrato_moved = vibrato_seen_ != vibrato_pos_;
  vibrato_seen_ = vibrato_pos_;
  if ((lfo_counter_ & 0x3FF) == 0x3FF) vibrato_pos_ = (vibrato_pos_ + 1) & 7;
  ++lfo_counter_;

  eg_seen_ = {eg_odd_, eg_add_, eg_timer_lo_};
  if (eg_odd_) {
    // The rate's shift comes from the lowest set bit of the timer.
    const int bit = std::countr_zero(eg_timer_);   // 32 when the timer is 0
    eg_add_ = bit > 12 ? 0 : uint8_t(bit + 1);
    eg_timer_lo_ = uint8_t(eg_timer_ & 0x03);
  }
  if (eg_carry_ || eg_odd_) {
    if (eg_timer_ == kEgTimerMask) {
      // Wrapping round, the carry out of the top bit is added back in.
      eg_timer_ = 0;
      eg_carry_ = true;
    } else {
      ++eg_timer_;
      eg_carry_ = false;
    }
  }
  eg_odd_ = !eg_odd_;
  return vibrato_moved;
}

void Ym3812::SkipClocks(size_t m) {
  noise_ = NoiseAfterSamples(noise_, m);
  // The tremolo position steps after each sample whose counter ends in
  // 3Fh; the levels derived from it are left to the samples that follow.
  tremolo_pos_ = uint8_t((tremolo_pos_ + ((lfo_counter_ + m) >> 6) - (lfo_counter_ >> 6)) % kTremoloSteps);
  lfo_counter_ += uint32_t(m);
  // The envelope timer counts on alternate samples; its lowest set bit and
  // two low bits are taken as it counts.
  const uint32_t counts = uint32_t(eg_odd_ ? (m + 1) / 2 : m / 2);
  if (counts > 0) {
    const uint32_t last = eg_timer_ + counts - 1;
    const int bit = std::countr_zero(last);
    eg_add_ = bit > 12 ? 0 : uint8_t(bit + 1);
    eg_timer_lo_ = uint8_t(last & 0x03);
  }
  eg_timer_ += counts;
  eg_odd_ = eg_odd_ != bool(m & 1);
}

bool Ym3812::Silent(const Operator& op) {
  return op.eg_phase == EgPhase::kRelease && !op.key && op.eg_level == kEgMax;
}

bool Ym3812::CutThrough(const Operator& op) { return op.eg_level == kEgMax && EnvelopeHolds(op); }

void Ym3812::SkipCutOperator(Operator& op, size_t n) {
  // As TrackOperator leaves an envelope held at the bottom: its attenuation
  // at the limit whatever the tremolo, the phase moved on.
  op.phase = uint32_t((uint64_t(op.phase) + n * uint64_t(op.phase_inc)) & kPhaseMask);
  op.eg_out = kEgMax;
  op.phase_reset = false;
}

void Ym3812::FollowCutModulator(Operator& op, uint32_t phase0, bool feedback, size_t n) {
  auto index = [&](size_t i) { return PhaseIndex(phase0, op.phase_inc, i); };
  // A modulator at the bottom of its envelope gives -1 in a sine's negative
  // half and 0 elsewhere (the other waveforms have no negative half: 0
  // throughout); feedback (-1 while either of its last two outputs is)
  // moves the phase it reads back one step, which matters only on the first
  // step of a half. Two samples off those steps decide the history, so the
  // chain is followed from the last such pair.
  if (op.waveform != 0) {
    op.prev_out = n >= 2 ? 0 : op.out;
    op.out = 0;
    return;
  }
  auto decided = [&](size_t i) { return !feedback || (index(i) & 0x1FF) != 0; };
  size_t from = 0;
  for (size_t j = n; j >= 2; --j)
    if (decided(j - 1) && decided(j - 2)) {
      from = j - 2;
      break;
    }
  int16_t last = op.out, before = op.prev_out;
  for (size_t i = from; i < n; ++i) {
    const uint32_t fb = feedback && (last | before) ? 1u : 0u;
    before = last;
    last = ((index(i) - fb) & 0x200) ? -1 : 0;
  }
  op.out = last;
  op.prev_out = before;
}

void Ym3812::LatchHiHatPhase(uint32_t hh_phase) {
  hh_bit2_ = (hh_phase >> 2) & 1;
  hh_bit3_ = (hh_phase >> 3) & 1;
  hh_bit7_ = (hh_phase >> 7) & 1;
  hh_bit8_ = (hh_phase >> 8) & 1;
}

size_t Ym3812::GenerateIdle(int16_t* out, size_t n) {
  // As in a block: it ends where the phase generators take a new vibrato
  // position, or after one sample while a feedback write for channels 0-2
  // is still on its way.
  size_t len = 0;
  bool vibrato_moved = false;
  // Most of the clocks in one go: short of the last two samples (which
  // leave the tremolo levels and what the operators see), of the next
  // vibrato step, and of a wrap of the envelope timer.
  if (n > 2 && vibrato_seen_ == vibrato_pos_ && !eg_carry_) {
    const size_t to_vibrato_step = 0x3FF - (lfo_counter_ & 0x3FF);
    const size_t m = std::min({n - 2, to_vibrato_step, size_t(kEgTimerMask - 1 - eg_timer_)});
    SkipClocks(m);
    len = m;
  }
  const size_t skipped = len;
  while (len < n && !vibrato_moved) vibrato_moved = AdvanceClock(nullptr, len++);
  // The noise register's state at the start of the last sample, as HH and SD
  // latch it.
  const uint32_t last_noise = NoiseAfterSamples(noise_, len - skipped - 1);
  noise_ = NoiseAfterOneSample(last_noise);

  for (int s = 0; s < 18; ++s) {
    Operator& op = ops_[s];
    const uint32_t phase0 = op.phase;
    // HH latches its phase bits whether rhythm mode is on or not.
    if (s == kSlotHiHat) LatchHiHatPhase(PhaseIndex(phase0, op.phase_inc, len - 1));
    SkipCutOperator(op, len);
    if (IsCarrier(s))
      op.out = 0;   // what a cut-off carrier gives the output
    else
      FollowCutModulator(op, phase0, channels_[ChannelOfSlot(s)].feedback_seen != 0, len);
  }
  hh_noise_ = (last_noise >> kSlotHiHat) & 1;
  sd_noise_ = (last_noise >> kSlotSnare) & 1;
  if (vibrato_moved) UpdateAllOperators();
  for (int c = 0; c < kFeedbackLateChannels; ++c) channels_[c].feedback_seen = channels_[c].feedback;
  std::fill_n(out, len, int16_t(0));
  return len;
}

void Ym3812::Generate(int16_t* out, size_t n) {
  BlockClock clock;
  std::array<OperatorTrack, 18> tracks;
  std::array<int32_t, kBlock> mix;
  size_t done = 0;
  while (done < n) {
    // A feedback field written for channels 0-2 takes effect after one sample.
    bool feedback_late = false;
    for (int c = 0; c < kFeedbackLateChannels; ++c)
      feedback_late |= channels_[c].feedback_seen != channels_[c].feedback;
    const size_t limit = feedback_late || plain_ ? 1 : std::min(kBlock, n - done);

    // Channels 6-8 reach the output a sample late: their carriers' last
    // outputs must have gone out too.
    if (!plain_ && !rhythm_ && std::all_of(ops_.begin(), ops_.end(), Silent) &&
        (ops_[ModulatorSlot(6) + 3].out | ops_[ModulatorSlot(7) + 3].out | ops_[ModulatorSlot(8) + 3].out) == 0) {
      done += GenerateIdle(out + done, feedback_late ? 1 : n - done);
      continue;
    }

    // A block ends early where the phase generators take a new vibrato
    // position: that changes every operator's phase increment.
    size_t len = 0;
    bool vibrato_moved = false;
    clock.odd_add = {};
    while (len < limit && !vibrato_moved) vibrato_moved = AdvanceClock(&clock, len++);
    // The noise register: every sample's state for the rhythm voices, or
    // else only the last one's (HH and SD latch its bits all the same).
    uint32_t last_noise;
    if (rhythm_) {
      for (size_t i = 0; i < len; ++i) {
        clock.noise[i] = noise_;
        noise_ = NoiseAfterOneSample(noise_);
      }
      last_noise = clock.noise[len - 1];
    } else {
      last_noise = NoiseAfterSamples(noise_, len - 1);
      noise_ = NoiseAfterOneSample(last_noise);
    }

    // A channel whose carrier stays cut off through the block is not heard
    // (an additive one's modulator aside): the carrier needs no track, and
    // the modulator only its feedback chain, or, cut off too, not even a
    // track. The rhythm pairs (channels 7 and 8) always go the full way.
    const int melodic = rhythm_ ? 7 : 9;
    std::array<bool, 18> tracked;
    tracked.fill(true);
    std::array<int, 9> full_now, full_late, modulators;
    int n_now = 0, n_late = 0, n_modulators = 0;
    for (int c = 0; c < 9; ++c) {
      const Operator& mod = ops_[ModulatorSlot(c)];
      const Operator& car = ops_[ModulatorSlot(c) + 3];
      if (plain_ || c >= melodic || !CutThrough(car)) {
        if (c < 6) full_now[n_now++] = c;
        else if (c < melodic) full_late[n_late++] = c;
      } else if (CutThrough(mod)) {
        tracked[ModulatorSlot(c)] = tracked[ModulatorSlot(c) + 3] = false;
      } else if (!channels_[c].additive) {
        modulators[n_modulators++] = c;
        tracked[ModulatorSlot(c) + 3] = false;
      } else {
        (c < 6 ? full_now[n_now++] : full_late[n_late++]) = c;
      }
    }
    std::array<uint32_t, 18> phase0;
    for (int s = 0; s < 18; ++s) {
      phase0[s] = ops_[s].phase;
      if (tracked[s])
        TrackOperator(ops_[s], clock, len, tracks[s], IsCarrier(s) ? kCarrierCutOffLevel : kCutOffLevel, plain_);
      else
        SkipCutOperator(ops_[s], len);
    }

    std::fill_n(mix.begin(), len, 0);
    RenderChannels<ChannelMix::kNow>(full_now.data(), n_now, tracks.data(), mix.data(), len);
    // The accumulator takes the channels' outputs while the last three
    // carriers (channels 6-8) are still being computed: theirs are a sample
    // old.
    if (rhythm_)
      RenderChannels<ChannelMix::kBassDrum>(full_late.data(), n_late, tracks.data(), mix.data(), len);
    else
      RenderChannels<ChannelMix::kLate>(full_late.data(), n_late, tracks.data(), mix.data(), len);
    RenderModulators(modulators.data(), n_modulators, tracks.data(), len);
    for (int c = 0; c < 9; ++c) {
      const int m = ModulatorSlot(c);
      if (!tracked[m]) FollowCutModulator(ops_[m], phase0[m], channels_[c].feedback_seen != 0, len);
      if (tracked[m + 3]) continue;
      // The cut-off carrier gives nothing; for channels 6-8 its last output
      // from before the block still reaches the output at the first sample.
      Operator& car = ops_[m + 3];
      if (c >= 6) mix[0] += (rhythm_ ? 2 : 1) * car.out;
      car.out = 0;
    }
    if (rhythm_) {
      RenderRhythmPairs(clock, tracks.data(), mix.data(), len);
    } else {
      // HH and SD latch their noise and phase bits whether rhythm mode is on
      // or not; only the last sample's are left to see.
      LatchHiHatPhase(tracked[kSlotHiHat] ? tracks[kSlotHiHat].phase[len - 1]
                                          : PhaseIndex(phase0[kSlotHiHat], ops_[kSlotHiHat].phase_inc, len - 1));
      hh_noise_ = (last_noise >> kSlotHiHat) & 1;
      sd_noise_ = (last_noise >> kSlotSnare) & 1;
    }
    if (vibrato_moved) UpdateAllOperators();
    for (int c = 0; c < kFeedbackLateChannels; ++c) channels_[c].feedback_seen = channels_[c].feedback;

    for (size_t i = 0; i < len; ++i) out[done + i] = Ym3014Word(mix[i]);
    done += len;
  }

  AdvanceTimers(n);
}

void Ym3812::AdvanceTimers(size_t n) {
  // The timers run beside the sound and nothing in it reads them.
  if (!timer1_run_ && !timer2_run_) {
    samples_ += n;
    return;
  }
  for (size_t i = 0; i < n; ++i) TickTimers();
}

}  // namespace platform
