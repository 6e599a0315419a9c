// Display and timing services on the recording bus.
#include <gtest/gtest.h>

#include "program/globals.h"
#include "display/display.h"
#include <cmath>
#include <cstring>

#include "platform/recording_pc.h"

namespace {

using platform::In;
using platform::Out;
using platform::PortAccess;
using platform::ToString;
using Log = std::vector<PortAccess>;

TEST(SineTable, ReferenceValuesAndShape) {
  const std::pair<int, int> refs[] = {{0, 0},    {1, 3},      {17, 52},    {64, 127}, {127, 2},
                                      {128, -2}, {129, -5},   {192, -127}, {254, -3}, {255, -1}};
  for (auto [i, v] : refs) EXPECT_EQ(intro::SineTable[i], v) << i;
  int plus = 0, minus = 0;
  for (int i = 0; i < 256; ++i) {
    plus += intro::SineTable[i] == 127;
    minus += intro::SineTable[i] == -127;
  }
  EXPECT_EQ(plus, 7);
  EXPECT_EQ(minus, 7);
  for (int i = 61; i <= 67; ++i) EXPECT_EQ(intro::SineTable[i], 127);
  for (int i = 188; i <= 194; ++i) EXPECT_EQ(intro::SineTable[i], -127);
  // Each entry is the nearest integer (the test may use floating point; the
  // table itself is literal data).
  for (int i = 0; i < 255; ++i)
    EXPECT_LE(std::abs(intro::SineTable[i] - 127 * std::sin(2 * M_PI * i / 255)), 0.5) << i;
  uint32_t h = 2166136261u;
  for (int8_t v : intro::SineTable) h = (h ^ uint8_t(v)) * 16777619u;
  EXPECT_EQ(h, 0x700A1600u) << std::hex << h;
}

TEST(Random, RangeEdgesAndSeed) {
  platform::RecordingPc pc;
  intro::Session s(pc);
  intro::G().RandomSeed = 0;
  EXPECT_EQ(intro::Random(65535), 0);
  EXPECT_EQ(intro::G().RandomSeed, 1u);
  EXPECT_EQ(intro::Random(0), 0);
  EXPECT_EQ(intro::Random(1), 0);
  EXPECT_EQ(intro::G().RandomSeed, uint32_t(uint32_t(134775813u + 1u) * 134775813u + 1u));
  for (int i = 0; i < 1000; ++i) EXPECT_LT(intro::Random(32), 32);
  // The largest seed still gives a result below n.
  intro::G().RandomSeed = 0x4D60AE66;   // the next seed is FFFFFFFFh
  EXPECT_EQ(intro::Random(7), 6);
  EXPECT_EQ(intro::G().RandomSeed, 0xFFFFFFFFu);

  pc.time = platform::DosTime{13, 45, 7, 89};
  intro::Randomize();
  EXPECT_EQ(intro::G().RandomSeed, uint32_t(13 * 256 + 45) | (uint32_t(7 * 256 + 89) << 16));
}

TEST(Display, SetVideoMode256PortSequence) {
  platform::RecordingPc pc;
  intro::Session s(pc);
  pc.QueueRead(0x3D5, 0x8E);
  intro::SetVideoMode256();
  std::vector<PortAccess> want = {{PortAccess::kSetMode, 0x13, 0}, Out(0x3D4, 0x11), In(0x3D5, 0x8E),
                                  Out(0x3D5, 0x0E), Out(0x3C2, 0xE3)};
  const uint8_t crtc[][2] = {{0x00, 0x5F}, {0x01, 0x3F}, {0x02, 0x40}, {0x03, 0x82}, {0x04, 0x4A},
                             {0x05, 0x9A}, {0x06, 0x6F}, {0x07, 0xB2}, {0x08, 0x00}, {0x09, 0x61},
                             {0x10, 0x28}, {0x11, 0x8A}, {0x12, 0xFF}, {0x13, 0x20}, {0x14, 0x40},
                             {0x15, 0x07}, {0x16, 0x1A}, {0x17, 0xA3}};
  for (auto [i, v] : crtc) {
    want.push_back(Out(0x3D4, i));
    want.push_back(Out(0x3D5, v));
  }
  for (auto [i, v] : {std::pair{0x01, 0x01}, {0x03, 0x00}, {0x04, 0x0E}}) {
    want.push_back(Out(0x3C4, uint8_t(i)));
    want.push_back(Out(0x3C5, uint8_t(v)));
  }
  for (auto [i, v] : {std::pair{0x05, 0x40}, {0x06, 0x05}}) {
    want.push_back(Out(0x3CE, uint8_t(i)));
    want.push_back(Out(0x3CF, uint8_t(v)));
  }
  EXPECT_EQ(ToString(pc.log), ToString(want));
}

TEST(Display, PaletteEscapeAndPresent) {
  platform::RecordingPc pc;
  intro::Session s(pc);
  intro::SetPaletteEntry(5, 63, 0, 0);
  EXPECT_EQ(ToString(pc.log), ToString(Log{Out(0x3C8, 5), Out(0x3C9, 63), Out(0x3C9, 0), Out(0x3C9, 0)}));

  for (auto [code, pressed] : {std::pair{0x81, 0}, {0x01, 1}, {0x01, 1}, {0x1E, 0}}) {
    pc.QueueRead(0x60, uint8_t(code));
    intro::PollEscape();
    EXPECT_EQ(intro::G().EscapePressed, pressed) << code;
  }

  // PresentFrame: out of any retrace, into the next one, then the copy with
  // interrupts off. Row 255 of the screen is not written.
  uint8_t* fb = pc.Memory() + 0x20000;
  intro::G().FrameBuffer = fb;
  for (int i = 0; i < 65536; ++i) fb[i] = uint8_t(i * 7);
  uint8_t* vm = intro::G().VideoMemory;
  vm[65280] = 0xAB;
  vm[65535] = 0xCD;
  pc.ClearLog();
  for (uint8_t v : {0x08, 0x00, 0x00, 0x08}) pc.QueueRead(0x3DA, v);
  intro::PresentFrame();
  EXPECT_EQ(ToString(pc.log), ToString(Log{In(0x3DA, 0x08), In(0x3DA, 0x00), In(0x3DA, 0x00), In(0x3DA, 0x08),
                                        {PortAccess::kCli, 0, 0}, {PortAccess::kSti, 0, 0}}));
  EXPECT_EQ(std::memcmp(vm, fb, 65280), 0);
  EXPECT_EQ(vm[65280], 0xAB);
  EXPECT_EQ(vm[65535], 0xCD);
}

TEST(Display, WaitTicksCountsChangesOfTheTickByte) {
  platform::RecordingPc pc;
  intro::Session s(pc);
  int reads = 0;
  // The tick byte moves on at every fourth read.
  pc.on_polled = [&](platform::Linear a) {
    if (++reads % 4 == 0) ++pc.Memory()[a];
  };
  intro::WaitTicks(3);
  EXPECT_EQ(pc.Memory()[platform::kBiosTickCount], 3);
}

}  // namespace
