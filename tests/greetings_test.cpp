#include "scenes/greetings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/fonts/fonts.h"
#include "assets/greetings/greetings.h"
#include "core/show.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/font13_text.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "show_harness.h"

namespace intro {
namespace {

constexpr platform::Linear kWordSampleAddress = 0x60000;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint8_t kInk = 64;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kUnderscore = 95;
constexpr int kPlane = 65536;

using Bytes = std::vector<uint8_t>;

// A text as the intro passes it: a length byte, then the codes.
Bytes Text(const std::string& s) {
  Bytes t(s.size() + 1, uint8_t(s.size()));
  std::copy(s.begin(), s.end(), t.begin() + 1);
  return t;
}

std::vector<Bytes> Tokens(const ShortString<90>& members) {
  std::vector<Bytes> tokens;
  if (members.Length == 0) return tokens;
  tokens.emplace_back();
  for (int i = 0; i < members.Length; ++i) {
    if (members.Chars[i] == kSpace)
      tokens.emplace_back();
    else
      tokens.back().push_back(members.Chars[i]);
  }
  return tokens;
}

// The scene as a string, one character per presented frame: 'T' when a
// token's ink (colour 64) is on screen below the heading, '.' when not, and
// 'f' for a frame that did not poll the key (then no ink may show: '!').
// Between frames: 'P' a sample started, 'b' the ink colour set, 'g' a grey
// ramp begun. The frames that polled are those of DrawWordFrame.
class FrameLog : public ShowObserver {
 public:
  explicit FrameLog(platform::RecordingPc& pc) : pc_(pc) {}
  void SceneStarted(int scene, uint32_t) override {
    if (scene == kEndScene) end_screen_at = frames;
  }
  void FramePresented() override {
    bool polled = false;
    for (; seen_ < pc_.log.size(); ++seen_) {
      const platform::PortAccess& a = pc_.log[seen_];
      if (a.kind == platform::PortAccess::kIn && a.port == kKeyboardData) polled = true;
      if (a.kind != platform::PortAccess::kOut) continue;
      if (a.port == kDmaMode) timeline += 'P';
      if (a.port == kDacWriteIndex && a.value == kInk) timeline += 'b';
      if (a.port == kDacWriteIndex && a.value == 0) timeline += 'g';
    }
    const uint8_t* video = G().VideoMemory;
    const bool ink = std::find(video + 30 * 256, video + 255 * 256, kInk) != video + 255 * 256;
    timeline += polled ? (ink ? 'T' : '.') : (ink ? '!' : 'f');
    ++frames;
    if (on_frame) on_frame(frames);
  }

  std::string timeline;
  int frames = 0;
  int end_screen_at = -1;
  std::function<void(int)> on_frame;

 private:
  platform::RecordingPc& pc_;
  size_t seen_ = 0;
};

// What GlowGreetings presents for a heading of " " and tokens of these
// lengths: a long lead-in before the first token, short ones before the
// others, each token drawn in the first min(4L + 30, 2L + 44) frames of its
// 4L + 30, then the fade.
std::string Expected(const std::vector<int>& lengths, bool blaster) {
  std::string s = "g";
  for (size_t i = 0; i < lengths.size(); ++i) {
    const int l = lengths[i];
    const int shown = 4 * l + 30, drawn = l == 0 ? 0 : std::min(shown, 2 * l + 44);
    s += std::string(i == 0 ? 50 : 10, '.');
    if (blaster) s += 'P';
    s += std::string(size_t(drawn), 'T') + std::string(size_t(shown - drawn), '.');
  }
  return s + std::string(50, 'f');
}

class GreetingsTest : public ::testing::Test {
 protected:
  GreetingsTest() : session_(pc_), log_(pc_) {
    Globals& g = G();
    g.FrameBuffer = pc_.Memory() + 0x20000;
    g.WordSample = kWordSampleAddress;
    g.SoundBlasterPresent = 1;
    g.Observer = &log_;
    // Status reads answer "ready", the key port "no Esc"; the retrace bit
    // toggles on every read.
    pc_.default_read = 0x00;
    pc_.SetResponder(0x3DA, [this] { return uint8_t((retrace_ ^= 0x08)); });
  }
  // Esc is down from the moment `frames` frames have been presented.
  void EscFromFrame(int frames) {
    pc_.SetResponder(kKeyboardData, [this, frames] { return uint8_t(log_.frames >= frames ? 0x01 : 0x00); });
  }
  std::vector<std::array<uint8_t, 4>> PaletteWrites() const {
    std::vector<std::array<uint8_t, 4>> entries;
    const auto writes = pc_.Writes();
    for (size_t i = 0; i + 3 < writes.size(); ++i)
      if (writes[i].port == kDacWriteIndex && writes[i + 1].port == kDacData)
        entries.push_back({writes[i].value, writes[i + 1].value, writes[i + 2].value, writes[i + 3].value});
    return entries;
  }

  platform::RecordingPc pc_;
  Session session_;
  FrameLog log_;
  uint8_t retrace_ = 0;
};

// --- the heading ------------------------------------------------------------

// The heading's pixels (colour 64) for `cells` characters of `heading` from
// x = first_left on, 10 pixels apart, on lines 10..22, and the underline on
// line 24 from underline_from to underline_to (none when -1).
Bytes HeadingInk(const std::string& heading, int cells, int first_left, int underline_from, int underline_to) {
  Bytes plane(kPlane, 0);
  for (int k = 0; k < cells; ++k)
    for (int r = 0; r < 13; ++r)
      for (int b = 0; b < 8; ++b)
        if (Font13Row(uint8_t(heading[size_t(k)]), r) & (0x80 >> b))
          plane[size_t((10 + r) * 256 + first_left + 10 * k + b)] = kInk;
  for (int x = underline_from; underline_from >= 0 && x <= underline_to; ++x) plane[size_t(24 * 256 + x)] = kInk;
  return plane;
}

// The heading's cells are 10 pixels apart, centred on x = 128, on lines
// 10..22, underlined on line 24 from under the first cell's left edge to
// under the last glyph's right edge; it is drawn over the blurred frame.
TEST_F(GreetingsTest, HeadingCellsAndUnderline) {
  struct Case {
    std::string heading;
    int first_left;
    int underline_from;  // -1: no underline
    int underline_to;
  };
  const std::vector<Case> cases = {
      {"ABCDEFGH", 88, 88, 165},
      {"Kx", 118, 118, 135},
      {"W", 123, 123, 130},
      {"Hudebn\xA1" "ci", 83, 83, 170},
      {"ABCDEFGHIJKL", 68, 68, 185},
      {" ", 0, -1, -1},
      {"", 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    uint8_t* fb = G().FrameBuffer;
    std::memset(fb, 0, kPlane);
    fb[100 * 256 + 100] = kInk;
    DrawWordFrame(Text(c.heading).data());

    const int cells = c.heading == " " ? 0 : int(c.heading.size());
    Bytes expected = HeadingInk(c.heading, cells, c.first_left, c.underline_from, c.underline_to);
    // The frame was blurred first: one pass over a single dot.
    const std::vector<std::array<int, 3>> dot = {{99, 100, 32}, {100, 100, 8}, {101, 100, 2}, {99, 101, 8},
                                                 {100, 101, 4}, {101, 101, 1}, {99, 102, 2},  {100, 102, 1}};
    for (auto [x, y, v] : dot) expected[size_t(y * 256 + x)] = uint8_t(v);
    for (int i = 0; i < kPlane; ++i) ASSERT_EQ(fb[i], expected[size_t(i)]) << "pixel " << i % 256 << "," << i / 256;
  }

  // GlowGreetings takes its heading cut to 12 characters.
  Bytes first(kPlane, 0);
  log_.on_frame = [&](int frames) {
    if (frames == 1) std::copy(G().VideoMemory, G().VideoMemory + kPlane, first.begin());
  };
  GlowGreetings(Text("ABCDEFGHIJKLMN").data(), Text("").data());
  const Bytes expected = HeadingInk("ABCDEFGHIJKL", 12, 68, 68, 185);
  for (int i = 0; i < 30 * 256; ++i) ASSERT_EQ(first[size_t(i)] == kInk, expected[size_t(i)] == kInk) << i;
}

// --- tokens: splitting, frame counts, samples, the key ------------------------

TEST_F(GreetingsTest, TokenFramesFollowTheirLengths) {
  const std::string long23 = "Baron_Bramborak_z_Kolna";
  struct Case {
    std::string members;
    std::vector<int> lengths;
  };
  std::vector<Case> cases = {
      {"", {0}},                                // one empty token: 50 + 30 + 50 frames
      {"ABCDE", {5}},                           // shown and drawn for 50 frames
      {"A_B " + long23 + " Z", {3, 23, 1}},     // 23: shown 122, drawn 90
      {std::string(30, 'A'), {23}},             // only 23 characters count
      {"AB   CD", {2, 2}},                      // spaces after the first are skipped
      {"AB ", {2}},                             // nothing after the space: done
      {" AB", {0, 2}},                          // a leading space makes an empty token
      {"ABCDEFG HIJKLMNO", {7, 8}},             // 7 is drawn throughout, 8 is not
  };
  // 100 characters "A A A ...": the copy keeps 90, so 45 tokens.
  std::string many;
  for (int i = 0; i < 50; ++i) many += "A ";
  cases.push_back({many, std::vector<int>(45, 1)});

  for (bool blaster : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.members + (blaster ? " with the card" : " without the card"));
      G().SoundBlasterPresent = blaster ? 1 : 0;
      log_.timeline.clear();
      GlowGreetings(Text(" ").data(), Text(c.members).data());
      EXPECT_EQ(log_.timeline, Expected(c.lengths, blaster));
    }
  }
  EXPECT_EQ(Expected({0}, false).size(), 1u + 130u);
  EXPECT_EQ(Expected({23}, false), "g" + std::string(50, '.') + std::string(90, 'T') + std::string(32, '.') +
                                       std::string(50, 'f'));
}

// The token lands centred on x = 128 + q - p with its top line at
// 128 + v - u, from Random(40) twice and then Random(30) twice; a 23-character
// token placed far enough left wraps from the right edge of its line onto the
// next line.
TEST_F(GreetingsTest, PlacementFromTheFourDrawsAndWrapAtTheRightEdge) {
  const std::string long23 = "MBCDEFGHIJKLMNOPQRSTUVW";  // M inks its cell's column 0
  struct Draws {
    int p, q, u, v;
  };
  const auto draws_for = [](uint32_t seed) {
    G().RandomSeed = seed;
    Draws d;
    d.p = Random(40), d.q = Random(40), d.u = Random(30), d.v = Random(30);
    G().RandomSeed = seed;
    return d;
  };
  uint32_t wrap_seed = 0;
  while (true) {
    const Draws d = draws_for(wrap_seed);
    if (d.q - d.p < -36) break;
    ++wrap_seed;
  }

  struct Case {
    std::string token;
    uint32_t seed;
  };
  const std::vector<Case> cases = {
      {"ABCDE", 1}, {"ABCDE", 77}, {"X", 5}, {long23, 3}, {long23, wrap_seed}, {long23 + "XYZ", wrap_seed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + " seed " + std::to_string(c.seed));
    const Draws d = draws_for(c.seed);
    const std::string shown = c.token.substr(0, 23);
    const int l = int(shown.size());
    const uint8_t x = uint8_t(128 + d.q - d.p - 4 * l);
    const uint8_t y = uint8_t(128 + d.v - d.u);
    ASSERT_GE(y, 99);
    ASSERT_LE(y, 157);

    // The first frame of the show: nothing on screen but the token.
    Bytes first(kPlane, 0);
    log_.on_frame = [&](int frames) {
      if (frames == 51) std::copy(G().VideoMemory, G().VideoMemory + kPlane, first.begin());
    };
    std::memset(G().FrameBuffer, 0, kPlane);
    log_.frames = 0;
    GlowGreetings(Text(" ").data(), Text(c.token).data());

    Bytes expected(kPlane, 0);
    DrawText8(Text(shown).data(), x, y, kInk, 0x0888, expected.data());
    for (int i = 0; i < 255 * 256; ++i) ASSERT_EQ(first[size_t(i)], expected[size_t(i)]) << i % 256 << "," << i / 256;

    if (c.seed == wrap_seed && l == 23) {
      EXPECT_GE(x, 253);
      // The first glyph starts at the right edge of line y; the rest go on
      // at the left of the next line, which only a linear offset does.
      bool right_edge = false, next_line = false, above = false;
      for (int r = 0; r < 9; ++r)
        for (int col = 0; col < 256; ++col) {
          const bool lit = first[size_t((y + r) * 256 + col)] == kInk;
          right_edge |= lit && r < 8 && col >= 253;
          next_line |= lit && r >= 1 && col < 100;
        }
      for (int col = 0; col < 256; ++col) above |= first[size_t((y - 1) * 256 + col)] == kInk;
      EXPECT_TRUE(right_edge);
      EXPECT_TRUE(next_line);
      EXPECT_FALSE(above);
    }
  }
}

// Esc is seen at every lead-in and show frame and then ends the show before
// anything more is presented; the fade does not look, so a key that goes down
// there is seen at the next record's first frame.
TEST_F(GreetingsTest, EscEndsTheShowExceptDuringTheFade) {
  // Record 1: 50 + 38 + 50 = 138 frames, the fade from frame 88 on.
  struct Case {
    int down_from;
    int end_screen_at;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{60, 60}, Case{87, 87}, Case{88, 138}, Case{137, 138},
                       Case{139, 139}}) {
    SCOPED_TRACE(c.down_from);
    log_.frames = 0;
    log_.end_screen_at = -1;
    EscFromFrame(c.down_from);
    bool exited = false;
    try {
      GlowGreetings(Text("A").data(), Text("AB").data());
      GlowGreetings(Text("B").data(), Text("CD").data());
    } catch (const platform::ProcessExit& e) {
      exited = true;
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_EQ(log_.end_screen_at, c.end_screen_at);
  }
}

// --- the whole scene with the built-in table -------------------------------------

class GreetingsSceneTest : public GreetingsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GreetingsSceneTest, EveryRecordInOrderWithItsSamplesAndPalette) {
  const bool blaster = GetParam();
  G().SoundBlasterPresent = blaster ? 1 : 0;
  std::memset(G().FrameBuffer, 7, kPlane);
  GreetingsScene();

  // A cleared first frame, the ink colour, then one record after another.
  std::string expected = "fb";
  int frames = 1;
  for (const GreetingsRecord& record : GreetingsTable) {
    std::vector<int> lengths;
    for (const Bytes& token : Tokens(record.Members)) lengths.push_back(int(token.size()));
    if (lengths.empty()) lengths.push_back(0);
    expected += Expected(lengths, blaster);
    frames += 50 + 10 * int(lengths.size() - 1) + 50;
    for (int l : lengths) frames += 4 * l + 30;
  }
  EXPECT_EQ(log_.timeline, expected);
  EXPECT_EQ(log_.frames, frames);
  EXPECT_EQ(std::count(log_.timeline.begin(), log_.timeline.end(), 'P'), blaster ? 108 : 0);

  // Entry 64 once, then a grey ramp per record.
  std::vector<std::array<uint8_t, 4>> palette = {{kInk, 0, 23, 63}};
  for (int r = 0; r < kGreetingsRecords; ++r)
    for (int i = 0; i < 64; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)});
  EXPECT_EQ(PaletteWrites(), palette);

  // The samples are the word sample, 819 bytes.
  const auto writes = pc_.Writes();
  for (size_t i = 0; i + 1 < writes.size(); ++i)
    if (writes[i].port == 0x03 && writes[i + 1].port == 0x03) {
      EXPECT_EQ(writes[i].value | writes[i + 1].value << 8, 818);
      ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(SoundBlaster, GreetingsSceneTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

// With no key the show runs the greetings to the end and then ends normally:
// two seconds on the last frame, the end screen, exit code 0.
TEST(GreetingsShow, NoKeyRunsTheGreetingsToTheNormalEnd) {
  testing_show::ShowSetup setup;
  setup.config.fm = false;  // keeps every frame to one refresh
  const auto r = testing_show::RunShowInProcess(setup);
  EXPECT_EQ(r.code, 0);
  const auto& scenes = r.tracker.scenes();
  ASSERT_EQ(scenes.size(), 12u);
  const auto& greetings = scenes[10];
  ASSERT_EQ(greetings.number, 11);
  uint64_t token_chars = 0;
  for (const GreetingsRecord& record : GreetingsTable)
    for (const Bytes& token : Tokens(record.Members)) token_chars += token.size();
  EXPECT_EQ(greetings.presented, 5941 + 4 * token_chars);
  // Its frames one refresh each, then the 36-tick wait of the normal end.
  const uint64_t refreshes = greetings.last_refresh - greetings.first_refresh + 1;
  EXPECT_GE(refreshes, greetings.presented + 97);
  EXPECT_LE(refreshes, greetings.presented + 101);
  EXPECT_EQ(scenes[11].number, kEndScene);
  EXPECT_EQ(r.video_mode_at_end, 0x03);
}

// --- the table ------------------------------------------------------------------

bool IsAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Font8Blank(uint8_t c) {
  for (int r = 0; r < 8; ++r)
    if (Font8[(c - 32) * 8 + r]) return false;
  return true;
}
bool Font13Blank(uint8_t c) {
  for (int r = 0; r < 13; ++r)
    if (Font13Row(c, r)) return false;
  return true;
}

TEST(GreetingsTable, KeepsTheShapeOfTheShow) {
  // Record 0 greets, with no members; 9, 12 and 17 continue the list before.
  const GreetingsRecord& greeting = GreetingsTable[0];
  EXPECT_EQ(greeting.Heading.Length, 8);
  EXPECT_EQ(greeting.Heading.Chars[7], ':');
  EXPECT_EQ(greeting.Members.Length, 0);
  std::set<uint8_t> heading_extra;
  int shortest_heading = 99, longest_heading = 0;
  int shortest_list = 99, longest_list = 0, fewest = 99, most = 0, shortest = 99, longest = 0;
  int tokens = 0, joined = 0;
  std::set<uint8_t> member_extra;
  for (int i = 0; i < kGreetingsRecords; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const GreetingsRecord& rec = GreetingsTable[i];
    const auto& h = rec.Heading;
    const auto& m = rec.Members;
    for (int k = h.Length; k < 12; ++k) EXPECT_EQ(h.Chars[k], 0);
    for (int k = m.Length; k < 90; ++k) EXPECT_EQ(m.Chars[k], 0);
    const bool continued = i == 9 || i == 12 || i == 17;
    if (continued) {
      EXPECT_EQ(h.Length, 1);
      EXPECT_EQ(h.Chars[0], kSpace);
    } else if (i != 0) {
      shortest_heading = std::min<int>(shortest_heading, h.Length);
      longest_heading = std::max<int>(longest_heading, h.Length);
      for (int k = 0; k < h.Length; ++k) {
        const uint8_t c = h.Chars[k];
        EXPECT_TRUE(IsAsciiLetter(c) || c == 160 || c == 161 || c == 169) << int(c);
        if (c >= 128) heading_extra.insert(c);
      }
    }
    for (int k = 0; k < h.Length; ++k) {
      if (h.Chars[k] != kSpace) {
        EXPECT_FALSE(Font13Blank(h.Chars[k])) << int(h.Chars[k]);
      }
    }
    if (i == 0) continue;

    shortest_list = std::min<int>(shortest_list, m.Length);
    longest_list = std::max<int>(longest_list, m.Length);
    const std::vector<Bytes> list = Tokens(m);
    fewest = std::min(fewest, int(list.size()));
    most = std::max(most, int(list.size()));
    tokens += int(list.size());
    for (const Bytes& token : list) {
      ASSERT_FALSE(token.empty());  // single spaces, none at either end
      shortest = std::min(shortest, int(token.size()));
      longest = std::max(longest, int(token.size()));
      EXPECT_NE(token.front(), kUnderscore);
      EXPECT_NE(token.back(), kUnderscore);
      joined += std::count(token.begin(), token.end(), kUnderscore) > 0;
      for (uint8_t c : token) {
        if (c == kUnderscore) continue;
        EXPECT_TRUE((c > 32 && c < 127) || c == 128 || c == 130 || c == 154 || c == 160 || c == 168) << int(c);
        EXPECT_FALSE(Font8Blank(c)) << int(c);
        if (c >= 128) member_extra.insert(c);
      }
    }
  }
  EXPECT_EQ(shortest_heading, 2);
  EXPECT_EQ(longest_heading, 9);
  EXPECT_EQ(heading_extra, (std::set<uint8_t>{160, 161, 169}));  // á, í, ř
  EXPECT_EQ(shortest_list, 16);
  EXPECT_EQ(longest_list, 90);
  EXPECT_EQ(fewest, 3);
  EXPECT_EQ(most, 12);
  EXPECT_EQ(tokens, 107);
  EXPECT_EQ(shortest, 1);
  EXPECT_EQ(longest, 23);
  EXPECT_GT(joined, 0);
  EXPECT_EQ(member_extra, (std::set<uint8_t>{128, 130, 154, 160, 168}));  // Č, é, Ü, á, š
}

// --- the converter ----------------------------------------------------------------

class GreetcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(BUILD_DIR) / "test_scratch" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs greetc on a table; the status and what it wrote to standard error.
  std::pair<int, std::string> Convert(const std::string& table) {
    const std::string input = (dir_ / "table.txt").string();
    std::ofstream(input, std::ios::binary) << table;
    const std::string fonts = std::string(SOURCE_DIR) + "/assets/fonts/";
    const std::string command = std::string(BUILD_DIR) + "/greetc --input " + input + " --font8 " + fonts +
                                "font8.txt --font13 " + fonts + "font13.txt --output " +
                                (dir_ / "out.cpp").string() + " 2>" + (dir_ / "err.txt").string();
    const int status = std::system(command.c_str());
    return {status, Read(dir_ / "err.txt")};
  }
  std::filesystem::path dir_;
};

TEST_F(GreetcTest, ConvertsTheRecordsAndStopsAtABadTable) {
  // 18 records: a greeting, one with members, and 16 continuations.
  std::string good = "; a table\n[Ahoj:]\n\n[Kx] A_b Č\n";
  for (int i = 0; i < 16; ++i) good += "[ ] Zz\n";
  auto [status, error] = Convert(good);
  ASSERT_EQ(status, 0) << error;
  const std::string cpp = Read(dir_ / "out.cpp");
  EXPECT_EQ(cpp.rfind("// generated from ", 0), 0u);
  EXPECT_NE(cpp.find("{{5, {0x41, 0x68, 0x6f, 0x6a, 0x3a}},\n     {0, {}}},"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find("{{2, {0x4b, 0x78}},\n     {5, {0x41, 0x5f, 0x62, 0x20, 0x80}}},"), std::string::npos) << cpp;

  struct Case {
    std::string what, line, message;
  };
  const std::vector<Case> cases = {
      {"no brackets", "Kx A", "expected '[HEADING] MEMBERS'"},
      {"long heading", "[ABCDEFGHIJKLM] A", "the heading has 13 characters"},
      {"long members", "[A] " + std::string(91, 'x'), "the members have 91 characters"},
      {"long token", "[A] " + std::string(24, 'x'), "has 24 characters; the scene shows at most 23"},
      {"two spaces", "[A] x  y", "two spaces in a row"},
      {"trailing space", "[A] x ", "end with a space"},
      {"leading space", "[A]  x", "start with a space"},
      {"no space", "[A]x", "after the heading's ']'"},
      {"underscore at an end", "[A] _x", "underscore"},
      {"blank in Font13", "[\xC3\x8D] x", "'\xC3\x8D' (U+00CD) (code 139) has a blank glyph in font13"},
      {"no code", "[A] Stra\xC3\x9F" "e", "'\xC3\x9F' (U+00DF) has no code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string table = "[Ahoj:]\n" + c.line + "\n";
    for (int i = 0; i < 16; ++i) table += "[ ] Zz\n";
    std::tie(status, error) = Convert(table);
    EXPECT_NE(status, 0);
    EXPECT_EQ(error.rfind((dir_ / "table.txt").string() + ":2: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }

  std::tie(status, error) = Convert("[Ahoj:]\n[ ] Zz\n");
  EXPECT_NE(status, 0);
  EXPECT_NE(error.find(":2: the table has 2 records, not 18"), std::string::npos) << error;
  std::tie(status, error) = Convert(good + "[ ] Zz\n");
  EXPECT_NE(status, 0);
  EXPECT_NE(error.find(":21: a record beyond the 18"), std::string::npos) << error;
}

}  // namespace
}  // namespace intro
