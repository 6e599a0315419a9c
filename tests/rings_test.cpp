#include "scenes/shared/rings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "program/globals.h"
#include "platform/recording_pc.h"

namespace intro {
namespace {

struct Block {
  int x, y, radius, angle, colour;
};

class RingsTest : public ::testing::Test {
 protected:
  RingsTest() : session_(pc_), plane_(65536, 0) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().RingColourMode = 0;
    G().RingColour = 9;
    G().RingAngle = 0;
  }
  // The blocks Rings would plot, in order.
  std::vector<Block> Blocks(int centreX, int radius, int half) {
    std::vector<Block> blocks;
    auto record = [&](uint8_t x, uint8_t y, uint8_t r, uint8_t angle, uint8_t colour) {
      blocks.push_back({x, y, r, angle, colour});
    };
    rings_detail::Chain(record, uint8_t(centreX), uint8_t(radius), uint8_t(half));
    return blocks;
  }
  // The pixels (x, y) a block writes, read back from a clean plane.
  std::vector<std::pair<int, int>> Plot(int cx, int cy, int radius, int angle) {
    std::fill(plane_.begin(), plane_.end(), 0);
    PlotPolarBlock(uint8_t(cx), uint8_t(cy), uint8_t(radius), uint8_t(angle), 7, plane_.data());
    std::vector<std::pair<int, int>> written;
    for (int o = 0; o < 65536; ++o)
      if (plane_[size_t(o)] == 7) written.push_back({o & 255, o >> 8});
    return written;
  }

  platform::RecordingPc pc_;
  Session session_;
  std::vector<uint8_t> plane_;
};

TEST_F(RingsTest, PlotPolarBlockFloorsItsOffsetsAndWraps) {
  using P = std::vector<std::pair<int, int>>;  // in offset order
  struct Case {
    int cx, cy, radius, angle;
    P pixels;
  };
  const Case cases[] = {
      // cos 127, sin 0: x = 129 + 125.
      {129, 128, 126, 0, {{254, 128}, {255, 128}, {254, 129}, {255, 129}}},
      // cos -127, sin -2: floor(-125.02) = -126 and floor(-1.97) = -2.
      {129, 128, 126, 128, {{3, 126}, {4, 126}, {3, 127}, {4, 127}}},
      // cos -2 at radius 1 is still one step left, not 0.
      {100, 100, 1, 64, {{99, 100}, {100, 100}, {99, 101}, {100, 101}}},
      // y = 255 moves up to 254; x = 0 - 2; the lower row is line 255.
      {0, 128, 128, 64, {{254, 254}, {255, 254}, {254, 255}, {255, 255}}},
      // At x = 255 the right column lands at x = 0 of the next lines.
      {255, 10, 0, 0, {{255, 10}, {0, 11}, {255, 11}, {0, 12}}},
      // At (255, 254) the offsets run past the plane and wrap to its start.
      {255, 255, 0, 0, {{0, 0}, {255, 254}, {0, 255}, {255, 255}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Plot(c.cx, c.cy, c.radius, c.angle), c.pixels)
        << "(" << c.cx << ", " << c.cy << ") r " << c.radius << " a " << c.angle;
}

TEST_F(RingsTest, PlotPolarBlockMatchesTheUnsignedMultiplyForEveryAngleAndRadius) {
  // The 8 x 8-bit form: the table byte taken unsigned, times the radius,
  // shifted right by 7, less 2 * radius where the byte is negative.
  auto offset = [](int8_t table, int radius) {
    return ((uint8_t(table) * radius) >> 7) - (table < 0 ? 2 * radius : 0);
  };
  const uint8_t cx = 77, cy = 120;
  for (int angle = 0; angle < 256; ++angle) {
    for (int radius = 0; radius < 256; ++radius) {
      const uint8_t x = uint8_t(cx + offset(SineTable[uint8_t(angle + 64)], radius));
      uint8_t y = uint8_t(cy + offset(SineTable[angle], radius));
      if (y == 255) y = 254;
      const uint16_t o = uint16_t(y * 256 + x);
      PlotPolarBlock(cx, cy, uint8_t(radius), uint8_t(angle), 1, plane_.data());
      for (uint16_t d : {0, 1, 256, 257}) {
        ASSERT_EQ(plane_[uint16_t(o + d)], 1) << angle << " " << radius;
        plane_[uint16_t(o + d)] = 0;
      }
    }
  }
  for (int o = 0; o < 65536; ++o) ASSERT_EQ(plane_[size_t(o)], 0) << o;  // no stray writes
}

TEST_F(RingsTest, TheChainRunsFromTheSmallestHalfCircleToTheLargest) {
  struct Half {
    int x, radius, half, colour;
    bool operator==(const Half&) const = default;
  };
  auto halves = [&] {
    const std::vector<Block> blocks = Blocks(128, 126, 1);
    std::vector<Half> out;
    for (size_t i = 0; i < blocks.size(); i += 128) {
      const Block& b = blocks[i];
      const int half = b.angle >= 128 ? 1 : 0;
      out.push_back({b.x, b.radius, half, b.colour});
      // 128 blocks of one circle, angles 128 * half + k in ascending order.
      for (int k = 0; k < 128; ++k) {
        const Block& e = blocks[i + size_t(k)];
        EXPECT_EQ(e.x, b.x);
        EXPECT_EQ(e.y, 128);
        EXPECT_EQ(e.radius, b.radius);
        EXPECT_EQ(e.colour, b.colour);
        EXPECT_EQ(e.angle, uint8_t(128 * half + k + G().RingAngle));
      }
    }
    EXPECT_EQ(blocks.size(), 896u);
    return out;
  };
  EXPECT_EQ(halves(), (std::vector<Half>{{171, 1, 1, 9}, {172, 3, 0, 9}, {169, 7, 1, 9},
                                         {176, 15, 0, 9}, {161, 31, 1, 9}, {192, 63, 0, 9},
                                         {129, 126, 1, 9}}));
  // Colour by radius: radius / 8 + 32.
  G().RingColourMode = 1;
  EXPECT_EQ(halves(), (std::vector<Half>{{171, 1, 1, 32}, {172, 3, 0, 32}, {169, 7, 1, 32},
                                         {176, 15, 0, 33}, {161, 31, 1, 35}, {192, 63, 0, 39},
                                         {129, 126, 1, 47}}));
}

TEST_F(RingsTest, RingAngleTurnsEveryHalfAboutItsOwnCentre) {
  G().RingAngle = 200;
  const std::vector<Block> blocks = Blocks(128, 126, 1);
  ASSERT_EQ(blocks.size(), 896u);
  // The largest half (upper, k = 128..255) covers 72..199; the half of
  // radius 63 (lower, k = 0..127) starts at 200 and wraps past 255 to 71.
  // The centres stay where they were.
  EXPECT_EQ(blocks[768].angle, 72);
  EXPECT_EQ(blocks[895].angle, 199);
  EXPECT_EQ(blocks[768].x, 129);
  EXPECT_EQ(blocks[640].angle, 200);
  EXPECT_EQ(blocks[640 + 55].angle, 255);
  EXPECT_EQ(blocks[640 + 56].angle, 0);
  EXPECT_EQ(blocks[767].angle, 71);
  EXPECT_EQ(blocks[640].x, 192);
}

TEST_F(RingsTest, RadiusZeroDrawsNothingAndRadiusOneAHalfCircle) {
  EXPECT_TRUE(Blocks(50, 0, 1).empty());
  const std::vector<Block> one = Blocks(250, 1, 0);
  ASSERT_EQ(one.size(), 128u);
  EXPECT_EQ(one.front().x, 251);
  EXPECT_EQ(one.front().angle, 0);
  EXPECT_EQ(one.back().angle, 127);
  // The child's centre wraps modulo 256: 255 + 1 + 63 and 255 + 1 - 31.
  const std::vector<Block> wrapped = Blocks(255, 126, 1);
  EXPECT_EQ(wrapped[768].x, 0);
  EXPECT_EQ(wrapped[640].x, 63);
  EXPECT_EQ(wrapped[512].x, 32);
}

TEST_F(RingsTest, RingsPlotsTheChainIntoTheFrameBuffer) {
  G().RingColourMode = 1;
  G().RingAngle = 37;
  std::vector<uint8_t> expected(65536, 0);
  for (const Block& b : Blocks(128, 126, 1))
    PlotPolarBlock(uint8_t(b.x), uint8_t(b.y), uint8_t(b.radius), uint8_t(b.angle),
                   uint8_t(b.colour), expected.data());
  Rings(128, 126, 1);
  EXPECT_EQ(std::memcmp(G().FrameBuffer, expected.data(), 65536), 0);
}

}  // namespace
}  // namespace intro
