#include "scenes/dots.h"

#include "scenes/placeholder.h"

namespace intro {

void DotsScene() {
  HoldScenePlace(0, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
