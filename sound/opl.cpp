#include "sound/opl.h"

#include <algorithm>

#include "program/globals.h"
#include "sound/module_format.h"

namespace intro {
namespace {

// Register byte r of instrument n (1..26) in the module.
uint8_t InstrumentByteOf(const uint8_t* module, uint8_t n, InstrumentByte r) {
  return module[module::InstrumentRegister(n, r)];
}

// Digits of a two-digit parameter.
uint8_t Tens(uint8_t p) { return uint8_t(p / 10); }
uint8_t Units(uint8_t p) { return uint8_t(p % 10); }

// Set operator levels: a non-zero digit replaces that operator's base level
// by 63 - 7 x digit (a total level, 0 loudest); digit 0 keeps the instrument's.
void SetOperatorLevels(const TickContext& tc, int c) {
  const uint8_t p = tc.work.CurrentEvent.EventParameter;
  if (uint8_t t = Tens(p); t != 0) tc.work.CarrierLevel[c] = uint8_t(kSilentLevel - 7 * t);
  if (uint8_t u = Units(p); u != 0) tc.work.ModulatorLevel[c] = uint8_t(kSilentLevel - 7 * u);
}

// The channel volume indexes the curve; a module with volumes above 63 is
// malformed and reads the curve's top.
uint8_t Attenuation(uint8_t volume) {
  return uint8_t(kSilentLevel - VolumeCurve[std::min<uint8_t>(volume, 63)]);
}

uint8_t AttenuatedLevel(uint8_t base, uint8_t attenuation) {
  return uint8_t(std::min(int(kSilentLevel), base + attenuation));
}

}  // namespace

// --- the chip ---------------------------------------------------------------------

void OplWrite(uint8_t reg, uint8_t value) {
  platform::Pc& pc = Pc();
  pc.Out(kOplAddressPort, reg);
  for (int i = 0; i < kOplAddressDelayReads; ++i) pc.In(kOplAddressPort);
  pc.Out(kOplDataPort, value);
  for (int i = 0; i < kOplDataDelayReads; ++i) pc.In(kOplAddressPort);
}

void OplReset() {
  platform::Pc& pc = Pc();
  // Presence probe: write register 2 and read the status. A chip answers
  // with its timer flags clear (timer 1 is not started); an empty bus floats
  // to FFh.
  pc.Out(kOplAddressPort, kOplTimer1);
  pc.Out(kOplDataPort, 0x01);
  if (pc.In(kOplAddressPort) & kOplStatusTimer1) return;

  G().OplPresent = 1;
  // Every register to 0 but the output levels, which go to full attenuation:
  // all keys off, nothing heard.
  for (int r = 0x01; r <= 0xFF; ++r) {
    const bool level = r >= kOplLevels && r <= kOplLevelsLast;
    OplWrite(uint8_t(r), level ? kSilentLevel : 0);
  }
  OplWrite(kOplTest, kOplWaveSelectEnable);
}

// --- channel operations ---------------------------------------------------------------

void WriteFrequency(int c, int16_t v) {
  if (v < 0) v = 0;
  if (v >= kHighestFrequency) v = kHighestFrequency;
  const int block = v / kOctaveSpan;
  const int f = v % kOctaveSpan + kFNumberBase;
  OplWrite(uint8_t(kOplFNumberLow + c), uint8_t(f & 0xFF));
  OplWrite(uint8_t(kOplKeyBlock + c), uint8_t(block * 4 + (f >> 8) + kKeyOn));
  G().FrequencyRestore[c] = 0;
}

void WriteLevels(const TickContext& tc, int c) {
  const ChannelRecord& ch = tc.work.ChannelState[c];
  if (ch.Instrument == 0) return;
  const uint8_t op = OperatorOffsets[c];
  const uint8_t a = Attenuation(ch.Volume);
  const uint8_t r1 = InstrumentByteOf(tc.module, ch.Instrument, kModulatorLevel);
  const uint8_t r6 = InstrumentByteOf(tc.module, ch.Instrument, kCarrierLevel);
  const uint8_t r10 = InstrumentByteOf(tc.module, ch.Instrument, kFeedbackConnection);

  const uint8_t carrier = AttenuatedLevel(tc.work.CarrierLevel[c], a) | (r6 & kKeyScaleLevel);
  OplWrite(uint8_t(kOplLevels + op + kOplCarrier), carrier);
  // In the serial connection the modulator only shapes the carrier's tone:
  // it keeps its level, so the timbre stays the same at every volume.
  const uint8_t modulator_base = tc.work.ModulatorLevel[c];
  const uint8_t modulator =
      ((r10 & kConnectionBoth) ? AttenuatedLevel(modulator_base, a) : modulator_base) |
      (r1 & kKeyScaleLevel);
  OplWrite(uint8_t(kOplLevels + op), modulator);
}

void NoteOn(const TickContext& tc, int c) {
  MusicWorkArea& w = tc.work;
  const EventRecord& e = w.CurrentEvent;
  const uint8_t n = e.EventInstrument;
  if (n == 0) return;
  auto r = [&](InstrumentByte b) { return InstrumentByteOf(tc.module, n, b); };

  w.ModulatorLevel[c] = r(kModulatorLevel) & kTotalLevel;
  w.CarrierLevel[c] = r(kCarrierLevel) & kTotalLevel;
  if (e.EventCommand == kSetOperatorLevels) SetOperatorLevels(tc, c);

  const uint8_t op = OperatorOffsets[c];
  const uint8_t mod = op, car = uint8_t(op + kOplCarrier);
  OplWrite(uint8_t(kOplOperatorFlags + mod), r(kModulatorFlags));
  OplWrite(uint8_t(kOplOperatorFlags + car), r(kCarrierFlags));
  OplWrite(uint8_t(kOplLevels + mod), r(kModulatorLevel));
  OplWrite(uint8_t(kOplLevels + car), r(kCarrierLevel));
  OplWrite(uint8_t(kOplAttackDecay + mod), r(kModulatorAttack));
  OplWrite(uint8_t(kOplAttackDecay + car), r(kCarrierAttack));
  OplWrite(uint8_t(kOplSustainRelease + mod), r(kModulatorSustain));
  OplWrite(uint8_t(kOplSustainRelease + car), r(kCarrierSustain));
  OplWrite(uint8_t(kOplWaveform + mod), r(kModulatorWave));
  OplWrite(uint8_t(kOplWaveform + car), r(kCarrierWave));
  // The two level registers just written get the volume-scaled levels.
  WriteLevels(tc, c);
  OplWrite(uint8_t(kOplFeedback + c), r(kFeedbackConnection));

  // The note's own pitch, without PitchOffset. Key off, then key on again,
  // so the envelopes restart even when the channel was still sounding.
  const uint16_t f = FNumberOf(e.EventNote);
  OplWrite(uint8_t(kOplFNumberLow + c), uint8_t(f & 0xFF));
  OplWrite(uint8_t(kOplKeyBlock + c), uint8_t(f >> 8));
  OplWrite(uint8_t(kOplKeyBlock + c), uint8_t((f >> 8) + e.EventOctave * 4 + kKeyOn));
  G().FrequencyRestore[c] = 0;
}

void PortamentoStep(const TickContext& tc, int c) {
  ChannelRecord& ch = tc.work.ChannelState[c];
  const int base = FrequencyValue(ch.Note, ch.Octave);
  int cur = base + ch.PitchOffset;
  const int target = ch.PortamentoTarget;
  const int s = ch.PortamentoSpeed;
  if (cur < target) {
    cur = std::min(cur + s, target);
  } else if (cur > target) {
    cur = std::max(cur - s, target);
  }
  ch.PitchOffset = int16_t(cur - base);
  WriteFrequency(c, int16_t(cur));
}

// --- command actions ---------------------------------------------------------------------

void ArpeggioRestart(const TickContext& tc, int c) { tc.work.ChannelState[c].ArpeggioStep = 0; }

// Cycles note, note + tens, note + units over the later ticks of the row.
void ArpeggioStepAction(const TickContext& tc, int c) {
  ChannelRecord& ch = tc.work.ChannelState[c];
  const uint8_t p = ch.Parameter;
  if ((p & kParameterMask) == 0) return;
  const uint8_t s = ch.ArpeggioStep;
  ch.ArpeggioStep = s + 1 == 3 ? 0 : uint8_t(s + 1);
  int n = ch.Note + (s == 0 ? 0 : s == 1 ? Tens(p) : Units(p));
  int o = ch.Octave;
  if (n > 12) {
    n -= 12;
    o += 1;
  }
  // Nothing sounds above B in the top block.
  if (o >= kOctaves) {
    o = kOctaves - 1;
    n = 12;
  }
  WriteFrequency(c, int16_t(FrequencyValue(uint8_t(n), uint8_t(o)) + ch.PitchOffset));
  // The next row tick puts the note's own pitch back.
  G().FrequencyRestore[c] = 1;
}

void SlideUp(const TickContext& tc, int c) {
  ChannelRecord& ch = tc.work.ChannelState[c];
  const int base = FrequencyValue(ch.Note, ch.Octave);
  ch.PitchOffset = int16_t(ch.PitchOffset + ch.Parameter);
  int v = base + ch.PitchOffset;
  // Stop at the top and keep the offset there, so a slide down that follows
  // starts moving at once.
  if (v >= kHighestFrequency) {
    v = kHighestFrequency;
    ch.PitchOffset = int16_t(kHighestFrequency - base);
  }
  WriteFrequency(c, int16_t(v));
}

void SlideDown(const TickContext& tc, int c) {
  ChannelRecord& ch = tc.work.ChannelState[c];
  const int base = FrequencyValue(ch.Note, ch.Octave);
  ch.PitchOffset = int16_t(ch.PitchOffset - ch.Parameter);
  int v = base + ch.PitchOffset;
  if (v < 0) {
    v = 0;
    ch.PitchOffset = int16_t(-base);
  }
  WriteFrequency(c, int16_t(v));
}

void SetVolume(const TickContext& tc, int c) {
  tc.work.ChannelState[c].Volume = tc.work.ChannelState[c].Parameter;
  WriteLevels(tc, c);
}

void PositionJump(const TickContext& tc, int c) {
  Globals& g = G();
  g.BreakOrder = tc.work.ChannelState[c].Parameter;
  g.BreakRow = 0;
  g.BreakPending = 1;
}

void PatternBreak(const TickContext& tc, int c) {
  Globals& g = G();
  g.BreakRow = tc.work.ChannelState[c].Parameter & (module::kRowsPerTrack - 1);
  g.BreakOrder = uint8_t(tc.work.OrderIndex + 1);
  g.BreakPending = 1;
}

// Parameter 0: the timer back to divisor 65,535 (about 18.2 ticks a second);
// 1..31: ticks per row, from this row on; 32..127: about that many ticks a
// second. Only the divisor is written, so the timer keeps the mode MusicInit
// set and takes the new rate from its next count.
void SpeedAndTempo(const TickContext& tc, int c) {
  platform::Pc& pc = Pc();
  const uint8_t p = tc.work.ChannelState[c].Parameter;
  constexpr uint16_t kTimerChannel0 = 0x40;
  if (p == 0) {
    pc.Out(kTimerChannel0, 0xFF);
    pc.Out(kTimerChannel0, 0xFF);
  } else if (p < kSpeedLimit) {
    tc.work.Speed = p;
    tc.work.TickCountdown = p;
  } else {
    // 1,193,180 here, a hair below the timer's 1,193,182 Hz: the rate is
    // only meant to be about P ticks a second.
    const uint16_t divisor = uint16_t(1193180 / p);
    pc.Out(kTimerChannel0, uint8_t(divisor & 0xFF));
    pc.Out(kTimerChannel0, uint8_t(divisor >> 8));
  }
}

// The event's note is the glide target; the glide keeps the old note
// sounding (Note and Octave stay) and never re-triggers it.
void TonePortamento(const TickContext& tc, int c) {
  const EventRecord& e = tc.work.CurrentEvent;
  if (e.EventNote == 0) return;
  tc.work.ChannelState[c].PortamentoTarget = FrequencyValue(e.EventNote, e.EventOctave);
  PortamentoStep(tc, c);
}

void ExtendedRow(const TickContext& tc, int c) {
  const uint8_t t = Tens(tc.work.ChannelState[c].Parameter);
  if (t < kExtendedCount && ExtendedRowActions[t]) ExtendedRowActions[t](tc, c);
}

void ExtendedTick(const TickContext& tc, int c) {
  const uint8_t t = Tens(tc.work.ChannelState[c].Parameter);
  if (t < kExtendedCount && ExtendedTickActions[t]) ExtendedTickActions[t](tc, c);
}

void TremoloDepth(const TickContext& tc, int c) {
  Globals& g = G();
  if (Units(tc.work.ChannelState[c].Parameter) != 0) {
    g.RhythmRegister |= kTremoloDepth;
  } else {
    g.RhythmRegister &= uint8_t(~kTremoloDepth);
  }
  OplWrite(kOplRhythm, g.RhythmRegister);
}

void VibratoDepth(const TickContext& tc, int c) {
  Globals& g = G();
  if (Units(tc.work.ChannelState[c].Parameter) != 0) {
    g.RhythmRegister |= kVibratoDepth;
  } else {
    g.RhythmRegister &= uint8_t(~kVibratoDepth);
  }
  OplWrite(kOplRhythm, g.RhythmRegister);
}

void VolumeUp(const TickContext& tc, int c) {
  ChannelRecord& ch = tc.work.ChannelState[c];
  ch.Volume = uint8_t(std::min(63, ch.Volume + Units(ch.Parameter)));
  WriteLevels(tc, c);
}

void VolumeDown(const TickContext& tc, int c) {
  ChannelRecord& ch = tc.work.ChannelState[c];
  ch.Volume = uint8_t(std::max(0, ch.Volume - Units(ch.Parameter)));
  WriteLevels(tc, c);
}

}  // namespace intro
