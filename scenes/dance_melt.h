// The fractal dance and melt: the line figure of the opening in four moods,
// then a feedback zoom that melts the screen while the figure spins and a
// sprite flies over it.
#pragma once

#include <cstdint>

namespace intro {

void DanceAndMelt();

namespace dance_melt_detail {

struct Ends {
  uint8_t x1, y1, x2, y2;
  friend bool operator==(const Ends&, const Ends&) = default;
};
struct Spot {
  uint8_t x, y;
  friend bool operator==(const Spot&, const Spot&) = default;
};

// The dance, frame i: the scale rises from 64 to 127 and falls back with
// |sine| / 2, the tilt swings with sine(4i) halved (rounded down).
uint8_t DanceScale(uint8_t i);
int8_t DanceTilt(uint8_t i);
// The dancing figure's ends for a tilt: (32, 128 + tilt) and (232, 128 - tilt).
Ends DanceEnds(int8_t tilt);
// The spin, frame i: ends opposite each other on a circle of the radius
// around the centre, two table steps further round every frame.
Ends SpinEnds(uint8_t i, uint8_t radius);
// The melt, frame n: the figure's ends on a circle of radius 63, a third of
// a turn apart; the scale for the next figure; the sprite's top-left corner.
Ends MeltEnds(uint16_t n);
uint8_t MeltScale(uint16_t n);
Spot MeltSpriteAt(uint16_t n);

}  // namespace dance_melt_detail
}  // namespace intro
