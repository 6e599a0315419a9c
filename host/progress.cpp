/*
 * Turns a stream of refreshes into one terminal line that is redrawn in place. OnRefresh counts
 * the refreshes of the current scene and, when a draw is due, passes the count through Share to
 * Line and prints the result. The flag shown_ tells Clear whether there is a line to erase.
 */
#include "host/progress.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "core/show.h"

namespace host {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

std::string Clock(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

Progress::Progress(FILE* out, bool enabled)
    : out_(out), enabled_(enabled), start_(std::chrono::steady_clock::now()), last_(start_) {}

// With scene 2 and 500 refreshes into it, (11 + 221 + 500) / 18879 gives about 0.039.
double Progress::Share(int scene, uint64_t into) {
  const double total = std::accumulate(kTypicalSpans.begin(), kTypicalSpans.end(), 0.0);
  if (scene < 0) return 0;
  if (scene >= int(kTypicalSpans.size())) return 1;
  double done = std::accumulate(kTypicalSpans.begin(), kTypicalSpans.begin() + scene, 0.0);
  done += double(std::min<uint64_t>(into, kTypicalSpans[size_t(scene)]));
  return std::clamp(done / total, 0.0, 1.0);
}

// The percentage is cut, not rounded, so 100% needs a full share. A share of 0.25 after 10 s
// leaves 10 * 0.75 / 0.25 = 30 s.
std::string Progress::Line(int scene, double share, double elapsed) {
  std::string line = "intro: ";
  if (scene == 0) line += "starting";
  else line += "scene " + std::to_string(scene) + " " + std::string(intro::SceneName(scene));
  char percent[16];
  std::snprintf(percent, sizeof percent, "  %3d%%  ", int(share * 100));
  line += percent + Clock(elapsed);
  // The rest at the pace so far; none until there is a pace to go by.
  if (share >= 0.01 && elapsed >= 0.5) line += ", about " + Clock(elapsed * (1 - share) / share) + " left";
  return line;
}

void Progress::OnRefresh(int scene) {
  if (!enabled_) return;
  if (scene != scene_) {
    scene_ = scene;
    into_ = 0;
  }
  // Counted before the time checks, so refreshes that draw nothing still advance the share.
  ++into_;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < kInterval) return;
  if (!shown_ && now - start_ < kInterval) return;   // a short render shows nothing
  last_ = now;
  const std::string line = Line(scene, Share(scene, into_), std::chrono::duration<double>(now - start_).count());
  // The erase to the line's end removes what a longer previous line left behind.
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  shown_ = false;
  last_ = {};
}

void Progress::End() {
  Clear();
  // Later refreshes draw nothing, and a second End, as from the destructor, has no effect.
  enabled_ = false;
}

}  // namespace host
