// Fuzzes the VGM reader (plain and gzip-compressed, through LoadVgm) and
// plays what it accepts through the YM3812 renderer, for a bounded time.
#include <cstdint>
#include <exception>

#include "fuzz/harness.h"
#include "platform/opl2/vgm_render.h"
#include "platform/opl2/ym3812.h"
#include "platform/vgm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::VgmSong song;
  try {
    song = platform::ParseVgm({data, size});
  } catch (const platform::VgmError&) {
  }
  try {
    song = platform::LoadVgm(fuzz::WriteScratch("in.vgm", data, size));
  } catch (const platform::VgmError&) {
    return 0;
  }
  platform::Ym3812 chip;
  uint64_t samples = 0;
  // A tenth of a second of chip time is enough to reach every write of a
  // short log; longer waits are cut, as vgm2wav --seconds does.
  platform::RenderVgm(song, chip, 5'000, [&](const int16_t*, size_t n) { samples += n; });
  if (samples > 5'000) __builtin_trap();
  return 0;
}
