// The fractal dance and melt: the line figure of the opening in four moods,
// then a feedback zoom that melts the screen while the figure spins.
#pragma once

namespace intro {

void DanceAndMelt();

}  // namespace intro
