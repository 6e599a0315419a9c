// The recursive line figure: a segment is replaced by four smaller ones, two
// along it and two forming a peak over its middle, down to a given depth; the
// leaves are lines in the FrameBuffer. CurveScale sets how far in the side
// points lie, CurveInk switches between drawing (1) and erasing (0),
// CurveColourOffset shifts the colours.
#pragma once

#include <cstdint>

#include "program/globals.h"

namespace intro {

// Draws the 4^depth lines of the figure over (x1, y1)-(x2, y2), depth first.
// A leaf reached through k peak branches has colour shade + 2k +
// CurveColourOffset while CurveInk is 1, and colour 0 while it is 0, which
// erases a figure drawn before with the same arguments and CurveScale.
void FractalCurve(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t shade, uint8_t depth);

namespace fractal_curve_detail {

// The recursion, with the leaf drawing passed in; FractalCurve passes
// DrawLine into the FrameBuffer. Coordinates wrap modulo 256.
template <class Line>
void Subdivide(Line& line, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t shade,
               uint8_t depth) {
  const Globals& g = G();
  if (depth == 0) {
    const uint8_t offset = g.CurveInk == 1 ? g.CurveColourOffset : 0;
    line(x1, y1, x2, y2, uint8_t(shade * g.CurveInk + offset));
    return;
  }
  // Signed differences times the scale, floored (>> is an arithmetic shift).
  const int t = g.CurveScale;
  const int a = ((x2 - x1) * t) >> 8;
  const int b = ((y1 - y2) * t) >> 8;
  const uint8_t q1x = uint8_t(x1 + a), q1y = uint8_t(y1 - b);  // the near side point
  const uint8_t q2x = uint8_t(x2 - a), q2y = uint8_t(y2 + b);  // the far side point
  // The peak: the midpoint moved by a quarter of the perpendicular, which
  // for a segment drawn left to right points up (toward smaller y).
  const uint8_t mx = uint8_t(((x1 + x2) >> 1) + ((y2 - y1) >> 2));
  const uint8_t my = uint8_t(((y1 + y2) >> 1) + ((x1 - x2) >> 2));
  const uint8_t next = uint8_t(depth - 1);
  Subdivide(line, x1, y1, q1x, q1y, shade, next);
  Subdivide(line, q2x, q2y, x2, y2, shade, next);
  Subdivide(line, q1x, q1y, mx, my, uint8_t(shade + 2), next);
  Subdivide(line, mx, my, q2x, q2y, uint8_t(shade + 2), next);
}

}  // namespace fractal_curve_detail
}  // namespace intro
