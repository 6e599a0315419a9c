#include "scenes/reprise.h"

#include "scenes/placeholder.h"

namespace intro {

void RingsAndFractalReprise() {
  HoldScenePlace(662, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
