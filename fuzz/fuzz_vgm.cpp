// Fuzzes the VGM reader (plain and gzip-compressed, through LoadVgm), lays
// out what it accepts as a player hears it (once through, then its loop) and
// plays that through the YM3812 renderer, for a bounded time.
#include <algorithm>
#include <cstdint>

#include "fuzz/harness.h"
#include "platform/opl2/vgm_render.h"
#include "platform/opl2/ym3812.h"
#include "platform/vgm.h"
#include "platform/vgm_playback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    platform::ParseVgm({data, size});
  } catch (const platform::VgmError&) {
  }
  try {
    const platform::VgmSong song = platform::LoadVgm(fuzz::WriteScratch("in.vgm", data, size));
    // Two passes of the loop within a second of log time, in at most 64 K writes.
    const uint64_t end = std::min<uint64_t>(platform::VgmPlayLength(song, 2), platform::VgmSong::kSampleRate);
    const platform::VgmSong heard = platform::VgmPlayback(song, 2, end, size_t(1) << 16);
    platform::Ym3812 chip;
    // A tenth of a second of chip time reaches every write of a short log.
    uint64_t samples = 0;
    platform::RenderVgm(heard, chip, 5'000, [&](const int16_t*, size_t n) { samples += n; });
    if (samples > 5'000) __builtin_trap();
  } catch (const platform::VgmError&) {
  }
  return 0;
}
