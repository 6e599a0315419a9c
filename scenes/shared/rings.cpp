#include "scenes/shared/rings.h"

#include "display/buffers.h"
#include "display/display.h"
#include "program/globals.h"

namespace intro {
namespace {

constexpr uint8_t kCentreRow = 128;
constexpr int kBlocksPerHalf = 128;
constexpr uint8_t kModeColourBase = 32;

// floor(table * radius / 128): an arithmetic shift rounds toward minus
// infinity, as the 8 x 8-bit multiply with its correction for negative
// table values does.
inline int PolarOffset(int8_t table, uint8_t radius) { return (table * radius) >> 7; }

}  // namespace

void PlotPolarBlock(uint8_t centreX, uint8_t centreY, uint8_t radius, uint8_t angle,
                    uint8_t colour, uint8_t* surface) {
  const int8_t sine = SineTable[angle];
  const int8_t cosine = SineTable[uint8_t(angle + 64)];
  const uint8_t x = uint8_t(centreX + PolarOffset(cosine, radius));
  uint8_t y = uint8_t(centreY + PolarOffset(sine, radius));
  if (y == 255) y = 254;
  const uint16_t o = uint16_t(y * 256 + x);
  surface[o] = colour;
  surface[uint16_t(o + 1)] = colour;
  surface[uint16_t(o + 256)] = colour;
  surface[uint16_t(o + 257)] = colour;
}

void Rings(uint8_t centreX, uint8_t radius, uint8_t half) {
  if (radius == 0) return;
  const uint8_t childRadius = uint8_t(radius / 2);
  const uint8_t child = uint8_t(SelectPair(half == 1, centreX + childRadius, centreX - childRadius));
  Rings(child, childRadius, uint8_t(1 - half));

  const Globals& g = G();
  const uint8_t colour =
      uint8_t(SelectPair(g.RingColourMode != 0, radius / 8 + kModeColourBase, g.RingColour));
  uint8_t* frame = g.FrameBuffer;
  const int first = kBlocksPerHalf * half;
  for (int k = first; k < first + kBlocksPerHalf; ++k)
    PlotPolarBlock(uint8_t(centreX + 1), kCentreRow, radius, uint8_t(g.RingAngle + k), colour, frame);
}

}  // namespace intro
