// The melt's built-in sprite, made from sprite.png beside this header at
// build time (tools/sprite); make_sprite.py draws that PNG.
#pragma once

#include <cstdint>

namespace intro {

// 76 x 34 pixels, row-major, one palette index a pixel in 1 ... 61 of the
// fire ramp the melt sets (entry i is red min(63, 2i), green i, blue 0);
// 0 is transparent, 1,215 pixels of it.
extern const uint8_t MeltSprite[2584];

}  // namespace intro
