// The live show's clock: a source of real time (the audio device's playback
// position, or a monotonic clock) read as machine time, that can be moved to
// a given machine time (the show continues live from a state reached on the
// virtual clock) and stopped and restarted (pause). While stopped it reads
// the moment it stopped at; on restart it continues from that very moment,
// however far the source moved on meanwhile.
#pragma once

#include <functional>
#include <utility>

#include "platform/time.h"

namespace host {

class PausableClock {
 public:
  explicit PausableClock(std::function<platform::Time()> source = {}) : source_(std::move(source)) {}

  void set_source(std::function<platform::Time()> source) {
    const platform::Time now = Now();
    source_ = std::move(source);
    offset_ = 0;
    MoveTo(now);
  }

  platform::Time Now() const {
    if (paused_) return frozen_;
    return (source_ ? source_() : 0) + offset_;
  }
  // From now on the clock reads `t` here and runs on from it.
  void MoveTo(platform::Time t) {
    if (paused_) {
      frozen_ = t;
      return;
    }
    offset_ = t - (source_ ? source_() : 0);
  }
  void Pause() {
    if (paused_) return;
    frozen_ = Now();
    paused_ = true;
  }
  void Resume() {
    if (!paused_) return;
    paused_ = false;
    MoveTo(frozen_);
  }
  bool paused() const { return paused_; }

 private:
  std::function<platform::Time()> source_;
  platform::Time offset_ = 0;
  platform::Time frozen_ = 0;
  bool paused_ = false;
};

}  // namespace host
