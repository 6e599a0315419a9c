#include "scenes/dance_melt.h"

#include "scenes/placeholder.h"

namespace intro {

void DanceAndMelt() {
  HoldScenePlace(939, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
