// The web page's host pieces that are plain C++: the text screen shown under
// the canvas and the key mapping.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "web/keys.h"
#include "web/text_screen.h"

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

TEST(WebTextScreen, ConsoleOutputGoesOverTextMemoryAsOnThePcScreen) {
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
    web::TextScreen screen(memory.data());
    screen.Reset();
    if (!c.console.empty()) screen.Write(c.console);
    EXPECT_EQ(screen.Text(), c.shown) << c.what;
  }
}

TEST(WebTextScreen, WritingPastTheBottomRowScrolls) {
  const auto memory = TextMemory({"top"});
  web::TextScreen screen(memory.data());
  screen.Reset();
  std::string text;
  for (int i = 0; i < 25; ++i) text += "\n";
  screen.Write(text + "last");
  // 25 line feeds from row 0 scroll the first row ("top") out.
  const std::string shown = screen.Text();
  EXPECT_EQ(shown.find("top"), std::string::npos);
  EXPECT_EQ(shown, std::string(24, '\n') + "last\n");
}

TEST(WebKeys, PhysicalKeysMapToSetOneMakeCodes) {
  struct Case {
    const char* code;
    uint8_t make;
  };
  const Case cases[] = {{"Escape", 0x01}, {"KeyA", 0x1E}, {"Enter", 0x1C}, {"Space", 0x39},
                        {"ArrowUp", 0x48}, {"F10", 0x44}, {"ShiftRight", 0x36},
                        {"F11", 0}, {"MetaLeft", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(web::ScanCodeForKey(c.code), c.make) << c.code;
}

}  // namespace
