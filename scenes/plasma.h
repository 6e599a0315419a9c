// A two-layer sine plasma over checkerboard halves with flashing lettering;
// Esc ends only this scene.
#pragma once

namespace intro {

void PlasmaScene();

}  // namespace intro
