// A field of 256 stars, each on a circle around the screen centre whose
// plane is tilted toward the viewer, driven by a scripted motion program.
// The stars are drawn and erased straight in video memory; Esc ends only
// this scene.
#pragma once

#include <cstdint>

namespace intro {

// One star: the radius of its circle, its place on the circle (256 steps a
// turn) and the tilt of the circle's plane (64 face-on, 0 and 128 edge-on).
struct Star {
  uint16_t Radius;
  uint8_t Angle;
  uint8_t Tilt;
};
static_assert(sizeof(Star) == 4);

// Writes the star's pixel of VideoMemory at (w cos a, w sin a sin b) from the
// centre, every quotient truncated toward zero, in colour 25..31 times
// StarInk; a star off the screen is not drawn.
void PlotStar(Star star);

// The motion program for frame t (1..3,328) applied to star `index`: the
// stage's re-seed when this is the star whose turn it is, then the stage's
// per-frame step.
void MoveStar(Star& star, uint8_t index, uint16_t t);

// The closing fade of the star colours (entries 16..31), one level every 8
// frames from t = 2,816; nothing before.
void FadeStarColours(uint16_t t);

void StarfieldScene();

}  // namespace intro
