#include <cstring>
#include <string>

#include "program/globals.h"
#include "program/program.h"
#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "sound/blaster.h"

namespace intro {
namespace {
constexpr uint16_t kTimerControl = 0x43;
constexpr uint16_t kTimerChannel0 = 0x40;
constexpr uint8_t kChannel0Mode3Word = 0x36;   // channel 0, low then high byte, mode 3, binary
}  // namespace

void WriteMemoryLine(bool line_end) {
  platform::Pc& pc = Pc();
  std::string line = "memavail:" + std::to_string(pc.MemAvail()) +
                     ", stack pointer:" + std::to_string(pc.StackPointer());
  if (line_end) line += "\r\n";
  pc.ConsoleWrite(line);
}

void IntroMain() {
  platform::Pc& pc = Pc();
  Globals& g = G();
  WriteMemoryLine(true);

  g.MusicWorkArea = pc.Allocate(kMusicWorkAreaBytes);
  if (g.MusicWorkArea == 0) pc.Exit(0);
  // The spacer puts the frame at a 16-byte boundary behind the work area,
  // that is at offset 0 of its own 64 KiB addressing window.
  const platform::Linear spacer = pc.Allocate(kSpacerBytes);
  if (spacer == 0) pc.Exit(0);
  g.FrameBufferAddress = pc.Allocate(kFrameBufferBytes);
  if (g.FrameBufferAddress == 0) {
    pc.ConsoleWrite("You don't have damned 64kB of free conventional memory?!\r\n");
    pc.Exit(0);
  }
  g.FrameBuffer = pc.Memory() + g.FrameBufferAddress;
  FillBytes(g.FrameBuffer, 65280, 0);
  pc.Free(spacer, kSpacerBytes);

  // The system timer at the standard rate: divisor 65,535, about 18.2 Hz.
  pc.Out(kTimerControl, kChannel0Mode3Word);
  pc.Out(kTimerChannel0, 0xFF);
  pc.Out(kTimerChannel0, 0xFF);

  Randomize();
  SetVideoMode256();
  ProbeSoundBlaster();

  RunSceneSequence();
  NormalEnd();
}

}  // namespace intro
