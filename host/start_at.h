// --start-at: the show runs from power-on on the virtual clock with every
// output held back, up to the first refresh of a chosen scene; from that
// refresh on the outputs take everything, as they would in a full run.
#pragma once

namespace host {

class StartGate {
 public:
  // Scene 0: open from the start.
  explicit StartGate(int first_scene) : first_scene_(first_scene), open_(first_scene <= 0) {}

  // A refresh was captured in `scene` (the end screen, 12, counts as after
  // every scene). Returns whether the outputs take it; true from the first
  // refresh of the chosen scene or a later one, and ever after.
  bool Refresh(int scene) {
    if (!open_ && scene >= first_scene_) {
      open_ = true;
      just_opened_ = true;
    } else {
      just_opened_ = false;
    }
    return open_;
  }
  bool open() const { return open_; }
  // Whether the last refresh was the first one taken.
  bool just_opened() const { return just_opened_; }
  int first_scene() const { return first_scene_; }

 private:
  int first_scene_;
  bool open_;
  bool just_opened_ = false;
};

}  // namespace host
