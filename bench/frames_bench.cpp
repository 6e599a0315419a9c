// PNG frames: one refresh encoded (the worker's cost per frame), and the
// whole seed-1 show written as `intro --headless --frames DIR` does, with the
// encoding on 1, 2, 4, 8 or every core's worth of workers: how many times
// faster than real time. (Workers beyond the cores the process may use only
// share them: for per-core figures run under `taskset -c 0-N`.)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/frame_writer.h"
#include "host/png_writer.h"
#include "host/show.h"
#include "platform/machine.h"
#include "program/program.h"

namespace {

// A picture of the kind the show makes: smooth rings over a few colours.
platform::Frame RingsFrame() {
  platform::Frame f;
  f.width = f.height = 256;
  f.pixels.resize(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) f.pixels[size_t(y * 256 + x)] = uint8_t(((x - 128) * (x - 128) + (y - 128) * (y - 128)) / 64);
  f.dac = platform::kDefaultPalette;
  return f;
}

void BM_PngEncode256(benchmark::State& state) {
  const platform::Frame f = RingsFrame();
  host::PngEncoder encoder;
  size_t bytes = 0;
  for (auto _ : state) bytes = encoder.Encode(f).size();
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_PngEncode256)->Unit(benchmark::kMicrosecond);

// Arg: workers (0: one per core the process may run on).
void BM_WholeShowFrames(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("intro_frames_bench_" + std::to_string(getpid()));
  double show_seconds = 0, wall_seconds = 0, frames = 0;
  unsigned workers = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto t0 = std::chrono::steady_clock::now();
    const platform::MachineConfig config = platform::SeededConfig(1);
    platform::Machine m(config);
    intro::Program program(m);
    host::FrameWriter writer(folder.string(), unsigned(state.range(0)));
    workers = writer.workers();
    m.vga().set_frame_sink([&](const platform::Frame& f) {
      ++frames;
      writer.Write(f);
    });
    benchmark::DoNotOptimize(program.Run());
    writer.Finish();
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    show_seconds += double(m.now()) / double(platform::kSecond);
  }
  std::filesystem::remove_all(folder);
  const double n = double(state.iterations());
  state.counters["workers"] = workers;
  state.counters["frames"] = frames / n;
  state.counters["times_real_time"] = show_seconds / wall_seconds;
}
BENCHMARK(BM_WholeShowFrames)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
