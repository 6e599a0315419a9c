// The FM music player: replays the packed module on the nine melodic channels
// of the OPL2 chip, one tick per timer interrupt.
//
// StartMusic hooks INT 8 and reprograms timer channel 0 to about 50 Hz; from
// then on the player runs only inside the interrupt, and the main flow never
// touches its state until MusicStop gives the timer back. Everything that
// changes while it plays lives in the MusicWorkArea, a 1,314-byte block on the
// program's heap in conventional memory, plus the few player globals of
// program/globals.h. The module itself is read in place and never written.
//
// What happens on one FM channel (note-on, levels, pitch, the effect
// commands, the chip's register writes) is the channel layer, sound/opl.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "program/globals.h"
#include "platform/pc.h"

namespace intro {

// The work area's layout is fixed byte for byte: it sits in the memory image
// and its 16-bit fields are little-endian words, as the CPU stores them.
static_assert(std::endian::native == std::endian::little,
              "the work area maps 16-bit fields straight onto memory-image bytes");

constexpr int kMusicChannels = 9;
constexpr int kTrackNumbers = 576;

// EmptyRows[c]: bit 7 set while the channel's current row lies in an empty
// run; bits 0-6 count the further empty rows of that run still to come.
constexpr uint8_t kEmptyRunFlag = 0x80;
constexpr uint8_t kEmptyRunCount = 0x7F;

#pragma pack(push, 1)

// The event being processed during a row tick, decoded from its three bytes.
struct EventRecord {
  uint8_t EventNote;
  uint8_t EventOctave;
  uint8_t EventInstrument;
  uint8_t EventCommand;
  uint8_t EventParameter;
};

// One channel's musical state.
struct ChannelRecord {
  uint8_t Note;              // 1..12, 0 before the first note
  uint8_t Octave;            // 0..7
  uint8_t Instrument;        // 0..26, 0 = none yet
  uint8_t Command;           // of the channel's latest event
  uint8_t Parameter;         // of that event
  uint8_t Volume;            // 0..63
  uint8_t ArpeggioStep;      // 0, 1 or 2
  int16_t PitchOffset;       // added to the note's frequency value by slides and glides
  uint16_t PortamentoTarget; // frequency value a tone portamento glides to
  uint8_t PortamentoSpeed;   // latest non-zero parameter of any event on the channel
};

struct MusicWorkArea {
  uint16_t TrackStart[kTrackNumbers];         // module offset of each track's first item, 0 = absent
  uint16_t ChannelPosition[kMusicChannels];   // next item to read, per channel
  uint8_t EmptyRows[kMusicChannels];          // kEmptyRunFlag | rows still to come
  uint8_t OrderIndex;                         // order being played
  uint8_t Row;                                // row the next row tick reads, 0..63
  uint8_t TickCountdown;                      // ticks left until the next row tick
  uint8_t Speed;                              // ticks per row
  EventRecord CurrentEvent;
  ChannelRecord ChannelState[kMusicChannels];
  uint8_t CarrierLevel[kMusicChannels];       // carrier's base total level, 0..63
  uint8_t ModulatorLevel[kMusicChannels];     // modulator's base total level, 0..63
};

#pragma pack(pop)

static_assert(sizeof(EventRecord) == 5);
static_assert(sizeof(ChannelRecord) == 12);
static_assert(offsetof(ChannelRecord, PitchOffset) == 7);
static_assert(offsetof(ChannelRecord, PortamentoTarget) == 9);
static_assert(offsetof(ChannelRecord, PortamentoSpeed) == 11);
static_assert(sizeof(MusicWorkArea) == 1314);
static_assert(offsetof(MusicWorkArea, TrackStart) == 0);
static_assert(offsetof(MusicWorkArea, ChannelPosition) == 1152);
static_assert(offsetof(MusicWorkArea, EmptyRows) == 1170);
static_assert(offsetof(MusicWorkArea, OrderIndex) == 1179);
static_assert(offsetof(MusicWorkArea, Row) == 1180);
static_assert(offsetof(MusicWorkArea, TickCountdown) == 1181);
static_assert(offsetof(MusicWorkArea, Speed) == 1182);
static_assert(offsetof(MusicWorkArea, CurrentEvent) == 1183);
static_assert(offsetof(MusicWorkArea, ChannelState) == 1188);
static_assert(offsetof(MusicWorkArea, CarrierLevel) == 1296);
static_assert(offsetof(MusicWorkArea, ModulatorLevel) == 1305);

constexpr uint32_t kMusicWorkAreaSize = sizeof(MusicWorkArea);

// The work area at a physical address of the PC's memory image.
inline MusicWorkArea& WorkAreaAt(platform::Linear work) {
  return *reinterpret_cast<MusicWorkArea*>(Pc().Memory() + work);
}
inline const uint8_t* ModuleAt(platform::Linear module) { return Pc().Memory() + module; }

// Starts the built-in module (G().MusicModule) with the work area
// G().MusicWorkArea, sets MusicRunning and plays the first tick.
void StartMusic();
// Prepares the chip, the work area and the timer; hooks INT 8.
void MusicInit(platform::Linear module, platform::Linear work);
// One tick of the music.
void MusicTick(platform::Linear module, platform::Linear work);
// The INT 8 handler that MusicInit installs.
void MusicTimerHandler();
// Gives the timer back to the BIOS and silences the chip.
void MusicStop();
// Points every channel at the start of its track in the current order's pattern.
void LoadPattern(const uint8_t* module, MusicWorkArea& work);

}  // namespace intro
