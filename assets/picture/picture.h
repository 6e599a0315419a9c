// The picture scene's built-in data: the picture, its palette and the strip.
//
// Made from the editable sources beside this header at build time:
// picture.png and strip.png (sprite), both drawn by make_picture.py.
#pragma once

#include <cstdint>

namespace intro {

// 192 x 192 pixels, row-major, palette indices 0 ... 196; the 31 pixels of
// index 0 are transparent. The program loader copies it into the program
// image, where its storage doubles as the feedback zoom's scratch.
extern const uint8_t PictureImage[36864];

// 210 DAC entries (red, green, blue, 0 ... 63 each): 0 ... 196 the picture's
// colours, 197 ... 209 the scroller's text ramp from black through blue to
// violet.
extern const uint8_t PicturePalette[630];

// 78 x 15 pixels in the picture's palette, 138 of them 0 (transparent): the
// piece of cloud the scroller's line passes behind.
extern const uint8_t ScrollerStrip[1170];

}  // namespace intro
