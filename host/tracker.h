// Watches the show for the host's outputs: which scene each refresh belongs
// to, frames presented per scene, and the random seed at each scene's start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/globals.h"

namespace host {

class Tracker : public intro::ShowObserver {
 public:
  struct Scene {
    int number = 0;
    uint64_t first_refresh = 0, last_refresh = 0;
    bool has_refresh = false;
    uint64_t presented = 0;
    uint32_t seed = 0;
  };

  void SceneStarted(int scene, uint32_t random_seed) override {
    scenes_.push_back(Scene{scene, 0, 0, false, 0, random_seed});
  }
  void FramePresented() override {
    if (!scenes_.empty()) ++scenes_.back().presented;
  }
  // A refresh was captured.
  void Refresh(uint64_t number) {
    if (scenes_.empty()) return;
    Scene& s = scenes_.back();
    if (!s.has_refresh) s.first_refresh = number;
    s.has_refresh = true;
    s.last_refresh = number;
  }
  int current_scene() const { return scenes_.empty() ? 0 : scenes_.back().number; }
  const std::vector<Scene>& scenes() const { return scenes_; }
  // One tab-separated line per scene: number, name, first and last refresh
  // ("-" when none), frames presented, seed at the start (hex). From scene
  // `first_scene` on (--start-at).
  std::string TimelineText(int first_scene = 0) const;

 private:
  std::vector<Scene> scenes_;
};

}  // namespace host
