// The greetings' heaviest frame: the blur over the whole frame, the longest
// heading and the longest token drawn over it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "display/draw.h"
#include "platform/recording_pc.h"
#include "program/globals.h"
#include "scenes/greetings.h"

namespace intro {
namespace {

std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> t(s.size() + 1, uint8_t(s.size()));
  std::copy(s.begin(), s.end(), t.begin() + 1);
  return t;
}

void BM_GreetingsFrame(benchmark::State& state) {
  platform::RecordingPc pc;
  pc.default_read = 0x00;  // no Esc at the key port
  Session session(pc);
  G().FrameBuffer = pc.Memory() + 0x20000;
  for (int i = 0; i < 65536; ++i) G().FrameBuffer[i] = uint8_t((i * 31 + (i >> 9)) & 63);
  const std::vector<uint8_t> heading = Text("Hudebn\xA1" "ci");
  const std::vector<uint8_t> token = Text("Baron_Bramborak_z_Kolna");
  int64_t frames = 0;
  for (auto _ : state) {
    DrawWordFrame(heading.data());
    DrawText8(token.data(), 36, 128, 64, 0x0888, G().FrameBuffer);
    benchmark::DoNotOptimize(G().FrameBuffer[128 * 256 + 100]);
    if (++frames % 1024 == 0) pc.ClearLog();  // the key poll's log entries
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_GreetingsFrame);

}  // namespace
}  // namespace intro
