#include "scenes/picture_scroller.h"

#include "scenes/placeholder.h"
#include "sound/music_player.h"

namespace intro {

void PictureScroller() {
  StartMusic();
  HoldScenePlace(0, PlaceholderEsc::kEndScreen);
}

}  // namespace intro
