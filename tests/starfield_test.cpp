#include "scenes/starfield.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "display/display.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "show_harness.h"

namespace intro {
namespace {

uint32_t Advance(uint32_t seed, int draws) {
  for (int i = 0; i < draws; ++i) seed = seed * 134775813u + 1u;
  return seed;
}

struct PlotCase {
  Star star;
  std::optional<std::array<int, 3>> drawn;  // x, y, colour
};

// Quotients truncate toward zero; a star off the screen writes nothing; the
// erase pass writes 0 where the draw pass wrote the colour.
TEST(PlotStar, PositionsColoursAndEdges) {
  const PlotCase cases[] = {
      {{100, 0, 64}, {{227, 128, 31}}},
      {{100, 192, 64}, {{128, 30, 28}}},
      {{100, 32, 64}, {{197, 197, 30}}},
      {{100, 64, 0}, {{127, 128, 31}}},    // edge-on: no vertical offset; -200/128 is -1
      {{100, 64, 192}, {{127, 30, 28}}},   // tilted past face-on: upside down
      {{17, 200, 33}, {{131, 117, 26}}},
      {{128, 0, 64}, {{255, 128, 31}}},    // right edge
      {{130, 128, 64}, {{0, 126, 25}}},    // left edge
      {{130, 64, 64}, {{126, 255, 28}}},   // line 255 is drawn
      {{135, 0, 64}, std::nullopt},        // x 261
      {{135, 128, 64}, std::nullopt},      // x -5
      {{131, 128, 64}, std::nullopt},      // x -1
      {{135, 64, 64}, std::nullopt},       // y 259
      {{135, 192, 64}, std::nullopt},      // y -3
  };
  platform::RecordingPc pc;
  Session session(pc);
  uint8_t* video = G().VideoMemory;
  for (const PlotCase& c : cases) {
    std::memset(video, 0xEE, 65536);
    std::vector<uint8_t> want(video, video + 65536);
    if (c.drawn) want[size_t((*c.drawn)[1] * 256 + (*c.drawn)[0])] = uint8_t((*c.drawn)[2]);
    G().StarInk = 1;
    PlotStar(c.star);
    ASSERT_EQ(std::memcmp(video, want.data(), 65536), 0)
        << "star " << c.star.Radius << "," << int(c.star.Angle) << "," << int(c.star.Tilt);
    if (c.drawn) want[size_t((*c.drawn)[1] * 256 + (*c.drawn)[0])] = 0;
    G().StarInk = 0;
    PlotStar(c.star);
    ASSERT_EQ(std::memcmp(video, want.data(), 65536), 0) << "erasing " << c.star.Radius;
  }
}

struct MoveCase {
  uint16_t t;
  uint8_t index;
  Star before, after;
  int draws;  // of the generator, from the seed below
};

// One star through each stage: the re-seed of the star whose turn it is
// (t mod 256), its draws in the order written, and the per-frame steps.
TEST(MoveStar, StagesReseedsAndSteps) {
  constexpr uint32_t kSeed = 0x2468ACE1;
  const MoveCase cases[] = {
      {5, 5, {50, 20, 30}, {43, 19, 64}, 1},        // w = Random(96) + 32, b = 64; a - 1
      {5, 6, {50, 20, 30}, {50, 19, 30}, 0},        // not its turn: a - 1 only
      {263, 7, {50, 20, 10}, {96, 19, 240}, 1},     // b - 32 + Random(64) wraps; w = 96
      {263, 8, {50, 20, 10}, {50, 19, 9}, 0},
      {513, 1, {90, 20, 30}, {0, 255, 255}, 2},     // w = 0: Random(0) is 0 but still draws
      {712, 200, {90, 20, 30}, {100, 99, 58}, 2},   // w = 100, a = 100 + R2, b = Random(100) + 12
      {818, 50, {60, 20, 30}, {60, 31, 2}, 2},      // a = Random(60) + 25, then b = R2 + 3
      {1034, 10, {60, 200, 30}, {60, 199, 24}, 1},  // b = a/8 + i/16 + R2
      {1094, 70, {60, 200, 30}, {60, 199, 53}, 1},  // a/4
      {1154, 130, {60, 200, 30}, {60, 199, 107}, 1},  // a/2
      {1274, 250, {60, 200, 30}, {60, 199, 214}, 1},  // a
      {1290, 10, {60, 200, 30}, {60, 199, 199}, 1},   // b = a + i/16 + R2
      {1350, 70, {60, 200, 30}, {60, 199, 147}, 1},   // 2a, mod 256
      {1410, 130, {60, 200, 30}, {60, 199, 39}, 1},   // 4a
      {1530, 250, {60, 200, 30}, {60, 199, 78}, 1},   // 8a
      {1576, 40, {127, 20, 30}, {0, 33, 23}, 2},      // b, then a; w + 1 wraps (t a multiple of 4)
      {1577, 41, {50, 20, 30}, {50, 24, 14}, 2},
      {1791, 255, {50, 20, 30}, {50, 130, 67}, 2},    // the last re-seed of the stage
      {1797, 5, {50, 20, 30}, {50, 19, 29}, 0},       // its second half only steps
      {1800, 8, {127, 20, 30}, {0, 19, 29}, 0},
      {2051, 3, {127, 20, 30}, {0, 20, 29}, 0},       // b - 1, w + 1 every frame
      {2313, 9, {50, 20, 30}, {50, 31, 25}, 2},       // a = b + i/4 + R2, then b = Random(w) + i/4
      {2312, 3, {50, 20, 30}, {50, 19, 29}, 0},       // b - 1 every eighth frame
      {2561, 1, {50, 20, 30}, {50, 20, 29}, 0},       // w + 1 on even frames only
      {2562, 2, {127, 20, 30}, {0, 20, 29}, 0},
      {3000, 184, {50, 20, 30}, {50, 19, 29}, 0},
      {3328, 0, {50, 20, 30}, {50, 20, 30}, 0},       // the last frame only erases
  };
  platform::RecordingPc pc;
  Session session(pc);
  for (const MoveCase& c : cases) {
    G().RandomSeed = kSeed;
    Star s = c.before;
    MoveStar(s, c.index, c.t);
    EXPECT_EQ(s.Radius, c.after.Radius) << "t " << c.t;
    EXPECT_EQ(int(s.Angle), int(c.after.Angle)) << "t " << c.t;
    EXPECT_EQ(int(s.Tilt), int(c.after.Tilt)) << "t " << c.t;
    EXPECT_EQ(G().RandomSeed, Advance(kSeed, c.draws)) << "t " << c.t;
  }

  // Star 0 has no turn in the first stage, which starts re-seeding at t = 1.
  G().RandomSeed = kSeed;
  Star first{50, 20, 30};
  for (uint16_t t = 1; t <= 255; ++t) MoveStar(first, 0, t);
  EXPECT_EQ(G().RandomSeed, kSeed);
  EXPECT_EQ(first.Radius, 50);
  EXPECT_EQ(int(first.Angle), 21);
  EXPECT_EQ(int(first.Tilt), 30);
}

TEST(FadeStarColours, OneLevelEveryEightFramesToBlack) {
  platform::RecordingPc pc;
  Session session(pc);
  // t, the ramp's drop (nullopt: nothing written).
  const std::pair<uint16_t, std::optional<int>> cases[] = {
      {2815, std::nullopt}, {2816, 0}, {2823, 0}, {2824, 1}, {3311, 61}, {3312, 62}, {3327, 63}, {3328, std::nullopt}};
  for (auto [t, drop] : cases) {
    pc.ClearLog();
    FadeStarColours(t);
    std::vector<platform::PortAccess> want;
    for (int k = 0; drop && k < 16; ++k) {
      const int v = 4 * k + 2 - *drop;
      want.push_back(platform::Out(0x3C8, uint8_t(16 + k)));
      for (int c = 0; c < 3; ++c) want.push_back(platform::Out(0x3C9, uint8_t(v > 0 ? v : 0)));
    }
    EXPECT_EQ(pc.log, want) << "t " << t;
  }
}

class StarfieldSceneTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSeed = 0x0BADF00D;

  StarfieldSceneTest() : session_(pc_) {
    G().RandomSeed = kSeed;
    std::memset(G().VideoMemory, 0x55, 65536);  // whatever the dots left
    pc_.SetResponder(0x3DA, [this] {
      retrace_ ^= 0x08;
      if (retrace_ && on_retrace) on_retrace(retraces_, G().VideoMemory);
      if (retrace_) ++retraces_;
      return retrace_;
    });
    pc_.SetResponder(0x60, [this] { return key(key_reads_++); });
  }

  platform::RecordingPc pc_;
  Session session_;
  uint8_t retrace_ = 0x08;
  int retraces_ = 0;
  int key_reads_ = 0;
  std::function<uint8_t(int read)> key = [](int) { return uint8_t(0x81); };
  std::function<void(int retrace, const uint8_t* screen)> on_retrace;
};

TEST_F(StarfieldSceneTest, RunsItsProgramAndLeavesTheScreenClear) {
  // The first frame shows the stars as drawn from the seed, face-on.
  std::vector<uint8_t> first_frame(65536, 0);
  first_frame[65535] = 0x55;
  G().StarInk = 1;
  uint8_t* const video = G().VideoMemory;
  {
    std::vector<uint8_t> saved(video, video + 65536);
    std::memcpy(video, first_frame.data(), 65536);
    for (int i = 0; i < 256; ++i) {
      const uint16_t w = uint16_t(Random(120) + 16);
      PlotStar(Star{w, uint8_t(Random(256)), 64});
    }
    first_frame.assign(video, video + 65536);
    std::memcpy(video, saved.data(), 65536);
    G().RandomSeed = kSeed;
    G().StarInk = 0;
  }
  int bad_frames = 0;
  on_retrace = [&](int n, const uint8_t* screen) {
    if (n == 0) return;  // the wait before the screen is cleared
    if (n == 1 && std::memcmp(screen, first_frame.data(), 65536) != 0) ++bad_frames;
    // Every frame shows at most 256 stars in the star colours and nothing
    // else: each erase pass removed all of the previous draw pass.
    int lit = 0;
    for (int i = 0; i < 65535; ++i) {
      if (screen[i] == 0) continue;
      ++lit;
      if (screen[i] < 25 || screen[i] > 31) ++bad_frames;
    }
    if (lit > 256 || (n < 2000 && lit < 100)) ++bad_frames;
  };
  StarfieldScene();

  EXPECT_EQ(bad_frames, 0);
  EXPECT_EQ(retraces_, 1 + 3328);
  EXPECT_EQ(key_reads_, 3328);
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(video[i], 0) << i;
  EXPECT_EQ(video[65535], 0x55);  // never cleared, never hit by a star
  EXPECT_EQ(G().StarInk, 0);
  EXPECT_EQ(G().EscapePressed, 0);
  // 512 starting draws; re-seeds of 255 + 256 stars with one draw, 4 x 256
  // with two (Random(0) included), 2 x 256 with one.
  EXPECT_EQ(G().RandomSeed, Advance(kSeed, 512 + 255 + 256 + 2 * 256 + 2 * 256 + 256 + 256 + 2 * 256 + 2 * 256));
  // The ramp set up at the start, and black at the end.
  const auto writes = pc_.Writes();
  ASSERT_GE(writes.size(), 64u);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(writes[size_t(4 * k)], platform::Out(0x3C8, uint8_t(16 + k)));
    EXPECT_EQ(writes[size_t(4 * k + 1)], platform::Out(0x3C9, uint8_t(4 * k + 2)));
    const size_t last = writes.size() - 64 + size_t(4 * k);
    EXPECT_EQ(writes[last], platform::Out(0x3C8, uint8_t(16 + k)));
    EXPECT_EQ(writes[last + 3], platform::Out(0x3C9, 0));
  }
  EXPECT_EQ(writes.size(), 64u + 512u * 64u);
}

// The key port is read once a frame after the erase pass: the make code of
// Esc ends the scene there, with the screen clear; any other code, a
// release included, is ignored. The scene only returns.
TEST_F(StarfieldSceneTest, EscapeEndsOnlyThisSceneAfterTheErasePass) {
  for (int seen_at : {0, 1700}) {
    G().RandomSeed = kSeed;
    retraces_ = key_reads_ = 0;
    key = [seen_at](int read) { return uint8_t(read < seen_at ? (read % 2 ? 0x81 : 0x39) : 0x01); };
    StarfieldScene();
    EXPECT_EQ(key_reads_, seen_at + 1);
    EXPECT_EQ(retraces_, seen_at + 2);
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(G().VideoMemory[i], 0) << i;
    EXPECT_EQ(G().EscapePressed, 0);
  }
}

// The whole show: the dots present 764 frames, the starfield presents none
// and spans a refresh per frame plus the one it waits for at its start (and
// the few a long music tick makes a wait miss). Esc in the starfield ends
// that scene only: the bars scene follows, and its own poll decides.
TEST(StarfieldInTheShow, FramesAndTheEscapeRule) {
  auto scene = [](const testing_show::Result& r, int number) {
    for (const auto& s : r.tracker.scenes())
      if (s.number == number) return s;
    return host::Tracker::Scene{};
  };
  testing_show::ShowSetup quiet;
  quiet.config.sound_blaster = false;
  const auto plain = testing_show::RunShowInProcess(quiet);
  const auto dots = scene(plain, 7), stars = scene(plain, 8);
  EXPECT_EQ(dots.presented, 764u);
  EXPECT_EQ(stars.presented, 0u);
  const uint64_t span = stars.last_refresh - stars.first_refresh + 1;
  EXPECT_GE(span, 3329u);
  EXPECT_LE(span, 3329u * 102 / 100);

  const uint64_t press = stars.first_refresh + 1000;
  testing_show::ShowSetup keys = quiet;
  keys.on_refresh = [&](platform::Machine& m, uint64_t refresh) {
    if (refresh == press) m.keyboard().Press(platform::Keyboard::kEscape);
  };
  const auto r = testing_show::RunShowInProcess(keys);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(scene(r, 8).last_refresh, press);
  std::vector<int> order;
  for (const auto& s : r.tracker.scenes()) order.push_back(s.number);
  ASSERT_GE(order.size(), 10u);
  EXPECT_EQ(order[7], 8);
  EXPECT_EQ(order[8], 9);
  EXPECT_EQ(order.back(), 12);
}

}  // namespace
}  // namespace intro
