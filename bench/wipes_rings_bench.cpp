// The heaviest frame of the wipes and rings: a ring frame on which the key is
// sampled, the chain of 896 blocks drawn and the whole frame faded by one.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/buffers.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/shared/rings.h"

namespace intro {
namespace {

class RingFixture {
 public:
  RingFixture() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    std::memset(G().FrameBuffer, 0, 65536);
    G().RingColourMode = 0;
  }

 private:
  platform::RecordingPc pc_;
  Session session_;
};

// The chain of ring frame n: its angle and its colour, as the scene sets them.
void DrawChain(uint16_t n) {
  G().RingAngle = uint8_t(n);
  G().RingColour = uint8_t(n / 8 % 64);
  Rings(128, 126, 1);
}

void BM_RingChain(benchmark::State& state) {
  RingFixture f;
  uint16_t n = 0;
  for (auto _ : state) {
    DrawChain(n++);
    benchmark::DoNotOptimize(G().FrameBuffer[128 * 256 + 200]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 896);  // blocks
}
BENCHMARK(BM_RingChain);

void BM_RingFrame(benchmark::State& state) {
  RingFixture f;
  uint16_t n = 0;
  for (auto _ : state) {
    DrawChain(n++);
    FadeSubtract(1);
    benchmark::DoNotOptimize(G().FrameBuffer[128 * 256 + 200]);
  }
}
BENCHMARK(BM_RingFrame);

}  // namespace
}  // namespace intro
