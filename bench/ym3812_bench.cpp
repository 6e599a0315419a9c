// The software YM3812: how many times real time it renders nine busy
// channels (every channel keyed, with feedback, vibrato and tremolo).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/opl2/ym3812.h"

namespace {

void SetUpBusyChip(platform::Ym3812& chip) {
  chip.Write(0x01, 0x20);   // waveform select on
  chip.Write(0xBD, 0xC0);   // deep tremolo and vibrato
  constexpr uint8_t kOffsets[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  for (int ch = 0; ch < 9; ++ch) {
    for (int op = 0; op < 2; ++op) {
      const uint8_t o = uint8_t(kOffsets[ch] + 3 * op);
      chip.Write(uint8_t(0x20 + o), uint8_t(0xE0 | (1 + ch % 4)));   // AM, VIB, sustained, MULT
      chip.Write(uint8_t(0x40 + o), uint8_t(op ? 0x00 : 0x10 + ch));
      chip.Write(uint8_t(0x60 + o), 0xF4);
      chip.Write(uint8_t(0x80 + o), 0x24);
      chip.Write(uint8_t(0xE0 + o), uint8_t(ch % 4));
    }
    chip.Write(uint8_t(0xC0 + ch), uint8_t(((1 + ch % 7) << 1) | (ch & 1 ? 0 : 0)));
    const uint16_t fnum = uint16_t(0x200 + 37 * ch);
    chip.Write(uint8_t(0xA0 + ch), uint8_t(fnum));
    chip.Write(uint8_t(0xB0 + ch), uint8_t(0x20 | (3 + ch % 3) << 2 | fnum >> 8));
  }
}

// 60 s of chip output in blocks of 4,096 samples.
void Render60s(benchmark::State& state, platform::Ym3812& chip) {
  constexpr size_t kSamples = size_t(60) * platform::Ym3812::kClock / platform::Ym3812::kClocksPerSample;
  std::vector<int16_t> buffer(4096);
  for (auto _ : state) {
    size_t left = kSamples;
    while (left > 0) {
      const size_t n = std::min(left, buffer.size());
      chip.Generate(buffer.data(), n);
      benchmark::DoNotOptimize(buffer.data());
      left -= n;
    }
    benchmark::ClobberMemory();
  }
  // Seconds of audio per second of CPU time: the real-time factor.
  state.counters["x_realtime"] =
      benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSamples));
}

void BM_Ym3812_NineBusyChannels60s(benchmark::State& state) {
  platform::Ym3812 chip;
  SetUpBusyChip(chip);
  Render60s(state, chip);
}
BENCHMARK(BM_Ym3812_NineBusyChannels60s)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chip after every note has been released to silence: the
// operators' phases still run, and the modulators still feed -1 in their
// negative half.
void BM_Ym3812_IdleAfterRelease60s(benchmark::State& state) {
  platform::Ym3812 chip;
  SetUpBusyChip(chip);
  for (int ch = 0; ch < 9; ++ch) chip.Write(uint8_t(0xB0 + ch), uint8_t(chip.Register(uint8_t(0xB0 + ch)) & ~0x20));
  std::vector<int16_t> settle(size_t(10) * platform::Ym3812::kClock / platform::Ym3812::kClocksPerSample);
  chip.Generate(settle.data(), settle.size());
  Render60s(state, chip);
}
BENCHMARK(BM_Ym3812_IdleAfterRelease60s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
