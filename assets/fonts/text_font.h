// The 8 x 16 font of the PC's text screen, for drawing that screen outside
// the machine (the video recorder's end screen): the codes 32..223, of which
// ASCII 32..126 and the block characters 219..223 are drawn, the rest blank.
// One byte per glyph row, top row first, bit 7 the leftmost pixel. Made at
// build time from the drawing textfont16.txt beside this header.
#pragma once

#include <cstdint>

namespace platform {

constexpr int kTextFontFirst = 32, kTextFontLast = 223, kTextFontHeight = 16;
// Row r of code c is byte (c - 32) * 16 + r.
extern const uint8_t TextFont16[(kTextFontLast - kTextFontFirst + 1) * kTextFontHeight];

}  // namespace platform
