#include "scenes/dots.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "display/display.h"
#include "platform/recording_pc.h"
#include "program/globals.h"

namespace intro {
namespace {

using Point = std::pair<int, int>;

struct ArcCase {
  uint8_t cx, cy, radius, angle;
  std::vector<Point> points;  // k = 0..7
};

// Offsets round toward minus infinity, coordinates wrap, line 255 becomes
// 254, and nothing but the eight points is touched.
TEST(PlotPolarArc, PointsWrapsAndLine255) {
  const ArcCase cases[] = {
      // Radius 0: all eight on the centre.
      {128, 128, 0, 77, std::vector<Point>(8, {128, 128})},
      // Sines at 0, 32, .. 224 are 0, 90, 127, 89, -2, -91, -127, -88.
      {128, 128, 100, 0, {{227, 128}, {197, 198}, {126, 227}, {56, 197}, {28, 126}, {59, 56}, {128, 28}, {198, 59}}},
      // Line 250 + 9 wraps to 3, 250 + 6 to 0.
      {128, 250, 10, 64, {{127, 3}, {120, 0}, {118, 249}, {121, 242}, {128, 240}, {135, 243}, {137, 250}, {134, 1}}},
      // The first point falls on line 255 and is drawn on 254.
      {128, 200, 56, 64, {{127, 254}, {88, 238}, {72, 199}, {89, 160}, {128, 144}, {167, 161}, {183, 200}, {166, 239}}},
  };
  for (const ArcCase& c : cases) {
    std::vector<uint8_t> surface(65536, 0xEE);
    PlotPolarArc(c.cx, c.cy, c.radius, c.angle, 9, surface.data());
    std::vector<uint8_t> want(65536, 0xEE);
    for (auto [x, y] : c.points) want[size_t(y * 256 + x)] = 9;
    for (int i = 0; i < 65536; ++i)
      ASSERT_EQ(surface[size_t(i)], want[size_t(i)])
          << "arc r " << int(c.radius) << " at " << int(c.cx) << "," << int(c.cy) << ": pixel " << i % 256 << ","
          << i / 256;
  }
}

struct MoveCase {
  uint16_t n;
  Dot before, after;
};

// Each row of the schedule at its edges; the radius is always formed from
// the old angle.
TEST(MoveDot, ScheduleRowsAndShiftSteps) {
  const MoveCase cases[] = {
      {0, {50, 10}, {50, 10}},     {39, {50, 10}, {50, 10}},   // still
      {40, {127, 10}, {0, 10}},    {139, {5, 10}, {6, 10}},    // +1, wrapping at 128
      {140, {120, 10}, {121, 10}}, {239, {125, 3}, {4, 3}},    // +1 .. +7
      {240, {10, 255}, {13, 0}},   {339, {120, 7}, {1, 8}},    // +3 .. +9, and turning
      // |S[a >> s]| with a = 255: s = 6 for 340..343, one less every 16
      // frames, 0 from 424 (S[255] = -1).
      {340, {77, 255}, {9, 0}},    {343, {77, 255}, {9, 0}},   {344, {77, 255}, {22, 0}},
      {359, {77, 255}, {22, 0}},   {360, {77, 255}, {46, 0}},  {376, {77, 255}, {88, 0}},
      {392, {77, 255}, {127, 0}},  {408, {77, 255}, {2, 0}},   {423, {77, 255}, {2, 0}},
      {424, {77, 255}, {1, 0}},    {439, {77, 255}, {1, 0}},
      // |S[a/2 + n/32]|, n/16, n/8, n/4, n/2 with a = 200, sums mod 256.
      {440, {77, 200}, {44, 201}}, {459, {77, 200}, {41, 201}}, {460, {77, 200}, {2, 201}},
      {479, {77, 200}, {5, 201}},  {480, {77, 200}, {91, 201}}, {499, {77, 200}, {95, 201}},
      {500, {77, 200}, {86, 201}}, {519, {77, 200}, {76, 201}}, {520, {77, 200}, {69, 201}},
      {539, {77, 200}, {44, 201}},
      {540, {77, 200}, {78, 201}}, {639, {77, 200}, {125, 201}},  // |S[a + n]|
      {640, {77, 200}, {49, 201}}, {763, {77, 200}, {36, 201}},   // |S[2a + n]|
      {763, {77, 255}, {19, 0}},
  };
  for (const MoveCase& c : cases) {
    Dot d = c.before;
    MoveDot(d, c.n);
    EXPECT_EQ(d.Radius, c.after.Radius) << "n " << c.n;
    EXPECT_EQ(d.Angle, c.after.Angle) << "n " << c.n;
  }
}

// What the screen holds at each retrace, before PresentFrame copies over it.
class RetraceWatch : public ShowObserver {
 public:
  void SceneStarted(int scene, uint32_t) override { scenes.push_back(scene); }
  void FramePresented() override { ++presented; }
  std::vector<int> scenes;
  int presented = 0;
};

class DotsSceneTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSeed = 0x13572468;

  DotsSceneTest() : session_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.Observer = &watch_;
    g.RandomSeed = kSeed;
    g.FrameCount = 999;
    // The previous scene left the same picture on both surfaces.
    for (int i = 0; i < 65280; ++i) g.VideoMemory[i] = g.FrameBuffer[i] = uint8_t(i * 7 + i / 256);
    // Each retrace wait takes two reads: out of the retrace, then into it.
    pc_.SetResponder(0x3DA, [this] {
      retrace_ ^= 0x08;
      if (retrace_ && on_retrace) on_retrace(retraces_, G().VideoMemory);
      if (retrace_) ++retraces_;
      return retrace_;
    });
    pc_.SetResponder(0x60, [] { return uint8_t(0x9C); });  // Enter released
  }

  // The dots as the scene draws them from the seed.
  std::array<Dot, 16> StartingDots() {
    const uint32_t saved = G().RandomSeed;
    G().RandomSeed = kSeed;
    std::array<Dot, 16> dots;
    for (Dot& d : dots) {
      d.Radius = uint8_t(Random(128));
      d.Angle = uint8_t(Random(256));
    }
    G().RandomSeed = saved;
    return dots;
  }

  platform::RecordingPc pc_;
  Session session_;
  RetraceWatch watch_;
  uint8_t retrace_ = 0x08;
  int retraces_ = 0;
  std::function<void(int frame, const uint8_t* screen)> on_retrace;
};

TEST_F(DotsSceneTest, RunsSevenHundredSixtyFourFramesOverTheFadingPicture) {
  const std::array<Dot, 16> start = StartingDots();
  std::vector<uint8_t> picture(G().FrameBuffer, G().FrameBuffer + 65536);
  int checked = 0;
  on_retrace = [&](int n, const uint8_t* screen) {
    // Frames 0..139: the radii grow by one a frame from frame 41 on, the
    // angles turn with the frame number. From 341 on the radius comes from
    // the angle alone, which has also been stepping since frame 240.
    if (n > 139 && n < 341) return;
    std::vector<uint8_t> want(65536);
    for (int i = 0; i < 65536; ++i) {
      const int faded = picture[size_t(i)] - 8 * n;
      want[size_t(i)] = i < 65280 ? uint8_t(faded > 0 ? faded : 0) : 0;
    }
    for (const Dot& d : start) {
      uint8_t r = uint8_t((d.Radius + (n > 40 ? n - 40 : 0)) % 128);
      uint8_t a = d.Angle;
      if (n >= 341) {
        Dot previous{0, uint8_t(d.Angle + (n - 1 - 240))};
        MoveDot(previous, uint16_t(n - 1));
        r = previous.Radius;
        a = previous.Angle;
      }
      PlotPolarArc(128, 128, r, uint8_t(a + n), uint8_t(r / 2), want.data());
    }
    ASSERT_EQ(std::memcmp(screen, want.data(), 65536), 0) << "frame " << n;
    ++checked;
  };
  DotsScene();

  EXPECT_EQ(checked, 140 + 423);
  EXPECT_EQ(watch_.presented, 764);
  EXPECT_EQ(retraces_, 764);
  EXPECT_EQ(G().FrameCount, 764);
  // Sixteen radii and angles, nothing else drawn.
  uint32_t seed = kSeed;
  for (int i = 0; i < 32; ++i) seed = seed * 134775813u + 1u;
  EXPECT_EQ(G().RandomSeed, seed);
  // The grey ramp in entries 0..63, written before anything else.
  const auto writes = pc_.Writes();
  ASSERT_EQ(writes.size(), 256u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(writes[size_t(4 * i)], platform::Out(0x3C8, uint8_t(i)));
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(writes[size_t(4 * i + c)], platform::Out(0x3C9, uint8_t(i)));
  }
  // Both surfaces end black: the last copy wiped the last dots.
  for (int i = 0; i < 65280; ++i) ASSERT_EQ(G().FrameBuffer[i], 0) << i;
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(G().VideoMemory[i], 0) << i;
}

// Esc is polled after the fade and before the copy: the frame in which it is
// seen is not presented, and the end screen follows.
TEST_F(DotsSceneTest, EscapeInAFrameGoesToTheEndScreenBeforeItIsPresented) {
  for (int seen_at : {0, 500}) {
    int polls = 0;
    pc_.SetResponder(0x60, [&] { return uint8_t(polls++ == seen_at ? 0x01 : 0x81); });
    watch_.presented = 0;
    watch_.scenes.clear();
    EXPECT_THROW(DotsScene(), platform::ProcessExit);
    EXPECT_EQ(watch_.presented, seen_at);
    EXPECT_EQ(watch_.scenes, std::vector<int>{12});
    EXPECT_EQ(G().FrameCount, seen_at + 1);
  }
}

}  // namespace
}  // namespace intro
