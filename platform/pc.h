// The PC interface: everything the intro may ask of the machine it runs on.
//
// A real-mode DOS program reaches the hardware through I/O ports, a flat
// 1 MiB of conventional memory, a handful of BIOS and DOS services and the
// CLI/STI instructions. This class is exactly that surface. The emulated PC
// (platform::Machine) answers it; a recording double (tests) logs it.
//
// Addresses are 20-bit physical ("linear") addresses, segment * 16 + offset.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using Linear = uint32_t;

constexpr Linear kMemorySize = 0x100000;          // 1 MiB of conventional memory
constexpr Linear kVideoMemory = 0xA0000;          // segment A000h, the VGA window
constexpr Linear kTextMemory = 0xB8000;           // segment B800h, colour text
constexpr Linear kBiosTickCount = 0x46C;          // 0040:006Ch, 32-bit tick count
constexpr Linear kInterruptTable = 0x0;           // 0000:0000, four bytes a vector

constexpr Linear SegOff(uint16_t segment, uint16_t offset) {
  return (Linear(segment) << 4) + offset;
}

// An interrupt vector: in a real PC a far pointer into code. Here a routine of
// the host program with an opaque context. Equal vectors are the same code.
struct InterruptVector {
  void (*routine)(void* context) = nullptr;
  void* context = nullptr;
  friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
};

// DOS INT 21h function 2Ch.
struct DosTime {
  uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// The DOS time of day that makes the intro's time-of-day seed equal `seed`
// (low word hours * 256 + minutes, high word seconds * 256 + hundredths): what
// the hosts' fixed seed sets the machine's clock to.
inline DosTime TimeForSeed(uint32_t seed) {
  DosTime t;
  t.hours = uint8_t((seed & 0xFFFF) >> 8);
  t.minutes = uint8_t(seed & 0xFF);
  t.seconds = uint8_t(seed >> 24);
  t.hundredths = uint8_t((seed >> 16) & 0xFF);
  return t;
}

class Pc {
 public:
  virtual ~Pc() = default;

  // IN AL,DX / OUT DX,AL.
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;

  // The 1 MiB memory image. Plain reads and writes through this pointer take
  // no time and are not seen by any device (as a CPU's stores to RAM).
  virtual uint8_t* Memory() = 0;

  // A memory read the program makes to poll a status that an interrupt
  // changes (the BIOS tick byte). Reading it through here lets the machine
  // see a wait loop and let time pass, as the CPU's spinning would.
  virtual uint8_t ReadPolled(Linear address) = 0;

  // INT 10h, AH = 00h: set video mode (13h: 320x200x256, 03h: 80x25 text).
  virtual void SetVideoMode(uint8_t mode) = 0;

  // INT 21h, AH = 2Ch: time of day.
  virtual DosTime GetTime() = 0;
  // INT 21h, AH = 35h / 25h: get and set an interrupt vector.
  virtual InterruptVector GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, InterruptVector vector) = 0;
  // Console output (DOS standard output).
  virtual void ConsoleWrite(std::string_view text) = 0;
  // INT 21h, AH = 4Ch: end the process. Never returns to the caller.
  [[noreturn]] virtual void Exit(uint8_t code) = 0;

  // The program's heap in conventional memory: 8-byte granules from a
  // 16-byte-aligned start. Allocate returns 0 when no free run is large
  // enough. Free takes the size the block was allocated with.
  virtual Linear Allocate(uint32_t bytes) = 0;
  virtual void Free(Linear block, uint32_t bytes) = 0;
  virtual uint32_t MemAvail() = 0;  // free heap bytes in all
  virtual uint16_t StackPointer() = 0;

  // CLI / STI.
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
};

// Thrown by Exit (and by a host that ends the run, such as a closed window)
// to unwind the program back to whoever started it.
struct ProcessExit {
  uint8_t code = 0;
};

}  // namespace platform
