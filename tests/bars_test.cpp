#include "scenes/bars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"

namespace intro {
namespace {

constexpr platform::Linear kSampleAddress = 0x60000;
constexpr int kSampleLength = 5943;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaCount1 = 0x03;

std::vector<uint8_t> Faces(const BarFaceTable& t) {
  std::vector<uint8_t> v;
  for (const BarFace& f : t) v.push_back(f.Face);
  return v;
}
std::vector<uint8_t> Shades(const BarFaceTable& t) {
  std::vector<uint8_t> v;
  for (const BarFace& f : t) v.push_back(f.Shade);
  return v;
}

TEST(BarShade, CornersOfTheFourQuarters) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 32},   {1, 32},    {2, 31},   {63, 1},  {64, 0},
                                                {127, 31}, {128, 32}, {191, 63}, {192, 63}, {255, 32}};
  for (auto [v, shade] : cases) EXPECT_EQ(BarShade(v), shade) << int(v);
}

TEST(BarFaces, ShadesAndOrderAtFramesZeroAndSixtyFour) {
  // Frame 0: the swing is 0.
  BarFaceTable t = BarFaces(0);
  EXPECT_EQ(Shades(t), (std::vector<uint8_t>{48, 47, 16, 16}));
  SortBarFaces(t);
  EXPECT_EQ(Faces(t), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(Shades(t), (std::vector<uint8_t>{48, 47, 16, 16}));

  // Frame 64: the swing is at its peak, 127.
  t = BarFaces(127);
  EXPECT_EQ(Shades(t), (std::vector<uint8_t>{17, 15, 47, 48}));
  SortBarFaces(t);
  EXPECT_EQ(Faces(t), (std::vector<uint8_t>{3, 2, 0, 1}));
}

TEST(BarFaces, SelectionSortOfEqualShades) {
  // The sort exchanges records, so equal shades do not keep their order.
  struct Case {
    std::vector<uint8_t> shades;   // of faces 0..3
    std::vector<uint8_t> order;
  };
  const Case cases[] = {
      {{16, 16, 48, 47}, {2, 3, 0, 1}},
      {{48, 16, 16, 48}, {0, 3, 2, 1}},
      {{20, 20, 20, 20}, {0, 1, 2, 3}},
      {{1, 2, 3, 4}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    BarFaceTable t{};
    for (uint8_t i = 0; i < 4; ++i) t[i] = {i, c.shades[i]};
    SortBarFaces(t);
    EXPECT_EQ(Faces(t), c.order) << int(c.shades[0]) << "," << int(c.shades[1]) << "," << int(c.shades[2]) << ","
                                 << int(c.shades[3]);
  }
}

TEST(BarGeometry, CornersAndEdges) {
  struct Case {
    int8_t fr, tilt;
    BarPoint top[4], bottom[4];
  };
  const Case cases[] = {
      {0, 1, {{177, 70}, {128, 89}, {79, 70}, {128, 51}}, {{177, 134}, {128, 153}, {79, 134}, {128, 115}}},
      {127, 63, {{79, 70}, {128, 51}, {177, 70}, {128, 89}}, {{128, 153}, {79, 134}, {128, 115}, {177, 134}}},
  };
  for (const Case& c : cases)
    for (uint8_t corner = 0; corner < 4; ++corner) {
      EXPECT_EQ(BarCorner(corner, 0, c.fr, c.tilt), c.top[corner]) << int(c.fr) << " corner " << int(corner);
      EXPECT_EQ(BarCorner(corner, 1, c.fr, c.tilt), c.bottom[corner]) << int(c.fr) << " corner " << int(corner);
      EXPECT_EQ(BarEdgePoint(corner, 0, c.fr, c.tilt), c.top[corner]);
    }
  // With tilt 1 the edges are plumb: 64 pixels straight down from the top
  // corner.
  for (uint8_t p = 0; p < 64; ++p) EXPECT_EQ(BarEdgePoint(2, p, 0, 1), (BarPoint{79, uint8_t(70 + p)}));
  // At full twist the edge ends next to the bottom corner (128, 153).
  EXPECT_EQ(BarEdgePoint(0, 63, 127, 63), (BarPoint{127, 152}));
  // A negative twist is rounded toward minus infinity: -63/64 turns by a
  // whole step already at p = 1.
  EXPECT_EQ(BarEdgePoint(1, 1, 0, -63), (BarPoint{127, 90}));
}

class BarsFrameTest : public ::testing::Test {
 protected:
  BarsFrameTest() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    std::memset(G().FrameBuffer, 0, 65536);
  }
  platform::RecordingPc pc_;
  Session session_;
};

// Frame 0 on a black buffer. Each face leaves its top outline and its edge
// darkened twice by its own two passes and twice more for every face drawn
// after it, its bottom outline once less; whatever is drawn later covers what
// lies under it.
TEST_F(BarsFrameTest, FrameZeroDrawsBackToFrontAndFadesEachFace) {
  BarFaceTable faces = BarFaces(0);
  SortBarFaces(faces);
  DrawBars(faces, 0, 1);

  const BarPoint top[4] = {{177, 70}, {128, 89}, {79, 70}, {128, 51}};
  const BarPoint bottom[4] = {{177, 134}, {128, 153}, {79, 134}, {128, 115}};
  const int shade[4] = {48, 47, 16, 16};
  const int edge[4] = {24, 56, 39, 8};

  std::vector<int> expected(65536, 0);
  std::vector<uint8_t> scratch(65536);
  auto line = [&](BarPoint a, BarPoint b, int colour, int fades) {
    std::fill(scratch.begin(), scratch.end(), 0);
    DrawLine(a.X, a.Y, b.X, b.Y, 1, scratch.data());
    for (int i = 0; i < 65536; ++i)
      if (scratch[size_t(i)]) expected[size_t(i)] = std::max(colour - fades, 0);
  };
  for (int face = 3; face >= 0; --face) {   // positions 3..0 hold faces 3..0
    const int next = (face + 1) % 4;
    line(top[face], top[next], shade[face], 2 + 2 * face);
    for (int p = 0; p < 64; ++p) expected[size_t((top[face].Y + p) * 256 + top[face].X)] = std::max(edge[face] - 2 - 2 * face, 0);
    line(bottom[face], bottom[next], shade[face], 1 + 2 * face);
  }
  int mismatches = 0;
  for (int i = 0; i < 65536; ++i)
    if (G().FrameBuffer[i] != expected[size_t(i)] && ++mismatches < 10)
      ADD_FAILURE() << "(" << i % 256 << ", " << i / 256 << "): " << int(G().FrameBuffer[i]) << " not "
                    << expected[size_t(i)];
  EXPECT_EQ(mismatches, 0);
}

// What each presented frame shows, and where in the port log it came.
class FrameLog : public ShowObserver {
 public:
  explicit FrameLog(platform::RecordingPc& pc) : pc_(pc) {}
  void SceneStarted(int scene, uint32_t) override { scenes.push_back(scene); }
  void FramePresented() override {
    at.push_back(pc_.log.size());
    const uint8_t* video = G().VideoMemory;
    hashes.push_back(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(video), 255 * 256)));
    lit.push_back(0);
    for (int i = 0; i < 255 * 256; ++i) {
      if (video[i] == 0) continue;
      ++lit.back();
      min_x = std::min(min_x, i % 256), max_x = std::max(max_x, i % 256);
      min_y = std::min(min_y, i / 256), max_y = std::max(max_y, i / 256);
    }
    first_sample_byte.push_back(pc_.Memory()[kSampleAddress]);
  }
  // Frames presented before log position i.
  int FrameAt(size_t i) const { return int(std::upper_bound(at.begin(), at.end(), i) - at.begin()); }

  std::vector<size_t> at;
  std::vector<size_t> hashes;
  std::vector<int> lit;
  std::vector<uint8_t> first_sample_byte;
  std::vector<int> scenes;
  int min_x = 255, max_x = 0, min_y = 255, max_y = 0;

 private:
  platform::RecordingPc& pc_;
};

class BarsSceneTest : public ::testing::TestWithParam<bool> {
 protected:
  BarsSceneTest() : session_(pc_), frames_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    std::memset(g.FrameBuffer, 0, 65536);
    g.OpeningSample = kSampleAddress;
    g.SoundBlasterPresent = GetParam() ? 1 : 0;
    g.DspWritePort = g.DspWriteStatusPort = 0x22C;   // a card found at 220h
    g.Observer = &frames_;
    g.FrameCount = 777;
    for (int i = 0; i < kSampleLength; ++i) Sample()[i] = uint8_t(i * 13 + 5);
    // Status reads answer "ready", the key port "no key"; the retrace bit
    // toggles on every read.
    pc_.default_read = 0x00;
    pc_.SetResponder(0x3DA, [this] { return uint8_t((retrace_ ^= 0x08)); });
  }
  uint8_t* Sample() { return pc_.Memory() + kSampleAddress; }

  platform::RecordingPc pc_;
  Session session_;
  FrameLog frames_;
  uint8_t retrace_ = 0;
};

TEST_P(BarsSceneTest, FiveHundredTwelveFramesThenABlackHandOver) {
  const bool blaster = GetParam();
  BarsScene();
  const Globals& g = G();

  ASSERT_EQ(frames_.at.size(), 513u);
  EXPECT_EQ(g.FrameCount, 512);
  EXPECT_EQ(frames_.lit.back(), 0);
  for (int i = 0; i < 255 * 256; ++i) ASSERT_EQ(g.FrameBuffer[i], 0) << i;
  // Every frame shows the column, inside the rectangle its ellipses span.
  EXPECT_TRUE(std::all_of(frames_.lit.begin(), frames_.lit.end() - 1, [](int n) { return n > 0; }));
  EXPECT_EQ(frames_.min_x, 79);
  EXPECT_EQ(frames_.max_x, 177);
  EXPECT_EQ(frames_.min_y, 51);
  EXPECT_EQ(frames_.max_y, 153);
  // Trails last less than eight frames, so once they have left the second
  // pass shows exactly what the first one did.
  for (int f = 8; f < 256; ++f) ASSERT_EQ(frames_.hashes[size_t(f)], frames_.hashes[size_t(256 + f)]) << f;
  // And that is, at frame f, the column with swing SineTable[f] and twist
  // SineTable[f + 1] / 2 over the trails of the seven frames before.
  std::vector<uint8_t> saved(g.FrameBuffer, g.FrameBuffer + 65536);
  for (int shown : {64, 200}) {
    std::memset(g.FrameBuffer, 0, 65536);
    for (int f = shown - 7; f <= shown; ++f) {
      const int8_t fr = SineTable[size_t(f)];
      BarFaceTable faces = BarFaces(fr);
      SortBarFaces(faces);
      DrawBars(faces, fr, int8_t(SineTable[size_t(f + 1)] / 2));
    }
    const std::string_view model(reinterpret_cast<const char*>(g.FrameBuffer), 255 * 256);
    EXPECT_EQ(std::hash<std::string_view>{}(model), frames_.hashes[size_t(shown)]) << shown;
  }
  std::memcpy(g.FrameBuffer, saved.data(), 65536);

  // The palette: the grey ramp in entries 0..63, nothing else.
  std::vector<platform::PortAccess> palette, expected_palette;
  for (const platform::PortAccess& a : pc_.Writes())
    if (a.port == 0x3C8 || a.port == 0x3C9) palette.push_back(a);
  for (uint8_t i = 0; i < 64; ++i)
    for (uint16_t port : {0x3C8, 0x3C9, 0x3C9, 0x3C9}) expected_palette.push_back(platform::Out(port, i));
  EXPECT_EQ(palette, expected_palette);

  // With a card: the reversed, scaled sample 5,800 bytes long at 4,096 Hz
  // (time constant 12) before frames 0, 128, 256 and 384; without one no
  // sound port is touched.
  std::vector<int> started_at, counts, time_constants;
  const auto& log = pc_.log;
  for (size_t i = 0; i < log.size(); ++i) {
    const platform::PortAccess& a = log[i];
    if (a.kind != platform::PortAccess::kOut) continue;
    if (a.port == kDmaMode) started_at.push_back(frames_.FrameAt(i));
    if (a.port == kDmaCount1) counts.push_back(a.value);
    if (a.port == 0x22C && a.value == 0x40) time_constants.push_back(-1);
    else if (a.port == 0x22C && !time_constants.empty() && time_constants.back() == -1) time_constants.back() = a.value;
    const bool sound_port = a.port < 0x100 || (a.port >= 0x220 && a.port <= 0x24F);   // DMA, DSP
    if (!blaster) {
      EXPECT_FALSE(sound_port) << platform::ToString(a);
    }
  }
  if (blaster) {
    EXPECT_EQ(started_at, (std::vector<int>{0, 128, 256, 384}));
    EXPECT_EQ(counts, (std::vector<int>{0xA7, 0x16, 0xA7, 0x16, 0xA7, 0x16, 0xA7, 0x16}));   // 5,799
    EXPECT_EQ(time_constants, (std::vector<int>{12, 12, 12, 12}));
  } else {
    EXPECT_TRUE(started_at.empty());
  }

  // The sample is scaled once in any case and reversed before every play,
  // so it is backward for 128 frames, forward for 128, and so on, and ends
  // in the order it had.
  const uint8_t forward = uint8_t(5 >> 2), backward = uint8_t(uint8_t(5942 * 13 + 5) >> 2);
  for (int f = 0; f < 512; ++f)
    ASSERT_EQ(frames_.first_sample_byte[size_t(f)], blaster && (f / 128) % 2 == 0 ? backward : forward) << f;
  for (int i = 0; i < kSampleLength; ++i) ASSERT_EQ(Sample()[i], uint8_t(uint8_t(i * 13 + 5) >> 2)) << i;
}

TEST_P(BarsSceneTest, EscAtTheStartOfAFrameEndsTheShow) {
  // The key port reports Esc from the 41st poll on.
  int polls = 0;
  pc_.SetResponder(0x60, [&] { return uint8_t(++polls > 40 ? 0x01 : 0x81); });
  EXPECT_THROW(BarsScene(), platform::ProcessExit);
  EXPECT_EQ(frames_.scenes, (std::vector<int>{12}));
  // Forty frames were presented; the end screen followed at once.
  EXPECT_EQ(frames_.at.size(), 40u);
  EXPECT_EQ(polls, 41);
}

INSTANTIATE_TEST_SUITE_P(SoundBlaster, BarsSceneTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace intro
