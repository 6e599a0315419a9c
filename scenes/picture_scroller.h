// The picture scene: the built-in picture enlarged and faded in, the music
// started, a wavy text scroller over it, the fade-out and the clean-up.
#pragma once

namespace intro {

void PictureScroller();

}  // namespace intro
