// Scripted key presses for headless (and live) runs.
//
// Syntax: a comma-separated list of KEY@START[-END]. START and END are
// refresh numbers (e.g. 120), or seconds of machine time with an `s` suffix
// (e.g. 2.5s). The key goes down at START and up at END; without END it
// stays down. KEY is a name such as esc, space, enter, a..z, 0..9, f1..f10,
// up, down, left, right, or a set-1 make code in hex (0x1c).
// Example: esc@120-135,space@3s-3.2s
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace host {

struct KeyEvent {
  enum Unit { kRefresh, kSeconds };
  Unit unit = kRefresh;
  double at = 0;          // refresh number or seconds
  uint8_t make_code = 0;
  bool down = true;
};

// The latest moments a script may name. The machine clock counts
// picoseconds in 64 bits and ends after 9,223,372 s (about 106 days). The
// display refreshes at most about 70 times a second (the BIOS modes; the
// intro's own mode is slower), so no refresh within that clock has a number
// above 71 per second of it.
constexpr double kLastKeySecond = double(platform::kNever / platform::kSecond);
constexpr double kLastKeyRefresh = kLastKeySecond * 71;

// Parses a script; on a bad item returns nullopt and sets `error`. Times
// that are not finite, are negative, or lie past the limits above are bad.
std::optional<std::vector<KeyEvent>> ParseKeyScript(std::string_view text, std::string* error);

// The set-1 make code of a key name, or 0 when unknown.
uint8_t KeyNameToScanCode(std::string_view name);

// Plays a script into a machine's keyboard: events by seconds become machine
// events, events by refresh number happen when that refresh is captured.
class KeyScriptPlayer {
 public:
  KeyScriptPlayer(platform::Machine& machine, std::vector<KeyEvent> events);
  void OnRefresh(uint64_t refresh);

 private:
  void Apply(const KeyEvent& e);
  platform::Machine& machine_;
  std::vector<KeyEvent> by_refresh_;
  size_t next_ = 0;
};

}  // namespace host
