// The program as DOS would load and run it: its image (the built-in blocks
// that devices read from memory) is copied into the PC's memory, a fresh data
// segment is bound, and the main program runs until it ends the process.
#pragma once

#include <cstdint>
#include <vector>

#include "program/globals.h"
#include "platform/machine.h"

namespace intro {

// Where each built-in block lies in the program image.
struct ImageLayout {
  uint32_t opening_sample = 0, word_sample = 0, closing_sample = 0, module = 0, picture = 0;
  std::vector<uint8_t> bytes;
};

// Lays out the built-in blocks. No sample crosses a 64 KiB physical page (a
// DMA transfer cannot), given that the image is loaded at `load_address`.
ImageLayout BuildProgramImage(platform::Linear load_address);

class Program {
 public:
  // Loads the image into the machine and binds a fresh data segment.
  explicit Program(platform::Machine& machine);
  // Runs the main program; returns the exit code it ended with.
  uint8_t Run();
  Globals& globals() { return session_.globals(); }

 private:
  platform::Machine& machine_;
  Session session_;
};

// The main program: start-up, the scene sequence and the normal end.
void IntroMain();

}  // namespace intro
