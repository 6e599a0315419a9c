#include "display/draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "assets/fonts/fonts.h"
#include "program/globals.h"
#include "platform/recording_pc.h"

namespace intro {
namespace {

using Points = std::set<std::pair<int, int>>;

class DrawTest : public ::testing::Test {
 protected:
  DrawTest() : session_(pc_) { G().FrameBuffer = pc_.Memory() + 0x20000; }
  uint8_t* Frame() { return G().FrameBuffer; }
  uint8_t& Pixel(uint8_t* surface, int x, int y) { return surface[y * 256 + x]; }
  // Every pixel of the plane that differs from `background`.
  Points Changed(uint8_t* surface, uint8_t background) {
    Points p;
    for (int i = 0; i < 65536; ++i)
      if (surface[i] != background) p.insert({i % 256, i / 256});
    return p;
  }

  platform::RecordingPc pc_;
  Session session_;
};

Points Span(int x0, int x1, int y, int step = 1) {  // (x0..x1, y) inclusive
  Points p;
  for (int x = x0; x <= x1; x += step) p.insert({x, y});
  return p;
}

TEST_F(DrawTest, DrawLinePlotsFromTheLeftEndAndLeavesOutTheFarEnd) {
  struct Case {
    int x1, y1, x2, y2;
    Points expected;
  };
  Points diagonal, vertical, steep_down, steep_up, long_shallow = Span(0, 127, 0);
  for (int i = 0; i < 10; ++i) diagonal.insert({i, 10 - i});
  for (int y = 0; y < 10; ++y) vertical.insert({5, y});
  // step = 2*256/10 = 51: x = (128 + 51 i) / 256
  const int steep_x[] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2};
  for (int i = 0; i < 10; ++i) steep_down.insert({steep_x[i], i}), steep_up.insert({steep_x[i], 10 - i});
  for (int x = 128; x <= 254; ++x) long_shallow.insert({x, 1});

  const std::vector<Case> cases = {
      {5, 7, 5, 7, {{5, 7}}},
      {0, 0, 10, 0, Span(0, 9, 0)},
      {10, 0, 0, 0, Span(0, 9, 0)},
      {5, 0, 5, 10, vertical},
      {5, 10, 5, 0, vertical},
      {0, 10, 10, 0, diagonal},
      {10, 0, 0, 10, diagonal},
      {0, 0, 3, 2, {{0, 0}, {1, 1}, {2, 1}}},  // step 170
      {0, 0, 2, 1, {{0, 0}, {1, 1}}},          // step 128
      {0, 0, 255, 1, long_shallow},            // step 1: the carry comes at i = 128
      {0, 0, 2, 10, steep_down},
      {2, 10, 0, 0, steep_down},
      {0, 10, 2, 0, steep_up},
      {2, 0, 0, 10, steep_up},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")");
    std::memset(Frame(), 0, 65536);
    DrawLine(uint8_t(c.x1), uint8_t(c.y1), uint8_t(c.x2), uint8_t(c.y2), 5, Frame());
    EXPECT_EQ(Changed(Frame(), 0), c.expected);
  }
}

TEST_F(DrawTest, DrawLineWritesTheLowByteOfTheColour) {
  DrawLine(1, 1, 4, 1, 300, Frame());
  EXPECT_EQ(Pixel(Frame(), 1, 1), 44);
  EXPECT_EQ(Pixel(Frame(), 3, 1), 44);
}

TEST_F(DrawTest, BlitTransparentSkipsZeroAndWrapsEachCoordinate) {
  uint8_t* video = G().VideoMemory;
  std::memset(video, 9, 65536);
  const uint8_t pair[] = {5, 0};
  BlitTransparent(pair, video, 255, 10, 2, 1);
  EXPECT_EQ(Pixel(video, 255, 10), 5);
  EXPECT_EQ(Pixel(video, 0, 10), 9);

  const uint8_t column[] = {7, 7};
  BlitTransparent(column, video, 3, 255, 1, 2);
  EXPECT_EQ(Pixel(video, 3, 255), 7);
  EXPECT_EQ(Pixel(video, 3, 0), 7);

  // A row past column 255 comes back at column 0 of its own line.
  const uint8_t row[] = {1, 2, 3};
  BlitTransparent(row, video, 254, 40, 3, 1);
  EXPECT_EQ(Pixel(video, 254, 40), 1);
  EXPECT_EQ(Pixel(video, 255, 40), 2);
  EXPECT_EQ(Pixel(video, 0, 40), 3);
  EXPECT_EQ(Pixel(video, 0, 41), 9);
  EXPECT_EQ(Changed(video, 9).size(), 6u);
}

TEST_F(DrawTest, DrawBitImageIsCentredOnTheFrame) {
  const uint8_t dot = 0x80;
  DrawBitImage(&dot, 1, 1, 0);
  EXPECT_EQ(Changed(Frame(), 0), (Points{{123, 127}}));
  EXPECT_EQ(Pixel(Frame(), 123, 127), 128);

  struct Placement {
    int width_bytes, height, x0, y0;
  };
  const std::vector<uint8_t> ink(25 * 45, 0xFF);
  for (const Placement& p : {Placement{18, 33, 55, 111}, Placement{13, 22, 75, 116},
                             Placement{25, 45, 27, 105}}) {
    SCOPED_TRACE(p.width_bytes);
    std::memset(Frame(), 0, 65536);
    DrawBitImage(ink.data(), uint8_t(p.width_bytes), uint8_t(p.height), 1);
    Points box;
    for (int y = p.y0; y < p.y0 + p.height; ++y)
      for (int x = p.x0; x < p.x0 + 8 * p.width_bytes; ++x) box.insert({x, y});
    EXPECT_EQ(Changed(Frame(), 0), box);
  }
}

TEST_F(DrawTest, DrawBitImageLiftsTheBackgroundIntoTheLetteringRange) {
  struct Case {
    uint8_t under, amount, result;
  };
  for (const Case& c : {Case{200, 10, 146},   // 128 + min(63, 8 + 10)
                        Case{5, 70, 191},     // saturates at 63
                        Case{64, 0, 128},
                        Case{63, 200, 135}})  // (63 + 200) mod 256 = 7
  {
    Pixel(Frame(), 123, 127) = c.under;
    const uint8_t dot = 0x80;
    DrawBitImage(&dot, 1, 1, c.amount);
    EXPECT_EQ(Pixel(Frame(), 123, 127), c.result) << int(c.under) << " + " << int(c.amount);
  }
  // Clear bits leave the frame alone.
  Pixel(Frame(), 124, 127) = 17;
  const uint8_t left_only = 0x80;
  DrawBitImage(&left_only, 1, 1, 3);
  EXPECT_EQ(Pixel(Frame(), 124, 127), 17);
}

TEST_F(DrawTest, DrawText8SetsOnlyGlyphBitsInItsCells) {
  constexpr uint8_t kBackground = 3;
  std::memset(Frame(), kBackground, 65536);
  auto expect_glyph = [&](int code, int left, int top, int rows) {
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < 8; ++i) {
        const bool set = Font8[(code - 32) * 8 + r] & (0x80 >> i);
        EXPECT_EQ(Pixel(Frame(), left + i, top + r), set ? 64 : kBackground)
            << "code " << code << " row " << r << " column " << i;
      }
  };
  const uint8_t ab[] = {2, 'A', 'B'};
  DrawText8(ab, 20, 30, 0x1240, 2184, Frame());  // the greetings' size: 8 rows, cells of 8
  expect_glyph('A', 20, 30, 8);
  expect_glyph('B', 28, 30, 8);
  Points written;
  for (const auto& p : Changed(Frame(), kBackground)) written.insert(p);
  for (const auto& [x, y] : written) {
    EXPECT_GE(x, 20);
    EXPECT_LT(x, 36);
    EXPECT_GE(y, 30);
    EXPECT_LT(y, 38);
  }

  // The blank glyphs and the empty text leave everything as it was.
  std::memset(Frame(), kBackground, 65536);
  const uint8_t blanks[] = {2, ' ', '_'};
  DrawText8(blanks, 20, 30, 64, 2184, Frame());
  const uint8_t empty[] = {0, 'A'};
  DrawText8(empty, 20, 30, 64, 2184, Frame());
  EXPECT_TRUE(Changed(Frame(), kBackground).empty());

  // Wider cells leave a gap, fewer rows cut the glyphs, and a cell past
  // column 255 goes on at the start of the next line.
  const uint8_t hh[] = {2, 'H', 'H'};
  DrawText8(hh, 240, 60, 64, 0x0410, Frame());
  expect_glyph('H', 240, 60, 4);
  expect_glyph('H', 0, 61, 4);
  for (int r = 4; r < 8; ++r) EXPECT_EQ(Pixel(Frame(), 241, 60 + r), kBackground);
  for (int x = 248; x < 256; ++x)
    for (int r = 0; r < 8; ++r) EXPECT_EQ(Pixel(Frame(), x, 60 + r), kBackground);
}

}  // namespace
}  // namespace intro
