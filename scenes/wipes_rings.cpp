#include "scenes/wipes_rings.h"

#include "scenes/placeholder.h"

namespace intro {

void WipesAndRings() {
  HoldScenePlace(642, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
