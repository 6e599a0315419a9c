// The song as `modtool play` plays it: the intro's own music player on an
// emulated PC with its timer interrupt and FM chip, started as the intro
// starts it, stepped event by event so every row the player reads is seen
// with its machine time.
//
// Starting at an order other than the first replays the song from its start
// up to there on the virtual clock, so the tempo, the channels' instruments
// and volumes, the chip's registers and its envelopes are what they would be
// there. Only one player exists at a time (the intro's data segment is bound
// to its PC while it lives).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/time.h"
#include "program/globals.h"
#include "sound/music_player.h"
#include "tools/modtool/module_check.h"

namespace modplay {

constexpr int kChannels = intro::kMusicChannels;

// What one channel does at a row.
struct ChannelAtRow {
  bool event = false;       // the row holds an event for the channel
  intro::module::Event e{}; // that event
  uint8_t instrument = 0;   // the channel's instrument after the row (0: none yet)
  uint8_t volume = 0;       // its volume, 0..63
  uint8_t loudness = 0;     // 63 - the carrier's total level as the chip has it
  bool key_on = false;      // the chip's key-on bit for the channel
};

// A row the player has played.
struct RowPlayed {
  platform::Time time = 0;  // machine time of its row tick
  int order = 0;
  int pattern = 0;
  int row = 0;
  int speed = 0;            // ticks per row from this row on
  double ticks_per_second = 0;
  bool repeats = false;     // this order and row were played before: the song has come round
  std::array<ChannelAtRow, kChannels> channels{};
};

// The PC the player runs on: FM chip, no Sound Blaster, a fixed time of day.
platform::MachineConfig PlayerMachineConfig();
// Loads the module as the program's image, gives the player its work area
// and starts the music as the intro does (from the BIOS's timer rate).
// Returns the work area's address.
platform::Linear LoadAndStart(platform::Machine& machine, intro::Globals& g, const std::vector<uint8_t>& module);

class SongPlayer {
 public:
  // `module`: the packed module's bytes (checked here: throws
  // songtool::ModuleFault). Replays silently up to the start of order
  // `from` (0..song length - 1).
  SongPlayer(std::vector<uint8_t> module, int from);
  ~SongPlayer();
  SongPlayer(const SongPlayer&) = delete;
  SongPlayer& operator=(const SongPlayer&) = delete;

  // Whether playing from the start reached order `from`; when a jump skips
  // it, the player is put at that order directly (as a jump to it would).
  bool reached() const { return reached_; }
  // The machine time the song goes on from after the seek (or the latest
  // SkipTo): the row tick that plays row 0 of the order is the first event
  // after it.
  platform::Time start_time() const { return start_time_; }

  // Plays on silently until the player's next row is row 0 of `order`, as
  // quick a way there as replaying from the start when the order lies
  // ahead. False when the song would come round first or it takes more than
  // `limit` of machine time: the player is then past where it was and of no
  // further use.
  bool SkipTo(int order, platform::Time limit);

  // Runs the machine up to `t`; the rows played meanwhile join rows().
  void AdvanceTo(platform::Time t);
  std::deque<RowPlayed>& rows() { return rows_; }

  platform::Machine& machine() { return *machine_; }
  const intro::MusicWorkArea& work() const;
  // The value last written to each FM register.
  const std::array<uint8_t, 256>& registers() const { return registers_; }
  const std::vector<uint8_t>& module() const { return module_; }
  const songtool::ModuleInfo& info() const { return info_; }
  int song_length() const { return info_.song_length; }
  // The player's tick rate now (the timer's rate).
  double TicksPerSecond() const;
  int PatternOf(int order) const { return module_[size_t(intro::module::kOrders + order)]; }
  // The events of a pattern, per channel and row.
  using PatternCells = std::array<std::array<songtool::Cell, intro::module::kRowsPerTrack>, kChannels>;
  PatternCells Cells(int pattern) const;

 private:
  // One machine event (at most one timer tick); a row tick is recorded.
  bool Step(platform::Time limit);

  std::vector<uint8_t> module_;
  songtool::ModuleInfo info_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<intro::Session> session_;
  platform::Linear work_address_ = 0;
  std::array<uint8_t, 256> registers_{};
  std::vector<bool> played_;   // order * 64 + row
  std::deque<RowPlayed> rows_;
  bool reached_ = true;
  platform::Time start_time_ = 0;
};

}  // namespace modplay
