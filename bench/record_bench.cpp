// One recorded frame's picture work at the default scale (4: 1024 x 1024):
// the refresh's Y'CbCr planes with full (Y4M) and halved (what ffmpeg is
// fed) chroma. A whole show is about 19,000 frames.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/record_picture.h"

namespace {

platform::Frame NoisyFrame() {
  platform::Frame f;
  f.width = f.height = 256;
  f.pixels.resize(256 * 256);
  uint32_t x = 1;
  for (uint8_t& p : f.pixels) {
    x = x * 1664525 + 1013904223;
    p = uint8_t(x >> 24);
  }
  for (size_t i = 0; i < f.dac.size(); ++i) f.dac[i] = uint8_t(i % 64);
  return f;
}

void BM_RecordFramePicture(benchmark::State& state) {
  const host::Chroma chroma = state.range(0) ? host::Chroma::k420 : host::Chroma::k444;
  const platform::Frame frame = NoisyFrame();
  std::vector<uint8_t> planes;
  for (auto _ : state) {
    host::FrameToYCbCr(frame, 4, chroma, &planes);
    benchmark::DoNotOptimize(planes.data());
  }
  state.SetLabel(state.range(0) ? "4:2:0" : "4:4:4");
}
BENCHMARK(BM_RecordFramePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
