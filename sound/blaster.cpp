// Sound Blaster sample playback. Detection resets the DSP at a base port and
// looks for its AAh answer; a sample is one single-cycle DMA transfer on
// channel 1 that the card plays on its own while the program goes on.
#include "sound/blaster.h"

#include "program/globals.h"
#include "display/buffers.h"
#include "display/display.h"

namespace intro {
namespace {

constexpr uint16_t kResetOffset = 0x06;
constexpr uint16_t kReadDataOffset = 0x0A;
constexpr uint16_t kWriteOffset = 0x0C;
constexpr uint16_t kReadStatusOffset = 0x0E;

constexpr uint8_t kDspBusy = 0x80;         // write-buffer status
constexpr uint8_t kDspDataReady = 0x80;    // read-buffer status
constexpr uint8_t kDspResetAnswer = 0xAA;
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspTimeConstant = 0x40;
constexpr uint8_t kDspDmaOutput8 = 0x14;

// The first DMA controller, channel 1.
constexpr uint16_t kDmaAddress1 = 0x02;
constexpr uint16_t kDmaCount1 = 0x03;
constexpr uint16_t kDmaSingleMask = 0x0A;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaClearFlipFlop = 0x0C;
constexpr uint16_t kDmaPage1 = 0x83;
constexpr uint8_t kMaskChannel1 = 0x05;     // channel 1, mask bit set
constexpr uint8_t kUnmaskChannel1 = 0x01;
// Single transfer, address increment, no auto-initialisation, read from
// memory (to the card), channel 1.
constexpr uint8_t kModeSingleReadChannel1 = 0x49;

// Rates from 4,096 Hz up have one of bits 12-15 set.
constexpr uint16_t kRateTooLow = 0xF000;
constexpr uint32_t kMicrosecondsPerSecond = 1'000'000;

constexpr uint16_t kOpeningSampleLength = 5943;

// The port set (globals of the data segment), rewritten from the base.
void SetPorts(uint16_t base) {
  G().DspResetPort = uint16_t(base + kResetOffset);
  G().DspReadDataPort = uint16_t(base + kReadDataOffset);
  G().DspWritePort = uint16_t(base + kWriteOffset);
  G().DspWriteStatusPort = uint16_t(base + kWriteOffset);
  G().DspReadStatusPort = uint16_t(base + kReadStatusOffset);
}

}  // namespace

uint8_t DetectBlaster(uint16_t base) {
  platform::Pc& pc = Pc();
  SetPorts(base);
  // The DSP needs the reset line high for a few microseconds and then about
  // 100 us before it answers; two tick waits give it far more.
  pc.Out(G().DspResetPort, 1);
  WaitTicks(2);
  pc.Out(G().DspResetPort, 0);
  WaitTicks(2);
  if (!(pc.In(G().DspReadStatusPort) & kDspDataReady)) return 0;
  return pc.In(G().DspReadDataPort) == kDspResetAnswer ? 1 : 0;
}

void DspWrite(uint8_t value) {
  platform::Pc& pc = Pc();
  while (pc.In(G().DspWriteStatusPort) & kDspBusy) {
  }
  pc.Out(G().DspWritePort, value);
}

void SpeakerOn() { DspWrite(kDspSpeakerOn); }

void PlaySample(platform::Linear data, uint16_t length, uint16_t rate) {
  if (length == 0 || data == 0 || (rate & kRateTooLow) == 0) return;
  platform::Pc& pc = Pc();
  // Both the controller and the DSP count transfers minus one.
  const uint16_t count = uint16_t(length - 1);
  SpeakerOn();

  // The controller counts a 16-bit offset inside a 64 KiB physical page.
  const uint8_t page = uint8_t((data >> 16) & 0x0F);
  const uint16_t offset = uint16_t(data & 0xFFFF);
  pc.Out(kDmaSingleMask, kMaskChannel1);
  pc.Out(kDmaClearFlipFlop, 0x00);
  pc.Out(kDmaMode, kModeSingleReadChannel1);
  pc.Out(kDmaAddress1, uint8_t(offset & 0xFF));
  pc.Out(kDmaAddress1, uint8_t(offset >> 8));
  pc.Out(kDmaPage1, page);
  pc.Out(kDmaCount1, uint8_t(count & 0xFF));
  pc.Out(kDmaCount1, uint8_t(count >> 8));
  pc.Out(kDmaSingleMask, kUnmaskChannel1);

  // The DSP's sample period is 256 - tc microseconds.
  const uint32_t tc = 256 - kMicrosecondsPerSecond / uint32_t(rate);
  DspWrite(kDspTimeConstant);
  DspWrite(uint8_t(tc & 0xFF));
  DspWrite(kDspDmaOutput8);
  DspWrite(uint8_t(count & 0xFF));
  DspWrite(uint8_t(count >> 8));
}

void ProbeSoundBlaster() {
  Globals& g = G();
  g.SoundBlasterPresent = DetectBlaster(0x220);
  if (g.SoundBlasterPresent == 0) g.SoundBlasterPresent = DetectBlaster(0x230);
  if (g.SoundBlasterPresent == 0) g.SoundBlasterPresent = DetectBlaster(0x240);
  if (g.SoundBlasterPresent == 1) SpeakerOn();
}

void ReverseOpeningSample() {
  uint8_t* sample = Pc().Memory() + G().OpeningSample;
  // Byte i with byte 5,942 - i; the middle byte 2,971 stays.
  for (uint16_t i = 0; i < kOpeningSampleLength / 2; ++i)
    SwapBytes(sample + i, sample + (kOpeningSampleLength - 1 - i), 1);
}

void ScaleOpeningSample() {
  // A quarter of the amplitude, with the rest level moving from 128 to 32.
  uint8_t* sample = Pc().Memory() + G().OpeningSample;
  for (uint16_t i = 0; i < kOpeningSampleLength; ++i) sample[i] = uint8_t(sample[i] >> 2);
}

}  // namespace intro
