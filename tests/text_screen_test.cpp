// The text screen the hosts show when the program is back in text mode
// (the web page under its canvas, the video recorder at its end).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/text_screen.h"

namespace {

// Colour text memory with `rows` written from the top left.
std::array<uint8_t, 4000> TextMemory(std::initializer_list<std::string> rows) {
  std::array<uint8_t, 4000> m{};
  for (size_t i = 0; i < m.size(); i += 2) m[i] = ' ', m[i + 1] = 0x07;
  int r = 0;
  for (const std::string& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) m[2 * (r * 80 + c)] = uint8_t(row[c]);
    ++r;
  }
  return m;
}

TEST(TextScreen, ConsoleOutputGoesOverTextMemoryAsOnThePcScreen) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> memory;
    std::string console;
    std::string shown;
  };
  const Case cases[] = {
      {"text memory alone, trailing blanks left out", {"AB  ", "", "C"}, "", "AB\n\nC\n"},
      {"block characters", {"\xDB\xDC\xDF"}, "", "\u2588\u2584\u2580\n"},
      {"line feeds move down from the top left", {"BANNER"}, "\n\nhi\r\n", "BANNER\n\nhi\n"},
      {"CR returns to the line's start and spaces overwrite",
       {}, "memavail:1\r" + std::string(12, ' ') + "\r\nbye", "\nbye\n"},
      {"a full line wraps to the next", {}, std::string(80, 'x') + "y", std::string(80, 'x') + "\ny\n"},
  };
  for (const Case& c : cases) {
    const auto memory = TextMemory(c.memory);
    platform::TextScreen screen(memory.data());
    screen.Reset();
    if (!c.console.empty()) screen.Write(c.console);
    EXPECT_EQ(screen.Text(), c.shown) << c.what;
  }
}

TEST(TextScreen, WritingPastTheBottomRowScrolls) {
  const auto memory = TextMemory({"top"});
  platform::TextScreen screen(memory.data());
  screen.Reset();
  std::string text;
  for (int i = 0; i < 25; ++i) text += "\n";
  screen.Write(text + "last");
  // 25 line feeds from row 0 scroll the first row ("top") out.
  const std::string shown = screen.Text();
  EXPECT_EQ(shown.find("top"), std::string::npos);
  EXPECT_EQ(shown, std::string(24, '\n') + "last\n");
}

TEST(TextScreen, ConsoleOutputKeepsEachCellsAttributeAndScrolledRowsAreGrey) {
  auto memory = TextMemory({"AB"});
  memory[1] = 0x0F;        // A: bright white
  memory[2 * 81 + 1] = 0x1E;   // row 1, column 1: yellow on blue
  platform::TextScreen screen(memory.data());
  screen.Reset();
  screen.Write("\nxy");
  EXPECT_EQ(screen.At(0, 0).attribute, 0x0F);
  EXPECT_EQ(screen.At(0, 0).character, 'A');
  EXPECT_EQ(screen.At(1, 1).character, 'y');
  EXPECT_EQ(screen.At(1, 1).attribute, 0x1E);
  screen.Write(std::string(24, '\n'));
  // Row 1 has scrolled to row 0; the bottom row came in blank.
  EXPECT_EQ(screen.At(0, 1).attribute, 0x1E);
  EXPECT_EQ(screen.At(24, 0).character, ' ');
  EXPECT_EQ(screen.At(24, 0).attribute, platform::TextScreen::kBlankAttribute);
}

}  // namespace
