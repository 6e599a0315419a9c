// How a character cell of the PC's text screen reads in UTF-8, for showing
// that screen outside the machine (a terminal, a web page): ASCII as itself,
// the code page's block characters as Unicode blocks, anything else blank.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline void AppendTextCell(std::string& out, uint8_t c) {
  if (c == 0xDB) out += "\u2588";          // full block
  else if (c == 0xDC) out += "\u2584";     // lower half block
  else if (c == 0xDF) out += "\u2580";     // upper half block
  else if (c >= 0x20 && c < 0x7F) out += char(c);
  else out += ' ';
}

}  // namespace platform
