// The plasma's frames: the two sine layers that repaint the whole frame, and
// the heaviest frame of the scene, the layers with the largest lettering
// image over them (frames 442..579).
#include <benchmark/benchmark.h>

#include "assets/lettering/lettering.h"
#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/plasma.h"

namespace intro {
namespace {

class PlasmaFixture {
 public:
  PlasmaFixture() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().PlasmaShear = 97;
  }
  // The phases move as in the scene, so every iteration draws a new frame.
  void Layers() {
    ++G().PlasmaPhaseA;
    PlasmaLayerA();
    --G().PlasmaPhaseB;
    PlasmaLayerB();
    G().PlasmaShear = uint8_t(G().PlasmaShear + 2);
  }

 private:
  platform::RecordingPc pc_;
  Session session_;
};

void BM_PlasmaLayers(benchmark::State& state) {
  PlasmaFixture f;
  for (auto _ : state) {
    f.Layers();
    benchmark::DoNotOptimize(G().FrameBuffer[1000]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 255 * 256);
}
BENCHMARK(BM_PlasmaLayers);

void BM_PlasmaFrameWithLettering(benchmark::State& state) {
  PlasmaFixture f;
  for (auto _ : state) {
    f.Layers();
    DrawBitImage(LetteringImage3, kLettering3WidthBytes, kLettering3Rows, 48);
    benchmark::DoNotOptimize(G().FrameBuffer[1000]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 255 * 256);
}
BENCHMARK(BM_PlasmaFrameWithLettering);

}  // namespace
}  // namespace intro
