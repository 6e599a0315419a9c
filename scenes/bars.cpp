#include "scenes/bars.h"

#include "scenes/placeholder.h"

namespace intro {

void BarsScene() {
  HoldScenePlace(0, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
