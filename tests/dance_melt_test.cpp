#include "scenes/dance_melt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "assets/melt/melt.h"
#include "core/show.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/shared/fractal_curve.h"
#include "show_harness.h"

namespace intro {
namespace {

using namespace dance_melt_detail;
using Plane = std::vector<uint8_t>;  // 65,536 bytes, pixel (x, y) at y*256 + x

// Where each stretch of the scene starts, in presented frames.
constexpr int kTrails = 128, kSpin = 256, kMeltBegins = 386, kMelt = 418, kMeltOut = 907;
constexpr int kFrames = 939;
int MeltFrame(int n) { return kMelt + n - 97; }

TEST(DanceMeltGeometry, DanceScaleAndTilt) {
  struct Case { int i, scale, tilt; };
  for (const Case& c : {Case{0, 64, 0}, Case{1, 65, 6}, Case{64, 127, 0},
                        Case{48, 123, -64},  // sine(192) = -127 halves to -64, not -63
                        Case{127, 65, -5}}) { // sine(252) = -9 halves to -5, not -4
    EXPECT_EQ(int(DanceScale(uint8_t(c.i))), c.scale) << c.i;
    EXPECT_EQ(int(DanceTilt(uint8_t(c.i))), c.tilt) << c.i;
  }
  EXPECT_EQ(DanceEnds(6), (Ends{32, 134, 232, 122}));
  EXPECT_EQ(DanceEnds(-64), (Ends{32, 64, 232, 192}));
}

TEST(DanceMeltGeometry, SpinEndsOnAShrinkingCircle) {
  struct Case { int i, radius; Ends ends; };
  for (const Case& c : {Case{96, 96, {33, 128, 223, 128}}, Case{97, 96, {33, 132, 223, 124}},
                        Case{98, 95, {35, 136, 221, 120}}, Case{225, 32, {97, 129, 159, 127}}})
    EXPECT_EQ(SpinEnds(uint8_t(c.i), uint8_t(c.radius)), c.ends) << c.i;
}

TEST(DanceMeltGeometry, MeltFigureScaleAndSprite) {
  EXPECT_EQ(MeltEnds(98), (Ends{65, 134, 164, 179}));
  EXPECT_EQ(int(MeltScale(97)), 64);  // the scale the figure of frame 98 is drawn with
  EXPECT_EQ(MeltSpriteAt(98), (Spot{82, 162}));
  EXPECT_EQ(int(MeltScale(585)), 80);
  EXPECT_EQ(MeltSpriteAt(585), (Spot{122, 62}));
  // The sprite stays inside the square the zoom reads (32..223), with a
  // margin: x and y within 48..207 for all of it.
  for (int n = 97; n <= 585; ++n) {
    const Spot s = MeltSpriteAt(uint16_t(n));
    ASSERT_GE(s.x, 48) << n;
    ASSERT_LE(s.x + 75, 207) << n;
    ASSERT_GE(s.y, 48) << n;
    ASSERT_LE(s.y + 33, 207) << n;
    ASSERT_GE(MeltScale(uint16_t(n)), 64);
    ASSERT_LE(MeltScale(uint16_t(n)), 95);
  }
}

TEST(MeltSpriteAsset, TransparencyAndFireColours) {
  EXPECT_EQ(std::count(std::begin(MeltSprite), std::end(MeltSprite), 0), 1215);
  EXPECT_EQ(*std::max_element(std::begin(MeltSprite), std::end(MeltSprite)), 61);
}

// Keeps the curve parameters of every presented frame, the place in the
// port log where it was presented, and copies of chosen frames.
class FrameLog : public ShowObserver {
 public:
  struct Parameters { int scale, tilt, ink, offset; };
  FrameLog(platform::RecordingPc& pc, std::set<int> keep) : pc_(pc), keep_(std::move(keep)) {}
  void SceneStarted(int scene, uint32_t) override { scene_started.push_back(scene); }
  void FramePresented() override {
    const Globals& g = G();
    const int frame = int(parameters.size());
    parameters.push_back({g.CurveScale, g.CurveTilt, g.CurveInk, g.CurveColourOffset});
    at.push_back(pc_.log.size());
    if (keep_.count(frame)) frames[frame].assign(g.VideoMemory, g.VideoMemory + 65536);
  }
  std::vector<Parameters> parameters;
  std::vector<size_t> at;
  std::map<int, Plane> frames;
  std::vector<int> scene_started;

 private:
  platform::RecordingPc& pc_;
  std::set<int> keep_;
};

// The frames the content checks look at, each with the frame before it.
struct Step {
  enum Kind { kDance, kTrail, kSpin, kFade, kZoom, kMeltFigure, kMeltSprite } kind;
  int frame;
  int a = 0, b = 0;  // dance: i; spin: i, radius; melt: n
};
const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {Step::kDance, 1, 1},           {Step::kDance, 64, 64},
      {Step::kTrail, kTrails, 0},     {Step::kTrail, kTrails + 90, 90},
      {Step::kSpin, kSpin, 96, 96},   {Step::kSpin, kSpin + 1, 97, 96},
      {Step::kSpin, kSpin + 2, 98, 95}, {Step::kSpin, kMeltBegins - 1, 225, 32},
      {Step::kFade, kMeltBegins},     {Step::kFade, kMeltBegins + 15},
      {Step::kZoom, kMeltBegins + 16}, {Step::kZoom, kMelt - 1},
      {Step::kMeltSprite, MeltFrame(97), 97}, {Step::kMeltFigure, MeltFrame(98), 98},
      {Step::kMeltSprite, MeltFrame(99), 99}, {Step::kMeltFigure, MeltFrame(584), 584},
      {Step::kMeltSprite, MeltFrame(585), 585},
      {Step::kZoom, kMeltOut},        {Step::kZoom, kFrames - 1},
  };
  return steps;
}

class DanceMeltTest : public ::testing::Test {
 protected:
  DanceMeltTest() : session_(pc_), log_(pc_, KeptFrames()) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.PictureScratch = pc_.Memory() + 0x30000;
    g.Observer = &log_;
    g.RandomSeed = 0x12345678;
    // What the opening leaves in the curve parameters.
    g.CurveTilt = 0, g.CurveInk = 1, g.CurveColourOffset = 40, g.CurveScale = 128;
    pc_.default_read = 0x00;  // no key: the keyboard port holds no Esc
    pc_.SetResponder(0x3DA, [this] { return uint8_t((retrace_ ^= 0x08)); });
  }
  static std::set<int> KeptFrames() {
    std::set<int> keep;
    for (const Step& s : Steps()) keep.insert({s.frame - 1, s.frame});
    return keep;
  }

  // A figure drawn alone on a black plane.
  static Plane Figure(const Ends& e, uint8_t shade, int scale, int offset) {
    Globals& g = G();
    const Globals saved = g;
    Plane plane(65536, 0);
    g.FrameBuffer = plane.data();
    g.CurveInk = 1, g.CurveScale = uint8_t(scale), g.CurveColourOffset = uint8_t(offset);
    FractalCurve(e.x1, e.y1, e.x2, e.y2, shade, 5);
    g = saved;
    return plane;
  }
  static Plane Over(Plane below, const Plane& figure) {
    for (size_t p = 0; p < below.size(); ++p)
      if (figure[p]) below[p] = figure[p];
    return below;
  }
  // The frame lines lose amount, stopping at 0; line 255 is not shown.
  static Plane Faded(Plane plane, int amount) {
    for (int p = 0; p < 255 * 256; ++p) plane[p] = uint8_t(std::max(0, plane[p] - amount));
    return plane;
  }
  // Of every three pixels of the centre square the third doubled, both ways.
  static Plane Zoomed(const Plane& screen) {
    auto source = [](int v) { return 32 + 3 * (v / 4) + std::min(v % 4, 2); };
    Plane out(65536);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) out[y * 256 + x] = screen[source(y) * 256 + source(x)];
    return out;
  }
  static Plane WithSprite(Plane screen, Spot at) {
    for (int j = 0; j < 34; ++j)
      for (int i = 0; i < 76; ++i)
        if (const uint8_t v = MeltSprite[j * 76 + i]) screen[(at.y + j) * 256 + at.x + i] = v;
    return screen;
  }
  // What frame `s.frame` should show, made from the frame before it.
  Plane Expected(const Step& s) {
    const Plane& before = log_.frames.at(s.frame - 1);
    const uint8_t tilt_before = uint8_t(log_.parameters[size_t(s.frame - 1)].tilt);
    const int scale_before = log_.parameters[size_t(s.frame - 1)].scale;
    switch (s.kind) {
      case Step::kDance: {  // the previous figure is erased: only the new one remains
        const uint8_t i = uint8_t(s.a);
        return Faded(Figure(DanceEnds(DanceTilt(i)), 68, DanceScale(i), 40), 4);
      }
      case Step::kTrail:
        return Faded(Over(before, Figure(DanceEnds(int8_t(tilt_before)), 28, scale_before, 20)), 4);
      case Step::kSpin:
        return Faded(Over(before, Figure(SpinEnds(uint8_t(s.a), uint8_t(s.b)), 64, 65, 245)), 2);
      case Step::kFade: return Faded(before, 2);
      case Step::kZoom: return Zoomed(before);
      case Step::kMeltFigure: {  // drawn with the scale the frame before set
        const uint16_t n = uint16_t(s.a);
        return Faded(Over(before, Figure(MeltEnds(n), 64, MeltScale(uint16_t(n - 1)), 245)), 8);
      }
      case Step::kMeltSprite: return Zoomed(WithSprite(before, MeltSpriteAt(uint16_t(s.a))));
    }
    return {};
  }

  platform::RecordingPc pc_;
  Session session_;
  FrameLog log_;
  uint8_t retrace_ = 0;
};

TEST_F(DanceMeltTest, PresentsEachFrameAsTheFrameBeforeItLeadsTo) {
  DanceAndMelt();
  ASSERT_EQ(log_.parameters.size(), size_t(kFrames));
  for (const Step& s : Steps()) {
    const Plane expected = Expected(s);
    const Plane& shown = log_.frames.at(s.frame);
    int wrong = 0;
    for (int p = 0; p < 255 * 256; ++p) wrong += shown[p] != expected[p];
    EXPECT_EQ(wrong, 0) << "frame " << s.frame << " (kind " << s.kind << ")";
  }
  // The sprite shows only through the zoom: its own frame covers it again.
  const Plane& sprite_frame = log_.frames.at(MeltFrame(97));
  EXPECT_NE(sprite_frame, WithSprite(sprite_frame, MeltSpriteAt(97)));
}

TEST_F(DanceMeltTest, CurveParametersThroughTheScene) {
  DanceAndMelt();
  ASSERT_EQ(log_.parameters.size(), size_t(kFrames));
  auto at = [&](int frame) { return log_.parameters[size_t(frame)]; };
  EXPECT_EQ(at(1).scale, 65);
  EXPECT_EQ(at(1).tilt, 6);
  EXPECT_EQ(at(64).scale, 127);
  EXPECT_EQ(at(64).tilt, 0);
  for (int f = 0; f < kFrames; ++f) ASSERT_EQ(at(f).ink, 1) << f;
  EXPECT_EQ(at(0).offset, 40);
  EXPECT_EQ(at(kTrails).offset, 20);
  EXPECT_EQ(at(kSpin - 1).scale, 65);
  EXPECT_EQ(at(kSpin - 1).tilt, -5);
  for (int f = kSpin; f < kMelt; ++f) {
    ASSERT_EQ(at(f).scale, 65) << f;
    ASSERT_EQ(at(f).offset, 245) << f;
  }
  EXPECT_EQ(at(MeltFrame(585)).scale, 80);

  // What the next scene finds.
  const Globals& g = G();
  EXPECT_EQ(g.CurveInk, 1);
  EXPECT_EQ(g.CurveColourOffset, 245);
  EXPECT_EQ(g.CurveTilt, -5);
  EXPECT_EQ(g.CurveScale, 80);
  EXPECT_EQ(std::memcmp(g.VideoMemory, g.FrameBuffer, 255 * 256), 0);
}

// The palette: two noisy grey ramps before the first frame, the fire ramp
// between the melt's first stretch and its second, nothing else.
TEST_F(DanceMeltTest, GreyRampsThenFireRamp) {
  const uint32_t seed = G().RandomSeed;
  DanceAndMelt();
  struct Entry { size_t log_at; int index, red, green, blue; };
  std::vector<Entry> entries;
  for (size_t k = 0; k < pc_.log.size(); ++k) {
    const platform::PortAccess& a = pc_.log[k];
    if (a.kind != platform::PortAccess::kOut || a.port != 0x3C8) continue;
    ASSERT_LT(k + 3, pc_.log.size());
    for (int c = 1; c <= 3; ++c) ASSERT_EQ(pc_.log[k + c].port, 0x3C9);
    entries.push_back(
        {k, a.value, pc_.log[k + 1].value, pc_.log[k + 2].value, pc_.log[k + 3].value});
  }
  ASSERT_EQ(entries.size(), 126u + 64u);

  // The generator replayed: each component draws the number it subtracts,
  // then the number it adds, both 0..6.
  uint32_t s = seed;
  auto random7 = [&s] { s = s * 134775813u + 1u; return int((uint64_t(s) * 7) >> 32); };
  for (int k = 0; k < 126; ++k) {
    const Entry& e = entries[size_t(k)];
    const int level = k / 2 + 1;
    EXPECT_EQ(e.index, level + (k % 2) * 64);
    EXPECT_LT(e.log_at, log_.at[0]);
    for (int component : {e.red, e.green, e.blue}) {
      const int b = random7();
      const int a = random7();
      EXPECT_EQ(component, std::clamp(level + a - b, 0, 63)) << e.index;
    }
  }
  for (int i = 0; i < 64; ++i) {
    const Entry& e = entries[size_t(126 + i)];
    EXPECT_EQ(e.index, i);
    EXPECT_EQ(e.red, std::min(63, 2 * i));
    EXPECT_EQ(e.green, i);
    EXPECT_EQ(e.blue, 0);
    EXPECT_GT(e.log_at, log_.at[kMelt - 1]);
    EXPECT_LT(e.log_at, log_.at[kMelt]);
  }
}

// Esc seen by the poll after frame k: the end screen follows at once, with
// nothing more drawn or presented.
TEST_F(DanceMeltTest, EscSeenAfterAnyFrameGoesToTheEndScreen) {
  for (int k : {0, kTrails, kSpin, kMeltBegins + 16, MeltFrame(97), MeltFrame(98), kFrames - 1}) {
    SCOPED_TRACE(k);
    log_.parameters.clear();
    for (int poll = 0; poll < k; ++poll) pc_.QueueRead(0x60, 0x81);  // Esc released
    pc_.QueueRead(0x60, 0x01);                                       // Esc down
    try {
      DanceAndMelt();
      ADD_FAILURE() << "the scene ran to its end";
    } catch (const platform::ProcessExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(log_.parameters.size(), size_t(k + 1));
    EXPECT_EQ(log_.scene_started, std::vector<int>{kEndScene});
    log_.scene_started.clear();
    pc_.ClearLog();
  }
}

// In the whole show: the scene ends at the first poll after the key goes
// down. A music tick that overlaps that retrace can push the poll one
// refresh further on.
TEST(DanceMeltShow, EscEndsTheShowFromTheScene) {
  using testing_show::RunShowInProcess;
  using testing_show::ShowSetup;
  ShowSetup quiet;
  quiet.config.sound_blaster = false;
  const auto plain = RunShowInProcess(quiet);
  const host::Tracker::Scene dance = plain.tracker.scenes().at(2);
  ASSERT_EQ(dance.number, 3);
  EXPECT_EQ(dance.presented, uint64_t(kFrames));

  ShowSetup esc = quiet;
  const uint64_t press = dance.first_refresh + 700;
  esc.on_refresh = [press](platform::Machine& m, uint64_t refresh) {
    if (refresh == press) m.keyboard().Press(platform::Keyboard::kEscape);
  };
  const auto r = RunShowInProcess(esc);
  std::vector<int> order;
  for (const auto& s : r.tracker.scenes()) order.push_back(s.number);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 12}));
  const host::Tracker::Scene& cut = r.tracker.scenes().at(2);
  EXPECT_GE(cut.last_refresh, press);
  EXPECT_LE(cut.last_refresh, press + 1);
  EXPECT_EQ(r.code, 0);
}

}  // namespace
}  // namespace intro
