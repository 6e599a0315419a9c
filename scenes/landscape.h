// A scrolling landscape of random heights.
#pragma once

namespace intro {

void LandscapeScene();

}  // namespace intro
