#include "scenes/landscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "display/buffers.h"
#include "display/display.h"
#include "platform/recording_pc.h"
#include "program/globals.h"

namespace intro {
namespace {

using Field = uint8_t[kLandscapeRows][kLandscapeColumns];

class LandscapeTest : public ::testing::Test {
 protected:
  LandscapeTest() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().RandomSeed = 0x12345678;
    pc_.default_read = 0x00;
  }
  Field& H() { return G().HeightField; }
  uint8_t Pixel(int x, int y) const { return G().FrameBuffer[y * 256 + x]; }
  // Advances the seed as n draws would.
  static void Skip(int n) {
    for (int i = 0; i < n; ++i) Random(1);
  }

  platform::RecordingPc pc_;
  Session session_;
};

TEST_F(LandscapeTest, BuildSetsThePaletteOfHeightsInOrder) {
  BuildLandscape();
  std::vector<int> indices;
  std::array<std::array<int, 3>, 96> colour{};
  const auto writes = pc_.Writes();
  for (size_t i = 0; i + 3 < writes.size(); ++i)
    if (writes[i].port == 0x3C8) {
      indices.push_back(writes[i].value);
      for (int c = 0; c < 3; ++c) colour[writes[i].value][size_t(c)] = writes[i + 1 + size_t(c)].value;
    }
  std::vector<int> ascending(95);
  for (int i = 0; i < 95; ++i) ascending[size_t(i)] = i + 1;
  EXPECT_EQ(indices, ascending);
  EXPECT_EQ(writes.size(), 95u * 4);
  const std::pair<int, std::array<int, 3>> cases[] = {
      {1, {8, 8, 40}},   {4, {32, 32, 63}}, {7, {56, 56, 63}},   {8, {0, 0, 0}},     {11, {1, 2, 0}},
      {71, {31, 47, 15}}, {72, {32, 47, 16}}, {88, {48, 63, 48}}, {95, {55, 63, 62}},
  };
  for (const auto& [index, rgb] : cases) EXPECT_EQ(colour[size_t(index)], rgb) << index;
}

// The field grows from the centre pair of the front row outward, right
// before left, and then row by row; each step draws r1 and then r2.
TEST_F(LandscapeTest, BuildDrawsItsRandomStepsInOrder) {
  const uint32_t start = G().RandomSeed;
  BuildLandscape();
  const uint32_t after = G().RandomSeed;
  auto step = [] {
    const int r1 = Random(8);
    const int r2 = Random(8);
    return r2 - r1;
  };
  auto walk = [&](int from) { return std::clamp(2 * from + step(), 0, 191) / 2; };
  auto blend = [&](int a, int b) { return std::clamp(2 * (a + b) + step(), 0, 383) / 4; };

  G().RandomSeed = start;
  const int centre = Random(48) + 48;
  EXPECT_EQ(H()[0][63], centre);
  EXPECT_EQ(H()[0][64], centre);
  EXPECT_EQ(H()[0][65], walk(centre));
  EXPECT_EQ(H()[0][62], walk(centre));
  EXPECT_EQ(H()[0][66], walk(H()[0][65]));
  EXPECT_EQ(H()[0][61], walk(H()[0][62]));
  Skip(4 * 61);
  EXPECT_EQ(H()[1][63], walk(H()[0][63]));
  EXPECT_EQ(H()[1][64], H()[1][63]);
  EXPECT_EQ(H()[1][65], blend(H()[0][64], H()[1][64]));
  EXPECT_EQ(H()[1][62], blend(H()[0][63], H()[1][63]));
  // 1 + 63 * 4 draws for the front row, 2 + 63 * 4 for each of 31 more.
  G().RandomSeed = start;
  Skip(1 + 63 * 4 + 31 * (2 + 63 * 4));
  EXPECT_EQ(G().RandomSeed, after);
}

// Many fields, among them fields whose centre starts at the top, 95, where
// the first walk steps of the front row go over the bound.
TEST_F(LandscapeTest, EveryGeneratedHeightStaysInRange) {
  bool low = false;
  int top_centres = 0;
  for (uint32_t seed = 1; seed <= 64 || top_centres < 8; ++seed) {
    G().RandomSeed = seed * 0x9E3779B9u;
    BuildLandscape();
    top_centres += H()[0][63] == kHighestLand;
    const int scrolls = seed <= 64 ? 240 : 0;
    for (int step = 0; step <= scrolls; step += 40) {   // the built field, then every 40 scrolls
      for (const auto& row : H())
        for (uint8_t h : row) {
          ASSERT_LE(h, kHighestLand) << seed << " after " << step;
          low |= h == 0;
        }
      for (int k = 0; k < 40; ++k) ScrollLandscape();
    }
  }
  EXPECT_TRUE(low);   // the clamp at 0 was reached
}

TEST_F(LandscapeTest, ScrollMovesTheRowsForwardAndGrowsANewBackRow) {
  for (int j = 0; j < kLandscapeRows; ++j)
    for (int i = 0; i < kLandscapeColumns; ++i) H()[j][i] = uint8_t((j * 7 + i * 13) % 96);
  // A back row of sharp steps, where an old and a new neighbour differ.
  for (int i = 0; i < kLandscapeColumns; ++i) H()[31][i] = i % 3 == 0 ? 95 : uint8_t(i % 5 * 9);
  Field old;
  std::memcpy(old, H(), sizeof old);
  const uint32_t start = G().RandomSeed;
  ScrollLandscape();

  for (int j = 0; j < 31; ++j) ASSERT_EQ(std::memcmp(H()[j], old[j + 1], kLandscapeColumns), 0) << j;
  // Left to right in place: the left neighbour is already new, the right one
  // still old; the end columns stand in for their missing neighbour.
  G().RandomSeed = start;
  for (int i = 0; i < kLandscapeColumns; ++i) {
    const int r1 = Random(8);
    const int r2 = Random(2);
    const int r3 = Random(8);
    const int left = i == 0 ? old[31][0] : H()[31][i - 1];
    const int right = i == 127 ? old[31][127] : old[31][i + 1];
    EXPECT_EQ(H()[31][i], std::clamp(2 * old[31][i] + left + right + r3 + r2 - r1, 0, 383) / 4) << i;
  }
}

TEST_F(LandscapeTest, ScrollClampsAtBothEnds) {
  for (uint8_t level : {uint8_t(0), kHighestLand}) {
    std::memset(H(), level, sizeof(Field));
    for (int step = 0; step < 8; ++step) ScrollLandscape();
    for (int i = 0; i < kLandscapeColumns; ++i) {
      // From all 0 a sum below 0 stays 0 and the row rises slowly; from all
      // 95 a sum above 383 stays 95.
      if (level == 0) ASSERT_LE(H()[31][i], 8) << i;
      else ASSERT_GE(H()[31][i], 70) << i;
      ASSERT_LE(H()[31][i], kHighestLand) << i;
    }
  }
}

// Columns of the drawing: rows 31..1 as blocks standing on line 239 - 4j,
// the front row standing on line 240, shaded by level.
TEST_F(LandscapeTest, DrawPlacesEachCell) {
  constexpr uint8_t kUntouched = 200;
  auto front = [](int y) { return uint8_t(std::max(240 - y, 8)); };
  struct Case {
    const char* what;
    uint8_t level;                            // the whole field
    std::vector<std::array<int, 3>> cells;    // row, column, height
    int column;                               // of cells[0]
    std::function<uint8_t(int y)> expected;
  };
  const Case cases[] = {
      {"flat at 0", 0, {}, 0,
       [](int y) { return uint8_t(y >= 109 && y <= 235 ? 1 : y == 240 ? 8 : kUntouched); }},
      {"flat at 95", 95, {}, 0,
       [&](int y) { return uint8_t(y >= 21 && y <= 144 ? 95 : y >= 145 && y <= 240 ? front(y) : kUntouched); }},
      {"back cell 95", 0, {{31, 5, 95}}, 5,
       [](int y) { return uint8_t(y >= 21 && y <= 112 ? 95 : y >= 113 && y <= 235 ? 1 : y == 240 ? 8 : kUntouched); }},
      {"row 1 cell 4, 7 tall", 0, {{1, 20, 4}}, 20,
       [](int y) { return uint8_t(y >= 229 && y <= 235 ? 4 : y >= 109 && y <= 228 ? 1 : y == 240 ? 8 : kUntouched); }},
      {"row 1 cell 20", 0, {{1, 21, 20}}, 21,
       [](int y) { return uint8_t(y >= 216 && y <= 235 ? 20 : y >= 109 && y <= 215 ? 1 : y == 240 ? 8 : kUntouched); }},
      {"front cell 95", 0, {{0, 30, 95}}, 30,
       [&](int y) { return uint8_t(y >= 145 && y <= 240 ? front(y) : y >= 109 && y <= 144 ? 1 : kUntouched); }},
  };
  for (const Case& c : cases) {
    std::memset(H(), c.level, sizeof(Field));
    for (const auto& [j, i, h] : c.cells) H()[j][i] = uint8_t(h);
    std::memset(G().FrameBuffer, kUntouched, 65536);
    DrawLandscape();
    for (int y = 0; y < 256; ++y) {
      const uint8_t want = y == 255 ? kUntouched : c.expected(y);
      ASSERT_EQ(Pixel(2 * c.column, y), want) << c.what << " line " << y;
      ASSERT_EQ(Pixel(2 * c.column + 1, y), want) << c.what << " line " << y;
      // A neighbouring column holds the plain field.
      if (!c.cells.empty()) {
        const uint8_t plain = uint8_t(y >= 109 && y <= 235 ? 1 : y == 240 ? 8 : kUntouched);
        ASSERT_EQ(Pixel(2 * c.column + 2, y), y == 255 ? kUntouched : plain) << c.what << " line " << y;
      }
    }
  }
}

// What each presented frame shows, the palette entries 1..7 at that moment,
// and the retraces waited for since the frame before.
class FrameLog : public ShowObserver {
 public:
  explicit FrameLog(const platform::RecordingPc& pc) : pc_(pc) {}
  void SceneStarted(int scene, uint32_t) override { scenes.push_back(scene); }
  void FramePresented() override {
    const std::string_view shown(reinterpret_cast<const char*>(G().VideoMemory), 255 * 256);
    hashes.push_back(std::hash<std::string_view>{}(shown));
    retraces.push_back(retraces_now);
    retraces_now = 0;
    int entries = 0;
    for (; logged_ < pc_.log.size(); ++logged_)
      if (pc_.log[logged_].kind == platform::PortAccess::kOut && pc_.log[logged_].port == 0x3C8) ++entries;
    palette_entries.push_back(entries);
  }
  std::vector<size_t> hashes;
  std::vector<int> retraces;
  std::vector<int> palette_entries;   // set since the frame before
  std::vector<int> scenes;
  int retraces_now = 0;

 private:
  const platform::RecordingPc& pc_;
  size_t logged_ = 0;
};

class LandscapeSceneTest : public LandscapeTest {
 protected:
  LandscapeSceneTest() : frames_(pc_) {
    G().Observer = &frames_;
    // The retrace bit toggles on every read; a wait ends at each rise.
    pc_.SetResponder(0x3DA, [this] {
      retrace_ ^= 0x08;
      if (retrace_) ++frames_.retraces_now;
      return retrace_;
    });
  }
  FrameLog frames_;
  uint8_t retrace_ = 0x08;
};

TEST_F(LandscapeSceneTest, TwoHundredThirtyTwoFramesOfThreeRetracesAndTheLowColoursFade) {
  const uint32_t start = G().RandomSeed;
  LandscapeScene();
  ASSERT_EQ(frames_.hashes.size(), 232u);
  EXPECT_EQ(frames_.retraces, std::vector<int>(232, 3));

  // Palette entries 1..7 after the build: unchanged until n = 200, then a
  // step of 1/32 a frame down to black at n = 231.
  std::vector<int> entries(232, 0);
  entries[0] = 95;
  std::fill(entries.begin() + 201, entries.end(), 7);
  EXPECT_EQ(frames_.palette_entries, entries);
  std::vector<std::array<int, 4>> fades;   // index, red, green, blue
  const auto writes = pc_.Writes();
  for (size_t i = 0; i + 3 < writes.size(); ++i)
    if (writes[i].port == 0x3C8)
      fades.push_back({writes[i].value, writes[i + 1].value, writes[i + 2].value, writes[i + 3].value});
  ASSERT_EQ(fades.size(), 95u + 31 * 7);
  fades.erase(fades.begin(), fades.begin() + 95);
  EXPECT_EQ(fades[0], (std::array<int, 4>{1, 7, 7, 37}));     // n = 201
  EXPECT_EQ(fades[6], (std::array<int, 4>{7, 52, 52, 59}));
  EXPECT_EQ(fades[7], (std::array<int, 4>{1, 7, 7, 36}));     // n = 202
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(fades[size_t(30 * 7 + i - 1)], (std::array<int, 4>{i, 0, 0, 0}));

  // The first frame shows the field as built, the second after one scroll.
  G().Observer = nullptr;
  G().RandomSeed = start;
  BuildLandscape();
  for (size_t n = 0; n < 2; ++n) {
    std::memset(G().FrameBuffer, 0, 65536);
    DrawLandscape();
    const std::string_view model(reinterpret_cast<const char*>(G().FrameBuffer), 255 * 256);
    EXPECT_EQ(std::hash<std::string_view>{}(model), frames_.hashes[n]) << n;
    ScrollLandscape();
  }
}

TEST_F(LandscapeSceneTest, EscAfterAPresentedFrameEndsTheShow) {
  int polls = 0;
  pc_.SetResponder(0x60, [&] { return uint8_t(++polls > 9 ? 0x01 : 0x81); });
  EXPECT_THROW(LandscapeScene(), platform::ProcessExit);
  EXPECT_EQ(frames_.scenes, (std::vector<int>{12}));
  EXPECT_EQ(frames_.hashes.size(), 10u);   // the frame of the tenth poll was shown
  EXPECT_EQ(polls, 10);
}

}  // namespace
}  // namespace intro
