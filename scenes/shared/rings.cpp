#include "scenes/shared/rings.h"

#include "display/display.h"

namespace intro {
namespace {

// floor(table * radius / 128): an arithmetic shift rounds toward minus
// infinity. The same value comes out of an unsigned 8 x 8-bit multiply of the
// table byte, shifted right by 7, less 2 * radius where the byte is negative.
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
  uint8_t* const frame = G().FrameBuffer;
  auto block = [frame](uint8_t x, uint8_t y, uint8_t r, uint8_t angle, uint8_t colour) {
    PlotPolarBlock(x, y, r, angle, colour, frame);
  };
  rings_detail::Chain(block, centreX, radius, half);
}

}  // namespace intro
