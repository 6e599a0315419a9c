// Two tunnel wipes in random tints, then 512 frames of rotating ring chains.
#pragma once

namespace intro {

void WipesAndRings();

}  // namespace intro
