#include "scenes/shared/fractal_curve.h"

#include "display/draw.h"

namespace intro {

void FractalCurve(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t shade, uint8_t depth) {
  uint8_t* const frame = G().FrameBuffer;
  auto line = [frame](uint8_t ax, uint8_t ay, uint8_t bx, uint8_t by, uint8_t colour) {
    DrawLine(ax, ay, bx, by, colour, frame);
  };
  fractal_curve_detail::Subdivide(line, x1, y1, x2, y2, shade, depth);
}

}  // namespace intro
