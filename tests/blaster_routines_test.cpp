// The intro's Sound Blaster routines: their exact port sequences on the
// recording bus, detection at the three bases, the in-place changes of the
// opening sample, and playback on the emulated PC.
#include <gtest/gtest.h>

#include <vector>

#include "program/globals.h"
#include "platform/dma.h"
#include "platform/machine.h"
#include "platform/recording_pc.h"
#include "platform/sound_blaster.h"
#include "sound/blaster.h"

namespace {

using platform::In;
using platform::Out;
using platform::PortAccess;

// A recording PC whose BIOS tick moves on at every poll, as the timer would
// while a program waits.
struct RoutinesFixture : ::testing::Test {
  // Declared before session, which is built on it: members are constructed in this order and
  // destroyed in the reverse one.
  platform::RecordingPc pc;
  intro::Session session{pc};

  RoutinesFixture() {
    // The wait loops poll the BIOS tick count until it changes. Nothing else moves the count on
    // this PC, so without this hook a wait would never end. The log holds the value after the
    // step, so a count starting at 0 is first seen as 1.
    pc.on_polled = [this](platform::Linear address) {
      if (address == platform::kBiosTickCount) ++pc.Memory()[address];
    };
  }
  // A DSP at base that answers its reset and is always ready for a byte.
  void CardAt(uint16_t base) {
    // The two queued bytes answer one read each, which is enough for one detection. The write port
    // gets a lasting responder instead, because it is read before every byte sent. Bytes queued on
    // that port as well are served first.
    pc.QueueRead(uint16_t(base + 0x0E), 0x80);
    pc.QueueRead(uint16_t(base + 0x0A), 0xAA);
    pc.SetResponder(uint16_t(base + 0x0C), [] { return uint8_t(0x00); });
  }
  // One WaitTicks(2): two rounds of a first read and the changed one.
  static std::vector<PortAccess> TwoTicks(uint8_t& tick) {
    // The counter is taken by reference so that one wait goes on where the last one stopped.
    // Starting from 0, the first call expects 1, 2, 3, 4: 1 is read and 2 is the change, then 3 is
    // read and 4 is the change.
    std::vector<PortAccess> v;
    for (int i = 0; i < 4; ++i) v.push_back({PortAccess::kPolled, 0x46C, ++tick});
    return v;
  }
  static std::vector<PortAccess> Probe(uint16_t base, uint8_t& tick, uint8_t status,
                                       uint8_t data, bool reads_data) {
    // One detection attempt: 1 to the reset port, a wait, 0 to the same port, another wait, then
    // the status. Each probe therefore uses up eight polls of the tick count. The data port is
    // read only if bit 7 of the status is set.
    std::vector<PortAccess> v{Out(uint16_t(base + 6), 1)};
    for (const auto& a : TwoTicks(tick)) v.push_back(a);
    v.push_back(Out(uint16_t(base + 6), 0));
    for (const auto& a : TwoTicks(tick)) v.push_back(a);
    v.push_back(In(uint16_t(base + 0x0E), status));
    if (reads_data) v.push_back(In(uint16_t(base + 0x0A), data));
    return v;
  }
};

TEST_F(RoutinesFixture, DetectionWithoutCardTriesAllThreeBases) {
  // No card: every port reads FFh, so the status looks set and the data
  // byte decides.
  intro::ProbeSoundBlaster();
  EXPECT_EQ(intro::G().SoundBlasterPresent, 0);
  // One counter runs through all three probes, as the BIOS count does, so the expected polls go
  // from 1 to 24.
  uint8_t tick = 0;
  std::vector<PortAccess> expected;
  for (uint16_t base : {0x220, 0x230, 0x240})
    for (const auto& a : Probe(base, tick, 0xFF, 0xFF, true)) expected.push_back(a);
  EXPECT_EQ(ToString(pc.log), ToString(expected));
  const intro::Globals& p = intro::G();
  // A failed search leaves the port variables at the last base tried, 240h. Write and write status
  // share port base + 0Ch.
  EXPECT_EQ(p.DspResetPort, 0x246);
  EXPECT_EQ(p.DspReadDataPort, 0x24A);
  EXPECT_EQ(p.DspWritePort, 0x24C);
  EXPECT_EQ(p.DspWriteStatusPort, 0x24C);
  EXPECT_EQ(p.DspReadStatusPort, 0x24E);
}

TEST_F(RoutinesFixture, DetectionStopsAtTheFirstCardAndSwitchesTheSpeakerOn) {
  struct Case { uint16_t card; int probes; };
  for (const Case c : {Case{0x220, 1}, Case{0x240, 3}}) {
    SCOPED_TRACE(c.card);
    pc.ClearLog();
    // The expected polls start again from 1 in each case, so the count in memory must go back to 0
    // with the log.
    pc.Memory()[platform::kBiosTickCount] = 0;
    // In the second case the bytes queued for 220h are already used up, so that base reads FFh
    // again like 230h, and the search has to go on to 240h.
    CardAt(c.card);
    intro::ProbeSoundBlaster();
    EXPECT_EQ(intro::G().SoundBlasterPresent, 1);
    uint8_t tick = 0;
    std::vector<PortAccess> expected;
    for (int i = 0; i < c.probes; ++i) {
      const uint16_t base = uint16_t(0x220 + 0x10 * i);
      const bool here = base == c.card;
      for (const auto& a : Probe(base, tick, here ? 0x80 : 0xFF, here ? 0xAA : 0xFF, true))
        expected.push_back(a);
    }
    // Switching the speaker on is an ordinary DSP write: one read of the status, which is ready,
    // then command D1h. It goes to the base that answered and happens once, after the last probe.
    expected.push_back(In(uint16_t(c.card + 0x0C), 0x00));
    expected.push_back(Out(uint16_t(c.card + 0x0C), 0xD1));
    EXPECT_EQ(ToString(pc.log), ToString(expected));
    EXPECT_EQ(intro::G().DspWritePort, c.card + 0x0C);
  }
}

TEST_F(RoutinesFixture, DetectionDecidesOnOneReadOfEachPort) {
  // Status clear: the data port is not read.
  pc.QueueRead(0x22E, 0x7F);
  EXPECT_EQ(intro::DetectBlaster(0x220), 0);
  // Neither this counter nor the one in memory is reset between the two attempts: the first
  // expects polls 1 to 8, the second 9 to 16.
  uint8_t tick = 0;
  EXPECT_EQ(ToString(pc.log), ToString(Probe(0x220, tick, 0x7F, 0, false)));
  // Data waiting but not AAh.
  pc.ClearLog();
  pc.QueueRead(0x22E, 0x80);
  pc.QueueRead(0x22A, 0xAB);
  EXPECT_EQ(intro::DetectBlaster(0x220), 0);
  EXPECT_EQ(ToString(pc.log), ToString(Probe(0x220, tick, 0x80, 0xAB, true)));
}

TEST_F(RoutinesFixture, DspWriteWaitsWhileBusy) {
  CardAt(0x220);
  // Needed for its side effect: it sets the ports that DspWrite uses. The log is cleared
  // afterwards so that only the write itself is compared.
  intro::DetectBlaster(0x220);
  pc.ClearLog();
  // Only bit 7 means busy. 80h and FFh keep the loop waiting, while 7Fh lets the byte go although
  // all its other bits are set.
  pc.QueueRead(0x22C, 0x80);
  pc.QueueRead(0x22C, 0xFF);
  pc.QueueRead(0x22C, 0x7F);
  intro::DspWrite(0x5A);
  const std::vector<PortAccess> expected{In(0x22C, 0x80), In(0x22C, 0xFF), In(0x22C, 0x7F),
                                         Out(0x22C, 0x5A)};
  EXPECT_EQ(ToString(pc.log), ToString(expected));
}

TEST_F(RoutinesFixture, PlaySamplePortSequence) {
  CardAt(0x220);
  ASSERT_EQ(intro::DetectBlaster(0x220), 1);
  struct Case {
    platform::Linear data;
    uint16_t length, rate;
    uint8_t page, offset_low, offset_high, count_low, count_high, tc;
  };
  // The address splits into a page (bits 16 and up) and a 16-bit offset: 12345h gives page 01h,
  // offset 2345h. The count is the length less one: 5943 gives 5942 = 1736h. The time constant is
  // 256 less the whole microseconds per sample: 1000000 / 4596 = 217, so 39.
  const Case cases[] = {
      {0x12345, 5943, 4596, 0x01, 0x45, 0x23, 0x36, 0x17, 39},
      {0x12345, 1, 11025, 0x01, 0x45, 0x23, 0x00, 0x00, 166},
      {0x0FFFF, 65535, 14050, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 185},
      {0x9ABCD, 819, 4096, 0x09, 0xCD, 0xAB, 0x32, 0x03, 12},
      {0x00001, 5800, 65535, 0x00, 0x01, 0x00, 0xA7, 0x16, 241},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    pc.ClearLog();
    intro::PlaySample(c.data, c.length, c.rate);
    // DMA channel 1 is masked while it is programmed, and the write to 0Ch resets the byte
    // flip-flop so that the low halves of address and count go first. The channel is unmasked
    // before the DSP gets command 14h, since the transfer may start as soon as the count is in.
    // Every DSP byte has its own status read.
    const std::vector<PortAccess> expected{
        In(0x22C, 0), Out(0x22C, 0xD1),
        Out(0x0A, 0x05), Out(0x0C, 0x00), Out(0x0B, 0x49),
        Out(0x02, c.offset_low), Out(0x02, c.offset_high), Out(0x83, c.page),
        Out(0x03, c.count_low), Out(0x03, c.count_high), Out(0x0A, 0x01),
        In(0x22C, 0), Out(0x22C, 0x40), In(0x22C, 0), Out(0x22C, c.tc),
        In(0x22C, 0), Out(0x22C, 0x14), In(0x22C, 0), Out(0x22C, c.count_low),
        In(0x22C, 0), Out(0x22C, c.count_high)};
    EXPECT_EQ(ToString(pc.log), ToString(expected));
  }
}

TEST_F(RoutinesFixture, PlaySampleRefusesWithoutTouchingAPort) {
  struct Case { platform::Linear data; uint16_t length, rate; };
  // Zero length, zero address and too low a rate are each refused. A length of 0 less one would
  // wrap to a count of FFFFh. The rate limit lies exactly between 4095, refused here, and 4096,
  // which the port sequence test plays.
  for (const Case c : {Case{0x12345, 0, 11025}, Case{0, 100, 11025}, Case{0x12345, 100, 4095},
                       Case{0x12345, 100, 0}}) {
    intro::PlaySample(c.data, c.length, c.rate);
  }
  EXPECT_TRUE(pc.log.empty()) << ToString(pc.log);
}

TEST_F(RoutinesFixture, ReverseAndScaleTheOpeningSampleInPlace) {
  constexpr platform::Linear kAt = 0x30000;
  constexpr int kLength = 5943;
  intro::G().OpeningSample = kAt;
  uint8_t* m = pc.Memory();
  // Marker bytes on both sides of the sample show any step outside it. They are checked after all
  // three passes.
  m[kAt - 1] = 0x5A;
  m[kAt + kLength] = 0xA5;
  std::vector<uint8_t> original(kLength);
  // Multiples of 7 alone repeat every 256 bytes. Adding the block number shifts each block, so a
  // byte moved by a multiple of 256 is noticed too.
  for (int i = 0; i < kLength; ++i) original[i] = m[kAt + i] = uint8_t(i * 7 + (i >> 8));

  intro::ReverseOpeningSample();
  for (int i = 0; i < kLength; ++i) ASSERT_EQ(m[kAt + i], original[kLength - 1 - i]) << i;
  // The length is odd, so byte (5943 - 1) / 2 = 2971 is its own mirror image and must survive the
  // swap.
  EXPECT_EQ(m[kAt + 2971], original[2971]);
  intro::ReverseOpeningSample();
  for (int i = 0; i < kLength; ++i) ASSERT_EQ(m[kAt + i], original[i]) << i;

  intro::ScaleOpeningSample();
  for (int i = 0; i < kLength; ++i) ASSERT_EQ(m[kAt + i], original[i] >> 2) << i;
  EXPECT_EQ(m[kAt - 1], 0x5A);
  EXPECT_EQ(m[kAt + kLength], 0xA5);
  EXPECT_TRUE(pc.log.empty());
}

// The same routines on the emulated PC: detection really waits for the
// timer, and a sample starts playing at once.
TEST(BlasterOnMachine, DetectsTheCardAndPlaysABlock) {
  platform::MachineConfig config;
  config.fm = false;
  platform::Machine m(config);
  intro::Session s(m);
  const platform::Time before = m.now();
  intro::ProbeSoundBlaster();
  EXPECT_EQ(intro::G().SoundBlasterPresent, 1);
  EXPECT_EQ(intro::G().DspResetPort, 0x226);
  EXPECT_TRUE(m.sound_blaster()->speaker_on());
  // Four tick waits: between three and four periods of 54.9 ms.
  EXPECT_GT(m.now() - before, 3 * 54 * platform::kMillisecond);
  // The first wait begins somewhere inside a timer period and the other three last a full one
  // each. The bounds of 162 and 220 ms enclose three to four periods, 164.7 to 219.7 ms.
  EXPECT_LT(m.now() - before, 4 * 55 * platform::kMillisecond);

  constexpr platform::Linear kBlock = 0x2FFF0;   // ends right at a page edge
  // Unsigned 8-bit samples rise from the midpoint 80h, so byte 80h + i must come out as level i *
  // 256.
  for (int i = 0; i < 16; ++i) m.Memory()[kBlock + i] = uint8_t(0x80 + i);
  std::vector<int16_t> levels;
  // Installed before playback, because the first level already arrives during the PlaySample call.
  m.sound_blaster()->set_audio_sink(
      [&](const platform::SoundBlaster::Run&, int64_t, const int16_t* l, size_t n) {
        levels.insert(levels.end(), l, l + n);
      });
  intro::PlaySample(kBlock, 16, 11025);
  EXPECT_EQ(levels.size(), 1u);
  EXPECT_EQ(m.sound_blaster()->time_constant(), 166);
  // Time constant 166 means 256 - 166 = 90 microseconds per sample. One of the 16 samples is
  // already out, so 15 periods bring the rest.
  m.AdvanceTo(m.now() + 15 * 90 * platform::kMicrosecond);
  ASSERT_EQ(levels.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(levels[i], i * 256);
  EXPECT_FALSE(m.sound_blaster()->playing());
  // Terminal count on channel 1 shows that the DMA controller counted the block down to its end.
  EXPECT_TRUE(m.dma()->terminal_count(1));
}

TEST(BlasterOnMachine, NoCardMeansNotPresent) {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  platform::Machine m(config);
  intro::Session s(m);
  intro::ProbeSoundBlaster();
  EXPECT_EQ(intro::G().SoundBlasterPresent, 0);
  EXPECT_EQ(intro::G().DspReadStatusPort, 0x24E);
}

}  // namespace
