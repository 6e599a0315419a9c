// Holds the place of a scene whose frame loops are still to come: it presents
// the frame as it stands for the scene's number of frames and honours Esc as
// that scene does, so the timeline keeps its length and its key rules.
// Goes away when the last scene is built.
#pragma once

#include "core/show.h"
#include "display/display.h"
#include "program/globals.h"

namespace intro {

enum class PlaceholderEsc { kEndScreen, kEndSceneOnly };

inline void HoldScenePlace(int frames, PlaceholderEsc rule) {
  for (int i = 0; i < frames; ++i) {
    PresentFrame();
    PollEscape();
    if (G().EscapePressed) {
      if (rule == PlaceholderEsc::kEndScreen) EndScreen();
      return;
    }
  }
}

}  // namespace intro
