#include "scenes/starfield.h"

#include "scenes/placeholder.h"

namespace intro {

void StarfieldScene() {
  HoldScenePlace(0, PlaceholderEsc::kEndSceneOnly);
}

}  // namespace intro
