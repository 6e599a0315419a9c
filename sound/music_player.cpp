#include "sound/music_player.h"

#include <cstring>

#include "program/globals.h"
#include "sound/module_format.h"
#include "sound/opl.h"

namespace intro {
namespace {

// Timer channel 0 (8253/8254 at 40h..43h) and the interrupt controller.
constexpr uint16_t kTimerChannel0 = 0x40;
constexpr uint16_t kTimerControl = 0x43;
// Control words: channel 0, low byte then high byte, binary counting; the
// first in mode 3, the second in mode 2 (rate generator), which stays.
constexpr uint8_t kTimerChannel0Mode3 = 0x36;
constexpr uint8_t kTimerChannel0Mode2 = 0x34;
// 1,193,182 Hz / 23,863 = about 50.0 ticks a second.
constexpr uint16_t kMusicTimerDivisor = 0x5D37;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;  // non-specific EOI
constexpr uint8_t kTimerInterrupt = 8;     // IRQ 0

constexpr uint8_t kInitialSpeed = 6;

uint16_t ReadWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The INT 8 vector's code: a routine of this program with no context of its own.
void TimerEntry(void*) { MusicTimerHandler(); }

// Track numbers outside the index do not occur in a valid module; they read
// as a missing track (position 0) instead of past the work area.
uint16_t TrackStartOf(const MusicWorkArea& work, uint16_t track) {
  return track < kTrackNumbers ? work.TrackStart[track] : 0;
}

// Records where each track block's items start. Each block is its number
// word followed by items that cover at least 64 rows; the item that reaches
// row 64 is the block's last.
void IndexTracks(const uint8_t* module, MusicWorkArea& work) {
  const uint8_t highest = module[module::kHighestPattern];
  uint16_t q = uint16_t(module::TrackCountOffset(highest));
  const uint16_t count = ReadWord(module + q);
  q = uint16_t(q + 2);
  for (int i = 0; i < count; ++i) {
    const uint16_t number = ReadWord(module + q);
    q = uint16_t(q + 2);
    if (number < kTrackNumbers) work.TrackStart[number] = q;
    int rows = 0;
    while (rows < module::kRowsPerTrack) {
      const uint8_t x = module[q];
      if (x & module::kRunFlag) {
        rows += x - module::kRunFlag;
        q = uint16_t(q + 1);
      } else {
        rows += 1;
        q = uint16_t(q + 3);
      }
    }
  }
}

// After a break to row r (1..63): moves every channel through rows 0..r-1
// of the pattern LoadPattern has just set, without playing them, so it
// continues as if they had been played.
void SkipRows(const uint8_t* module, MusicWorkArea& work, uint8_t r) {
  for (int c = 0; c < kMusicChannels; ++c) {
    uint16_t q = work.ChannelPosition[c];
    int pending = 0;
    for (int i = 0; i < r; ++i) {
      if (pending > 0) {
        --pending;
        continue;
      }
      const uint8_t x = module[q];
      if (x & module::kRunFlag) {
        q = uint16_t(q + 1);
        pending = x - module::kRunFlag - 1;
      } else {
        q = uint16_t(q + 3);
      }
    }
    work.ChannelPosition[c] = q;
    work.EmptyRows[c] = uint8_t(kEmptyRunFlag + pending);
  }
}

// One channel at a row tick.
void RowTickChannel(const TickContext& tc, int c) {
  MusicWorkArea& w = tc.work;
  ChannelRecord& ch = w.ChannelState[c];
  EventRecord& e = w.CurrentEvent;

  if (w.EmptyRows[c] & kEmptyRunCount) {
    --w.EmptyRows[c];  // still inside a run; bit 7 stays set
  } else {
    w.EmptyRows[c] = 0;
    const uint16_t q = w.ChannelPosition[c];
    const uint8_t x = tc.module[q];
    if (x & module::kRunFlag) {
      w.EmptyRows[c] = uint8_t(x - 1);  // flag set, the run's remaining rows below it
      w.ChannelPosition[c] = uint16_t(q + 1);
    } else {
      w.ChannelPosition[c] = uint16_t(q + 3);
      const module::Event ev = module::DecodeEvent(x, tc.module[uint16_t(q + 1)], tc.module[uint16_t(q + 2)]);
      e = EventRecord{ev.note, ev.octave, ev.instrument, ev.command, ev.parameter};
      if (e.EventInstrument != 0) {
        ch.Instrument = e.EventInstrument;
        ch.Volume = 63;
      }
      const bool plays_note = e.EventNote != 0 && e.EventCommand != kTonePortamento;
      if (plays_note) {
        ch.Note = e.EventNote;
        ch.Octave = e.EventOctave;
        e.EventInstrument = ch.Instrument;  // the note is played with the channel's instrument
        ch.PitchOffset = 0;
      } else {
        WriteLevels(tc, c);
      }
      ch.Command = e.EventCommand;
      ch.Parameter = e.EventParameter;
      if (e.EventParameter != 0) ch.PortamentoSpeed = e.EventParameter;
      // The row action runs before the note-on: a slide's first step is
      // already in PitchOffset, and a set volume is written with the old
      // levels before NoteOn reloads them.
      if (ChannelAction row = RowActions[ch.Command]) row(tc, c);
      if (plays_note) NoteOn(tc, c);
    }
  }
  if (G().FrequencyRestore[c] == 1) {
    WriteFrequency(c, int16_t(FrequencyValue(ch.Note, ch.Octave) + ch.PitchOffset));
  }
}

}  // namespace

void LoadPattern(const uint8_t* module, MusicWorkArea& work) {
  const uint8_t p = module[module::kOrders + work.OrderIndex];
  const uint8_t* tracks = module + module::kPatternTable + 18 * p;
  for (int c = 0; c < kMusicChannels; ++c) {
    work.ChannelPosition[c] = TrackStartOf(work, ReadWord(tracks + 2 * c));
    work.EmptyRows[c] = 0;
  }
}

void StartMusic() {
  Globals& g = G();
  MusicInit(g.MusicModule, g.MusicWorkArea);
  g.MusicRunning = 1;
  // The timer is already hooked and interrupts are on: a timer interrupt
  // arriving during this direct tick (the machine can deliver one at any port
  // access, such as the chip's status reads) would run MusicTick on the same
  // state at the same time. Interrupts stay off for the length of the call;
  // one that fell due meanwhile runs right after.
  Pc().DisableInterrupts();
  MusicTick(g.MusicModule, g.MusicWorkArea);
  Pc().EnableInterrupts();
}

void MusicInit(platform::Linear module, platform::Linear work) {
  Globals& g = G();
  platform::Pc& pc = Pc();
  g.ModulePointer = module;
  g.WorkAreaPointer = work;
  OplReset();

  std::memset(pc.Memory() + work, 0, kMusicWorkAreaSize);
  MusicWorkArea& w = WorkAreaAt(work);
  IndexTracks(ModuleAt(module), w);
  w.TickCountdown = kInitialSpeed;
  w.Speed = kInitialSpeed;

  // Taken over even without a chip; the ticks then do nothing.
  pc.DisableInterrupts();
  g.SavedTimerVector = pc.GetVector(kTimerInterrupt);
  pc.SetVector(kTimerInterrupt, platform::InterruptVector{&TimerEntry, nullptr});
  pc.Out(kTimerControl, kTimerChannel0Mode3);
  pc.Out(kTimerControl, kTimerChannel0Mode2);
  pc.Out(kTimerChannel0, uint8_t(kMusicTimerDivisor & 0xFF));
  pc.Out(kTimerChannel0, uint8_t(kMusicTimerDivisor >> 8));
  pc.EnableInterrupts();
}

// Runs with interrupts off from entry to return. The previous handler is not
// called: while the player is hooked the BIOS tick count stands still.
void MusicTimerHandler() {
  MusicTick(G().ModulePointer, G().WorkAreaPointer);
  Pc().Out(kPicCommand, kEndOfInterrupt);
}

void MusicTick(platform::Linear module_address, platform::Linear work_address) {
  Globals& g = G();
  if (g.OplPresent == 0) return;
  const uint8_t* module = ModuleAt(module_address);
  MusicWorkArea& w = WorkAreaAt(work_address);
  const TickContext tc{module, w};

  if (--w.TickCountdown != 0) {
    // A later tick: the effects of the row's events go on. A channel in an
    // empty run has none.
    for (int c = 0; c < kMusicChannels; ++c) {
      if (w.EmptyRows[c] & kEmptyRunFlag) continue;
      if (ChannelAction tick = TickActions[w.ChannelState[c].Command]) tick(tc, c);
    }
    return;
  }

  // A row tick.
  w.TickCountdown = w.Speed;
  if (w.Row == 0) LoadPattern(module, w);
  g.BreakPending = 0;
  for (int c = 0; c < kMusicChannels; ++c) RowTickChannel(tc, c);

  // Breaks and jumps take effect after the whole row, so the last channel
  // with one decides where the song goes on.
  if (g.BreakPending == 1) {
    w.OrderIndex = g.BreakOrder;
    w.Row = g.BreakRow;
    // A break to row 0 loads its pattern at the next row tick.
    if (w.Row != 0 && w.OrderIndex < module[module::kSongLength]) {
      LoadPattern(module, w);
      SkipRows(module, w, w.Row);
    }
  } else {
    w.Row = uint8_t(w.Row + 1);
    if (w.Row < module::kRowsPerTrack) return;
    w.Row = 0;
    w.OrderIndex = uint8_t(w.OrderIndex + 1);
  }
  // The song loops for ever.
  if (w.OrderIndex >= module[module::kSongLength]) {
    w.OrderIndex = 0;
    w.Row = 0;
  }
}

void MusicStop() {
  Globals& g = G();
  platform::Pc& pc = Pc();
  pc.DisableInterrupts();
  // Back to divisor 65,535; no control word, so mode 2 stays.
  pc.Out(kTimerChannel0, 0xFF);
  pc.Out(kTimerChannel0, 0xFF);
  pc.SetVector(kTimerInterrupt, g.SavedTimerVector);
  pc.EnableInterrupts();
  OplReset();
}

}  // namespace intro
