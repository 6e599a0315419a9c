// Plays a VGM log through a Ym3812 at the chip's own rate.
//
// VGM semantics: every write between two waits happens at one instant. The
// 44,100 Hz log time of each write is mapped to the chip sample it falls in
// (exactly, with no accumulated rounding), every sample before it is
// generated with the registers as they were, and then all writes of that
// instant are applied together.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/opl2/ym3812.h"
#include "platform/vgm.h"

namespace platform {

// The clock a log's chip runs at: the header's YM3812 clock, or the usual
// 3,579,545 Hz when the header names none. The chip's rate is clock / 72,
// and pitch, envelopes, LFOs and timers, all counted in the chip's samples,
// follow it.
constexpr uint32_t VgmChipClock(const VgmSong& song) {
  return song.ym3812_clock != 0 ? song.ym3812_clock : Ym3812::kClock;
}

// The chip sample from which writes at 44,100 Hz log time `t` take effect
// on a chip clocked at `clock` Hz: the one after the chip sample nearest to
// t, round(t * clock / (72 * 44,100)) + 1.
constexpr uint64_t ChipSampleOfVgmTime(uint64_t t, uint32_t clock = Ym3812::kClock) {
  constexpr uint64_t kDen = uint64_t(Ym3812::kClocksPerSample) * VgmSong::kSampleRate;
  return uint64_t((__uint128_t(t) * clock * 2 + kDen * 3) / (kDen * 2));
}

// Renders `song` from a chip in the state it is given, at the song's chip
// clock (VgmChipClock), up to the song's end or `max_samples` chip samples,
// whichever comes first; `sink` receives the samples in blocks. Returns the
// number of samples rendered.
using SampleSink = std::function<void(const int16_t* samples, size_t count)>;
uint64_t RenderVgm(const VgmSong& song, Ym3812& chip, uint64_t max_samples, const SampleSink& sink);

}  // namespace platform
