// A field of 256 particles on a scripted path; Esc ends only this scene.
#pragma once

namespace intro {

void StarfieldScene();

}  // namespace intro
