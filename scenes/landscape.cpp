#include "scenes/landscape.h"

#include "scenes/placeholder.h"

namespace intro {

void LandscapeScene() {
  HoldScenePlace(232, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
