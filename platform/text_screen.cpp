#include "platform/text_screen.h"

#include "platform/text_cell.h"

namespace platform {

void TextScreen::Reset() {
  loaded_ = false;
  row_ = column_ = 0;
}

// Text memory is read at the first write after the mode set (or at the end):
// the program fills it after setting the mode.
void TextScreen::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const int i = 2 * (r * kColumns + c);
      cells_[r][c] = Cell{memory_[i], memory_[i + 1]};
    }
}

void TextScreen::Write(std::string_view text) {
  Load();
  auto scroll = [this] {
    if (row_ < kRows) return;
    for (int r = 1; r < kRows; ++r) cells_[r - 1] = cells_[r];
    cells_[kRows - 1].fill(Cell{});
    row_ = kRows - 1;
  };
  for (const char ch : text) {
    const uint8_t c = uint8_t(ch);
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      ++row_;
      scroll();
    } else {
      if (column_ == kColumns) {
        column_ = 0;
        ++row_;
        scroll();
      }
      cells_[row_][column_++].character = c;
    }
  }
}

TextScreen::Cell TextScreen::At(int row, int column) {
  Load();
  return cells_[row][column];
}

std::string TextScreen::Text() {
  Load();
  std::string out, blank_lines;
  for (const auto& row : cells_) {
    int last = -1;
    for (int c = 0; c < kColumns; ++c)
      if (row[c].character != ' ' && row[c].character != 0) last = c;
    if (last < 0) {
      blank_lines += '\n';
      continue;
    }
    out += blank_lines;
    blank_lines.clear();
    for (int c = 0; c <= last; ++c) {
      platform::AppendTextCell(out, row[c].character);
    }
    out += '\n';
  }
  return out;
}

}  // namespace platform
