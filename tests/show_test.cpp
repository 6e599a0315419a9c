// The whole show on the virtual clock: console bytes, memory paths, the end
// screen, and reproducibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "assets/endscreen/endscreen.h"
#include "program/program.h"
#include "show_harness.h"

namespace {

using testing_show::RunShowInProcess;
using testing_show::ShowSetup;

ShowSetup Quiet() {
  ShowSetup s;
  s.config.sound_blaster = false;
  return s;
}

TEST(Show, ConsoleBytesAreExact) {
  const auto r = RunShowInProcess(ShowSetup{});
  EXPECT_EQ(r.code, 0);
  // MemoryLine CR LF, six LF, CR LF, three farewell lines with CR LF, the
  // figures, CR, 50 spaces, CR LF.
  const std::regex pattern(
      "memavail:([0-9]+), stack pointer:([0-9]+)\r\n"
      "\n\n\n\n\n\n\r\n"
      "([ -~]{79})\r\n([ -~]{76})\r\n([ -~]{79})\r\n"
      "memavail:([0-9]+), stack pointer:([0-9]+)"
      "\r {50}\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.console, m, pattern)) << r.console;
  EXPECT_EQ(m[1], m[6]);   // everything allocated was given back
  EXPECT_EQ(m[2], m[7]);
  EXPECT_EQ(r.video_mode_at_end, 0x03);
}

TEST(Show, NotEnoughMemory) {
  // Too small for the frame: the memory line, then the complaint, and the
  // display was never touched.
  ShowSetup frame = Quiet();
  frame.config.heap_bytes = 60000;
  auto r = RunShowInProcess(frame);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(std::regex_match(r.console, std::regex(
      "memavail:[0-9]+, stack pointer:[0-9]+\r\n"
      "You don't have damned 64kB of free conventional memory\\?!\r\n")))
      << r.console;
  EXPECT_TRUE(r.hashes.empty());
  EXPECT_EQ(r.video_mode_at_end, 0x03);

  // Too small for the player's work area: the memory line only.
  ShowSetup work = Quiet();
  work.config.heap_bytes = 1000;
  r = RunShowInProcess(work);
  EXPECT_TRUE(std::regex_match(r.console, std::regex("memavail:[0-9]+, stack pointer:[0-9]+\r\n"))) << r.console;
}

TEST(Show, EndScreenShowsBannerAndSprite) {
  const auto r = RunShowInProcess(Quiet());
  const platform::Frame& f = r.last_frame;
  ASSERT_EQ(f.width, 256);
  EXPECT_EQ(r.scenes.back(), 12);
  // Grey ramp in entries 0..63.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(f.dac[i * 3], i);
  auto px = [&](int x, int y) { return f.pixels[size_t(y) * 256 + x]; };
  // Outside the banner and the sprite everything is cleared, but (255, 255).
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool banner = x <= 240 && y >= 12 && y <= 56;
      const bool sprite = x >= 74 && x < 74 + 34 && y >= 10 && y < 10 + 47;
      if (!banner && !sprite && !(x == 255 && y == 255)) {
        ASSERT_EQ(px(x, y), 0) << x << "," << y;
      }
    }
  // Banner pixels away from the sprite are 0 or 63 only; column 240 is lit
  // only by the fourth column of a last block in its row.
  bool any_lit = false;
  for (int y = 12; y <= 56; ++y)
    for (int x = 0; x <= 240; ++x) {
      if (x >= 74 && x < 108 && y < 57) continue;
      ASSERT_TRUE(px(x, y) == 0 || px(x, y) == 63);
      any_lit |= px(x, y) == 63;
    }
  EXPECT_TRUE(any_lit);
  // Exactly the banner's blocks: 4 wide, 3 apart, so every block shows 3
  // columns but the last of a row, which shows 4 (x = 237..240).
  for (int y = 12; y <= 56; ++y) {
    for (int x = 0; x <= 240; ++x) {
      if (x >= 74 && x < 108 && y < 57) continue;   // under the sprite
      const int b = (y - 12) / 9 * 10 + std::min(x / 24, 9);
      const int k = std::min((x - (b % 10) * 24) / 3, 7);
      const bool lit = intro::EndBanner[b] & (0x80 >> k);
      ASSERT_EQ(px(x, y), lit ? 63 : 0) << x << "," << y;
    }
  }
  // Text mode: rows 1..5 are blocks and spaces in attribute 0Fh, row 0 blank.
  for (int cell = 80; cell < 480; ++cell) {
    const uint8_t c = r.text_memory[2 * cell];
    EXPECT_TRUE(c == 0xDB || c == 0x20);
    EXPECT_EQ(r.text_memory[2 * cell + 1], 0x0F);
  }
  for (int cell = 0; cell < 80; ++cell) EXPECT_EQ(r.text_memory[2 * cell + 1], 0x07);
}

TEST(Show, TwoRunsWithTheSameSeedAreIdentical) {
  const auto a = RunShowInProcess(Quiet());
  const auto b = RunShowInProcess(Quiet());
  ASSERT_FALSE(a.hashes.empty());
  EXPECT_EQ(a.hashes, b.hashes);
  EXPECT_EQ(a.console, b.console);
}

TEST(Show, ScenesRunInOrder) {
  const auto r = RunShowInProcess(Quiet());
  std::vector<int> order;
  for (const auto& s : r.tracker.scenes()) order.push_back(s.number);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(ProgramImage, NoSampleCrossesA64KiBPage) {
  for (platform::Linear load : {platform::Machine::kProgramStart, platform::Linear(0xFF00), platform::Linear(0x1F000)}) {
    const intro::ImageLayout l = intro::BuildProgramImage(load);
    for (auto [offset, size] : {std::pair{l.opening_sample, 5943u}, {l.word_sample, 819u}, {l.closing_sample, 23134u}}) {
      const uint32_t start = load + offset;
      EXPECT_EQ(start >> 16, (start + size - 1) >> 16) << std::hex << load << " " << start;
    }
  }
}

}  // namespace
