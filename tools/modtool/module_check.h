// Reading and checking a packed FM music module before anything plays it.
//
// The player trusts its module: it walks the track blocks without bounds,
// indexes tracks by number and looks patterns up by the order list. CheckModule
// verifies every limit the player relies on, with every read bounded by the
// file's size, and collects the figures that `modtool info` prints. Header
// only, so songc, modtool and the tests share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/module_format.h"

namespace songtool {

namespace mf = intro::module;

// A broken module: what is wrong and at which byte offset.
class ModuleFault : public std::runtime_error {
 public:
  ModuleFault(size_t offset, const std::string& message)
      : std::runtime_error("offset " + std::to_string(offset) + ": " + message), offset_(offset) {}
  size_t Offset() const { return offset_; }

 private:
  size_t offset_;
};

// The player keeps its reading positions as 16-bit offsets.
constexpr size_t kModuleWindow = 0x10000;
constexpr int kHighestPatternLimit = 254;
constexpr int kNotesPerOctave = 12;
constexpr int kDigitParameterLimit = 99;  // commands 0, 3 and 9 take two decimal digits
constexpr int kVolumeLimit = 63;
constexpr uint8_t kRunCount = 0x7F;

enum : uint8_t {
  kCmdArpeggio = 0,
  kCmdSlideUp = 1,
  kCmdSlideDown = 2,
  kCmdLevels = 3,
  kCmdVolume = 4,
  kCmdJump = 5,
  kCmdBreak = 6,
  kCmdSpeed = 7,
  kCmdPortamento = 8,
  kCmdExtended = 9,
  kCommandNumbers = 16,
};

struct TrackBlock {
  int number = 0;
  size_t start = 0;  // first item, just behind the number word
  size_t end = 0;    // behind the last item
  int events = 0;
  int runs = 0;
  int rows = 0;      // rows the items cover (64, or more when a run reaches past)
};

struct CommandUse {
  int count = 0;
  int min_parameter = 127;
  int max_parameter = 0;
};

struct ModuleInfo {
  int song_length = 0;
  int highest_pattern = 0;
  int track_count = 0;
  size_t size = 0;       // bytes the blocks take up, from the first byte
  std::vector<TrackBlock> tracks;
  std::array<int, mf::kMaxTracks> block_of{};  // track number -> index in tracks + 1, 0 = absent
  std::array<CommandUse, kCommandNumbers> commands{};
  std::array<int, 32> instrument_events{};     // events naming each instrument number
  std::array<int, 16> note_events{};
  std::array<int, 8> octave_events{};
  int events = 0;
  int runs = 0;
};

inline int ReadWord(const uint8_t* data, size_t offset) { return data[offset] | (data[offset + 1] << 8); }

// Track number of pattern p on channel c.
inline int PatternTrack(const uint8_t* data, int p, int c) {
  return ReadWord(data, size_t(mf::kPatternTable + 18 * p + 2 * c));
}

// Checks the whole module (exactly `size` bytes: the header, the pattern
// table and the track blocks, at most one 64 KiB window) and returns its
// figures; throws ModuleFault.
inline ModuleInfo CheckModule(const uint8_t* data, size_t size) {
  ModuleInfo info;
  if (size < size_t(mf::kHeaderSize))
    throw ModuleFault(size, "the module ends inside its " + std::to_string(mf::kHeaderSize) +
                                "-byte header (" + std::to_string(size) + " bytes)");
  info.song_length = data[mf::kSongLength];
  info.highest_pattern = data[mf::kHighestPattern];
  if (info.song_length < 1 || info.song_length > mf::kOrderCount)
    throw ModuleFault(mf::kSongLength, "song length " + std::to_string(info.song_length) +
                                           " is outside 1..128");
  if (info.highest_pattern > kHighestPatternLimit)
    throw ModuleFault(mf::kHighestPattern, "highest pattern number " +
                                               std::to_string(info.highest_pattern) + " is above 254");
  for (int i = 0; i < info.song_length; ++i)
    if (data[mf::kOrders + i] > info.highest_pattern)
      throw ModuleFault(size_t(mf::kOrders + i),
                        "order " + std::to_string(i) + " names pattern " +
                            std::to_string(data[mf::kOrders + i]) + ", above the highest pattern " +
                            std::to_string(info.highest_pattern));
  const size_t count_at = size_t(mf::TrackCountOffset(info.highest_pattern));
  if (count_at + 2 > size)
    throw ModuleFault(size, "the module ends inside its pattern table");
  info.track_count = ReadWord(data, count_at);
  if (info.track_count < 1) throw ModuleFault(count_at, "the track count is 0");
  if (info.track_count > mf::kMaxTracks)
    throw ModuleFault(count_at, "track count " + std::to_string(info.track_count) + " is above 576");

  size_t q = count_at + 2;
  for (int b = 0; b < info.track_count; ++b) {
    if (q + 2 > size)
      throw ModuleFault(q, "the module ends before track block " + std::to_string(b) + " of " +
                               std::to_string(info.track_count));
    TrackBlock block;
    block.number = ReadWord(data, q);
    if (block.number >= mf::kMaxTracks)
      throw ModuleFault(q, "track number " + std::to_string(block.number) + " is above 575");
    if (info.block_of[block.number] != 0)
      throw ModuleFault(q, "track number " + std::to_string(block.number) + " occurs twice");
    q += 2;
    block.start = q;
    while (block.rows < mf::kRowsPerTrack) {
      if (q >= size)
        throw ModuleFault(q, "track " + std::to_string(block.number) + " ends after " +
                                 std::to_string(block.rows) + " of 64 rows");
      const uint8_t x = data[q];
      if (x & mf::kRunFlag) {
        const int n = x & kRunCount;
        if (n == 0) throw ModuleFault(q, "a run of 0 rows in track " + std::to_string(block.number));
        block.rows += n;
        ++block.runs;
        q += 1;
        continue;
      }
      if (q + 3 > size)
        throw ModuleFault(q, "track " + std::to_string(block.number) + " ends inside an event");
      const mf::Event e = mf::DecodeEvent(data[q], data[q + 1], data[q + 2]);
      const std::string where = "track " + std::to_string(block.number) + " row " +
                                std::to_string(block.rows) + ": ";
      if (e.note > kNotesPerOctave)
        throw ModuleFault(q + 2, where + "note " + std::to_string(e.note) + " is above 12");
      if (e.instrument > mf::kInstrumentCount)
        throw ModuleFault(q + 1, where + "instrument " + std::to_string(e.instrument) + " is above 26");
      if ((e.command == kCmdArpeggio || e.command == kCmdLevels || e.command == kCmdExtended) &&
          e.parameter > kDigitParameterLimit)
        throw ModuleFault(q, where + "command " + std::to_string(e.command) + " has parameter " +
                                 std::to_string(e.parameter) + ", above two decimal digits");
      if (e.command == kCmdVolume && e.parameter > kVolumeLimit)
        throw ModuleFault(q, where + "volume " + std::to_string(e.parameter) + " is above 63");
      CommandUse& use = info.commands[e.command];
      ++use.count;
      if (e.parameter < use.min_parameter) use.min_parameter = e.parameter;
      if (e.parameter > use.max_parameter) use.max_parameter = e.parameter;
      ++info.instrument_events[e.instrument];
      ++info.note_events[e.note];
      if (e.note != 0) ++info.octave_events[e.octave];
      ++block.events;
      ++block.rows;
      q += 3;
    }
    block.end = q;
    info.events += block.events;
    info.runs += block.runs;
    info.tracks.push_back(block);
    info.block_of[block.number] = int(info.tracks.size());
  }
  info.size = q;
  if (info.size > kModuleWindow)
    throw ModuleFault(kModuleWindow, "the module takes " + std::to_string(info.size) +
                                         " bytes, more than one 64 KiB window");
  // A module is its blocks and nothing else: bytes after them are a wrong
  // or damaged file, and a loader would carry them into memory.
  if (q != size)
    throw ModuleFault(q, size - q == 1 ? std::string("1 byte follows the last track block")
                                       : std::to_string(size - q) + " bytes follow the last track block");
  for (int p = 0; p <= info.highest_pattern; ++p)
    for (int c = 0; c < mf::kChannels; ++c) {
      const int t = PatternTrack(data, p, c);
      const size_t at = size_t(mf::kPatternTable + 18 * p + 2 * c);
      if (t >= mf::kMaxTracks || info.block_of[t] == 0)
        throw ModuleFault(at, "pattern " + std::to_string(p) + " channel " + std::to_string(c) +
                                  " names track " + std::to_string(t) + ", which has no block");
    }
  return info;
}

// The events of one track, row by row (an empty row holds no event).
struct Cell {
  bool event = false;
  mf::Event e{};
};

inline std::array<Cell, mf::kRowsPerTrack> TrackRows(const uint8_t* data, const TrackBlock& block) {
  std::array<Cell, mf::kRowsPerTrack> rows{};
  size_t q = block.start;
  int row = 0;
  while (row < mf::kRowsPerTrack && q < block.end) {
    const uint8_t x = data[q];
    if (x & mf::kRunFlag) {
      row += x & kRunCount;
      q += 1;
    } else {
      rows[size_t(row)].event = true;
      rows[size_t(row)].e = mf::DecodeEvent(data[q], data[q + 1], data[q + 2]);
      ++row;
      q += 3;
    }
  }
  return rows;
}

// One pass through the song as the player sequences it: orders, rows, speed
// and timer rate, breaks and jumps. Ends when the song wraps to order 0 or
// reaches an (order, row) it has already played, so it always terminates.
struct SongLength {
  int rows = 0;
  int ticks = 0;
  double seconds = 0;
  bool ends = true;   // false: a jump makes the song loop without reaching its end
};

constexpr double kTimerClock = 1193182.0;
constexpr int kStandardDivisor = 65535;
constexpr int kStartDivisor = 23863;  // the rate the player starts at
constexpr int kStartSpeed = 6;

inline SongLength PlayOnce(const uint8_t* data, const ModuleInfo& info) {
  SongLength out;
  std::vector<bool> seen(size_t(mf::kOrderCount) * mf::kRowsPerTrack, false);
  int speed = kStartSpeed;
  double divisor = kStartDivisor;
  int order = 0, row = 0;
  std::array<std::array<Cell, mf::kRowsPerTrack>, mf::kChannels> tracks{};
  int loaded_order = -1;
  while (true) {
    if (seen[size_t(order) * mf::kRowsPerTrack + size_t(row)]) {
      out.ends = false;
      break;
    }
    seen[size_t(order) * mf::kRowsPerTrack + size_t(row)] = true;
    if (loaded_order != order) {
      const int p = data[mf::kOrders + order];
      for (int c = 0; c < mf::kChannels; ++c)
        tracks[size_t(c)] = TrackRows(data, info.tracks[size_t(info.block_of[PatternTrack(data, p, c)] - 1)]);
      loaded_order = order;
    }
    bool brk = false;
    int next_order = 0, next_row = 0;
    for (int c = 0; c < mf::kChannels; ++c) {
      const Cell& cell = tracks[size_t(c)][size_t(row)];
      if (!cell.event) continue;
      const mf::Event& e = cell.e;
      if (e.command == kCmdSpeed) {
        if (e.parameter == 0) divisor = kStandardDivisor;
        else if (e.parameter < 32) speed = e.parameter;
        else divisor = int(1193180 / e.parameter);
      } else if (e.command == kCmdBreak) {
        brk = true;
        next_order = order + 1;
        next_row = e.parameter & 0x3F;
      } else if (e.command == kCmdJump) {
        brk = true;
        next_order = e.parameter;
        next_row = 0;
      }
    }
    ++out.rows;
    out.ticks += speed;
    out.seconds += speed * divisor / kTimerClock;
    if (brk) {
      order = next_order;
      row = next_row;
    } else if (++row == mf::kRowsPerTrack) {
      row = 0;
      ++order;
    }
    if (order >= info.song_length) break;
  }
  return out;
}

}  // namespace songtool
