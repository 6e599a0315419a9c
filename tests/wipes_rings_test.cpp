#include "scenes/wipes_rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/show.h"
#include "display/buffers.h"
#include "program/globals.h"
#include "platform/recording_pc.h"
#include "scenes/shared/rings.h"

namespace intro {
namespace {

constexpr uint16_t kKeyboard = 0x60;
constexpr uint8_t kEscMake = 0x01, kEscBreak = 0x81;
// Frames presented before the first ring frame: a wipe, 64 dissolve frames,
// the second wipe, 64 more.
constexpr int kRingStart = 130;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The scene with no key, as a string: p a palette entry set, k a key poll,
// w a retrace wait, F a frame copied (after its wait).
std::string WholeScene() {
  const std::string wipe = "wF" + Repeat("wpk", 64) + Repeat("kwF", 64);
  std::string rings;
  for (int n = 0; n < 512; ++n) rings += n % 4 == 0 ? "kwF" : "wF";
  return Repeat("p", 64) + wipe + wipe + rings;
}

class WipesAndRingsTest : public ::testing::Test, public ShowObserver {
 protected:
  WipesAndRingsTest() : session_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.Observer = this;
    g.RingColourMode = 1;  // as the scene before may have left it
    pc_.SetResponder(0x3DA, [this] { return uint8_t(retrace_ ^= 0x08); });
    pc_.SetResponder(kKeyboard, [this] {
      const bool down = key_ && key_(polls_, frames_);
      ++polls_;
      return down ? kEscMake : kEscBreak;
    });
  }

  void SceneStarted(int scene, uint32_t) override {
    if (scene == kEndScene) end_at_ = pc_.log.size();
  }
  void FramePresented() override {
    if (keep_.count(frames_))
      shown_[frames_].assign(G().VideoMemory, G().VideoMemory + 65536);
    ++frames_;
  }

  // Runs the scene; true when it ended in the end screen.
  bool Run() {
    try {
      WipesAndRings();
    } catch (const platform::ProcessExit&) {
      return true;
    }
    return false;
  }
  std::string Timeline() const {
    std::string s;
    const size_t end = std::min(end_at_, pc_.log.size());
    for (size_t i = 0; i < end; ++i) {
      const platform::PortAccess& a = pc_.log[i];
      if (a.kind == platform::PortAccess::kCli) s += 'F';
      if (a.kind == platform::PortAccess::kOut && a.port == 0x3C8) s += 'p';
      if (a.kind == platform::PortAccess::kIn && a.port == kKeyboard) s += 'k';
      const bool wait = a.kind == platform::PortAccess::kIn && a.port == 0x3DA;
      const bool after_wait = i > 0 && pc_.log[i - 1].kind == platform::PortAccess::kIn &&
                              pc_.log[i - 1].port == 0x3DA;
      if (wait && !after_wait) s += 'w';
    }
    return s;
  }
  // The palette entries in the order they were set: index, red, green, blue.
  std::vector<std::array<int, 4>> Entries() const {
    std::vector<std::array<int, 4>> out;
    const auto writes = pc_.Writes();
    for (size_t i = 0; i + 3 < writes.size(); ++i)
      if (writes[i].port == 0x3C8)
        out.push_back({writes[i].value, writes[i + 1].value, writes[i + 2].value, writes[i + 3].value});
    return out;
  }

  platform::RecordingPc pc_;
  Session session_;
  uint8_t retrace_ = 0;
  int frames_ = 0, polls_ = 0;
  std::function<bool(int poll, int frames)> key_;
  size_t end_at_ = SIZE_MAX;
  std::set<int> keep_;                           // frames to keep, by number from 0
  std::map<int, std::vector<uint8_t>> shown_;    // what the screen held after them
};

TEST_F(WipesAndRingsTest, PlaysTwoWipesAndFiveHundredTwelveRingFrames) {
  // A seed whose first tint draws 0 and then 31: red 32, green 63.
  G().RandomSeed = 0x7755C806;
  EXPECT_FALSE(Run());
  EXPECT_EQ(Timeline(), WholeScene());
  EXPECT_EQ(frames_, 642);

  // The ramp blacked out, then revealed in (32, 63, 56) and in (46, 44, 52).
  const std::vector<std::array<int, 4>> entries = Entries();
  ASSERT_EQ(entries.size(), 192u);
  const int tints[2][3] = {{32, 63, 56}, {46, 44, 52}};
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(entries[size_t(i)], (std::array<int, 4>{i, 0, 0, 0}));
    for (int w = 0; w < 2; ++w) {
      const auto& t = tints[w];
      EXPECT_EQ(entries[size_t(64 + 64 * w + i)],
                (std::array<int, 4>{i, i * t[0] / 64, i * t[1] / 64, i * t[2] / 64}));
    }
  }
  EXPECT_EQ(entries[127], (std::array<int, 4>{63, 31, 62, 55}));

  const Globals& g = G();
  EXPECT_EQ(g.RingColourMode, 0);
  EXPECT_EQ(g.RingColour, 63);
  EXPECT_EQ(g.RingAngle, 255);
  EXPECT_EQ(std::memcmp(g.VideoMemory, g.FrameBuffer, kFrameBytes), 0);

  // The last subtraction came after frame 508's chain: only the chains of
  // frames 509, 510 and 511 (angles 253 .. 255, colour 63) still hold 63.
  std::vector<uint8_t> last(65536, 0);
  uint8_t* const frame = G().FrameBuffer;
  G().FrameBuffer = last.data();
  for (int angle = 253; angle <= 255; ++angle) {
    G().RingAngle = uint8_t(angle);
    Rings(128, 126, 1);
  }
  G().FrameBuffer = frame;
  int lit = 0;
  for (int o = 0; o < kFrameBytes; ++o) {
    ASSERT_EQ(frame[o] == 63, last[size_t(o)] == 63) << (o & 255) << "," << (o >> 8);
    ASSERT_LE(frame[o], 63);
    lit += frame[o] == 63;
  }
  EXPECT_GT(lit, 1000);  // not a vacuous match
}

// The colour of the innermost rectangle of a stack that holds (x, y), or -1.
int Lying(int x, int y) {
  const int k = std::max({1, 64 - x, (std::max(0, x - 63) + 2) / 3, 128 - y, y - 127});
  return k <= 63 ? k : -1;
}
int Standing(int x, int y) {
  const int k = std::max({1, 128 - x, x - 127, 64 - y, (std::max(0, y - 63) + 2) / 3});
  return k <= 63 ? k : -1;
}

TEST_F(WipesAndRingsTest, TheStacksNestAndDissolveOutward) {
  std::memset(G().FrameBuffer, 150, 65536);  // what the scene before left
  keep_ = {0, 1, 64, 65, 129};
  EXPECT_FALSE(Run());
  auto px = [&](int frame, int x, int y) { return int(shown_[frame][size_t(y * 256 + x)]); };
  for (int y = 0; y < 255; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int a = Lying(x, y), b = Standing(x, y);
      // Outside the largest rectangle (x 1..252, y 65..190) the old frame stays.
      ASSERT_EQ(a != -1, x >= 1 && x <= 252 && y >= 65 && y <= 190);
      ASSERT_EQ(b != -1, x >= 65 && x <= 190 && y >= 1 && y <= 252);
      ASSERT_EQ(px(0, x, y), a == -1 ? 150 : a) << x << "," << y;
      ASSERT_EQ(px(1, x, y), a == -1 ? 149 : a - 1) << x << "," << y;
      ASSERT_EQ(px(64, x, y), a == -1 ? 86 : 0) << x << "," << y;
      ASSERT_EQ(px(65, x, y), b != -1 ? b : a == -1 ? 86 : 0) << x << "," << y;
      ASSERT_EQ(px(129, x, y), b == -1 && a == -1 ? 22 : 0) << x << "," << y;
    }
  }
  // The stacks' corners: the outermost frames and the two centres.
  EXPECT_EQ(px(0, 1, 65), 63);
  EXPECT_EQ(px(0, 252, 190), 63);
  EXPECT_EQ(px(0, 63, 127), 1);
  EXPECT_EQ(px(0, 66, 128), 1);
  EXPECT_EQ(px(65, 65, 1), 63);
  EXPECT_EQ(px(65, 127, 63), 1);
  EXPECT_EQ(px(65, 128, 66), 1);
  // The line behind the frame is never drawn, faded or shown.
  for (int x = 0; x < 256; ++x) ASSERT_EQ(G().FrameBuffer[255 * 256 + x], 150) << x;
}

TEST_F(WipesAndRingsTest, EscEndsTheShowAtTheFirstPollThatSeesIt) {
  struct Case {
    const char* what;
    std::function<bool(int poll, int frames)> key;
    int seen_at_poll;  // -1: the scene plays to its end
  };
  auto polls = [](int from, int to) { return [=](int p, int) { return p >= from && p <= to; }; };
  // Ring frame n is drawn after kRingStart + n frames have been shown.
  auto ring_frames = [](int from, int to) {
    return [=](int, int f) { return f >= kRingStart + from && f <= kRingStart + to; };
  };
  const Case cases[] = {
      {"first reveal step", polls(0, 0), 0},
      {"last reveal step of the first wipe", polls(63, 63), 63},
      {"first dissolve frame", polls(64, 64), 64},
      {"last dissolve frame of the second wipe", polls(255, 255), 255},
      {"ring frame 0", ring_frames(0, 0), 256},
      {"pressed in ring frame 5, held at frame 8", ring_frames(5, 8), 258},
      {"pressed in ring frame 5, released before frame 8", ring_frames(5, 7), -1},
      {"pressed in ring frame 1, held into frame 4", ring_frames(1, 4), 257},
      {"ring frames 509 to 511", ring_frames(509, 511), -1},
      {"held from ring frame 508", ring_frames(508, 511), 383},
  };
  const std::string whole = WholeScene();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc_.ClearLog();
    frames_ = polls_ = 0;
    end_at_ = SIZE_MAX;
    key_ = c.key;
    const bool ended = Run();
    EXPECT_EQ(ended, c.seen_at_poll >= 0);
    std::string expected = whole;
    if (c.seen_at_poll >= 0) {
      size_t at = 0;
      for (int p = 0; p <= c.seen_at_poll; ++p) at = whole.find('k', p == 0 ? 0 : at + 1);
      expected = whole.substr(0, at + 1);
    }
    EXPECT_EQ(Timeline(), expected);
  }
}

}  // namespace
}  // namespace intro
