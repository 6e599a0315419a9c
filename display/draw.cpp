#include "display/draw.h"

#include <cstring>

#include "assets/fonts/fonts.h"
#include "program/globals.h"

namespace intro {
namespace {

constexpr int kLineBytes = 256;
constexpr int kFractionHalf = 128;     // the 8-bit accumulator starts at one half
constexpr uint8_t kLeftmostBit = 0x80;
constexpr uint8_t kBrightnessBits = 0x3F;  // a palette ramp of 64 entries
constexpr int kBrightnessTop = 63;
constexpr uint8_t kLetteringBase = 128;
constexpr uint8_t kCellWidthBits = 0x7F;
constexpr int kFont8Rows = 8;
constexpr int kFont8First = 32;

// x in the low byte, y in the high byte: the offset wraps with the plane.
inline uint16_t At(unsigned x, unsigned y) { return uint16_t((y << 8) | (x & 0xFF)); }

}  // namespace

void DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint16_t colour, uint8_t* surface) {
  const uint8_t ink = uint8_t(colour);
  if (x1 == x2 && y1 == y2) {
    surface[At(x1, y1)] = ink;
    return;
  }
  uint8_t xs = x1, ys = y1, xe = x2, ye = y2;
  if (x2 < x1) {
    xs = x2;
    ys = y2;
    xe = x1;
    ye = y1;
  }
  const uint8_t dx = uint8_t(xe - xs);
  const bool down = ye >= ys;
  const uint8_t dy = down ? uint8_t(ye - ys) : uint8_t(ys - ye);

  if (dy == 0) {  // a block fill of dx bytes from the left end
    std::memset(surface + At(xs, ys), ink, dx);
    return;
  }
  if (dx == 0) {  // always walked downward from the upper end
    const uint8_t top = y1 < y2 ? y1 : y2;
    for (int i = 0; i < dy; ++i) surface[At(xs, top + i)] = ink;
    return;
  }
  // One pixel per step along the longer axis; the 8-bit fraction steps the
  // other axis on each carry. Since the step is truncated and starts at one
  // half, the walk never passes the far end's minor coordinate.
  unsigned x = xs, y = ys, fraction = kFractionHalf;
  if (dx > dy) {
    const unsigned step = (dy * 256u) / dx;
    for (int i = 0; i < dx; ++i) {
      surface[At(x, y)] = ink;
      ++x;
      fraction += step;
      if (fraction > 0xFF) {
        fraction &= 0xFF;
        y = down ? y + 1 : y - 1;
      }
    }
  } else if (dy > dx) {
    const unsigned step = (dx * 256u) / dy;
    // The two directions are separate loops, so the inner loop does not
    // test the direction.
    if (down) {
      for (int i = 0; i < dy; ++i) {
        surface[At(x, y)] = ink;
        ++y;
        fraction += step;
        if (fraction > 0xFF) {
          fraction &= 0xFF;
          ++x;
        }
      }
    } else {
      for (int i = 0; i < dy; ++i) {
        surface[At(x, y)] = ink;
        --y;
        fraction += step;
        if (fraction > 0xFF) {
          fraction &= 0xFF;
          ++x;
        }
      }
    }
  } else {  // diagonal
    for (int i = 0; i < dx; ++i) surface[At(xs + i, down ? ys + i : ys - i)] = ink;
  }
}

void BlitTransparent(const uint8_t* sprite, uint8_t* surface, uint8_t x, uint8_t y,
                     uint8_t width, uint8_t height) {
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const uint8_t v = *sprite++;
      if (v != 0) surface[At(x + i, y + j)] = v;
    }
  }
}

void DrawBitImage(const uint8_t* image, uint8_t widthBytes, uint8_t height, uint8_t amount) {
  const int width = 8 * widthBytes;
  const int x0 = (255 - width) / 2;
  const int y0 = (255 - height) / 2;
  uint8_t* fb = G().FrameBuffer;
  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      const uint8_t bits = image[r * widthBytes + k / 8];
      if ((bits & (kLeftmostBit >> (k % 8))) == 0) continue;
      uint8_t& p = fb[At(x0 + k, y0 + r)];
      int q = uint8_t((p & kBrightnessBits) + amount);
      if (q > kBrightnessTop) q = kBrightnessTop;
      p = uint8_t(kLetteringBase + q);
    }
  }
}

void DrawText8(const uint8_t* text, uint8_t x, uint8_t y, uint16_t colour, uint16_t size,
               uint8_t* surface) {
  const uint8_t length = text[0];
  const int rows = size >> 8;
  const int cell = size & kCellWidthBits;
  const int columns = cell < 8 ? cell : 8;  // cell columns 8 and on stay untouched
  const uint8_t ink = uint8_t(colour);
  uint16_t left = At(x, y);
  for (int n = 0; n < length; ++n, left = uint16_t(left + cell)) {
    const uint8_t* glyph = Font8 + (text[1 + n] - kFont8First) * kFont8Rows;
    for (int r = 0; r < rows; ++r) {
      const uint8_t g = glyph[r];
      for (int i = 0; i < columns; ++i)
        if (g & (kLeftmostBit >> i)) surface[uint16_t(left + r * kLineBytes + i)] = ink;
    }
  }
}

}  // namespace intro
