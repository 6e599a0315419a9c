/*
 * Checks how the fractal curve splits a segment into lines. Most tests use Lines, which passes
 * Subdivide a recording callback, and compare coordinates and colours without drawing; the last
 * one draws into the frame buffer. Ink, scale and colour offset are globals that the fixture sets
 * and some tests change.
 */
#include "scenes/shared/fractal_curve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "program/globals.h"
#include "display/draw.h"
#include "platform/recording_pc.h"

namespace intro {
namespace {

struct Line {
  int x1, y1, x2, y2, colour;
  friend bool operator==(const Line&, const Line&) = default;
};
std::ostream& operator<<(std::ostream& o, const Line& l) {
  return o << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ") in " << l.colour;
}

// pc_ must stay declared before session_, which is constructed from it. The globals are set in the
// constructor body, once both exist.
class FractalCurveTest : public ::testing::Test {
 protected:
  FractalCurveTest() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().CurveInk = 1;
    G().CurveScale = 128;
    G().CurveColourOffset = 40;
  }
  // The lines FractalCurve would draw, in order.
  std::vector<Line> Lines(int x1, int y1, int x2, int y2, int shade, int depth) {
    std::vector<Line> lines;
    auto record = [&](uint8_t ax, uint8_t ay, uint8_t bx, uint8_t by, uint8_t colour) {
      lines.push_back({ax, ay, bx, by, colour});
    };
    fractal_curve_detail::Subdivide(record, uint8_t(x1), uint8_t(y1), uint8_t(x2), uint8_t(y2),
                                    uint8_t(shade), uint8_t(depth));
    return lines;
  }

  platform::RecordingPc pc_;
  Session session_;
};

// Two outer pieces come first, then the two sides of the peak. On a length of 200 the inner ends
// lie 100 in at scale 128 and 50 in at scale 64; the peak stays 50 above the middle. Colour is 68
// + 40 = 108, and 2 more on the sides.
TEST_F(FractalCurveTest, DepthOneReplacesASegmentByFour) {
  EXPECT_EQ(Lines(32, 128, 232, 128, 68, 1),
            (std::vector<Line>{{32, 128, 132, 128, 108}, {132, 128, 232, 128, 108},
                               {132, 128, 132, 78, 110}, {132, 78, 132, 128, 110}}));
  G().CurveScale = 64;
  EXPECT_EQ(Lines(32, 128, 232, 128, 68, 1),
            (std::vector<Line>{{32, 128, 82, 128, 108}, {182, 128, 232, 128, 108},
                               {82, 128, 132, 78, 110}, {132, 78, 182, 128, 110}}));
}

TEST_F(FractalCurveTest, ThePeakIsFlooredAndWraps) {
  // Horizontal offset floor(-50 / 4) = -13.
  const std::vector<Line> vertical = Lines(132, 128, 132, 78, 0, 1);
  EXPECT_EQ(vertical[2].x2, 119);
  EXPECT_EQ(vertical[2].y2, 103);
  // 10 - 50 wraps to 216.
  const std::vector<Line> wrapped = Lines(0, 10, 200, 10, 0, 1);
  EXPECT_EQ(wrapped[2].x2, 100);
  EXPECT_EQ(wrapped[2].y2, 216);
}

TEST_F(FractalCurveTest, InkZeroErasesInColourZero) {
  G().CurveInk = 0;
  for (const Line& l : Lines(32, 128, 232, 128, 68, 3)) EXPECT_EQ(l.colour, 0) << l;
  G().CurveColourOffset = 250;  // the offset wraps the colour while drawing
  G().CurveInk = 1;
  // Depth 0 leaves the segment whole; 10 + 250 = 260 wraps to 4.
  EXPECT_EQ(Lines(0, 0, 9, 9, 10, 0), (std::vector<Line>{{0, 0, 9, 9, 4}}));
}

// Five levels of four give 4^5 = 1024 lines. A level adds 0 or 2 to the colour, hence 108 to 118.
TEST_F(FractalCurveTest, TheOpeningFigureHas1024LinesInSixColours) {
  EXPECT_EQ(Lines(32, 128, 232, 128, 68, 0).size(), 1u);
  const std::vector<Line> figure = Lines(32, 128, 232, 128, 68, 5);
  EXPECT_EQ(figure.size(), 1024u);
  std::set<int> colours;
  for (const Line& l : figure) colours.insert(l.colour);
  EXPECT_EQ(colours, (std::set<int>{108, 110, 112, 114, 116, 118}));
}

TEST_F(FractalCurveTest, DrawsTheLinesIntoTheFrameBufferAndErasesThem) {
  std::vector<uint8_t> expected(65536, 0);
  // Same order as the curve, since a later line overwrites an earlier one where they cross.
  for (const Line& l : Lines(32, 128, 232, 128, 68, 5))
    DrawLine(uint8_t(l.x1), uint8_t(l.y1), uint8_t(l.x2), uint8_t(l.y2), uint16_t(l.colour),
             expected.data());
  FractalCurve(32, 128, 232, 128, 68, 5);
  EXPECT_EQ(std::memcmp(G().FrameBuffer, expected.data(), 65536), 0);

  // The same lines again in colour 0 cover the same pixels.
  G().CurveInk = 0;
  FractalCurve(32, 128, 232, 128, 68, 5);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(G().FrameBuffer[i], 0) << i;
}

}  // namespace
}  // namespace intro
