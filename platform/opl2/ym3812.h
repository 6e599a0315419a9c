// A software YM3812 (OPL2): nine two-operator FM channels, rhythm mode, two
// timers, output through the YM3014 DAC's floating-point word.
//
// Register map (address written to 388h, data to 389h):
//
//   01h        bit 5 WSE: waveform select enable (E0h-F5h writes are ignored
//              while it is clear; the waveforms already set stay)
//   02h        timer 1 preset (counts up every 80 us; overflow at 256)
//   03h        timer 2 preset (counts up every 320 us)
//   04h        bit 7 IRQ reset (clears both flags; the other bits are then
//              ignored), bit 6 mask T1, bit 5 mask T2, bit 1 start T2,
//              bit 0 start T1
//   08h        bit 7 CSM, bit 6 NOTE-SEL (which F-number bit feeds key scaling)
//   20h-35h    per operator: bit 7 AM (tremolo), bit 6 VIB, bit 5 EG-TYP
//              (1 = sustained), bit 4 KSR, bits 0-3 MULT
//   40h-55h    bits 6-7 KSL, bits 0-5 TL (0.75 dB steps)
//   60h-75h    bits 4-7 AR, bits 0-3 DR
//   80h-95h    bits 4-7 SL (3 dB steps, 15 = -93 dB), bits 0-3 RR
//   E0h-F5h    bits 0-1 waveform
//   A0h-A8h    F-number low 8 bits
//   B0h-B8h    bit 5 KEY-ON, bits 2-4 block, bits 0-1 F-number high bits
//   BDh        bit 7 tremolo depth (4.8 dB / 1 dB), bit 6 vibrato depth
//              (14 / 7 cents), bit 5 rhythm mode, bits 0-4 BD SD TOM TC HH
//   C0h-C8h    bits 1-3 feedback, bit 0 connection (1 = additive)
//
// The operator registers are laid out by "offset": 00h-05h, 08h-0Dh, 10h-15h.
// Offsets n, n+1, n+2 are the modulators of three channels and n+3, n+4, n+5
// their carriers. Writes to addresses that name no register are ignored.
//
// Status (388h read): bit 7 IRQ (a flag is set), bit 6 timer 1 flag, bit 5
// timer 2 flag; the other bits read 0.
//
// The chip owns no clock: Generate() produces samples at its own rate (one
// every 72 master clocks) and the caller decides when the writes fall.
//
// Within a sample the die works through its 18 operator slots in offset
// order; what the output shows of that order:
//   - the output word takes the channels while the carriers of channels 6-8
//     are still being computed, so theirs arrive a sample late;
//   - the operators see the envelope timer and the vibrato position a
//     sample after these change, and a new tremolo level a sample later
//     still (at the sample where the level steps, all slots use the old);
//   - the modulators of channels 0-2 read their channel's feedback field
//     near the end of the round before: a feedback write reaches them a
//     sample later than channels 3-8;
//   - the rhythm noise register (23-bit LFSR) steps once per slot, and HH and
//     SD use the bit they latched a sample earlier;
//   - rhythm voices reach the output twice (6 dB louder);
//   - a faint operator in its negative half gives -1 (the one's complement
//     of 0), even at the limit of its attenuation (TL, key scaling and
//     tremolo); one whose envelope is at the bottom (as it stands after the
//     sample's envelope step, held, decayed or released there, but not in
//     an attack) is silenced only on its way to the output: as a modulator
//     and in its own feedback it still gives -1 there.
// CSM mode (08h bit 7) is kept as a register bit only; it keys nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class Ym3812 {
 public:
  static constexpr uint32_t kClock = 3'579'545;   // Hz
  static constexpr uint32_t kClocksPerSample = 72;
  static constexpr uint32_t kSamplesPerTimer1Tick = 4;    // 80 us
  static constexpr uint32_t kSamplesPerTimer2Tick = 16;   // 320 us

  // Status bits.
  static constexpr uint8_t kStatusIrq = 0x80;
  static constexpr uint8_t kStatusTimer1 = 0x40;
  static constexpr uint8_t kStatusTimer2 = 0x20;

  Ym3812();
  void Reset();

  // A write to register `reg`; it takes effect from the next generated sample.
  void Write(uint8_t reg, uint8_t value);
  uint8_t ReadStatus() const { return status_; }

  // n mono samples at the chip's own rate; advances the timers too.
  void Generate(int16_t* out, size_t n);
  // Only the timers through n samples, as Generate moves them: the status
  // depends on nothing else, so a copy of the chip that answers status reads
  // may run without its sound.
  void AdvanceTimers(size_t n);
  // Renders sample by sample with no shortcut (for tests: the output is the
  // same either way).
  void set_plain(bool plain) { plain_ = plain; }

  // Samples to generate until a running, unmasked timer next overflows (its
  // flag is set by the last of them), or -1 when none will.
  int SamplesUntilTimerEvent() const;

  // The value a register was last written with (0 after reset; for the
  // registers the chip keeps).
  uint8_t Register(uint8_t reg) const { return regs_[reg]; }
  // An operator slot's envelope level (9 bits, 0 = full volume, 511 =
  // silent; slots in register-offset order 00h-05h, 08h-0Dh, 10h-15h).
  uint16_t EnvelopeLevel(int slot) const { return ops_[size_t(slot)].eg_level; }

 private:
  enum class EgPhase : uint8_t { kAttack, kDecay, kSustain, kRelease };
  // Key-on sources, OR-ed: the channel's KEY-ON bit and the rhythm bits.
  static constexpr uint8_t kKeyNormal = 1;
  static constexpr uint8_t kKeyDrum = 2;

  struct Operator {
    // Register fields.
    uint8_t mult_x2 = 1;
    bool ksr = false;
    bool sustained = false;   // EG-TYP
    bool vibrato = false;
    bool tremolo = false;
    uint8_t ksl = 0;
    uint8_t tl = 0;
    uint8_t ar = 0, dr = 0, rr = 0;
    uint8_t sl = 0;   // in envelope units >> 4; 15 becomes 31
    uint8_t waveform = 0;
    // Derived from the registers.
    uint8_t ks = 0;                  // key-scale rate offset
    uint16_t att_base = 0;           // TL and KSL, in envelope units
    std::array<uint8_t, 4> rate_of_phase{};   // register rate by EgPhase
    uint32_t phase_inc = 0;          // F-number, block, MULT and vibrato
    uint8_t am_mask = 0;             // 0xFF with tremolo on
    uint8_t rate_now = 76;           // the effective rate of the current phase
    bool fastest_now = false;
    // Envelope generator.
    uint8_t key = 0;
    EgPhase eg_phase = EgPhase::kRelease;
    uint16_t eg_level = 0x1FF;   // 9 bits, 0 = loudest
    uint16_t eg_out = 0x1FF;     // with TL, KSL and tremolo, clamped
    uint8_t eg_ksl = 0;          // key-scale attenuation before the KSL shift
    bool phase_reset = false;
    // Phase generator: 19-bit phase, the top 10 bits index the wave.
    uint32_t phase = 0;
    // Output and the two last outputs for feedback.
    int16_t out = 0;
    int16_t prev_out = 0;
  };

  struct Channel {
    uint16_t fnum = 0;   // 10 bits
    uint8_t block = 0;
    uint8_t ksv = 0;     // key-scale value: block and one F-number bit
    uint8_t feedback = 0;
    uint8_t feedback_seen = 0;   // what the modulator uses (channels 0-2: a sample late)
    bool additive = false;
  };

  // Samples rendered together. Between register writes the channels depend
  // on each other only through the rhythm voices, and every operator's
  // envelope and phase depend on nothing but the shared clocks, so each
  // operator runs through a block on its own, and then each channel.
  static constexpr size_t kBlock = 128;
  // What the operators see during each sample of a block: the envelope
  // timer's state (odd sample, lowest set bit + 1, two low bits) as one
  // index, the tremolo level and (in rhythm mode) the noise register as it
  // stands at the start of the sample.
  struct BlockClock {
    std::array<uint8_t, kBlock> eg_clock;
    // For each lowest set bit + 1 of the timer (0-13), the odd samples
    // where it stands, one bit per sample: where the slow rates step.
    std::array<std::array<uint64_t, kBlock / 64>, 14> odd_add;
    std::array<uint8_t, kBlock> tremolo;
    std::array<uint32_t, kBlock> noise;
  };
  // An operator through a block: per sample, its attenuation in the
  // exponent's units (x 8; or a mark that it is cut off) and the phase it
  // reads.
  struct OperatorTrack {
    std::array<uint16_t, kBlock> att;
    std::array<uint16_t, kBlock> phase;
  };
  // How a channel reaches the output word: its carrier this sample, its
  // carrier a sample late (channels 6-8), or twice and late (the bass drum).
  enum class ChannelMix : uint8_t { kNow, kLate, kBassDrum };

  void WriteOperator(uint8_t reg, uint8_t value);
  void WriteChannel(uint8_t reg, uint8_t value);
  void WriteRhythm(uint8_t value);
  void UpdateKeyScale(int ch);
  void WriteTimerControl(uint8_t value);
  void TickTimers();

  // Recomputes what an operator derives from its registers, its channel's
  // and the vibrato position.
  void UpdateOperator(int slot);
  void UpdateAllOperators();
  static void SetEgPhase(Operator& op, EgPhase phase);
  [[gnu::always_inline]] static void EnvelopeStep(Operator& op, const uint8_t* eg_shift_row, uint8_t tremolo);
  static bool EnvelopeHolds(const Operator& op);
  // An operator's track through n samples; `cut_off` is the attenuation
  // that marks its samples cut off.
  static void TrackOperator(Operator& op, const BlockClock& clock, size_t n, OperatorTrack& track, uint16_t cut_off,
                            bool plain);
  // Records the clocks of sample i of a block (when `clock` is given) and
  // advances the LFOs and the envelope timer past it (the noise register is
  // left to the caller); tells whether the phase generators take a new
  // vibrato position after this sample.
  [[gnu::always_inline]] bool AdvanceClock(BlockClock* clock, size_t i);
  // Advances the LFOs, the envelope timer and the noise register past m
  // samples in which nothing reads them, with no vibrato step and no wrap
  // of the envelope timer among them.
  void SkipClocks(size_t m);
  // Whether an operator is released to the bottom of its envelope and stays
  // there until a register write: cut off from the output all along.
  static bool Silent(const Operator& op);
  // Whether an operator's envelope holds at the bottom through a block: cut
  // off from the output all along (the rest of its state still moves).
  static bool CutThrough(const Operator& op);
  // What TrackOperator leaves of such an operator after n samples, with no
  // track written.
  static void SkipCutOperator(Operator& op, size_t n);
  // The output history of a modulator cut off through n samples, from the
  // accumulator `phase0` it had before them (its phase moves on apart).
  static void FollowCutModulator(Operator& op, uint32_t phase0, bool feedback, size_t n);
  void LatchHiHatPhase(uint32_t hh_phase);
  // Up to n samples while every operator is silent and rhythm mode off: the
  // output is 0, and only the clocks, the phases and what the modulators
  // feed back (-1 in a sine's negative half) move. Returns the samples done.
  size_t GenerateIdle(int16_t* out, size_t n);
  template <ChannelMix M>
  void RenderChannels(const int* channels, int count, const OperatorTrack* tracks, int32_t* mix, size_t n);
  template <ChannelMix M, int K, bool kAllFm>
  void RenderChannelLanes(const int* channels, const OperatorTrack* tracks, int32_t* mix, size_t n);
  void RenderModulators(const int* channels, int count, const OperatorTrack* tracks, size_t n);
  template <int K>
  void RenderModulatorLanes(const int* channels, const OperatorTrack* tracks, size_t n);
  void RenderRhythmPairs(const BlockClock& clock, const OperatorTrack* tracks, int32_t* mix, size_t n);

  bool plain_ = false;
  std::array<uint8_t, 256> regs_{};
  std::array<Operator, 18> ops_{};
  std::array<Channel, 9> channels_{};

  bool wave_select_enabled_ = false;
  bool note_sel_ = false;
  bool rhythm_ = false;
  uint8_t tremolo_shift_ = 4;   // BDh bit 7: 4.8 dB (2) or 1 dB (4)
  uint8_t vibrato_shift_ = 1;   // BDh bit 6: 14 cents (0) or 7 cents (1)

  // LFOs and the envelope timer.
  uint32_t lfo_counter_ = 0;   // counts samples
  uint8_t tremolo_pos_ = 0;    // 0..209, a triangle
  uint8_t tremolo_ = 0;
  uint8_t tremolo_seen_ = 0;   // the level the operators use
  uint8_t vibrato_pos_ = 0;    // 0..7
  uint8_t vibrato_seen_ = 0;   // the position the phase generator uses
  uint32_t eg_timer_ = 0;      // 18 bits
  bool eg_carry_ = false;      // the end-around carry of a wrap, still to add
  bool eg_odd_ = false;        // the envelope runs on alternate samples
  // The lowest set bit + 1 and the two low bits, latched as the timer
  // counts; before its first count they hold what the count before 0
  // (3FFFFh) gave.
  uint8_t eg_add_ = 1;
  uint8_t eg_timer_lo_ = 3;
  // What the operators see: the timer's state one sample late.
  struct EgClock {
    bool odd = false;
    uint8_t add = 1;
    uint8_t timer_lo = 3;
  };
  EgClock eg_seen_;

  // Rhythm: 23-bit noise register and the phase bits of HH and TC.
  uint32_t noise_ = 1;
  // The noise bits HH and SD use: each latched a sample before its use.
  uint8_t hh_noise_ = 0, sd_noise_ = 0;
  uint8_t hh_bit2_ = 0, hh_bit3_ = 0, hh_bit7_ = 0, hh_bit8_ = 0;
  uint8_t tc_bit3_ = 0, tc_bit5_ = 0;

  // Timers.
  uint8_t status_ = 0;
  uint8_t timer1_preset_ = 0, timer2_preset_ = 0;
  uint16_t timer1_count_ = 0, timer2_count_ = 0;
  bool timer1_run_ = false, timer2_run_ = false;
  bool timer1_masked_ = false, timer2_masked_ = false;
  uint64_t samples_ = 0;   // since reset: the timers' prescaler
};

// The YM3014's word: a 10-bit mantissa and a 3-bit exponent. A 16-bit value
// keeps its top 10 significant bits; the ones below are lost (rounded towards
// minus infinity).
int16_t Ym3014Word(int32_t value);

}  // namespace platform
