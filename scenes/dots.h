// Sixteen rings of eight grey dots, plotted straight into video memory over
// the previous scene's picture, which fades out beneath them.
#pragma once

#include <cstdint>

namespace intro {

// One ring: radius 0..127 and the angle of its first dot (256 steps a turn).
struct Dot {
  uint8_t Radius;
  uint8_t Angle;
};
static_assert(sizeof(Dot) == 2);

// Eight points an eighth of a turn apart on the circle of `radius` around
// (cx, cy), each offset rounded toward minus infinity and wrapped to the
// plane; a point on line 255 goes to line 254. Writes only, reads nothing.
void PlotPolarArc(uint8_t cx, uint8_t cy, uint8_t radius, uint8_t angle, uint8_t colour,
                  uint8_t* surface);

// The motion schedule: the dot's radius and angle after frame n, from its
// values in frame n.
void MoveDot(Dot& dot, uint16_t n);

void DotsScene();

}  // namespace intro
