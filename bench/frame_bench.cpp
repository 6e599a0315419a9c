// Per-refresh costs outside the program: the VGA's scan-out of the picture
// and the hash that `--hashes` writes for each refresh.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "host/png_writer.h"
#include "platform/machine.h"
#include "program/globals.h"

namespace {

// One refresh of the 256 x 256 mode, of which the scan-out into the frame is
// the part that grows with the picture.
void BM_VgaRefresh256(benchmark::State& state) {
  platform::MachineConfig config;
  config.fm = config.sound_blaster = false;
  platform::Machine m(config);
  intro::Session s(m);
  intro::SetVideoMode256();
  uint64_t sum = 0;
  m.vga().set_frame_sink([&](const platform::Frame& f) { sum += f.pixels[f.number & 0xFFFF]; });
  const auto& g = m.vga().geometry();
  const platform::Time period = g.LineTime(g.vertical_total);
  for (auto _ : state) m.AdvanceTo(m.now() + period);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_VgaRefresh256);

void BM_FrameHash256(benchmark::State& state) {
  platform::Frame f;
  f.width = f.height = 256;
  f.pixels.resize(256 * 256);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 37);
  f.dac = platform::kDefaultPalette;
  for (auto _ : state) {
    ++f.pixels[0];
    benchmark::DoNotOptimize(host::FrameHash(f));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.pixels.size() + f.dac.size()));
}
BENCHMARK(BM_FrameHash256);

}  // namespace
