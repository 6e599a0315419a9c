// A scrolling landscape of random heights: a field of 32 rows by 128 columns
// drawn as coloured columns from the back row to the front, moving toward
// the viewer one row per frame while a new back row grows out of the old one.
#pragma once

#include <cstdint>

namespace intro {

constexpr int kLandscapeRows = 32;
constexpr int kLandscapeColumns = 128;
constexpr uint8_t kHighestLand = 95;

// The palette of heights (entries 1..95) and a fresh HeightField, grown from
// the two centre columns of the front row outward and row by row backward.
void BuildLandscape();
// Rows 31..1 as blocks two pixels wide standing on line 239 - 4j, at least 7
// tall and in colour at least 1; then the front row standing on line 240,
// shaded from the bottom up. Draws over whatever the FrameBuffer holds.
void DrawLandscape();
// Every row one forward, and a new back row smoothed from the old one and
// its new left neighbour with a small random step.
void ScrollLandscape();

void LandscapeScene();

}  // namespace intro
