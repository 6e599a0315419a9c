/*
 * Runs the intro's music player inside an emulated machine and records each row as it is played.
 * The constructor checks the module, starts the music and, for a later order, replays the song
 * silently up to it. Step does the work: it moves the machine to its next event and, if that was
 * the timer tick that plays a row, appends a RowPlayed to rows_; SkipTo and AdvanceTo loop over
 * it. Player state comes from the work area, chip state from registers_, which follows the FM
 * writes.
 */
#include "tools/modplay/song_player.h"

#include <algorithm>
#include <stdexcept>

#include "platform/fm_device.h"
#include "sound/module_format.h"
#include "sound/opl.h"

namespace modplay {
namespace mf = intro::module;

platform::MachineConfig PlayerMachineConfig() {
  platform::MachineConfig config;
  config.sound_blaster = false;
  config.fm = true;
  config.fixed_time = true;
  return config;
}

platform::Linear LoadAndStart(platform::Machine& machine, intro::Globals& g, const std::vector<uint8_t>& module) {
  g.MusicModule = machine.LoadProgram(module);
  g.MusicWorkArea = machine.Allocate(intro::kMusicWorkAreaSize);
  if (g.MusicWorkArea == 0) throw std::runtime_error("no memory for the player's work area");
  // Start-up leaves the timer at its standard rate, as the BIOS has it.
  machine.Out(0x43, 0x36);
  // The command byte 0x36 makes port 0x40 expect the low byte of channel 0's divisor, then the
  // high byte, so both writes are needed, in this order.
  machine.Out(0x40, 0xFF);
  machine.Out(0x40, 0xFF);
  intro::StartMusic();
  return g.MusicWorkArea;
}

SongPlayer::SongPlayer(std::vector<uint8_t> module, int from)
    : module_(std::move(module)), info_(songtool::CheckModule(module_.data(), module_.size())) {
  if (from < 0 || from >= info_.song_length)
    throw std::out_of_range("order " + std::to_string(from) + " is outside the song's orders 0.." +
                            std::to_string(info_.song_length - 1));
  played_.assign(size_t(mf::kOrderCount) * mf::kRowsPerTrack, false);
  machine_ = std::make_unique<platform::Machine>(PlayerMachineConfig());
  // Installed before the music starts, so registers_ also holds what the player writes to the chip
  // at start-up. The observer keeps `this`, which ties it to this object's address.
  machine_->fm()->set_write_observer([this](platform::Time, uint8_t reg, uint8_t value) { registers_[reg] = value; });
  session_ = std::make_unique<intro::Session>(*machine_);
  work_address_ = LoadAndStart(*machine_, session_->globals(), module_);

  // The silent replay; a song that comes round first never gets to the
  // order by itself.
  if (from != 0 && !SkipTo(from, platform::kNever)) {
    intro::MusicWorkArea& w = intro::WorkAreaAt(work_address_);
    reached_ = false;
    // Without a time limit, SkipTo fails just when the song comes round, so the position is set by
    // hand; the channels keep the state the replay left them in.
    w.OrderIndex = uint8_t(from);
    w.Row = 0;   // the next row tick loads the order's pattern
  }
  start_time_ = machine_->now();
}

bool SongPlayer::SkipTo(int order, platform::Time limit) {
  const intro::MusicWorkArea& w = work();
  // kNever is passed through rather than added to the current time.
  const platform::Time give_up = limit == platform::kNever ? limit : machine_->now() + limit;
  bool arrived = true;
  while (!(w.OrderIndex == order && w.Row == 0)) {
    if (machine_->now() >= give_up) {
      arrived = false;
      break;
    }
    // Once a row has played, the work area names the row due next. If that one is already marked
    // in played_, the song has come round and would repeat without reaching the order.
    if (Step(give_up) && played_[size_t(w.OrderIndex) * mf::kRowsPerTrack + w.Row]) {
      arrived = false;
      break;
    }
  }
  // The rows passed on the way are discarded, but their marks in played_ stay.
  rows_.clear();
  start_time_ = machine_->now();
  return arrived;
}

SongPlayer::~SongPlayer() {
  // The session was built on the machine, so it has to go first.
  session_.reset();
  machine_.reset();
}

const intro::MusicWorkArea& SongPlayer::work() const { return intro::WorkAreaAt(work_address_); }

SongPlayer::PatternCells SongPlayer::Cells(int pattern) const {
  PatternCells cells{};
  for (int c = 0; c < kChannels; ++c) {
    const int track = songtool::PatternTrack(module_.data(), pattern, c);
    const int block = info_.block_of[size_t(track)];
    // Blocks are numbered from 1; a track with block 0 has no data, and its cells stay empty.
    if (block > 0) cells[size_t(c)] = songtool::TrackRows(module_.data(), info_.tracks[size_t(block - 1)]);
  }
  return cells;
}

double SongPlayer::TicksPerSecond() const {
  const uint32_t divisor = machine_->pit().divisor();
  // The timer chip reads a divisor of 0 as 65536, its slowest rate, about 18.2 ticks a second.
  return songtool::kTimerClock / double(divisor == 0 ? 65536 : divisor);
}

bool SongPlayer::Step(platform::Time limit) {
  platform::Machine& m = *machine_;
  const intro::MusicWorkArea& w = work();
  // Read before the machine moves, since the tick that plays this row also moves the work area on
  // to the next.
  const int order = w.OrderIndex, row = w.Row;
  const bool row_due = w.TickCountdown == 1;
  // At least one time unit ahead, so the loops make progress even if the next event is not later
  // than now; the limit still caps it.
  const platform::Time t = std::min(limit, std::max(m.NextEvent(), m.now() + 1));
  const uint64_t ticks = m.pit().periods();
  m.AdvanceTo(t);
  if (!row_due || m.pit().periods() == ticks) return false;

  RowPlayed r;
  r.time = m.now();
  r.order = order;
  r.pattern = PatternOf(order);
  r.row = row;
  r.speed = w.Speed;
  r.ticks_per_second = TicksPerSecond();
  std::vector<bool>::reference seen = played_[size_t(order) * mf::kRowsPerTrack + size_t(row)];
  // `seen` refers to the bit in played_ itself, so the old value has to be copied before it is
  // set.
  r.repeats = seen;
  seen = true;
  const auto cells = Cells(r.pattern);
  for (int c = 0; c < kChannels; ++c) {
    ChannelAtRow& ch = r.channels[size_t(c)];
    const songtool::Cell& cell = cells[size_t(c)][size_t(row)];
    ch.event = cell.event;
    ch.e = cell.e;
    ch.instrument = w.ChannelState[c].Instrument;
    ch.volume = w.ChannelState[c].Volume;
    // The register's low six bits are the output operator's attenuation, 0 being loudest: 0x4F
    // gives 63 - 15 = 48.
    ch.loudness = uint8_t(63 - (registers_[size_t(0x40 + intro::OperatorOffsets[size_t(c)] + 3)] & 63));
    // Bit 5 of the channel's 0xB0 register is key-on.
    ch.key_on = (registers_[size_t(0xB0 + c)] & 0x20) != 0;
  }
  rows_.push_back(r);
  return true;
}

// Passing t as the limit makes the last step end there instead of at a later event.
void SongPlayer::AdvanceTo(platform::Time t) {
  while (machine_->now() < t) Step(t);
}

}  // namespace modplay
