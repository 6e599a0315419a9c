// A progress line on standard error while a headless render runs: the scene,
// how far through the show, the time taken and an estimate of the rest. Only
// on a terminal (nothing at all otherwise), at most four times a second,
// erased when the render ends or the console writes.
//
// The show's length is not known before it has run (keys can end it, the
// last scene's length follows its texts), so the share done is estimated
// from the typical spans of the scenes (kTypicalSpans, a seed-1 show): the
// scenes before the current one count whole, the current one as far as it
// has gone, never past its typical span.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class Progress {
 public:
  // Refreshes of each scene place (0 before the first scene, 1..11, 12 the
  // end screen) in a typical show.
  static constexpr std::array<uint32_t, 13> kTypicalSpans = {11,  221, 1034, 945, 779,  631, 669,
                                                             777, 3369, 514, 698, 9132, 99};

  // `out`: standard error; `enabled`: draw at all (a terminal, a headless run).
  Progress(FILE* out, bool enabled);
  ~Progress() { End(); }

  // A refresh was captured in `scene`.
  void OnRefresh(int scene);
  // Removes the line (before other text goes to the terminal); the next
  // refresh draws it again.
  void Clear();
  // The render ended: the line goes.
  void End();

  // The estimated share of the show done when the current scene has run
  // `into` refreshes, 0..1.
  static double Share(int scene, uint64_t into);
  // "scene 3 dance  27%  0:12, about 0:31 left"
  static std::string Line(int scene, double share, double elapsed_seconds);

 private:
  FILE* out_;
  bool enabled_;
  bool shown_ = false;
  int scene_ = -1;
  uint64_t into_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace host
