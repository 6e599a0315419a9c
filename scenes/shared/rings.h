// The ring chain shared by the wipes-and-rings scene and the reprise: half
// circles of 128 blocks, each child half the size of its parent, on the other
// side of row 128 and joined to it end to end. RingAngle turns every half
// circle about its own centre; RingColourMode and RingColour choose the ink.
#pragma once

#include <cstdint>

namespace intro {

// A 2 x 2 block at the polar point (radius, angle) around (centreX, centreY):
// x = centreX + floor(cos * radius / 128), y = centreY + floor(sin * radius /
// 128), both mod 256, with line 255 moved up to 254. The four offsets wrap
// modulo 65,536, so a block at x = 255 goes on at x = 0 of the next line.
void PlotPolarBlock(uint8_t centreX, uint8_t centreY, uint8_t radius, uint8_t angle,
                    uint8_t colour, uint8_t* surface);

// The chain around (centreX + 1, 128) into the FrameBuffer, smallest half
// circle first: half 1 is angles 128..255 (the upper half with RingAngle 0),
// half 0 angles 0..127. Colour radius / 8 + 32 when RingColourMode is not 0,
// else RingColour.
void Rings(uint8_t centreX, uint8_t radius, uint8_t half);

}  // namespace intro
