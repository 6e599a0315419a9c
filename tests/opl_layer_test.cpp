// The channel layer: register writes of the chip access, reset, note-on,
// levels and pitch, and the effect commands as the player drives them.
#include "sound/opl.h"

#include <gtest/gtest.h>

#include "tests/fixtures/fm_module.h"

namespace {

using fixture::Ev;
using fixture::ModuleBuilder;
using fixture::PlayerTest;
using fixture::RegWrite;
using platform::In;
using platform::Out;
using platform::PortAccess;

uint32_t Fnv1a(const void* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
  return h;
}

std::vector<PortAccess> OplWriteSequence(uint8_t reg, uint8_t value, uint8_t status) {
  std::vector<PortAccess> s{Out(0x388, reg)};
  s.insert(s.end(), 6, In(0x388, status));
  s.push_back(Out(0x389, value));
  s.insert(s.end(), 22, In(0x388, status));
  return s;
}

TEST(OplTables, AreBitExact) {
  EXPECT_EQ(intro::FNumberTable[0], 343);  // "no note" reads as C
  EXPECT_EQ(intro::FNumberTable[12], 647);
  EXPECT_EQ(Fnv1a(intro::FNumberTable.data(), sizeof intro::FNumberTable), 0xEEAE0FB9u);
  EXPECT_EQ(Fnv1a(intro::OperatorOffsets.data(), sizeof intro::OperatorOffsets), 0xF7BB4C9Eu);
  EXPECT_EQ(Fnv1a(intro::VolumeCurve.data(), sizeof intro::VolumeCurve), 0xCAE1DA5Bu);
}

TEST(OplWrite, WritesRegisterThenValueWithSixAndTwentyTwoStatusReads) {
  platform::RecordingPc pc;
  intro::Session session(pc);
  pc.default_read = 0x00;
  intro::OplWrite(0xB3, 0x2A);
  EXPECT_EQ(pc.log, OplWriteSequence(0xB3, 0x2A, 0x00)) << platform::ToString(pc.log);
}

TEST(OplReset, ProbesThenSilencesEveryRegisterAndEnablesWaveSelect) {
  platform::RecordingPc pc;
  intro::Session session(pc);
  pc.default_read = 0x00;
  intro::OplReset();

  std::vector<PortAccess> expected{Out(0x388, 0x02), Out(0x389, 0x01), In(0x388, 0x00)};
  for (int r = 0x01; r <= 0xFF; ++r) {
    auto w = OplWriteSequence(uint8_t(r), r >= 0x40 && r <= 0x5F ? 0x3F : 0x00, 0x00);
    expected.insert(expected.end(), w.begin(), w.end());
  }
  auto w = OplWriteSequence(0x01, 0x20, 0x00);
  expected.insert(expected.end(), w.begin(), w.end());
  EXPECT_EQ(pc.log, expected);
  EXPECT_EQ(intro::G().OplPresent, 1);
}

TEST(OplReset, DecidesByStatusBitSix) {
  // FFh: an empty bus. Only bit 6 counts.
  for (uint8_t status : {0xFF, 0x40, 0xBF}) {
    platform::RecordingPc pc;
    intro::Session session(pc);
    pc.default_read = status;
    intro::G().RhythmRegister = 0xC0;
    intro::OplReset();
    const bool present = !(status & 0x40);
    EXPECT_EQ(intro::G().OplPresent, present ? 1 : 0) << int(status);
    if (!present) {
      EXPECT_EQ(pc.log, (std::vector<PortAccess>{Out(0x388, 0x02), Out(0x389, 0x01), In(0x388, status)}));
    } else {
      EXPECT_EQ(fixture::FmWrites(pc.log).size(), 1u + 256u);
    }
    EXPECT_EQ(intro::G().RhythmRegister, 0xC0);
  }
}

TEST(FrequencyValue, SpansEightBlocksOnOneScale) {
  struct Case { uint8_t note, octave; int value; };
  for (const Case& k : {Case{1, 0, 1}, Case{12, 7, 2713}, Case{1, 1, 345}, Case{12, 0, 305},
                        Case{0, 0, 1}, Case{1, 8, 1}, Case{10, 4, 1611}}) {
    EXPECT_EQ(intro::FrequencyValue(k.note, k.octave), k.value) << int(k.note) << "/" << int(k.octave);
  }
}

TEST(WriteFrequency, ClampsAndSplitsIntoBlockAndFNumber) {
  platform::RecordingPc pc;
  intro::Session session(pc);
  pc.default_read = 0x00;
  struct Case { int16_t v; uint8_t low, high; };
  // high = block x 4 + F-number bits 8-9 + key on (20h)
  for (const Case& k : {Case{344, 0x56, 0x25},     // F-number 342, block 1
                        Case{343, 0xAD, 0x22},     // F-number 685, block 0
                        Case{-5, 0x56, 0x21},      // clamped to 0
                        Case{2713, 0x87, 0x3E},    // F-number 647, block 7
                        Case{2714, 0x87, 0x3E},
                        Case{32767, 0x87, 0x3E}}) {
    pc.ClearLog();
    intro::G().FrequencyRestore[3] = 1;
    intro::WriteFrequency(3, k.v);
    EXPECT_EQ(fixture::FmWrites(pc.log), (std::vector<RegWrite>{{0xA3, k.low}, {0xB3, k.high}})) << k.v;
    EXPECT_EQ(intro::G().FrequencyRestore[3], 0);
  }
}

class ChannelLayerTest : public PlayerTest {
 protected:
  // A pattern for order 0, played with the given speed (set on channel 8).
  void StartPattern(std::map<int, fixture::TrackRows> channels, uint8_t speed = 6) {
    channels[8][0] = Ev{.command = intro::kSpeedTempo, .parameter = speed};
    Start(ModuleBuilder().Pattern(0, channels).Build());
    ToFirstRow();
  }
  // One interrupt; the register writes it made.
  std::vector<RegWrite> Tick() {
    pc.ClearLog();
    Interrupt();
    return Fm();
  }
  // The pitches channel c keys on over n interrupts.
  std::vector<int> Pitches(int c, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      auto p = fixture::KeyedPitches(Tick(), c);
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
};

TEST_F(ChannelLayerTest, NoteOnWritesSixteenRegistersInOrder) {
  // Channel 4: modulator offset 9, carrier 0Ch.
  StartPattern({{4, {{0, Ev{10, 4, 1, 0, 0}}}}});
  EXPECT_EQ(Tick(), (std::vector<RegWrite>{
                        {0x29, 0x21}, {0x2C, 0x31}, {0x49, 0x8A}, {0x4C, 0x45}, {0x69, 0xF2},
                        {0x6C, 0xE4}, {0x89, 0x53}, {0x8C, 0x66}, {0xE9, 0x01}, {0xEC, 0x02},
                        {0x4C, 0x45}, {0x49, 0x8A},  // volume 63: the instrument's own levels
                        {0xC4, 0x07}, {0xA4, 0x41}, {0xB4, 0x02},  // key off
                        {0xB4, 0x32}}));                           // block 4, key on
}

TEST_F(ChannelLayerTest, SetOperatorLevelsReplacesTheBaseLevelsOfTheNote) {
  // Tens 4: carrier 63 - 28 = 35; units 5: modulator 63 - 35 = 28; the
  // key-scale bits stay the instrument's.
  StartPattern({{0, {{0, Ev{1, 2, 1, intro::kSetOperatorLevels, 45}}}},
                {1, {{0, Ev{1, 2, 1, intro::kSetOperatorLevels, 40}}}}});
  auto w = Tick();
  EXPECT_EQ(w[10], (RegWrite{0x43, 0x40 | 35}));
  EXPECT_EQ(w[11], (RegWrite{0x40, 0x80 | 28}));
  EXPECT_EQ(W().ModulatorLevel[1], 0x0A);  // units 0 keeps the instrument's level
  EXPECT_EQ(W().CarrierLevel[1], 35);
}

TEST_F(ChannelLayerTest, InstrumentZeroWritesNothing) {
  StartPattern({{0, {{0, Ev{5, 3, 0, 0, 0}}, {1, Ev{.command = intro::kSetVolume, .parameter = 20}}}}});
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(Ch(0).Note, 5);  // the note is taken but not heard
  Interrupts(5);
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(Ch(0).Volume, 20);
}

TEST_F(ChannelLayerTest, WriteLevelsScalesByTheVolumeCurve) {
  Load(ModuleBuilder().Build());
  struct Case {
    uint8_t instrument, volume, carrier, modulator;
    RegWrite carrier_write, modulator_write;
  };
  // kPiano: both operators heard, key-scale bits 40h (carrier) / 80h (modulator).
  // kOrgan: serial, the modulator keeps its level; key-scale C0h / 40h.
  for (const Case& k : {Case{1, 63, 5, 10, {0x43, 0x45}, {0x40, 0x8A}},
                        Case{1, 0, 5, 10, {0x43, 0x7F}, {0x40, 0xBF}},
                        Case{1, 32, 5, 10, {0x43, 0x40 | 22}, {0x40, 0x80 | 27}},
                        Case{1, 32, 60, 60, {0x43, 0x7F}, {0x40, 0xBF}},  // capped at 63
                        Case{2, 0, 8, 16, {0x43, 0xFF}, {0x40, 0x40 | 16}}}) {
    Ch(0).Instrument = k.instrument;
    Ch(0).Volume = k.volume;
    W().CarrierLevel[0] = k.carrier;
    W().ModulatorLevel[0] = k.modulator;
    pc.ClearLog();
    intro::WriteLevels({intro::ModuleAt(kModuleAddress), W()}, 0);
    EXPECT_EQ(Fm(), (std::vector<RegWrite>{k.carrier_write, k.modulator_write}))
        << "instrument " << int(k.instrument) << " volume " << int(k.volume);
  }
}

TEST_F(ChannelLayerTest, SetVolumeWithNewNoteWritesOldLevelsThenNoteOnReloads) {
  StartPattern({{0, {{0, Ev{1, 4, 2, 0, 0}}, {1, Ev{3, 4, 1, intro::kSetVolume, 32}}}}}, 1);
  Tick();  // row 0: instrument 2, carrier 8, modulator 16
  auto w = Tick();
  // a = 63 - curve(32) = 17; levels of instrument 2, key-scale bits of instrument 1
  EXPECT_EQ(w[0], (RegWrite{0x43, 0x40 | 25}));
  EXPECT_EQ(w[1], (RegWrite{0x40, 0x80 | 33}));
  ASSERT_EQ(w.size(), 2u + 16u);
  EXPECT_EQ(w[2 + 10], (RegWrite{0x43, 0x40 | 22}));  // the note-on's levels: 5 + 17, 10 + 17
  EXPECT_EQ(w[2 + 11], (RegWrite{0x40, 0x80 | 27}));
}

TEST_F(ChannelLayerTest, ArpeggioCyclesNoteTensUnitsAndRestoresAtTheNextRow) {
  // A# in octave 3 with 37: A#3, C#4 (11 + 3 = 14), F4 (11 + 7 = 18).
  // Channel 1: B-flat in octave 7 with 37 stops at B7. Channel 2: parameter 0.
  StartPattern({{0, {{0, Ev{11, 3, 1, intro::kArpeggio, 37}}}},
                {1, {{0, Ev{10, 7, 1, intro::kArpeggio, 37}}}},
                {2, {{0, Ev{5, 5, 1, intro::kArpeggio, 0}}}}});
  Tick();
  std::vector<std::vector<int>> p(3);
  for (int i = 0; i < 5; ++i) {
    auto w = Tick();
    for (int c = 0; c < 3; ++c) {
      auto k = fixture::KeyedPitches(w, c);
      p[c].insert(p[c].end(), k.begin(), k.end());
    }
  }
  const int a3 = intro::FrequencyValue(11, 3), cs4 = intro::FrequencyValue(2, 4), f4 = intro::FrequencyValue(6, 4);
  EXPECT_EQ(p[0], (std::vector<int>{a3, cs4, f4, a3, cs4}));
  EXPECT_EQ(p[1], (std::vector<int>{2643, 2713, 2713, 2643, 2713}));
  EXPECT_TRUE(p[2].empty());
  EXPECT_EQ(intro::G().FrequencyRestore[0], 1);
  // Row 1 is empty: the row tick puts the note's own pitch back.
  EXPECT_EQ(fixture::KeyedPitches(Tick(), 0), std::vector<int>{a3});
  EXPECT_EQ(intro::G().FrequencyRestore[0], 0);
}

TEST_F(ChannelLayerTest, SlideUpStopsAtTheTopAndSlideDownLeavesItAtOnce) {
  // A in octave 7 = 2643. Channel 1: C0 = 1 sliding down stops at 0.
  StartPattern({{0, {{0, Ev{10, 7, 1, intro::kSlideUp, 50}},
                     {1, Ev{.command = intro::kSlideDown, .parameter = 8}},
                     {2, Ev{10, 7, 0, intro::kSlideUp, 1}}}},
                {1, {{0, Ev{1, 0, 1, intro::kSlideDown, 5}}}}},
               3);
  auto row0 = Tick();
  // The row action's first step, then the note-on's plain pitch.
  EXPECT_EQ(fixture::KeyedPitches(row0, 0), (std::vector<int>{2693, 2643}));
  EXPECT_EQ(fixture::KeyedPitches(row0, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(int(Ch(1).PitchOffset), -1);
  EXPECT_EQ(Pitches(0, 2), (std::vector<int>{2713, 2713}));
  EXPECT_EQ(int(Ch(0).PitchOffset), 2713 - 2643);
  EXPECT_EQ(int(Ch(1).PitchOffset), -1);
  EXPECT_EQ(Pitches(0, 3), (std::vector<int>{2705, 2697, 2689}));
  // A new note starts from its own pitch again.
  EXPECT_EQ(Pitches(0, 1), (std::vector<int>{2644, 2643}));
}

TEST_F(ChannelLayerTest, TonePortamentoLandsOnTheTargetAndKeepsItsSpeed) {
  // C4 = 1377, C#4 = 1397: speed 8 reaches it in three steps (the last one
  // short) and stays; a glide event with parameter 0 keeps speed 8.
  StartPattern({{0, {{0, Ev{1, 4, 1, 0, 0}},
                     {1, Ev{2, 4, 0, intro::kTonePortamento, 8}},
                     {2, Ev{1, 4, 0, intro::kTonePortamento, 0}}}}},
               4);
  Tick();
  Interrupts(3);
  auto row1 = Tick();
  // No note-on: the levels of a row without a note, then the glide's first
  // step, 1385 = F-number 351 in block 4.
  EXPECT_EQ(row1, (std::vector<RegWrite>{{0x43, 0x45}, {0x40, 0x8A}, {0xA0, 0x5F}, {0xB0, 0x31}}));
  EXPECT_EQ(Pitches(0, 3), (std::vector<int>{1393, 1397, 1397}));
  EXPECT_EQ(Ch(0).Note, 1);  // the old note sounds on
  EXPECT_EQ(int(Ch(0).PitchOffset), 20);
  EXPECT_EQ(Pitches(0, 4), (std::vector<int>{1389, 1381, 1377, 1377}));
}

TEST_F(ChannelLayerTest, ExtendedCommandSlidesOrStepsVolumeAndSetsDepths) {
  StartPattern({{0, {{0, Ev{1, 4, 1, 0, 0}},
                     {1, Ev{.command = intro::kExtended, .parameter = 33}},   // down 3 every tick
                     {2, Ev{.command = intro::kExtended, .parameter = 53}},   // down 3 once
                     {3, Ev{.command = intro::kExtended, .parameter = 29}},   // up 9 every tick
                     {4, Ev{.command = intro::kExtended, .parameter = 1}},    // tremolo depth on
                     {5, Ev{.command = intro::kExtended, .parameter = 11}},   // vibrato depth on
                     {6, Ev{.command = intro::kExtended, .parameter = 0}}}}}, // tremolo depth off
               3);
  Tick();
  Interrupts(2);
  std::vector<int> volumes;
  for (int i = 0; i < 9; ++i) {
    Tick();
    volumes.push_back(Ch(0).Volume);
  }
  EXPECT_EQ(volumes, (std::vector<int>{60, 57, 54, 51, 51, 51, 60, 63, 63}));
  auto depth = [&] {
    std::vector<RegWrite> bd;
    for (const RegWrite& w : Tick())
      if (w.reg == 0xBD) bd.push_back(w);
    Interrupts(2);
    return bd;
  };
  EXPECT_EQ(depth(), (std::vector<RegWrite>{{0xBD, 0x80}}));
  EXPECT_EQ(depth(), (std::vector<RegWrite>{{0xBD, 0xC0}}));
  EXPECT_EQ(depth(), (std::vector<RegWrite>{{0xBD, 0x40}}));
}

TEST_F(ChannelLayerTest, TempoParameterReprogramsTheTimerDivisor) {
  struct Case { uint8_t p; uint8_t low, high; };
  for (const Case& k : {Case{0, 0xFF, 0xFF},     // divisor 65,535
                        Case{32, 0xA6, 0x91},    // 1,193,180 / 32 = 37,286
                        Case{50, 0x37, 0x5D},    // 23,863
                        Case{127, 0xB3, 0x24}}) {
    Start(ModuleBuilder().Pattern(0, {{3, {{0, Ev{.command = intro::kSpeedTempo, .parameter = k.p}}}}}).Build());
    ToFirstRow();
    Interrupt();
    std::vector<PortAccess> timer;
    for (const PortAccess& a : pc.Writes())
      if (a.port == 0x40 || a.port == 0x43) timer.push_back(a);
    EXPECT_EQ(timer, (std::vector<PortAccess>{Out(0x40, k.low), Out(0x40, k.high)})) << int(k.p);
    EXPECT_EQ(W().Speed, 6);
  }
}

}  // namespace
