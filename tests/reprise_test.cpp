#include "scenes/reprise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/buffers.h"
#include "display/display.h"
#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/shared/fractal_curve.h"
#include "scenes/shared/rings.h"
#include "show_harness.h"

namespace intro {
namespace {

constexpr int kHalfFrames = 66;
constexpr int kRingFrames = 3 * 2 * kHalfFrames;             // 396
constexpr int kFirstTriangleFrame = kRingFrames + 24;        // 420
constexpr int kClosingZoomFrame = kFirstTriangleFrame + 226;  // 646
constexpr int kSceneFrames = kClosingZoomFrame + 16;          // 662
constexpr uint8_t kEscMake = 0x01;
constexpr uint64_t kNever = ~uint64_t(0);

// The 255 shown lines of a frame.
using Picture = std::vector<uint8_t>;

// Runs the reprise on the recording double from the state the scenes before
// it leave (and junk on both surfaces), with timer reads answered by
// `timer`(n) for the n-th read, and keeps every presented frame.
class RepriseRun : public ShowObserver {
 public:
  struct Shown {
    Picture picture;
    uint8_t ring_angle, curve_scale;
    size_t log_at;
  };

  explicit RepriseRun(std::function<uint8_t(int)> timer) : session_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.PictureScratch = pc_.Memory() + 0x30000;
    g.Observer = this;
    g.RingColourMode = 0;
    g.RingAngle = 255;
    g.RingColour = 7;
    g.CurveInk = 1;
    g.CurveColourOffset = 245;
    g.CurveScale = 200;
    for (int i = 0; i < 65536; ++i) {
      g.FrameBuffer[i] = uint8_t(i * 7 + 3);
      g.VideoMemory[i] = uint8_t(i * 5 + 1);
    }
    pc_.default_read = 0x00;   // the keyboard's last code is not Esc
    pc_.SetResponder(0x3DA, [this] { return uint8_t(retrace_ ^= 0x08); });
    pc_.SetResponder(0x40, [this, timer] { return timer(timer_reads_++); });
    RingsAndFractalReprise();
  }

  void SceneStarted(int, uint32_t) override {}
  void FramePresented() override {
    const Globals& g = G();
    frames.push_back({Picture(g.VideoMemory, g.VideoMemory + kFrameBytes), g.RingAngle, g.CurveScale,
                      pc_.log.size()});
  }

  // The run as a string: p a palette entry, r a timer read, F a presented
  // frame, k a look at the keyboard.
  std::string Steps() const {
    std::string s;
    size_t next = 0;
    for (size_t i = 0; i <= pc_.log.size(); ++i) {
      while (next < frames.size() && frames[next].log_at == i) s += 'F', ++next;
      if (i == pc_.log.size()) break;
      const platform::PortAccess& a = pc_.log[i];
      if (a.kind == platform::PortAccess::kOut && a.port == 0x3C8) s += 'p';
      if (a.kind == platform::PortAccess::kIn && a.port == 0x40) s += 'r';
      if (a.kind == platform::PortAccess::kIn && a.port == 0x60) s += 'k';
    }
    return s;
  }

  // The FrameBuffer set to frame k (all black before the first), as the
  // scene finds it when it starts frame k + 1.
  void LoadFrame(int k) {
    uint8_t* fb = G().FrameBuffer;
    if (k < 0) {
      std::memset(fb, 0, kFrameBytes);
    } else {
      std::memcpy(fb, frames[size_t(k)].picture.data(), kFrameBytes);
    }
  }
  bool FrameBufferShows(int k) const {
    return std::memcmp(G().FrameBuffer, frames[size_t(k)].picture.data(), kFrameBytes) == 0;
  }

  platform::RecordingPc pc_;
  std::vector<Shown> frames;

 private:
  Session session_;
  uint8_t retrace_ = 0;
  int timer_reads_ = 0;
};

// The n-th timer read: an irregular run of odd and even counts.
uint8_t NoisyTimer(int n) { return uint8_t((n * 7 + n / 3) * 37 >> 2); }

int Brightest(const Picture& p) { return *std::max_element(p.begin(), p.end()); }

TEST(RepriseRings, RadiusFollowsTheSineScaledTo126) {
  const struct { uint8_t i, r; } kCases[] = {{0, 0}, {1, 2}, {5, 15}, {10, 30}, {30, 84}, {65, 125}};
  for (const auto& c : kCases) EXPECT_EQ(RepriseRingRadius(c.i), c.r) << int(c.i);
}

// The largest pair of mirrored chains, in both inks and with either noise
// bit: the half circles (centre x as plotted, radius, half), smallest first.
TEST(RepriseRings, MirroredChainsOfRadius125) {
  struct Piece { uint8_t centre, radius, half; };
  const std::vector<Piece> kUpperFirst = {{170, 1, 1}, {171, 3, 0}, {168, 7, 1}, {175, 15, 0},
                                          {160, 31, 1}, {191, 62, 0}, {129, 125, 1}};
  const std::vector<Piece> kLowerFirst = {{88, 1, 0}, {87, 3, 1}, {90, 7, 0}, {83, 15, 1},
                                          {98, 31, 0}, {67, 62, 1}, {129, 125, 0}};
  platform::RecordingPc pc;
  Session session(pc);
  Globals& g = G();
  g.FrameBuffer = pc.Memory() + 0x20000;
  uint8_t* expected = pc.Memory() + 0x40000;
  g.RingColour = 63;
  g.RingAngle = 49;
  for (uint8_t mode : {1, 0})
    for (uint8_t half : {1, 0})
      for (uint8_t bit : {0, 1}) {
        g.RingColourMode = mode;
        std::memset(g.FrameBuffer, 0, 65536);
        std::memset(expected, 0, 65536);
        Rings(uint8_t(128 + bit), 125, half);
        for (const Piece& p : half == 1 ? kUpperFirst : kLowerFirst) {
          const uint8_t colour = mode ? uint8_t(p.radius / 8 + 32) : 63;
          for (int k = 128 * p.half; k < 128 * p.half + 128; ++k)
            PlotPolarBlock(uint8_t(p.centre + bit), 128, p.radius, uint8_t(49 + k), colour, expected);
        }
        EXPECT_EQ(std::memcmp(g.FrameBuffer, expected, 65536), 0)
            << "mode " << int(mode) << " half " << int(half) << " bit " << int(bit);
      }
}

class RepriseTest : public ::testing::Test {
 protected:
  RepriseRun run_{NoisyTimer};
};

TEST_F(RepriseTest, StepsPollsAndPalettes) {
  // Two timer reads before each ring frame; the key is looked at after every
  // frame but those of the shrinking halves, and before the feedback zoom's
  // frames are shown.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string pass = repeat("rrFk", kHalfFrames) + repeat("rrF", kHalfFrames);
  EXPECT_EQ(run_.Steps(), repeat("p", 256 + 64) + repeat(pass, 3) + repeat("kF", 24) + repeat("p", 64) +
                              repeat("Fk", 226 + 16));

  // Black, a grey ramp, and before the triangle a blue-green ramp.
  std::vector<platform::PortAccess> expected;
  auto entry = [&](int i, int r, int g, int b) {
    expected.push_back(platform::Out(0x3C8, uint8_t(i)));
    for (int c : {r, g, b}) expected.push_back(platform::Out(0x3C9, uint8_t(c)));
  };
  for (int i = 0; i < 256; ++i) entry(i, 0, 0, 0);
  for (int i = 0; i < 64; ++i) entry(i, i, i, i);
  for (int i = 0; i < 64; ++i) entry(i, 0, i, std::min(2 * i, 63));
  std::vector<platform::PortAccess> palette;
  for (const platform::PortAccess& a : run_.pc_.Writes())
    if (a.port == 0x3C8 || a.port == 0x3C9) palette.push_back(a);
  EXPECT_EQ(palette, expected);

  // What the scene leaves: the last zoom frame on both surfaces, the byte
  // the clearing leaves out of the screen untouched, the parameters.
  const Globals& g = G();
  EXPECT_EQ(std::memcmp(g.VideoMemory, g.FrameBuffer, kFrameBytes), 0);
  EXPECT_EQ(g.VideoMemory[65535], uint8_t(65535 * 5 + 1));
  EXPECT_EQ(g.RingColourMode, 0);
  EXPECT_EQ(g.RingColour, 63);
  EXPECT_EQ(g.RingAngle, 149);
  EXPECT_EQ(g.CurveScale, 65);
  EXPECT_EQ(g.CurveInk, 1);
  EXPECT_EQ(g.CurveColourOffset, 245);
  EXPECT_EQ(run_.frames[0].picture, Picture(kFrameBytes, 0));
}

// Every ring frame is the frame before it with the two chains added, their
// centres moved by that frame's two timer bits, and everything dropped by
// one; the chains turn a step every second frame while they swell and every
// fourth while they shrink.
TEST_F(RepriseTest, RingFramesAreTwoChainsOverFadingTrails) {
  Globals& g = G();
  uint8_t angle = 255;
  for (int k = 0; k < kRingFrames; ++k) {
    const bool swelling = k % (2 * kHalfFrames) < kHalfFrames;
    const int i = swelling ? k % kHalfFrames : kHalfFrames - 1 - k % kHalfFrames;
    const uint8_t r = RepriseRingRadius(uint8_t(i));
    run_.LoadFrame(k - 1);
    g.RingAngle = angle;
    g.RingColourMode = swelling ? 1 : 0;
    Rings(uint8_t(128 + (NoisyTimer(2 * k) & 1)), r, 1);
    Rings(uint8_t(128 + (NoisyTimer(2 * k + 1) & 1)), r, 0);
    FadeDown(0);
    ASSERT_TRUE(run_.FrameBufferShows(k)) << "frame " << k;
    if (swelling ? i % 2 == 0 : i % 4 == 0) ++angle;
    ASSERT_EQ(run_.frames[size_t(k)].ring_angle, angle) << "frame " << k;
    // The radius colours while swelling, 63 while shrinking, less the fade.
    const int brightest = Brightest(run_.frames[size_t(k)].picture);
    if (swelling && k < kHalfFrames) {
      EXPECT_EQ(brightest, i ? r / 8 + 31 : 0) << "frame " << k;
    } else if (!swelling && i > 0) {
      EXPECT_EQ(brightest, 62) << "frame " << k;
    }
  }
  EXPECT_EQ(run_.frames[2 * kHalfFrames - 1].ring_angle, 49);
}

// After the rings every frame is either the screen zoomed or the triangle
// drawn over the frame before and faded by 8.
TEST_F(RepriseTest, ZoomFramesAndTriangleFrames) {
  Globals& g = G();
  std::string kinds;
  for (int k = kRingFrames; k < kSceneFrames; ++k) {
    std::memcpy(g.VideoMemory, run_.frames[size_t(k - 1)].picture.data(), kFrameBytes);
    ZoomPicture();
    kinds += run_.FrameBufferShows(k) ? 'Z' : 'D';
  }
  std::string triangle(129, 'D');   // frames 0..128 are drawn
  for (int i = 129; i < 226; ++i) triangle += i % 2 ? 'D' : 'Z';
  EXPECT_EQ(kinds, std::string(24, 'Z') + triangle + std::string(16, 'Z'));

  // Frame 0: three plain lines in colour 53.
  run_.LoadFrame(kFirstTriangleFrame - 1);
  DrawLine(183, 96, 128, 191, 53, g.FrameBuffer);
  DrawLine(128, 191, 72, 98, 53, g.FrameBuffer);
  DrawLine(72, 98, 183, 96, 53, g.FrameBuffer);
  FadeSubtract(8);
  EXPECT_TRUE(run_.FrameBufferShows(kFirstTriangleFrame));
  EXPECT_EQ(run_.frames[kFirstTriangleFrame].curve_scale, 86);

  // Frame 225: depth 5 at the scale frame 224 set.
  const int last = kClosingZoomFrame - 1;
  ASSERT_EQ(run_.frames[size_t(last - 1)].curve_scale, 64);
  run_.LoadFrame(last - 1);
  g.CurveScale = 64;
  FractalCurve(162, 181, 65, 131, 64, 5);
  FractalCurve(65, 131, 156, 71, 64, 5);
  FractalCurve(156, 71, 162, 181, 64, 5);
  FadeSubtract(8);
  EXPECT_TRUE(run_.FrameBufferShows(last));
  EXPECT_EQ(run_.frames[size_t(last)].curve_scale, 65);

  // The depth grows every 32 frames up to 5: a drawn frame's brightest ink
  // is 53 + 2 * depth less the fade (once the rings' remains are gone).
  for (int i = 8; i < 226; ++i) {
    if (i > 128 && i % 2 == 0) continue;
    const int depth = std::min(i / 32, 5);
    EXPECT_EQ(Brightest(run_.frames[size_t(kFirstTriangleFrame + i)].picture), 45 + 2 * depth) << i;
  }
}

// The timer's noise moves the rings and nothing else: the zoom of what the
// rings leave differs too, but eight fades of the triangle clear it.
TEST(RepriseNoise, OnlyTheRingsFollowTheTimer) {
  const RepriseRun even([](int) { return uint8_t(0x00); });
  const RepriseRun odd([](int) { return uint8_t(0x01); });
  ASSERT_EQ(even.frames.size(), size_t(kSceneFrames));
  ASSERT_EQ(odd.frames.size(), size_t(kSceneFrames));
  for (int k = 1; k < kRingFrames; ++k) {
    // With both bits 1 every chain is one pixel further right.
    const Picture& e = even.frames[size_t(k)].picture;
    const Picture& o = odd.frames[size_t(k)].picture;
    for (int p = 0; p < kFrameBytes; ++p)
      ASSERT_EQ(o[size_t(p)], p % 256 ? e[size_t(p - 1)] : 0) << "frame " << k << " pixel " << p;
  }
  for (int k = kFirstTriangleFrame + 7; k < kSceneFrames; ++k)
    EXPECT_EQ(even.frames[size_t(k)].picture, odd.frames[size_t(k)].picture) << "frame " << k;
}

// --- the whole show ------------------------------------------------------------

struct SceneSix {
  uint64_t first_refresh = 0, presented = 0;
  int next_scene = 0;
};

SceneSix Find(const testing_show::Result& r) {
  const auto& scenes = r.tracker.scenes();
  for (size_t i = 0; i < scenes.size(); ++i)
    if (scenes[i].number == 6)
      return {scenes[i].first_refresh, scenes[i].presented, i + 1 < scenes.size() ? scenes[i + 1].number : 0};
  return {};
}

testing_show::ShowSetup WithEsc(uint64_t down, uint64_t up) {
  testing_show::ShowSetup s;
  s.config.sound_blaster = false;
  s.on_refresh = [down, up](platform::Machine& m, uint64_t refresh) {
    if (refresh == down) m.keyboard().Press(kEscMake);
    if (refresh == up) m.keyboard().Release(kEscMake);
  };
  return s;
}

TEST(RepriseShow, EscapeRules) {
  const SceneSix plain = Find(testing_show::RunShowInProcess(WithEsc(kNever, kNever)));
  EXPECT_EQ(plain.presented, uint64_t(kSceneFrames));
  EXPECT_EQ(plain.next_scene, 7);
  const uint64_t f = plain.first_refresh;

  // Held from the scene's start: its first frame, then the end screen.
  const SceneSix held = Find(testing_show::RunShowInProcess(WithEsc(f, kNever)));
  EXPECT_EQ(held.presented, 1u);
  EXPECT_EQ(held.next_scene, 12);

  // Tapped while the first pass shrinks (its frames 66..131): never seen.
  const SceneSix shrinking = Find(testing_show::RunShowInProcess(WithEsc(f + 80, f + 110)));
  EXPECT_EQ(shrinking.presented, uint64_t(kSceneFrames));
  EXPECT_EQ(shrinking.next_scene, 7);

  // The same tap while the rings swell ends the show.
  const SceneSix swelling = Find(testing_show::RunShowInProcess(WithEsc(f + 10, f + 40)));
  EXPECT_GE(swelling.presented, 9u);
  EXPECT_LE(swelling.presented, 12u);
  EXPECT_EQ(swelling.next_scene, 12);
}

// Without an FM chip nothing reprograms the timer, so its count runs at the
// BIOS rate and the rings come out differently; the rest of the scene is the
// same frame for frame.
TEST(RepriseShow, WithoutFmOnlyTheRingsDiffer) {
  auto frames = [](bool fm) {
    testing_show::ShowSetup s;
    s.config.sound_blaster = false;
    s.config.fm = fm;
    const testing_show::Result r = testing_show::RunShowInProcess(s);
    std::vector<uint64_t> shown;
    for (size_t i = 0; i < r.hashes.size(); ++i)
      if (r.scenes[i] == 6 && (shown.empty() || shown.back() != r.hashes[i])) shown.push_back(r.hashes[i]);
    return shown;
  };
  const std::vector<uint64_t> with = frames(true), without = frames(false);
  ASSERT_GT(with.size(), size_t(kRingFrames));
  ASSERT_EQ(with.size(), without.size());
  // The first refresh (both surfaces cleared) is black in both. A ring frame
  // holds two noise bits, so the first few frames may agree by chance (how
  // many depends on where the timer's count stands); once the bits have
  // differed the trails keep the difference, and the later ring frames all
  // differ.
  int same = 0;
  for (int k = 0; k < kRingFrames; ++k) same += with[size_t(k)] == without[size_t(k)];
  EXPECT_LE(same, 4);
  for (int k = 8; k < kRingFrames; ++k) EXPECT_NE(with[size_t(k)], without[size_t(k)]) << "ring frame " << k;
  const size_t tail = 200;
  EXPECT_TRUE(std::equal(with.end() - tail, with.end(), without.end() - tail));
}

}  // namespace
}  // namespace intro
