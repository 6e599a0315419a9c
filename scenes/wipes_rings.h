// Two tunnel wipes in random tints, then 512 frames of rotating ring chains.
#pragma once

namespace intro {

// A stack of nested rectangles in colours 63 (outside) to 1 (inside) drawn
// while the ramp is black, revealed one entry per retrace in a random tint
// and dissolved outward by one colour a frame; the same turned on its side;
// then the ring chain turning two full turns, drawn over the trails of the
// frames before, which lose one colour every fourth frame. Esc is polled at
// every reveal step and every dissolve frame, and every fourth ring frame.
void WipesAndRings();

}  // namespace intro
