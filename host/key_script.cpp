/*
 * Parses a key script into press and release events and plays them into the machine's keyboard.
 * ParseKeyScript cuts the text into items, looks up each key and reads its one or two moments,
 * giving up at the first bad item. KeyScriptPlayer then splits the events by unit: those in
 * seconds are scheduled on the machine at construction, while those by refresh wait in a sorted
 * list that OnRefresh works through. Both routes end in Apply.
 */
#include "host/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace host {
namespace {

// Names must be in lower case, since the lookup lowers its input before comparing. Two names may
// share a code, as esc and escape do.
struct NamedKey {
  std::string_view name;
  uint8_t code;
};

// Set-1 make codes of the keys a script may name.
constexpr NamedKey kKeys[] = {
    {"esc", 0x01},   {"escape", 0x01}, {"1", 0x02},     {"2", 0x03},     {"3", 0x04},
    {"4", 0x05},     {"5", 0x06},      {"6", 0x07},     {"7", 0x08},     {"8", 0x09},
    {"9", 0x0A},     {"0", 0x0B},      {"minus", 0x0C}, {"equals", 0x0D}, {"backspace", 0x0E},
    {"tab", 0x0F},   {"q", 0x10},      {"w", 0x11},     {"e", 0x12},     {"r", 0x13},
    {"t", 0x14},     {"y", 0x15},      {"u", 0x16},     {"i", 0x17},     {"o", 0x18},
    {"p", 0x19},     {"enter", 0x1C},  {"ctrl", 0x1D},  {"a", 0x1E},     {"s", 0x1F},
    {"d", 0x20},     {"f", 0x21},      {"g", 0x22},     {"h", 0x23},     {"j", 0x24},
    {"k", 0x25},     {"l", 0x26},      {"shift", 0x2A}, {"z", 0x2C},     {"x", 0x2D},
    {"c", 0x2E},     {"v", 0x2F},      {"b", 0x30},     {"n", 0x31},     {"m", 0x32},
    {"alt", 0x38},   {"space", 0x39},  {"f1", 0x3B},    {"f2", 0x3C},    {"f3", 0x3D},
    {"f4", 0x3E},    {"f5", 0x3F},     {"f6", 0x40},    {"f7", 0x41},    {"f8", 0x42},
    {"f9", 0x43},    {"f10", 0x44},    {"up", 0x48},    {"left", 0x4B},  {"right", 0x4D},
    {"down", 0x50}};

std::string Quoted(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q.push_back('\'');
  return q;
}

// A moment of an item: a refresh number or seconds with an `s` suffix, never
// NaN, infinite, negative or past what the machine clock can reach.
std::optional<std::pair<KeyEvent::Unit, double>> ParseMoment(std::string_view s, std::string_view item,
                                                             std::string* error) {
  // Keeps the moment as written, suffix included, for the error messages.
  const std::string_view text = s;
  KeyEvent::Unit unit = KeyEvent::kRefresh;
  if (!s.empty() && s.back() == 's') {
    unit = KeyEvent::kSeconds;
    s.remove_suffix(1);
  }
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  const std::string where = " in " + Quoted(item);
  // An overflowing number such as 1e999 is well formed and gets past this test; the next one
  // refuses it, along with "inf" and "nan", which from_chars accepts.
  if (s.empty() || p != s.data() + s.size() || ec == std::errc::invalid_argument) {
    *error = "bad time " + Quoted(text) + where + " (a refresh number, or seconds like 2.5s)";
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range || !std::isfinite(v)) {
    *error = "time " + Quoted(text) + where + " is not a finite number";
    return std::nullopt;
  }
  // Only an END can get here with a minus, as in "10--5": a START that begins with '-' is cut
  // there by RangeDash and arrives empty.
  if (v < 0) {
    *error = "time " + Quoted(text) + where + " is negative";
    return std::nullopt;
  }
  // The limit itself is allowed. Beyond it, the conversion to machine time in KeyScriptPlayer
  // could leave the clock's range.
  if (unit == KeyEvent::kSeconds && v > kLastKeySecond) {
    *error = "time " + Quoted(text) + where + " is past the machine clock's end (" +
             std::to_string(int64_t(kLastKeySecond)) + " s)";
    return std::nullopt;
  }
  if (unit == KeyEvent::kRefresh && v > kLastKeyRefresh) {
    *error = "refresh " + Quoted(text) + where + " is past the last one the machine clock reaches (" +
             std::to_string(int64_t(kLastKeyRefresh)) + ")";
    return std::nullopt;
  }
  // It is the value that counts, not the spelling: "1e2" is refresh 100, while "1.5" is refused.
  if (unit == KeyEvent::kRefresh && v != std::floor(v)) {
    *error = "refresh " + Quoted(text) + where + " is not a whole number";
    return std::nullopt;
  }
  return std::make_pair(unit, v);
}

// Where an item's START ends and its END begins: the first '-' that is not
// an exponent's sign.
size_t RangeDash(std::string_view range) {
  // In "1e-1s-2s" the dash at index 2 follows an 'e' and is passed over, so the split falls at
  // index 5: 0.1 s to 2 s.
  for (size_t i = 0; i < range.size(); ++i)
    if (range[i] == '-' && !(i > 0 && (range[i - 1] == 'e' || range[i - 1] == 'E'))) return i;
  return std::string_view::npos;
}

}  // namespace

uint8_t KeyNameToScanCode(std::string_view name) {
  std::string lower;
  // The cast matters because tolower is undefined for negative values other than EOF, which a
  // plain char may hold.
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& k : kKeys)
    if (k.name == lower) return k.code;
  if (lower.size() > 2 && lower[0] == '0' && lower[1] == 'x') {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(lower.data() + 2, lower.data() + lower.size(), v, 16);
    // Zero is left out because it means an unknown key to the caller, and codes from 0x80 up
    // because set 1 uses the top bit for releases.
    if (ec == std::errc() && p == lower.data() + lower.size() && v > 0 && v < 0x80) return uint8_t(v);
  }
  return 0;
}

std::optional<std::vector<KeyEvent>> ParseKeyScript(std::string_view text, std::string* error) {
  std::vector<KeyEvent> events;
  size_t pos = 0;
  // With <= the loop runs once more after a trailing comma and finds an empty last item, which is
  // accepted. An empty script therefore gives an empty list, while "a@1,,b@2" is an error.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) {
      if (comma == text.size()) break;
      *error = "empty item";
      return std::nullopt;
    }
    const size_t at = item.find('@');
    if (at == std::string_view::npos) {
      *error = Quoted(item) + " has no @";
      return std::nullopt;
    }
    const uint8_t code = KeyNameToScanCode(item.substr(0, at));
    if (code == 0) {
      *error = "unknown key " + Quoted(item.substr(0, at));
      return std::nullopt;
    }
    std::string_view range = item.substr(at + 1);
    const size_t dash = RangeDash(range);
    // Without a dash, substr(0, npos) takes the whole range as START.
    auto start = ParseMoment(range.substr(0, dash), item, error);
    if (!start) return std::nullopt;
    events.push_back({start->first, start->second, code, true});
    if (dash != std::string_view::npos) {
      auto end = ParseMoment(range.substr(dash + 1), item, error);
      if (!end) return std::nullopt;
      // Must come before the comparison below, which means nothing between a refresh number and
      // seconds.
      if (end->first != start->first) {
        *error = "start and end of " + Quoted(item) + " are in different units (refreshes or seconds)";
        return std::nullopt;
      }
      // An end equal to the start passes; the press is stored ahead of the release.
      if (end->second < start->second) {
        *error = "the end of " + Quoted(item) + " comes before its start";
        return std::nullopt;
      }
      events.push_back({end->first, end->second, code, false});
    }
    if (comma == text.size()) break;
  }
  return events;
}

KeyScriptPlayer::KeyScriptPlayer(platform::Machine& machine, std::vector<KeyEvent> events)
    : machine_(machine) {
  for (const KeyEvent& e : events) {
    if (e.unit == KeyEvent::kRefresh) {
      by_refresh_.push_back(e);
    } else {
      // The event is captured by value because the vector goes away when the constructor returns.
      // The player itself is captured by pointer, so it must stay alive and in place until its
      // scheduled events have run.
      machine_.Schedule(platform::Time(e.at * double(platform::kSecond)), [this, e] { Apply(e); });
    }
  }
  // Script items may come in any order of time. The sort has to be stable so that "esc@5-5" keeps
  // its press before its release.
  std::stable_sort(by_refresh_.begin(), by_refresh_.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
}

void KeyScriptPlayer::Apply(const KeyEvent& e) {
  if (e.down) machine_.keyboard().Press(e.make_code);
  else machine_.keyboard().Release(e.make_code);
}

// Applies everything due up to this refresh, so events on skipped numbers are caught up late
// rather than lost. next_ only moves forward, so an event is played once; calls should come with
// rising numbers.
void KeyScriptPlayer::OnRefresh(uint64_t refresh) {
  while (next_ < by_refresh_.size() && by_refresh_[next_].at <= double(refresh)) Apply(by_refresh_[next_++]);
}

}  // namespace host
