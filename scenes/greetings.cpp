#include "scenes/greetings.h"

#include "scenes/placeholder.h"

namespace intro {

void GreetingsScene() {
  HoldScenePlace(0, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
