// A twisting shaded column: four faces whose corners run on two flat
// ellipses, drawn back to front in shades of grey with a darkening pass after
// every face outline, while the scaled opening sample plays alternately
// reversed.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

void BarsScene();

// A face of the column and its shade. Face c runs from corner c to corner
// (c + 1) mod 4.
struct BarFace {
  uint8_t Face;
  uint8_t Shade;
};
static_assert(sizeof(BarFace) == 2);
using BarFaceTable = std::array<BarFace, 4>;

struct BarPoint {
  uint8_t X;
  uint8_t Y;
  friend bool operator==(const BarPoint&, const BarPoint&) = default;
};

// The shade 0..63 of an angle (256 steps a turn), piecewise linear: 32 down
// to 1, 0 up to 31, 32 up to 63, 63 down to 32 over the four quarters.
uint8_t BarShade(uint8_t v);

// Faces 0..3 in order, each with the shade its angle gives at swing fr.
BarFaceTable BarFaces(int8_t fr);
// Largest shade first, by a selection sort that takes the first of equal
// shades and exchanges it into place.
void SortBarFaces(BarFaceTable& faces);

// Corner c of the top (m = 0) or bottom (m = 1) square; the bottom one is
// turned by -tilt against the top.
BarPoint BarCorner(uint8_t c, uint8_t m, int8_t fr, int8_t tilt);
// Pixel p (0..63) of the vertical edge below top corner c, turning gradually
// toward the bottom corner.
BarPoint BarEdgePoint(uint8_t c, uint8_t p, int8_t fr, int8_t tilt);

// The faces in the sorted table, lowest shade first, each as its top outline,
// its left edge and its bottom outline, with the FrameBuffer darkened by one
// after the edge and after the bottom outline.
void DrawBars(const BarFaceTable& faces, int8_t fr, int8_t tilt);

}  // namespace intro
