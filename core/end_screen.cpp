#include <exception>
#include <string>

#include "assets/endscreen/endscreen.h"
#include "program/globals.h"
#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "display/draw.h"
#include "sound/blaster.h"
#include "sound/music_player.h"

namespace intro {
namespace {

constexpr uint8_t kTextFullBlock = 0xDB;
constexpr uint8_t kTextSpace = 0x20;
constexpr uint8_t kTextWhite = 0x0F;     // bright white on black

void StopMusicIfRunning() {
  if (G().MusicRunning == 1) {
    MusicStop();
    G().MusicRunning = 0;
  }
}

}  // namespace

void NormalEnd() {
  StopMusicIfRunning();
  if (G().SoundBlasterPresent == 1) PlaySample(G().ClosingSample, 23134, 14050);
  WaitTicks(36);
  EndScreen();
}

void EndScreen() {
  platform::Pc& pc = Pc();
  Globals& g = G();
  MarkScene(kEndScene);

  if (g.FrameBufferAddress != 0) {
    pc.Free(g.FrameBufferAddress, kFrameBufferBytes);
    g.FrameBufferAddress = 0;
  }
  // Every pixel but the last, (255, 255).
  FillBytes(g.VideoMemory, 65535, 0);
  for (int i = 0; i < 64; ++i) SetPaletteEntry(uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i));

  // The banner as blocks 4 pixels wide and 3 apart: each block's fourth column
  // is covered by its right neighbour, only the last of a row keeps all four.
  for (int b = 0; b < 50; ++b) {
    for (int k = 0; k < 8; ++k) {
      const bool lit = EndBanner[b] & (0x80 >> k);
      const int x = (b % 10) * 24 + 3 * k;
      const int y = (b / 10) * 9 + 12;
      FillRect(uint8_t(x), uint8_t(y), 4, 9, lit ? 63 : 0, g.VideoMemory);
    }
  }
  BlitTransparent(EndScreenSprite, g.VideoMemory, 74, 10, 34, 47);
  for (int i = 0; i < 100; ++i) WaitRetrace();

  if (g.MusicWorkArea != 0) {
    StopMusicIfRunning();
    pc.Free(g.MusicWorkArea, kMusicWorkAreaBytes);
    g.MusicWorkArea = 0;
  }

  pc.SetVideoMode(0x03);
  uint8_t* text = pc.Memory() + platform::kTextMemory;
  for (int b = 0; b < 50; ++b) {
    for (int k = 0; k < 8; ++k) {
      const int cell = 80 + 8 * b + k;
      text[2 * cell] = (EndBanner[b] & (0x80 >> k)) ? kTextFullBlock : kTextSpace;
      text[2 * cell + 1] = kTextWhite;
    }
  }

  pc.ConsoleWrite("\n\n\n\n\n\n\r\n");
  for (const char* line : {FarewellLine1, FarewellLine2, FarewellLine3}) {
    pc.ConsoleWrite(line);
    pc.ConsoleWrite("\r\n");
  }
  WriteMemoryLine(false);
  pc.ConsoleWrite("\r" + std::string(50, ' ') + "\r\n");
  pc.Exit(0);
  std::terminate();   // DOS does not come back from the exit call
}

}  // namespace intro
