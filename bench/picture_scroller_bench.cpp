// One frame of the picture scene's scroll: the text straight into
// VideoMemory, the strip over it, and the band restored from the clean
// enlarged picture in the FrameBuffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "assets/picture/picture.h"
#include "assets/text/scroller.h"
#include "display/buffers.h"
#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/picture_scroller.h"

namespace intro {
namespace {

void BM_ScrollFrame(benchmark::State& state) {
  platform::RecordingPc pc;
  Session session(pc);
  Globals& g = G();
  g.FrameBuffer = pc.Memory() + 0x20000;
  g.PictureScratch = pc.Memory() + 0x40000;
  std::memcpy(g.PictureScratch, PictureImage, sizeof PictureImage);
  BlitTransparent(g.PictureScratch, g.VideoMemory, 32, 32, 192, 192);
  ZoomPicture();
  std::memcpy(g.VideoMemory, g.FrameBuffer, kFrameBytes);
  uint16_t s = 0;
  for (auto _ : state) {
    DrawScrollerText(ScrollerText, s);
    BlitTransparent(ScrollerStrip, g.VideoMemory, 161, 44, 78, 15);
    CopyBytes(g.FrameBuffer + 46 * 256, g.VideoMemory + 46 * 256, 14 * 256);
    s = s == 935 ? 0 : uint16_t(s + 1);
    benchmark::DoNotOptimize(g.VideoMemory[50 * 256 + 100]);
  }
}
BENCHMARK(BM_ScrollFrame);

}  // namespace
}  // namespace intro
