// The whole-frame filters, run once per frame by most scenes (the bars run
// FadeDown eight times a frame), and the opening's frame of two figures.
#include <benchmark/benchmark.h>

#include <cstring>

#include "program/globals.h"
#include "display/buffers.h"
#include "platform/recording_pc.h"
#include "scenes/shared/fractal_curve.h"

namespace intro {
namespace {

class FrameFixture {
 public:
  FrameFixture() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().PictureScratch = pc_.Memory() + 0x30000;
    for (int i = 0; i < 65536; ++i) {
      G().FrameBuffer[i] = uint8_t(i * 31 + (i >> 9));
      G().VideoMemory[i] = uint8_t(i * 17 + (i >> 8));
    }
  }

 private:
  platform::RecordingPc pc_;
  Session session_;
};

void BM_FadeDown(benchmark::State& state) {
  FrameFixture f;
  for (auto _ : state) {
    FadeDown(2);
    benchmark::DoNotOptimize(G().FrameBuffer[1000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_FadeDown);

void BM_FadeSubtract(benchmark::State& state) {
  FrameFixture f;
  for (auto _ : state) {
    FadeSubtract(3);
    benchmark::DoNotOptimize(G().FrameBuffer[1000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_FadeSubtract);

void BM_BlurBuffer(benchmark::State& state) {
  FrameFixture f;
  for (auto _ : state) {
    BlurBuffer();
    benchmark::DoNotOptimize(G().FrameBuffer[1000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_BlurBuffer);

void BM_ZoomPicture(benchmark::State& state) {
  FrameFixture f;
  for (auto _ : state) {
    ZoomPicture();
    benchmark::DoNotOptimize(G().FrameBuffer[1000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_ZoomPicture);

void BM_FillBytesWholePlane(benchmark::State& state) {
  FrameFixture f;
  for (auto _ : state) {
    FillBytes(G().VideoMemory, 65535, 0);
    benchmark::DoNotOptimize(G().VideoMemory[1000]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65535);
}
BENCHMARK(BM_FillBytesWholePlane);

// One frame of the opening: erase a depth-5 figure and draw the next, 2,048
// lines.
void BM_OpeningFrame(benchmark::State& state) {
  FrameFixture f;
  std::memset(G().FrameBuffer, 0, 65536);
  int k = 64;
  for (auto _ : state) {
    G().CurveInk = 0;
    FractalCurve(32, 128, 232, 128, 68, 5);
    G().CurveScale = uint8_t(2 * k);
    G().CurveInk = 1;
    FractalCurve(32, 128, 232, 128, 68, 5);
    k = k == 32 ? 64 : k - 1;
    benchmark::DoNotOptimize(G().FrameBuffer[128 * 256 + 100]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2048);  // lines
}
BENCHMARK(BM_OpeningFrame);

}  // namespace
}  // namespace intro
