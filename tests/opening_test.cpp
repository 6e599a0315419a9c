#include "scenes/opening.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "program/globals.h"
#include "platform/recording_pc.h"
#include "scenes/shared/fractal_curve.h"

namespace intro {
namespace {

constexpr platform::Linear kSampleAddress = 0x60000;
constexpr uint16_t kSampleLength = 5943;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaCount1 = 0x03;

// Notes where in the port log each frame was presented, and checks that
// every presented frame holds only the figure's colours.
class FrameLog : public ShowObserver {
 public:
  explicit FrameLog(platform::RecordingPc& pc) : pc_(pc) {}
  void SceneStarted(int, uint32_t) override {}
  void FramePresented() override {
    at.push_back(pc_.log.size());
    const uint8_t* video = G().VideoMemory;
    for (int i = 0; i < 255 * 256; ++i) {
      const uint8_t c = video[i];
      if (c != 0 && (c < 108 || c > 118 || c % 2 != 0)) ++stray_pixels;
    }
  }
  std::vector<size_t> at;
  int stray_pixels = 0;

 private:
  platform::RecordingPc& pc_;
};

class OpeningTest : public ::testing::TestWithParam<bool> {
 protected:
  OpeningTest() : session_(pc_), frames_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.OpeningSample = kSampleAddress;
    g.SoundBlasterPresent = GetParam() ? 1 : 0;
    g.Observer = &frames_;
    for (int i = 0; i < kSampleLength; ++i) Sample()[i] = uint8_t(i * 13);
    // Status reads answer "ready"; the retrace bit toggles on every read,
    // and every read of the BIOS tick byte finds it one tick on.
    pc_.default_read = 0x00;
    pc_.SetResponder(0x3DA, [this] { return uint8_t((retrace_ ^= 0x08)); });
    pc_.on_polled = [this](platform::Linear a) { ++pc_.Memory()[a]; };
  }
  uint8_t* Sample() { return pc_.Memory() + kSampleAddress; }

  // The scene as a string: F a presented frame, t a tick waited, P a sample
  // started (with its DMA count).
  std::string Timeline() {
    std::string s;
    size_t next_frame = 0;
    int polls = 0;
    for (size_t i = 0; i <= pc_.log.size(); ++i) {
      while (next_frame < frames_.at.size() && frames_.at[next_frame] == i) s += 'F', ++next_frame;
      if (i == pc_.log.size()) break;
      const platform::PortAccess& a = pc_.log[i];
      if (a.kind == platform::PortAccess::kPolled && ++polls % 2 == 0) s += 't';
      if (a.kind == platform::PortAccess::kOut && a.port == kDmaMode) s += 'P';
    }
    return s;
  }
  std::vector<int> DmaCounts() {
    std::vector<int> counts;
    const auto writes = pc_.Writes();
    for (size_t i = 0; i + 1 < writes.size(); ++i)
      if (writes[i].port == kDmaCount1 && writes[i + 1].port == kDmaCount1)
        counts.push_back(writes[i].value | writes[i + 1].value << 8), ++i;
    return counts;
  }

  platform::RecordingPc pc_;
  Session session_;
  FrameLog frames_;
  uint8_t retrace_ = 0;
};

TEST_P(OpeningTest, BreathesForSixtySevenFramesAndEndsOnTheFirstFigure) {
  const bool blaster = GetParam();
  OpeningScene();

  // One frame, a pause, 33 morph frames of which those with k a multiple of
  // 3 skip their tick, a pause, 33 more, a pause.
  auto morph = [](int from, int to, int step) {
    std::string s;
    for (int k = from; k != to + step; k += step) s += k % 3 ? "Ft" : "F";
    return s;
  };
  const std::string pause(12, 't');
  const std::string play = blaster ? "P" : "";
  EXPECT_EQ(Timeline(), "F" + pause + play + morph(64, 32, -1) + pause + play + morph(32, 64, 1) + pause);
  EXPECT_EQ(frames_.at.size(), 67u);
  EXPECT_EQ(frames_.stray_pixels, 0);
  for (const platform::PortAccess& a : pc_.Writes())  // the default palette stays
    EXPECT_TRUE(a.port != 0x3C8 && a.port != 0x3C9) << platform::ToString(a);

  // The forward sample and then the reversed one, 143 bytes shorter.
  EXPECT_EQ(DmaCounts(), blaster ? (std::vector<int>{5942, 5799}) : std::vector<int>{});
  for (int i = 0; i < kSampleLength; ++i) {
    const int from = blaster ? kSampleLength - 1 - i : i;
    ASSERT_EQ(Sample()[i], uint8_t(from * 13)) << i;
  }

  // The parameters are back where they started and the last figure, at
  // scale 128, is on both surfaces.
  const Globals& g = G();
  EXPECT_EQ(g.CurveInk, 1);
  EXPECT_EQ(g.CurveScale, 128);
  EXPECT_EQ(g.CurveTilt, 0);
  EXPECT_EQ(g.CurveColourOffset, 40);
  std::vector<uint8_t> shown(g.FrameBuffer, g.FrameBuffer + 65536);
  std::memset(g.FrameBuffer, 0, 65536);
  FractalCurve(32, 128, 232, 128, 68, 5);
  EXPECT_EQ(std::memcmp(shown.data(), g.FrameBuffer, 65536), 0);
  EXPECT_EQ(std::memcmp(g.VideoMemory, g.FrameBuffer, 255 * 256), 0);
}

INSTANTIATE_TEST_SUITE_P(SoundBlaster, OpeningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace intro
