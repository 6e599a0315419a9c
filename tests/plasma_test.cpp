#include "scenes/plasma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "assets/lettering/lettering.h"
#include "display/display.h"
#include "platform/keyboard.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "show_harness.h"

namespace intro {
namespace {

using Rgb = std::array<uint8_t, 3>;
using Palette = std::array<Rgb, 256>;

// The two layers as one picture, pixel by pixel: where x + y is even, layer
// A; where it is odd, layer B.
uint8_t ExpectedPlasma(int x, int y, uint8_t phase_a, uint8_t phase_b, uint8_t shear) {
  const int k = x / 2;
  if ((x + y) % 2 == 0) {
    const int s = SineTable[(4 * k + y / 4 + phase_a) % 256];
    const int v = (s < 0 ? -s : s) / 2;
    return uint8_t(v == 0 ? 1 : v);
  }
  const int t = (y * shear) / 2;
  const int s = SineTable[((4 * k - t + phase_b) % 256 + 256) % 256];
  return uint8_t((s < 0 ? -s : s) / 2 + 64);
}

class PlasmaLayers : public ::testing::Test {
 protected:
  PlasmaLayers() : session_(pc_) { G().FrameBuffer = pc_.Memory() + 0x20000; }
  uint8_t Pixel(int x, int y) const { return G().FrameBuffer[y * 256 + x]; }

  platform::RecordingPc pc_;
  Session session_;
};

TEST_F(PlasmaLayers, FirstFrameCorners) {
  Globals& g = G();
  g.PlasmaPhaseA = 2;  // the phases of frame 1
  g.PlasmaPhaseB = 0;
  PlasmaLayerA();
  PlasmaLayerB();
  EXPECT_EQ(Pixel(0, 0), 3);   // layer A, sine 6 at index 2
  EXPECT_EQ(Pixel(1, 0), 64);  // layer B, index 0
  EXPECT_EQ(Pixel(0, 1), 64);  // layer B on an odd line, no shear yet
  EXPECT_EQ(Pixel(1, 1), 3);
}

// Both layers together repaint every pixel of lines 0..254 with the checkerboard
// of the two patterns, whatever lay there, and leave line 255 alone. Shear 255
// is the largest product; even shears and wrapped phases included.
TEST_F(PlasmaLayers, TogetherRepaintTheWholeFrameAsTwoCheckerboardPatterns) {
  struct Case {
    uint8_t phase_a, phase_b, shear;
  } cases[] = {{2, 0, 1}, {113, 145, 97}, {0, 255, 255}, {255, 1, 2}, {77, 200, 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.phase_a) << " " << int(c.phase_b) << " " << int(c.shear));
    std::memset(G().FrameBuffer, 0xC5, 65536);
    G().PlasmaPhaseA = c.phase_a;
    G().PlasmaPhaseB = c.phase_b;
    G().PlasmaShear = c.shear;
    PlasmaLayerA();
    PlasmaLayerB();
    for (int y = 0; y < 255; ++y)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(Pixel(x, y), ExpectedPlasma(x, y, c.phase_a, c.phase_b, c.shear)) << x << "," << y;
    for (int x = 0; x < 256; ++x) ASSERT_EQ(Pixel(x, 255), 0xC5) << x;
  }
}

// Layer A keeps to 1..63 at every phase (colour 0 where the sine is 0 or
// +-1 becomes 1), layer B to 64..127, and each touches only its own half.
TEST_F(PlasmaLayers, EachLayerKeepsToItsColoursAndItsHalf) {
  bool a_wrote_one = false;
  for (int phase = 0; phase < 256; ++phase) {
    std::memset(G().FrameBuffer, 0, 65536);
    G().PlasmaPhaseA = uint8_t(phase);
    PlasmaLayerA();
    for (int y = 0; y < 255; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t p = Pixel(x, y);
        if ((x + y) % 2 == 0) {
          ASSERT_GE(p, 1) << phase << ": " << x << "," << y;
          ASSERT_LE(p, 63);
          a_wrote_one |= p == 1;
        } else {
          ASSERT_EQ(p, 0) << phase << ": " << x << "," << y;
        }
      }
    std::memset(G().FrameBuffer, 0, 65536);
    G().PlasmaPhaseB = uint8_t(phase);
    G().PlasmaShear = uint8_t(2 * phase + 1);
    PlasmaLayerB();
    for (int y = 0; y < 255; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t p = Pixel(x, y);
        if ((x + y) % 2 == 1) {
          ASSERT_GE(p, 64) << phase << ": " << x << "," << y;
          ASSERT_LE(p, 127);
        } else {
          ASSERT_EQ(p, 0) << phase << ": " << x << "," << y;
        }
      }
  }
  EXPECT_TRUE(a_wrote_one);
}

// --- the scene on the recording PC --------------------------------------------

// What each presented frame showed: the DAC as it stood, how many entries the
// frame wrote, and a copy of the picture for the frames a test asks for.
class SceneLog : public ShowObserver {
 public:
  explicit SceneLog(platform::RecordingPc& pc) : pc_(pc) {}
  void SceneStarted(int, uint32_t) override {}
  void FramePresented() override {
    entries_written.push_back(Apply());
    palettes.push_back(dac_);
    const uint8_t* video = G().VideoMemory;
    int lettering = 0, outside = 0;
    for (int i = 0; i < 255 * 256; ++i) {
      lettering += video[i] >= 128 && video[i] <= 191;
      outside += video[i] == 0 || video[i] > 191;
    }
    lettering_pixels.push_back(lettering);
    stray_pixels += outside;
    const int f = int(palettes.size());
    if (keep.count(f)) pictures[f].assign(video, video + 255 * 256);
  }
  // Applies the DAC writes logged since the last call; returns the number of
  // entries written.
  int Apply() {
    int entries = 0;
    for (; next_ < pc_.log.size(); ++next_) {
      const platform::PortAccess& a = pc_.log[next_];
      if (a.kind != platform::PortAccess::kOut) continue;
      if (a.port == 0x3C8) {
        index_ = a.value;
        component_ = 0;
      } else if (a.port == 0x3C9) {
        dac_[index_][component_] = a.value;
        if (++component_ == 3) component_ = 0, ++index_, ++entries;
      }
    }
    return entries;
  }

  std::vector<int> entries_written;  // per frame; [0] includes the set-up
  std::vector<Palette> palettes;
  std::vector<int> lettering_pixels;
  int stray_pixels = 0;
  std::map<int, std::vector<uint8_t>> pictures;
  std::map<int, bool> keep;
  Palette dac_{};

 private:
  platform::RecordingPc& pc_;
  size_t next_ = 0;
  uint8_t index_ = 0;
  int component_ = 0;
};

// A recording PC with the scene's frame log; the keyboard port answers
// key(frames presented so far).
struct SceneRig {
  explicit SceneRig(std::function<uint8_t(int)> key = [](int) { return uint8_t(0x9C); })
      : session(pc), log(pc) {
    Globals& g = G();
    g.FrameBuffer = pc.Memory() + 0x20000;
    g.Observer = &log;
    pc.default_read = 0x00;
    pc.SetResponder(0x3DA, [this] { return uint8_t((retrace ^= 0x08)); });
    pc.SetResponder(0x60, [this, key] { return key(int(log.palettes.size())); });
    // Entries 0..63 as an earlier scene left them: not black, so that the
    // fade-in's first frame shows in the palette.
    for (int i = 0; i < 64; ++i) SetPaletteEntry(uint8_t(i), 9, 9, 9);
    log.Apply();
  }
  platform::RecordingPc pc;
  Session session;
  SceneLog log;
  uint8_t retrace = 0;
};

class PlasmaSceneTest : public ::testing::Test {
 protected:
  SceneRig rig_;
  SceneLog& log_ = rig_.log;
};

// The lettering each frame should carry: image, amount (none: -1).
struct Lettering {
  const uint8_t* image;
  int width_bytes, rows, amount;
};

Lettering ExpectedLettering(int f) {
  const Lettering none{nullptr, 0, 0, -1};
  const Lettering one{LetteringImage1, 18, 33, 0}, two{LetteringImage2, 13, 22, 0},
      three{LetteringImage3, 25, 45, 0};
  auto with = [](Lettering l, int amount) { return l.amount = amount, l; };
  if (f >= 100 && f <= 149) return with(one, 2 * (f - 100));
  if (f >= 150 && f <= 181) return with(one, 2 * (181 - f));
  if (f >= 200 && f <= 269) return with(two, 2 * (f - 200));
  if (f >= 270 && f <= 278) return with(two, 63);
  if (f >= 279 && f <= 310) return with(two, 2 * (310 - f));
  if (f >= 410 && f <= 441) return with(three, 2 * (f - 410));
  if (f >= 442 && f <= 579) return with(three, 48);
  return none;
}

TEST_F(PlasmaSceneTest, RunsSixHundredTwentyFourFramesAndLeavesItsState) {
  PlasmaScene();
  const Globals& g = G();
  EXPECT_EQ(log_.palettes.size(), 624u);
  EXPECT_EQ(g.FrameCount, 624);
  EXPECT_EQ(g.PlasmaPhaseA, uint8_t(1 + 624));
  EXPECT_EQ(g.PlasmaPhaseB, uint8_t(1 - 624));
  EXPECT_EQ(g.PlasmaShear, uint8_t(1 + 2 * (624 - 320)));  // 304 steps from frame 321
  EXPECT_EQ(g.PlasmaShearOn, 1);
  EXPECT_EQ(g.EscapePressed, 0);
  EXPECT_EQ(log_.stray_pixels, 0);  // never colour 0, never above 191
  EXPECT_EQ(std::memcmp(g.VideoMemory, g.FrameBuffer, 255 * 256), 0);
}

// Each frame's picture is the plasma of its phases with the scheduled
// lettering lifted over it, and nothing else: the plasma-only stretches carry
// no lettering, frame 181 moves the lettering into the grey entries at its
// plain brightness, and amounts past 63 saturate.
TEST_F(PlasmaSceneTest, EachFrameIsItsPlasmaWithTheScheduledLettering) {
  const int frames[] = {1,   63,  99,  100, 101, 149, 150, 181, 182, 199, 200, 232, 269, 270,
                        278, 279, 310, 311, 319, 320, 321, 322, 409, 410, 441, 442, 579, 580, 624};
  for (int f : frames) log_.keep[f] = true;
  PlasmaScene();
  for (int f : frames) {
    SCOPED_TRACE(f);
    const uint8_t phase_a = uint8_t(1 + f), phase_b = uint8_t(1 - f);
    const uint8_t shear = uint8_t(f <= 321 ? 1 : 1 + 2 * (f - 321));
    std::vector<uint8_t> expected(255 * 256);
    for (int y = 0; y < 255; ++y)
      for (int x = 0; x < 256; ++x) expected[size_t(y * 256 + x)] = ExpectedPlasma(x, y, phase_a, phase_b, shear);
    const Lettering l = ExpectedLettering(f);
    int lit = 0;
    if (l.image) {
      const int x0 = (255 - 8 * l.width_bytes) / 2, y0 = (255 - l.rows) / 2;
      for (int r = 0; r < l.rows; ++r)
        for (int k = 0; k < 8 * l.width_bytes; ++k)
          if (l.image[r * l.width_bytes + k / 8] & (0x80 >> (k % 8))) {
            uint8_t& p = expected[size_t((y0 + r) * 256 + x0 + k)];
            p = uint8_t(128 + std::min(63, p % 64 + l.amount));
            ++lit;
          }
    }
    EXPECT_EQ(log_.lettering_pixels[size_t(f - 1)], lit);
    ASSERT_TRUE(log_.pictures[f] == expected);
  }
  // The stretches between the images and the fade-out show plasma only.
  for (int f = 1; f <= 624; ++f)
    EXPECT_EQ(log_.lettering_pixels[size_t(f - 1)] != 0, ExpectedLettering(f).image != nullptr) << f;
}

TEST_F(PlasmaSceneTest, RecoloursOnItsSchedule) {
  PlasmaScene();
  // Set-up: the blue ramp for layer B and the grey ramp for the lettering,
  // then frame 1's fade-in of entries 0..63.
  EXPECT_EQ(log_.entries_written[0], 128 + 64);
  auto entry = [&](int f, int i) { return log_.palettes[size_t(f - 1)][size_t(i)]; };
  for (int i = 0; i < 64; ++i) {
    const uint8_t c = uint8_t(i);
    EXPECT_EQ(entry(1, i), (Rgb{0, 0, 0})) << i;                  // layer A black in frame 1
    EXPECT_EQ(entry(1, 64 + i), (Rgb{0, 0, c})) << i;
    EXPECT_EQ(entry(1, 128 + i), (Rgb{c, c, c})) << i;
    EXPECT_EQ(entry(32, i), (Rgb{uint8_t(i / 4 * 32 / 64), uint8_t(7 * i / 8 * 32 / 64),
                                 uint8_t(i / 8 * 32 / 64)})) << i;
    EXPECT_EQ(entry(199, i), entry(63, i)) << i;                  // held from frame 63
    EXPECT_EQ(entry(200, i), (Rgb{c, 0, 0})) << i;                // red and green
    EXPECT_EQ(entry(200, 64 + i), (Rgb{0, c, 0})) << i;
    EXPECT_EQ(entry(320, i), (Rgb{c, c, 0})) << i;                // yellow and blue
    EXPECT_EQ(entry(320, 64 + i), (Rgb{0, 0, c})) << i;
    EXPECT_EQ(entry(579, 128 + i), (Rgb{c, c, c})) << i;
    const uint8_t m = uint8_t(i > 44 ? i - 44 : 0);               // 44 steps down at the end
    EXPECT_EQ(entry(624, i), (Rgb{m, m, 0})) << i;
    EXPECT_EQ(entry(624, 64 + i), (Rgb{0, 0, m})) << i;
    EXPECT_EQ(entry(624, 128 + i), (Rgb{m, m, m})) << i;
    for (int j = 192; j < 256; ++j) ASSERT_EQ(entry(624, j), (Rgb{0, 0, 0})) << j;
  }
  EXPECT_EQ(entry(63, 63), (Rgb{14, 54, 6}));
  // Which frames write the DAC, and how many entries.
  for (int f = 2; f <= 624; ++f) {
    int entries = 0;
    if (f <= 63) entries = 64;
    if (f >= 200 && f <= 269) entries = 128;
    if (f == 320) entries = 128;
    if (f >= 580) entries = 192;
    EXPECT_EQ(log_.entries_written[size_t(f - 1)], entries) << f;
  }
}

// Esc seen by a frame's poll ends the scene after that frame, without the end
// screen (which would exit); other keys, and Esc's release code, do nothing.
TEST(PlasmaScene, EscEndsOnlyThisSceneAfterTheFrameThatSawIt) {
  struct Case {
    const char* what;
    int from_frame;  // the code is at the port once this many frames are shown
    uint8_t code;
    int frames;
  } cases[] = {
      {"Esc before the first poll", 0, 0x01, 1},
      {"Esc in the hold of the last image", 500, 0x01, 500},
      {"Esc seen by the last poll", 624, 0x01, 624},
      {"another key", 10, 0x1E, 624},
      {"Esc released", 10, 0x81, 624},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneRig rig([&c](int shown) { return shown >= c.from_frame ? c.code : uint8_t(0x9C); });
    const SceneLog& log = rig.log;
    EXPECT_NO_THROW(PlasmaScene());
    EXPECT_EQ(log.palettes.size(), size_t(c.frames));
    EXPECT_EQ(G().FrameCount, c.frames);
    EXPECT_EQ(G().EscapePressed, c.code == 0x01 ? 1 : 0);
  }
}

// --- the lettering images -------------------------------------------------------

std::vector<uint8_t> PackPbm(const std::string& path) {
  std::ifstream in(path);
  std::string magic, word;
  int width = 0, height = 0;
  in >> magic;
  auto next = [&]() {
    while (in >> word && word[0] == '#') std::getline(in, word);
    return word;
  };
  width = std::stoi(next());
  height = std::stoi(next());
  std::vector<uint8_t> bytes(size_t(width / 8 * height));
  for (int i = 0; i < width * height; ++i)
    if (next() == "1") bytes[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
  return magic == "P1" ? bytes : std::vector<uint8_t>{};
}

// The block holds the three images in order, each as its PBM source draws it.
TEST(LetteringImages, HoldTheThreeSourcesBackToBack) {
  std::vector<uint8_t> block;
  for (const char* name : {"lettering1.pbm", "lettering2.pbm", "lettering3.pbm"}) {
    const std::vector<uint8_t> image = PackPbm(std::string(SOURCE_DIR) + "/assets/lettering/" + name);
    block.insert(block.end(), image.begin(), image.end());
  }
  ASSERT_EQ(block.size(), sizeof(LetteringImages));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), LetteringImages));
  EXPECT_EQ(LetteringImage2 - LetteringImage1, 594);
  EXPECT_EQ(LetteringImage3 - LetteringImage2, 286);
}

// --- in the show ------------------------------------------------------------------

// Esc pressed in the plasma: released before the next scene's first poll, the
// plasma ends and the show goes on to its normal end; held, the next scene
// shows one frame and the end screen follows.
TEST(PlasmaInTheShow, EscEndsThePlasmaAndTheNextPollDecides) {
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "released" : "held");
    testing_show::ShowSetup setup;
    setup.config.sound_blaster = false;
    uint64_t pressed_at = 0;
    setup.on_refresh = [&](platform::Machine& m, uint64_t refresh) {
      // The plasma is the first to count FrameCount; press once it has
      // shown 300 frames, release at the next refresh.
      if (pressed_at == 0 && G().FrameCount == 300) {
        m.keyboard().Press(platform::Keyboard::kEscape);
        pressed_at = refresh;
      } else if (release && pressed_at != 0 && refresh == pressed_at + 1) {
        m.keyboard().Release(platform::Keyboard::kEscape);
      }
    };
    const testing_show::Result r = RunShowInProcess(setup);
    ASSERT_NE(pressed_at, 0u);
    std::map<int, uint64_t> presented;
    std::vector<int> order;
    for (const auto& s : r.tracker.scenes()) presented[s.number] = s.presented, order.push_back(s.number);
    EXPECT_EQ(r.code, 0);
    // The key went down while frame 300 waited for the retrace; that frame's
    // poll saw it.
    EXPECT_EQ(presented[5], 300u);
    if (release) {
      EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
      EXPECT_EQ(presented[6], 662u);
    } else {
      EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 12}));
      EXPECT_EQ(presented[6], 1u);
    }
  }
}

}  // namespace
}  // namespace intro
