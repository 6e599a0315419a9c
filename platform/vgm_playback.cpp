#include "platform/vgm_playback.h"

#include <algorithm>
#include <string>

namespace platform {

uint64_t VgmOnceLength(const VgmSong& song) {
  return song.total_samples != 0 ? song.total_samples : song.end_time;
}

bool VgmLoops(const VgmSong& song) { return song.loop_offset != 0 && song.loop_samples != 0; }

uint64_t VgmPlayLength(const VgmSong& song, uint64_t passes) {
  const uint64_t once = VgmOnceLength(song);
  if (!VgmLoops(song) || passes == 0) return once;
  // Saturates rather than wraps: a length past any limit stays past it.
  const unsigned __int128 total = (unsigned __int128)song.loop_samples * passes + once;
  return total > UINT64_MAX ? UINT64_MAX : uint64_t(total);
}

VgmSong VgmPlayback(const VgmSong& song, uint64_t passes, uint64_t end, size_t max_writes) {
  VgmSong out;
  out.version = song.version;
  out.ym3812_clock = song.ym3812_clock;
  out.end_time = std::min(end, VgmPlayLength(song, passes));
  out.total_samples = out.end_time;
  auto add = [&](uint64_t time, const VgmWrite& w) {
    if (out.writes.size() >= max_writes)
      throw VgmError("the playback would take more than " + std::to_string(max_writes) +
                     " register writes; ask for fewer passes of the loop or fewer seconds");
    out.writes.push_back({time, w.reg, w.value});
  };
  // A write at the very end of a pass (after the last wait) still happens,
  // before the jump back; the writes at the loop's start follow it.
  const uint64_t once = VgmOnceLength(song);
  for (const VgmWrite& w : song.writes) {
    if (w.time > std::min(once, out.end_time)) break;
    add(w.time, w);
  }
  if (!VgmLoops(song)) return out;
  uint64_t start = once;
  for (uint64_t pass = 0; pass < passes && start < out.end_time; ++pass, start += song.loop_samples) {
    for (size_t i = song.loop_write; i < song.writes.size(); ++i) {
      const uint64_t into = song.writes[i].time - song.loop_time;
      if (into > song.loop_samples || start + into > out.end_time) break;
      add(start + into, song.writes[i]);
    }
  }
  return out;
}

}  // namespace platform
