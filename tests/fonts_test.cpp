/*
 * Checks the two built-in bitmap fonts, then the command-line tools that work from font drawings.
 * The first tests cut glyphs out of the Font13 and Font8 tables as vectors of row bytes, one bit
 * per pixel, and compare them with known rows, blank codes and row limits. The FontToolsTest cases
 * write an input into a scratch folder, run fontc, textc or fontsheet as a child process, and
 * judge it by exit status, standard error and output. Most bad drawings are made by editing a good
 * one, so that the edit alone explains the error.
 */
#include "assets/fonts/fonts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/font13_text.h"

namespace intro {
namespace {

// The tables start at code 32, so 138 codes run up to 32 + 138 - 1 = 169.
constexpr int kCodes = 138;

// Copies the 13 row bytes of one glyph, top row first. There is no range check: the code must lie
// in 32..169, or the pointers leave the table.
std::vector<uint8_t> Glyph13(int code) {
  return {Font13 + (code - 32) * 13, Font13 + (code - 32) * 13 + 13};
}
std::vector<uint8_t> Glyph8(int code) { return {Font8 + (code - 32) * 8, Font8 + (code - 32) * 8 + 8}; }
// True when no row has a bit set.
bool Blank(const std::vector<uint8_t>& g) {
  for (uint8_t row : g)
    if (row) return false;
  return true;
}

TEST(FontsTest, TellingRows) {
  EXPECT_EQ(Glyph13('A'), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x7E, 0xFF, 0xE7, 0xFF, 0xFF,
                                                0xE7, 0xE7, 0xE7, 0x00, 0x00}));
  EXPECT_EQ(Font13[433], 0xFF);  // (65 - 32) * 13 + 4
  EXPECT_EQ(Font13Row('A', 4), 0xFF);
  EXPECT_EQ(Glyph8('A'), (std::vector<uint8_t>{0x3C, 0x66, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}));
  EXPECT_EQ(Glyph13('_'), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}));
}

// Comparing two truth values tests both directions: a listed glyph with ink fails, and so does an
// unlisted one without. The lists differ in 95 (blank in Font8 only) and 167 (blank in Font13
// only).
TEST(FontsTest, ExactlyTheListedGlyphsAreBlank) {
  const std::set<int> blank13 = {32, 138, 139, 140, 141, 142, 167};
  const std::set<int> blank8 = {32, 95, 138, 139, 140, 141, 142};
  for (int code = 32; code < 32 + kCodes; ++code) {
    EXPECT_EQ(Blank(Glyph13(code)), blank13.count(code) == 1) << "Font13 code " << code;
    EXPECT_EQ(Blank(Glyph8(code)), blank8.count(code) == 1) << "Font8 code " << code;
  }
}

// The row layout: where the ink of each kind of glyph may lie.
TEST(FontsTest, GlyphsKeepToTheirRows) {
  // '$' and '|' are here only to escape the "no lower than row 10" check; the row 12 check below
  // looks at small letters alone.
  const std::string descenders13 = "gjpqy,;$|";
  const std::string descenders8 = "gjpqy,;";
  // The set is ordered, so begin() is the top inked row and rbegin() the bottom one. A blank glyph
  // such as the space gives an empty set, which has neither, hence the empty() checks below.
  const auto rows_used = [](const std::vector<uint8_t>& g) {
    std::set<int> rows;
    for (size_t r = 0; r < g.size(); ++r)
      if (g[r]) rows.insert(int(r));
    return rows;
  };
  for (int c = 32; c < 127; ++c) {
    SCOPED_TRACE(std::string(1, char(c)));
    const std::set<int> r13 = rows_used(Glyph13(c));
    const std::set<int> r8 = rows_used(Glyph8(c));
    if (std::isupper(c) || std::isdigit(c)) {
      EXPECT_EQ(*r13.begin(), 3);
      EXPECT_EQ(*r13.rbegin(), 10);
      EXPECT_EQ(*r8.begin(), 0);
      EXPECT_EQ(*r8.rbegin(), 6);
    }
    if (std::islower(c)) {
      EXPECT_GE(*r13.begin(), 3);
      // For example 'g' must reach row 12, while 'a' must end on the baseline, row 10.
      EXPECT_EQ(*r13.rbegin(), descenders13.find(char(c)) != std::string::npos ? 12 : 10);
    }
    if (!r13.empty()) {
      EXPECT_GE(*r13.begin(), 2);
      if (descenders13.find(char(c)) == std::string::npos) {
        EXPECT_LE(*r13.rbegin(), 10);
      }
    }
    if (!r8.empty()) {
      // Row 7 is the last of Font8 and is kept for descenders: it has ink for exactly the listed
      // characters, and is empty for the other nonblank ones.
      EXPECT_EQ(r8.count(7) == 1, descenders8.find(char(c)) != std::string::npos);
    }
  }
  // Accents of small letters on rows 3..4, of capitals on rows 0..2.
  EXPECT_EQ(Glyph13(160)[0] | Glyph13(160)[1] | Glyph13(160)[2], 0);  // á
  EXPECT_NE(Glyph13(160)[3] | Glyph13(160)[4], 0);
  EXPECT_NE(Glyph13(128)[0] | Glyph13(128)[1], 0);  // Č
  // The top row of the letter itself is the same with and without the accent above it.
  EXPECT_EQ(Glyph13(128)[3], Glyph13('C')[3]);
}

// The callback gets the column and the row. Column 0 is the top bit, so 0x7E starts at column 1,
// and the last row, 0xE7, ends at column 7. The expected size adds up the set bits of the eight
// inked rows of 'A', 54 in all.
TEST(FontsTest, Font13PixelsFollowTheBitOrder) {
  std::vector<std::pair<int, int>> plotted;
  ForEachFont13Pixel('A', [&](int b, int r) { plotted.emplace_back(b, r); });
  ASSERT_FALSE(plotted.empty());
  EXPECT_EQ(plotted.front(), std::make_pair(1, 3));  // row 3 is .######.
  EXPECT_EQ(plotted.back(), std::make_pair(7, 10));
  EXPECT_EQ(plotted.size(), 6u + 8 + 6 + 8 + 8 + 6 + 6 + 6);
}

// --- the converters ---------------------------------------------------------

namespace fs = std::filesystem;

// The raw value from std::system, or -1 when the tool does not exist, with the text the tool wrote
// to standard error.
struct ToolResult {
  int status;
  std::string error;
};

// Gives a test its own folder, named after the test, so that tests do not overwrite one another's
// files. Nothing here empties or deletes it.
class FontToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(BUILD_DIR) / "test_scratch" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  // Binary mode keeps line ends and PNG bytes as they are. A file that cannot be opened reads as
  // an empty string.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The stream is a temporary, closed at the end of its statement, so the text is on file before a
  // tool is started on the returned path.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // The shell sends standard error to stderr.txt, which a new run overwrites; it is read once the
  // tool has ended.
  ToolResult RunTool(const std::string& tool, const std::string& arguments) {
    const fs::path exe = fs::path(BUILD_DIR) / tool;
    if (!fs::exists(exe)) return {-1, "missing " + exe.string()};
    const fs::path err = dir_ / "stderr.txt";
    const std::string command = exe.string() + " " + arguments + " 2>" + err.string();
    const int status = std::system(command.c_str());
    return {status, Read(err)};
  }
  std::string Drawing(const std::string& which) {
    return Read(fs::path(SOURCE_DIR) / "assets/fonts" / which);
  }
  fs::path dir_;
};

// Changes the first occurrence only. A missing text is reported as a failure, since the case would
// otherwise run on the unedited input; EXPECT is used because ASSERT cannot return from a function
// with a value.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Counts lines from 1 by the line ends before the match. When the sought text itself begins with a
// line end, the result is the line before the one it names.
int LineOf(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  int line = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

TEST_F(FontToolsTest, FontcStopsAtAMalformedDrawing) {
  if (!fs::exists(fs::path(BUILD_DIR) / "fontc")) GTEST_SKIP() << "fontc not built";
  const std::string good = Drawing("font8.txt");
  // The header and the first row together, so that an edit hits the row of this glyph and not an
  // equal row of another.
  const std::string glyph_a = "65 A\n..####..\n";
  const int line_a = LineOf(good, "65 A\n");
  struct Case {
    std::string what, drawing;
    int line;
    std::string message;
  };
  // The header is 5 bytes and the eight rows are 9 each with their line ends, 77 in all; that
  // length also cuts the drawn glyph out of the good file below.
  const std::string blank_a = "65 A\n" + [] {
    std::string rows;
    for (int i = 0; i < 8; ++i) rows += "........\n";
    return rows;
  }();
  const std::string whole_a = good.substr(good.find("65 A\n"), blank_a.size());
  const std::vector<Case> cases = {
      {"narrow row", Replace(good, glyph_a, "65 A\n..####.\n"), line_a + 1, "7 pixels wide"},
      {"bad character", Replace(good, glyph_a, "65 A\n..##x#..\n"), line_a + 1, "bad character 'x'"},
      {"short glyph", Replace(good, glyph_a, "65 A\n"), line_a, "has 7 rows, not 8"},
      {"missing header", Replace(good, "65 A\n", "; 65 A\n"), line_a + 1, "glyph row outside a glyph"},
      {"missing glyph", good.substr(0, good.find("\n169 ")), 0, "code 169 (ř) has no glyph"},
      {"duplicate", good + "\n65 A\n........\n........\n........\n........\n........\n........\n"
                           "........\n#.......\n",
       LineOf(good, "\n169 ") + 11, "code 65 is drawn twice"},
      {"wrong label", Replace(good, "66 B\n", "66 C\n"), LineOf(good, "66 B"), "labelled 'C'"},
      {"ink in a blank", Replace(good, "95 _\n........\n", "95 _\n#.......\n"), LineOf(good, "95 _"),
       "glyph 95 (_) must be blank"},
      {"blank letter", Replace(good, whole_a, blank_a), line_a, "glyph 65 (A) is blank but must be drawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = Write("font8.txt", c.drawing);
    const ToolResult r = RunTool("fontc", "--input " + input + " --height 8 --name Font8 --blank "
                                          "32,95,138-142 --output " + (dir_ / "out.cpp").string());
    EXPECT_NE(r.status, 0);
    // The message must begin with the file and, where known, the line; rfind with position 0 is a
    // test for that beginning.
    const std::string where = c.line > 0 ? input + ":" + std::to_string(c.line) + ": " : input + ":";
    EXPECT_EQ(r.error.rfind(where, 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

// A drawing of another set of codes (the text screen's font: ASCII and the
// block characters): converted from its lowest code to its highest, and held
// to exactly that set.
TEST_F(FontToolsTest, FontcConvertsTheCodesADrawingHolds) {
  if (!fs::exists(fs::path(BUILD_DIR) / "fontc")) GTEST_SKIP() << "fontc not built";
  const std::string good = Drawing("textfont16.txt");
  const std::string out = (dir_ / "out.cpp").string();
  // The set has a gap between 126 and 219, but the table spans it: 223 - 32 + 1 = 192 glyphs of 16
  // bytes make the 3072 checked below.
  const std::string args = " --height 16 --name TextFont16 --codes 32-126,219-223 --blank 32 --namespace platform --output " + out;
  ToolResult r = RunTool("fontc", "--input " + Write("t.txt", good) + args);
  ASSERT_EQ(r.status, 0) << r.error;
  const std::string cpp = Read(out);
  EXPECT_NE(cpp.find("namespace platform {"), std::string::npos);
  EXPECT_NE(cpp.find("TextFont16[3072]"), std::string::npos);   // codes 32..223, 16 rows each
  EXPECT_NE(cpp.find("192 glyphs for the codes 32..223"), std::string::npos) << cpp.substr(0, 400);

  // A complete glyph with ink, so that only its code can be objected to.
  const std::string sixteen_rows = [] {
    std::string rows;
    for (int i = 0; i < 16; ++i) rows += "#.......\n";
    return rows;
  }();
  struct Case {
    std::string what, drawing, arguments, message;
  };
  // Takes block 220 from its header up to the header of 221, so removing it leaves the neighbours
  // whole.
  const size_t lower_half_at = good.find("220 \u2584\n");
  const std::string lower_half = good.substr(lower_half_at, good.find("221 ", lower_half_at) - lower_half_at);
  // The first three cases alter the drawing and keep the arguments; the last two do the reverse.
  // The range 200-223 is refused because it begins between the two spans a drawing can hold.
  const std::vector<Case> cases = {
      {"a code outside the set", good + "\n128 \u010c\n" + sixteen_rows, args, "code 128 is not one this font draws"},
      {"a block left out", Replace(good, lower_half, ""), args, "code 220 (\u2584) has no glyph"},
      {"a block mislabelled", Replace(good, "219 \u2588\n", "219 \u2580\n"), args, "labelled '\u2580'"},
      {"a code no drawing holds", good, Replace(args, "219-223", "200-223"),
       "--codes needs codes or ranges in 32..169 or 219..223, not '200-223'"},
      {"a blank code outside the set", good, Replace(args, "--blank 32", "--blank 32,128"),
       "--blank names code 128, which --codes leaves out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r = RunTool("fontc", "--input " + Write("t.txt", c.drawing) + c.arguments);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

TEST_F(FontToolsTest, TextcConvertsToTheCodePageAndStopsAtWhatCannotBeShown) {
  if (!fs::exists(fs::path(BUILD_DIR) / "textc")) GTEST_SKIP() << "textc not built";
  const std::string fonts = " --font8 " + std::string(SOURCE_DIR) + "/assets/fonts/font8.txt" +
                            " --font13 " + std::string(SOURCE_DIR) + "/assets/fonts/font13.txt";
  const std::string out = (dir_ / "out.cpp").string(), header = (dir_ / "out.h").string();

  const std::string good = Write("good.txt",
                                 "; greetings\n"
                                 "Hello font8: Ahoj Čechy, é á š!\n"
                                 "\n"
                                 "Heading font13 plain: ůýží ěř\n");
  ToolResult r = RunTool("textc", "--input " + good + fonts + " --output " + out + " --header " + header);
  ASSERT_EQ(r.status, 0) << r.error;
  const std::string cpp = Read(out);
  EXPECT_EQ(cpp.rfind("// generated from ", 0), 0u);
  // "Ahoj Čechy, é á š!": 18 codes behind the length byte; Č = 128, é = 130,
  // á = 160, š = 168.
  EXPECT_NE(cpp.find("Hello[19] = {\n    0x12, 0x41, 0x68, 0x6f, 0x6a, 0x20, 0x80, 0x65, 0x63, 0x68, 0x79, "
                     "0x2c, 0x20, 0x82, 0x20, 0xa0,\n    0x20, 0xa8, 0x21,\n};"),
            std::string::npos)
      << cpp;
  // The "plain" text has no length byte: seven characters give seven bytes, where Hello has one
  // more than its characters.
  EXPECT_NE(cpp.find("Heading[7] = {\n    0x96, 0x98, 0x91, 0xa1, 0x20, 0x88, 0xa9,\n};"), std::string::npos)
      << cpp;
  EXPECT_NE(Read(header).find("extern const uint8_t Heading[7];"), std::string::npos);

  struct Case {
    std::string what, line, message;
  };
  // 256 characters are one more than a length byte can count.
  const std::vector<Case> cases = {
      {"no code", "T font8: Straße", "'ß' (U+00DF) has no code"},
      {"blank in font13", "T font13: Í", "'Í' (U+00CD) (code 139) has a blank glyph in font13"},
      {"blank in font8", "T font8: a_b", "'_' (U+005F) (code 95) has a blank glyph in font8"},
      {"no font", "T: text", "expected 'NAME font8|font13 [plain]: text'"},
      {"unknown font", "T font9: text", "unknown font 'font9'"},
      {"bad name", "9T font8: text", "'9T' is not a C++ name"},
      {"too long", "T font8: " + std::string(256, 'x'), "at most 255"},
      {"twice", "U font8: a\nT font8: b\nU font8: c", "'U' is defined twice (first on line 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = Write("bad.txt", "; texts\n" + c.line + "\n");
    r = RunTool("textc", "--input " + input + fonts + " --output " + out);
    EXPECT_NE(r.status, 0);
    const int line = c.what == "twice" ? 4 : 2;
    EXPECT_EQ(r.error.rfind(input + ":" + std::to_string(line) + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

TEST_F(FontToolsTest, FontsheetDrawsBothFonts) {
  if (!fs::exists(fs::path(BUILD_DIR) / "fontsheet")) GTEST_SKIP() << "fontsheet not built";
  const std::string dir = std::string(SOURCE_DIR) + "/assets/fonts/";
  const fs::path sheet = dir_ / "sheet.png";
  const ToolResult r = RunTool("fontsheet", "--font13 " + dir + "font13.txt --font8 " + dir +
                                                "font8.txt --output " + sheet.string());
  ASSERT_EQ(r.status, 0) << r.error;
  // Only the eight-byte PNG signature is compared, not the picture.
  EXPECT_EQ(Read(sheet).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace intro
