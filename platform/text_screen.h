// The PC's 80 x 25 text screen after the program has switched back to text
// mode: the cells the program stored in text memory, then its console output
// written over them from the top left, as DOS writes to the screen (CR to the
// line's start, LF down a row, scrolling at the bottom). Console output keeps
// the attribute a cell already has, as the BIOS teletype output does; a row
// scrolled in is blank in light grey on black.
//
// Shown by the hosts outside the machine: the web page as text under its
// canvas, the video recorder drawn in a VGA font.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TextScreen {
 public:
  static constexpr int kColumns = 80, kRows = 25;
  static constexpr uint8_t kBlankAttribute = 0x07;   // light grey on black

  struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = kBlankAttribute;
  };

  // `memory`: the colour text memory (B8000h), character and attribute bytes.
  explicit TextScreen(const uint8_t* memory) : memory_(memory) {}
  // The mode was set: the screen is text memory again, the cursor at the top left.
  void Reset();
  void Write(std::string_view text);
  // The screen as UTF-8 lines (block characters as U+2588, U+2584, U+2580),
  // trailing blanks and blank lines at the bottom left out.
  std::string Text();
  // One cell as the screen shows it now.
  Cell At(int row, int column);

 private:
  void Load();
  const uint8_t* memory_;
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  bool loaded_ = false;
  int row_ = 0, column_ = 0;
};

}  // namespace platform
