// The rings and fractal reprise: the ring chains come back as a mirrored
// pair that swells and shrinks three times on a grey ramp, a short feedback
// zoom follows, then a rotating triangle of line figures that grow deeper,
// and a last run of zoom frames.
#pragma once

#include <cstdint>

namespace intro {

void RingsAndFractalReprise();

// The radius of frame i (0..65) of a ring half: floor(SineTable[i] * 126 /
// 128), from 0 up to 125.
uint8_t RepriseRingRadius(uint8_t i);

}  // namespace intro
