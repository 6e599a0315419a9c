// A VGM log as a player hears it: once through, then its loop section again
// and again, within a length.
//
// Once through lasts the header's total samples (the stream's own length when
// the header leaves it 0). A log with a loop (a loop offset and a loop length
// in the header) then jumps back to its loop offset and plays from there for
// the loop's length, once per pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vgm.h"

namespace platform {

// The most writes a playback may hold (256 MiB of them): twice the writes of
// the largest log, so its loop can always be heard once.
constexpr size_t kMaxPlaybackWrites = size_t(1) << 24;

// How long once through lasts, in 44,100 Hz samples.
uint64_t VgmOnceLength(const VgmSong& song);
// Whether the log has a loop to repeat (an offset and a length above 0).
bool VgmLoops(const VgmSong& song);
// The length of once through and `passes` passes of the loop.
uint64_t VgmPlayLength(const VgmSong& song, uint64_t passes);

// The log once through, then `passes` passes of its loop, as one log whose
// writes are at the times they are heard, ending at `end` samples (or where
// the passes end, whichever comes first). Throws VgmError when that would
// take more than `max_writes` writes.
VgmSong VgmPlayback(const VgmSong& song, uint64_t passes, uint64_t end, size_t max_writes = kMaxPlaybackWrites);

}  // namespace platform
