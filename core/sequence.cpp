#include <array>

#include "program/globals.h"
#include "core/show.h"
#include "display/display.h"
#include "scenes/bars.h"
#include "scenes/dance_melt.h"
#include "scenes/dots.h"
#include "scenes/greetings.h"
#include "scenes/landscape.h"
#include "scenes/opening.h"
#include "scenes/picture_scroller.h"
#include "scenes/plasma.h"
#include "scenes/reprise.h"
#include "scenes/starfield.h"
#include "scenes/wipes_rings.h"

namespace intro {

std::string_view SceneName(int scene) {
  static constexpr std::array<std::string_view, 13> kNames = {
      "start",  "opening", "picture", "dance", "wipes",     "plasma",    "reprise",
      "dots",   "starfield", "bars",  "landscape", "greetings", "end"};
  return scene >= 0 && scene <= kEndScene ? kNames[size_t(scene)] : "?";
}

void MarkScene(int scene) {
  if (G().Observer) G().Observer->SceneStarted(scene, G().RandomSeed);
}

void HonourEscape() {
  PollEscape();
  if (G().EscapePressed) EndScreen();
}

// The fixed timeline: eleven scene places, each run once, in this order.
void RunSceneSequence() {
  MarkScene(1);
  OpeningScene();
  MarkScene(2);
  PictureScroller();
  MarkScene(3);
  DanceAndMelt();
  MarkScene(4);
  WipesAndRings();
  MarkScene(5);
  PlasmaScene();
  MarkScene(6);
  RingsAndFractalReprise();
  MarkScene(7);
  DotsScene();
  MarkScene(8);
  StarfieldScene();
  MarkScene(9);
  BarsScene();
  MarkScene(10);
  LandscapeScene();
  MarkScene(11);
  GreetingsScene();
}

}  // namespace intro
