// A two-layer sine plasma over checkerboard halves with flashing lettering;
// Esc ends only this scene.
#pragma once

namespace intro {

// Layer A: the pixels where x + y is even, colours 1..63, a sine pattern
// drifting with PlasmaPhaseA. Writes lines 0..254 of the FrameBuffer.
void PlasmaLayerA();

// Layer B: the pixels where x + y is odd, colours 64..127, a sine pattern
// drifting the other way with PlasmaPhaseB and slanted line by line by
// PlasmaShear.
void PlasmaLayerB();

// 624 frames of the two layers, recoloured and overlaid with the three
// lettering images on a schedule of frame numbers (FrameCount). Esc ends the
// scene after the frame that saw it and hands on to the next scene.
void PlasmaScene();

}  // namespace intro
