// The ring chain shared by the wipes-and-rings scene and the reprise: half
// circles of 128 blocks, each child half the size of its parent, on the other
// side of row 128 and joined to it end to end. RingAngle turns every half
// circle about its own centre; RingColourMode and RingColour choose the ink.
#pragma once

#include <cstdint>

#include "display/buffers.h"
#include "program/globals.h"

namespace intro {

// A 2 x 2 block at the polar point (radius, angle) around (centreX, centreY):
// x = centreX + floor(cos * radius / 128), y = centreY + floor(sin * radius /
// 128), both mod 256, with line 255 moved up to 254. The four offsets wrap
// modulo 65,536, so a block at x = 255 goes on at x = 0 of the next lines.
void PlotPolarBlock(uint8_t centreX, uint8_t centreY, uint8_t radius, uint8_t angle,
                    uint8_t colour, uint8_t* surface);

// The chain around (centreX + 1, 128) into the FrameBuffer, smallest half
// circle first: half 1 is angles 128..255 (the upper half with RingAngle 0),
// half 0 angles 0..127. Colour radius / 8 + 32 when RingColourMode is not 0,
// else RingColour.
void Rings(uint8_t centreX, uint8_t radius, uint8_t half);

namespace rings_detail {

constexpr uint8_t kCentreRow = 128;
constexpr int kBlocksPerHalf = 128;
constexpr uint8_t kModeColourBase = 32;

// The recursion, with the block plotting passed in as
// block(centreX, centreY, radius, angle, colour); Rings passes
// PlotPolarBlock into the FrameBuffer. The child is drawn before its parent.
template <class Block>
void Chain(Block& block, uint8_t centreX, uint8_t radius, uint8_t half) {
  if (radius == 0) return;
  const uint8_t childRadius = uint8_t(radius / 2);
  const uint8_t child = uint8_t(SelectPair(half == 1, centreX + childRadius, centreX - childRadius));
  Chain(block, child, childRadius, uint8_t(1 - half));

  const Globals& g = G();
  const uint8_t colour =
      uint8_t(SelectPair(g.RingColourMode != 0, radius / 8 + kModeColourBase, g.RingColour));
  const int first = kBlocksPerHalf * half;
  for (int k = first; k < first + kBlocksPerHalf; ++k)
    block(uint8_t(centreX + 1), kCentreRow, radius, uint8_t(g.RingAngle + k), colour);
}

}  // namespace rings_detail
}  // namespace intro
