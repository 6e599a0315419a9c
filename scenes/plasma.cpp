#include "scenes/plasma.h"

#include "scenes/placeholder.h"

namespace intro {

void PlasmaScene() {
  HoldScenePlace(624, PlaceholderEsc::kEndSceneOnly);
}

}  // namespace intro
