#include "scenes/picture_scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "assets/fonts/fonts.h"
#include "assets/music/music.h"
#include "assets/picture/picture.h"
#include "assets/text/scroller.h"
#include "core/show.h"
#include "display/buffers.h"
#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "tests/show_harness.h"

namespace intro {
namespace {

constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEscMake = 0x01, kEscBreak = 0x81;
constexpr int kScrollFrames = 936;

using Rgb = std::array<uint8_t, 3>;

uint8_t Pixel(const uint8_t* surface, int x, int y) { return surface[y * 256 + x]; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SlotWave, IsTheFixedSineOfTheSlotNumber) {
  constexpr int kWave[kScrollerSlots] = {1,  2,  2, 0, -1, -2, -2, 0, 1, 2, 2, 0, -1, -2, -1,
                                         0,  0,  1, 1, 0,  0,  -1, -1, 0, 0, 1, 1, 0,  0};
  for (int c = 0; c < kScrollerSlots; ++c) EXPECT_EQ(SlotWave(c), kWave[c]) << "slot " << c;
}

// DrawScrollerText on a clean screen, with texts made for the case.
class ScrollerTextTest : public ::testing::Test {
 protected:
  ScrollerTextTest() : session_(pc_) { std::memset(G().VideoMemory, 0, 65536); }
  // A 145-character text of spaces with some codes set.
  static std::vector<uint8_t> Text(uint8_t fill = ' ') {
    std::vector<uint8_t> t(146, fill);
    t[0] = 145;
    return t;
  }
  // The columns lit on line y.
  static std::vector<int> LitColumns(int y) {
    std::vector<int> xs;
    for (int x = 0; x < 256; ++x)
      if (Pixel(G().VideoMemory, x, y)) xs.push_back(x);
    return xs;
  }
  platform::RecordingPc pc_;
  Session session_;
};

TEST_F(ScrollerTextTest, FirstAndLastSlotsAreClippedByTheShift) {
  // The underscore is a full-width bar on glyph row 10, so each slot draws
  // exactly the glyph columns it shows, on line 55 + its wave.
  DrawScrollerText(Text('_').data(), 3);
  std::vector<std::vector<int>> expected(256);
  for (int c = 0; c < kScrollerSlots; ++c) {
    const int first = c == 0 ? 3 : 0, last = c == kScrollerSlots - 1 ? 3 : 7;
    for (int b = first; b <= last; ++b) expected[55 + SlotWave(c)].push_back(9 * c + b - 3);
  }
  for (int y = 0; y < 256; ++y) {
    std::vector<int> want = expected[y];
    std::sort(want.begin(), want.end());
    EXPECT_EQ(LitColumns(y), want) << "line " << y;
  }
  // Slot 0: columns 3..7 at x = 0..4; slot 28: columns 0..3 at x = 249..252.
  EXPECT_EQ(LitColumns(55 + SlotWave(0)).front(), 0);
  EXPECT_EQ(LitColumns(55 + SlotWave(28)).back(), 252);
  EXPECT_EQ(Pixel(G().VideoMemory, 4, 55 + SlotWave(0)), 197 + 10);
}

TEST_F(ScrollerTextTest, LastFrameShowsTheLastCharacterWholeInTheLastSlot) {
  std::vector<uint8_t> text = Text();
  text[1 + 144] = 'A';
  DrawScrollerText(text.data(), kScrollFrames - 1);  // s = 935: base 116, shift 7
  for (int r = 0; r < 13; ++r)
    for (int b = 0; b < 8; ++b) {
      const bool ink = Font13[('A' - 32) * 13 + r] & (0x80 >> b);
      EXPECT_EQ(Pixel(G().VideoMemory, 252 - 7 + b, 45 + r + SlotWave(28)), ink ? 197 + r : 0)
          << "row " << r << " column " << b;
    }
}

TEST_F(ScrollerTextTest, EveryFrameOfTheTextStaysInsideTheRestoredBand) {
  // The band restore copies lines 46..59 only: ink anywhere else would stay
  // on the screen. Each glyph row keeps its ramp colour.
  int top = 255, bottom = 0, right = 0;
  for (int s = 0; s < kScrollFrames; ++s) {
    DrawScrollerText(ScrollerText, uint16_t(s));
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t v = Pixel(G().VideoMemory, x, y);
        if (!v) continue;
        top = std::min(top, y), bottom = std::max(bottom, y), right = std::max(right, x);
      }
    std::memset(G().VideoMemory, 0, 65536);
  }
  EXPECT_EQ(top, 46);
  EXPECT_EQ(bottom, 59);
  EXPECT_LE(right, 252);
}

TEST(ScrollerText, IsTheMessageBetween28SpacesEachSide) {
  ASSERT_EQ(ScrollerText[0], 145);
  const std::string text(ScrollerText + 1, ScrollerText + 146);
  EXPECT_EQ(text.substr(0, 28), std::string(28, ' '));
  EXPECT_EQ(text.substr(117), std::string(28, ' '));
  EXPECT_NE(text[28], ' ');
  EXPECT_NE(text[116], ' ');
  // Kamenicky: "Právě" has a (160) and e with caron (136).
  EXPECT_EQ(text.substr(41, 5), "Pr\xA0v\x88");
}

TEST(PictureAssets, KeepTheirLayout) {
  EXPECT_EQ(std::count(PictureImage, PictureImage + sizeof PictureImage, 0), 31);
  EXPECT_LE(*std::max_element(PictureImage, PictureImage + sizeof PictureImage), 196);
  EXPECT_EQ(std::count(ScrollerStrip, ScrollerStrip + sizeof ScrollerStrip, 0), 138);
  constexpr uint8_t kRamp[13][3] = {{0, 0, 0},  {0, 0, 8},  {0, 0, 16}, {0, 0, 24},  {0, 0, 32},
                                    {0, 0, 40}, {0, 0, 48}, {0, 0, 56}, {2, 0, 63},  {8, 0, 63},
                                    {16, 0, 63}, {32, 0, 63}, {48, 0, 63}};
  EXPECT_EQ(std::memcmp(PicturePalette + 197 * 3, kRamp, sizeof kRamp), 0);
  EXPECT_LE(*std::max_element(PicturePalette, PicturePalette + sizeof PicturePalette), 63);
}

// The whole scene on the recording PC: the retrace bit toggles on every
// read, the keyboard answers from a script. The port log is replayed into a
// DAC model, and events are noted as letters: W a retrace began, F a frame
// presented, K a keyboard poll, M the music's timer hooked, E the end screen.
class PictureScrollerTest : public ::testing::Test, public ShowObserver {
 protected:
  static constexpr platform::Linear kPicture = 0x40000, kModule = 0x50000, kWork = 0x60000;

  PictureScrollerTest() : session_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.PictureScratch = pc_.Memory() + kPicture;
    std::memcpy(g.PictureScratch, PictureImage, sizeof PictureImage);
    std::memcpy(pc_.Memory() + kModule, BuiltInModule, BuiltInModuleSize);
    g.MusicModule = kModule;
    g.MusicWorkArea = kWork;
    g.Observer = this;
    // What the opening leaves: a figure on both surfaces; the screen's last
    // pixel holds a marker.
    for (int x = 40; x < 200; ++x) g.FrameBuffer[128 * 256 + x] = g.VideoMemory[128 * 256 + x] = 110;
    g.VideoMemory[65535] = 0xA5;
    pc_.default_read = 0xFF;  // no FM chip: the music ticks do nothing
    pc_.SetResponder(kInputStatus, [this] {
      retrace_ ^= 0x08;
      if (retrace_) Note('W');
      return retrace_;
    });
    pc_.SetResponder(kKeyboardData, [this] {
      Note('K');
      const bool down = polls_ >= esc_from_ && polls_ < esc_until_;
      ++polls_;
      return down ? kEscMake : kEscBreak;
    });
  }

  void SceneStarted(int scene, uint32_t) override {
    if (scene == kEndScene) Note('E'), dac_at_end_ = dac_;
  }
  void FramePresented() override { Note('F'); }

  void Note(char c) {
    CatchUp();
    events_ += c;
    if (c == 'W') {
      dac_at_retrace_.push_back(dac_);
      video_at_retrace_.emplace_back();
      if (keep_video_ == dac_at_retrace_.size() - 1)
        video_at_retrace_.back().assign(G().VideoMemory, G().VideoMemory + 65536);
    }
  }
  // Replays the port log since the last call: palette writes and the hook.
  void CatchUp() {
    for (; replayed_ < pc_.log.size(); ++replayed_) {
      const platform::PortAccess& a = pc_.log[replayed_];
      if (a.kind == platform::PortAccess::kSetVector && a.port == 8) events_ += 'M';
      if (a.kind != platform::PortAccess::kOut) continue;
      if (a.port == 0x3C8) dac_index_ = a.value, dac_part_ = 0;
      if (a.port == 0x3C9) {
        dac_[dac_index_][dac_part_] = a.value;
        if (++dac_part_ == 3) dac_part_ = 0, ++dac_index_;
      }
    }
  }
  // Runs the scene to its end, or to the end screen's exit.
  bool RunScene() {
    try {
      PictureScroller();
    } catch (const platform::ProcessExit&) {
      CatchUp();
      return false;
    }
    CatchUp();
    return true;
  }
  static Rgb Entry(int i) {
    return {PicturePalette[3 * i], PicturePalette[3 * i + 1], PicturePalette[3 * i + 2]};
  }

  platform::RecordingPc pc_;
  Session session_;
  uint8_t retrace_ = 0x08;  // the first read finds the retrace over
  int polls_ = 0, esc_from_ = 1 << 30, esc_until_ = 1 << 30;
  std::string events_;
  std::array<Rgb, 256> dac_{};
  int dac_index_ = 0, dac_part_ = 0;
  size_t replayed_ = 0;
  std::vector<std::array<Rgb, 256>> dac_at_retrace_;
  std::array<Rgb, 256> dac_at_end_{};
  size_t keep_video_ = size_t(-1);
  std::vector<std::vector<uint8_t>> video_at_retrace_;
};

TEST_F(PictureScrollerTest, FadesInStartsTheMusicScrollsFadesOutAndClears) {
  for (int i = 0; i < 256; ++i) dac_[i] = {9, 9, 9};
  constexpr size_t kScrollFrame400 = 1 + 32 + 400;  // the retrace after drawing s = 400
  keep_video_ = kScrollFrame400;
  ASSERT_TRUE(RunScene());

  // Present, 32 fade-in retraces, the music, 936 frames polled before their
  // retrace, 64 fade-out steps polled before theirs.
  const std::string expected = "WF" + Repeat("W", 32) + "M" + Repeat("KW", kScrollFrames) + Repeat("KW", 64);
  EXPECT_TRUE(events_ == expected) << events_.size() << " events, " << expected.size() << " expected";

  // Black at the first retrace; fade-in step k is written after retrace k
  // and seen at retrace k + 1: entry * k div 32.
  const auto& dac = dac_at_retrace_;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dac[0][i], (Rgb{0, 0, 0})) << i;
  EXPECT_EQ(dac[16 + 1][209], (Rgb{24, 0, 31}));     // step 16 of (48, 0, 63)
  for (int i = 0; i < 210; ++i) ASSERT_EQ(dac[32 + 1][i], Entry(i)) << i;
  for (int i = 210; i < 256; ++i) ASSERT_EQ(dac[32 + 1][i], (Rgb{0, 0, 0})) << i;
  // Fade-out: step 63 is the full palette, step 31 divides by 63, not 64.
  const size_t fade_out = 1 + 32 + kScrollFrames;
  EXPECT_EQ(dac[fade_out + 1][209], Entry(209));
  EXPECT_EQ(dac[fade_out + 1 + 32][209], (Rgb{23, 0, 31}));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dac_[i], (Rgb{0, 0, 0})) << i;

  // Mid-scroll: the enlarged picture, this frame's text and the strip over
  // it, with no trace of earlier frames.
  ASSERT_EQ(video_at_retrace_[kScrollFrame400].size(), 65536u);
  {
    std::vector<uint8_t> shown = video_at_retrace_[kScrollFrame400];
    // Rebuild the frame from the picture: blit, zoom, text, strip.
    platform::RecordingPc pc;
    Session s(pc);
    G().FrameBuffer = pc.Memory() + 0x20000;
    G().PictureScratch = pc.Memory() + kPicture;
    std::memcpy(G().PictureScratch, PictureImage, sizeof PictureImage);
    for (int x = 40; x < 200; ++x) G().VideoMemory[128 * 256 + x] = 110;
    G().VideoMemory[65535] = 0xA5;
    BlitTransparent(G().PictureScratch, G().VideoMemory, 32, 32, 192, 192);
    ZoomPicture();
    std::memcpy(G().VideoMemory, G().FrameBuffer, kFrameBytes);
    DrawScrollerText(ScrollerText, 400);
    BlitTransparent(ScrollerStrip, G().VideoMemory, 161, 44, 78, 15);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(shown[y * 256 + x], G().VideoMemory[y * 256 + x]) << x << ", " << y;
  }

  // Both surfaces cleared but the screen's last pixel; the key is clear.
  const Globals& g = G();
  EXPECT_EQ(std::count(g.FrameBuffer, g.FrameBuffer + kFrameBytes, 0), kFrameBytes);
  EXPECT_EQ(std::count(g.VideoMemory, g.VideoMemory + 65535, 0), 65535);
  EXPECT_EQ(g.VideoMemory[65535], 0xA5);
  EXPECT_EQ(g.EscapePressed, 0);
  EXPECT_EQ(g.MusicRunning, 1);
}

TEST_F(PictureScrollerTest, TheBlitLetsThePreviousScreenShowThroughTheHoles) {
  std::memset(G().VideoMemory, 77, 65535);
  ASSERT_TRUE(RunScene());
  // The zoom read the square back into the picture's storage: the picture,
  // and the previous screen where the picture has a 0.
  for (int i = 0; i < 192 * 192; ++i)
    ASSERT_EQ(G().PictureScratch[i], PictureImage[i] ? PictureImage[i] : 77) << i;
}

struct EscCase {
  const char* name;
  int from, until;          // polls during which Esc is down
  std::string events;       // after the fade-in and the music
  bool returns;
  int dimmed_steps;         // fade-out steps written before the end screen
};

class PictureScrollerEscTest : public PictureScrollerTest,
                               public ::testing::WithParamInterface<EscCase> {};

TEST_P(PictureScrollerEscTest, FollowsTheKey) {
  const EscCase& c = GetParam();
  esc_from_ = c.from, esc_until_ = c.until;
  const bool returned = RunScene();
  EXPECT_EQ(returned, c.returns);
  const std::string prefix = "WF" + Repeat("W", 32) + "M";
  ASSERT_EQ(events_.substr(0, prefix.size()), prefix);
  const std::string rest = events_.substr(prefix.size());
  EXPECT_EQ(rest.substr(0, c.events.size()), c.events);
  if (c.returns) {
    EXPECT_EQ(rest, c.events);
    EXPECT_EQ(G().EscapePressed, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dac_[i], (Rgb{0, 0, 0})) << i;
  } else {
    const size_t end = events_.find('E');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(events_.substr(prefix.size(), end - prefix.size() + 1), c.events);
    // The palette the end screen found: the fade-out's last written step.
    const int step = 64 - c.dimmed_steps;
    for (int i = 0; i < 210; ++i) {
      const Rgb full = Entry(i);
      const Rgb want = {uint8_t(full[0] * step / 63), uint8_t(full[1] * step / 63),
                        uint8_t(full[2] * step / 63)};
      ASSERT_EQ(dac_at_end_[i], c.dimmed_steps ? want : full) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PictureScrollerEscTest,
    ::testing::Values(
        // Held from the start: the first scroll frame's poll ends the scroll,
        // the first fade-out poll ends the show.
        EscCase{"HeldFromTheStart", 0, 1 << 30, "KKE", false, 0},
        // Seen at frame 100 and released before the fade-out's first poll:
        // the scroll ends there and the fade-out runs to the end.
        EscCase{"TappedInTheScroll", 100, 101, Repeat("KW", 100) + "K" + Repeat("KW", 64), true, 0},
        // Pressed in the fade-out after the scroll has run out: seen at the
        // eleventh step's poll, with ten steps written.
        EscCase{"PressedInTheFadeOut", kScrollFrames + 10, 1 << 30,
                Repeat("KW", kScrollFrames) + Repeat("KW", 10) + "KE", false, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole show with seed 1: the refreshes the scene spans. Each retrace
// wait is followed by one captured refresh; the one after the scene's last
// wait already belongs to what follows.
int Span(const testing_show::Result& r, int scene) {
  return int(std::count(r.scenes.begin(), r.scenes.end(), scene));
}

TEST(PictureScrollerShow, SpansItsRetraces) {
  testing_show::ShowSetup setup;
  setup.config.fm = false;
  EXPECT_EQ(Span(testing_show::RunShowInProcess(setup), 2), 1 + 32 + kScrollFrames + 64 - 1);
  // With an FM chip its accesses take bus time (the reset in StartMusic,
  // the music ticks), which can carry a wait past a refresh boundary.
  EXPECT_NEAR(Span(testing_show::RunShowInProcess({}), 2), 1 + 32 + kScrollFrames + 64, 1);
}

TEST(PictureScrollerShow, EscHeldFromTheStartEndsTheShowRightAfterTheFirstScrollFrame) {
  testing_show::ShowSetup setup;
  setup.config.fm = false;
  setup.before_run = [](platform::Machine& m) { m.keyboard().Press(kEscMake); };
  const testing_show::Result r = testing_show::RunShowInProcess(setup);
  EXPECT_EQ(Span(r, 1), Span(testing_show::RunShowInProcess({}), 1));  // the opening in full
  // The fade-in; the refresh after its last step is already the end screen.
  EXPECT_EQ(Span(r, 2), 1 + 32 - 1);
  const auto last = std::find(r.scenes.rbegin(), r.scenes.rend(), 2);
  ASSERT_NE(last, r.scenes.rend());
  EXPECT_EQ(last[-1], kEndScene);
  EXPECT_EQ(r.code, 0);
}

}  // namespace
}  // namespace intro
