#include "host/terminal.h"

#include <string>

#include "platform/text_cell.h"

namespace host {

Terminal::Terminal(platform::Machine& machine, FILE* out, bool is_terminal)
    : machine_(machine), out_(out), is_terminal_(is_terminal) {}

void Terminal::OnModeSet(uint8_t mode) {
  text_screen_pending_ = is_terminal_ && mode == 0x03;
}

void Terminal::DrawTextScreen() {
  text_screen_pending_ = false;
  const uint8_t* text = machine_.Memory() + platform::kTextMemory;
  std::string screen = "\x1b[2J";
  for (int row = 0; row < 25; ++row) {
    std::string line;
    int last = -1;
    for (int col = 0; col < 80; ++col) {
      const uint8_t c = text[2 * (row * 80 + col)];
      if (c != 0x20 && c != 0) last = col;
    }
    if (last < 0) continue;
    for (int col = 0; col <= last; ++col) {
      platform::AppendTextCell(line, text[2 * (row * 80 + col)]);
    }
    screen += "\x1b[" + std::to_string(row + 1) + ";1H" + line;
  }
  screen += "\x1b[H";
  std::fwrite(screen.data(), 1, screen.size(), out_);
}

void Terminal::Write(std::string_view text) {
  if (text_screen_pending_) DrawTextScreen();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Terminal::Finish() {
  if (text_screen_pending_) DrawTextScreen();
  std::fflush(out_);
}

}  // namespace host
