#include "platform/opl2/vgm_render.h"

#include <algorithm>
#include <vector>

namespace platform {

uint64_t RenderVgm(const VgmSong& song, Ym3812& chip, uint64_t max_samples, const SampleSink& sink) {
  const uint32_t clock = VgmChipClock(song);
  const uint64_t end = std::min(max_samples, ChipSampleOfVgmTime(song.end_time, clock));
  std::vector<int16_t> block(4096);
  uint64_t done = 0;
  auto run_to = [&](uint64_t target) {
    target = std::min(target, end);
    while (done < target) {
      const size_t n = size_t(std::min<uint64_t>(target - done, block.size()));
      chip.Generate(block.data(), n);
      sink(block.data(), n);
      done += n;
    }
  };
  for (const VgmWrite& w : song.writes) {
    const uint64_t at = ChipSampleOfVgmTime(w.time, clock);
    if (at >= end) break;
    run_to(at);
    chip.Write(w.reg, w.value);
  }
  run_to(end);
  return done;
}

}  // namespace platform
