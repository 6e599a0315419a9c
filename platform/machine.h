// The emulated PC: memory image, port bus, devices, BIOS/DOS services and one
// machine clock. It implements the PC interface the intro calls.
//
// Time. The program's own work and its port accesses take no machine time,
// except accesses to devices that say otherwise (the FM chip's ports take
// 1 us, as on the ISA bus). When the program polls a status (port 3DAh, or
// the BIOS tick byte through ReadPolled) and the two reads before gave the
// same value with no other access in between, the machine lets time pass up
// to its next scheduled event (a beam edge, a timer period, a host event)
// before it answers: a wait loop ends exactly when its condition changes and
// never spins. How that time passes is the pacer's business: at once on the
// virtual clock, in real time for the live show.
//
// Interrupts. A device raises an IRQ at its machine time; it is delivered in
// the program's own thread as soon as interrupts are enabled: at once if they
// are, otherwise at the next EnableInterrupts. A handler runs with interrupts
// disabled, as after the CPU's INT; it must send the PIC its end of interrupt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/time.h"
#include "platform/vga.h"

namespace platform {

class Ym3812;
class FmDevice;
class DmaController;
class SoundBlaster;

struct MachineConfig {
  bool sound_blaster = true;          // a Sound Blaster at 220h with DMA channel 1
  bool fm = true;                     // an OPL2 at 388h/389h
  DosTime time_of_day;                // what DOS reports at power-on
  bool fixed_time = false;            // report time_of_day unchanged for ever
  uint64_t seed = 0;                  // seeds the machine's own noise (timer jitter)
  uint32_t heap_bytes = 0;            // 0: all conventional memory above the program
};

// A run that is the same every time: DOS reports, unchanged, the time of day
// that gives the program `seed`, and the machine's own noise starts from it.
inline MachineConfig SeededConfig(uint32_t seed) {
  MachineConfig config;
  config.time_of_day = TimeForSeed(seed);
  config.fixed_time = true;
  config.seed = seed;
  return config;
}

// Decides how machine time passes while the program waits.
class Pacer {
 public:
  virtual ~Pacer() = default;
  // The program waits; the machine is about to jump from `now` to `target`.
  // A live pacer sleeps until real time catches up (and may throw
  // ProcessExit when the user closes the window).
  virtual void Wait(Time now, Time target) = 0;
};

class Machine : public Pc {
 public:
  // Segment of the program's PSP; the program image follows 100h bytes on.
  static constexpr uint16_t kPspSegment = 0x0C00;
  static constexpr Linear kProgramStart = SegOff(kPspSegment, 0x100);

  explicit Machine(const MachineConfig& config = {});
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- the PC interface ------------------------------------------------------
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  uint8_t* Memory() override { return memory_.data(); }
  uint8_t ReadPolled(Linear address) override;
  void SetVideoMode(uint8_t mode) override;
  DosTime GetTime() override;
  InterruptVector GetVector(uint8_t number) override;
  void SetVector(uint8_t number, InterruptVector vector) override;
  void ConsoleWrite(std::string_view text) override;
  [[noreturn]] void Exit(uint8_t code) override;
  Linear Allocate(uint32_t bytes) override;
  void Free(Linear block, uint32_t bytes) override;
  uint32_t MemAvail() override;
  uint16_t StackPointer() override { return kStackSize; }
  void DisableInterrupts() override;
  void EnableInterrupts() override;

  // --- loading ----------------------------------------------------------------
  // Copies the program image to kProgramStart, as DOS loads an executable,
  // and puts the heap above it. Returns the image's physical address. An
  // image that does not fit below video memory (more than kMaxProgramImage
  // bytes) is refused with std::length_error.
  static constexpr uint32_t kMaxProgramImage = kVideoMemory - kProgramStart;
  Linear LoadProgram(const std::vector<uint8_t>& image);

  // --- the clock ---------------------------------------------------------------
  Time now() const { return now_; }
  // Runs every device event and interrupt due up to t, then stands at t.
  void AdvanceTo(Time t);
  // The earliest scheduled event of any device or host callback.
  Time NextEvent() const;
  // A host event at machine time t (scripted keys, the end of a recording).
  void Schedule(Time t, std::function<void()> callback);
  void set_pacer(Pacer* pacer) { pacer_ = pacer; }

  // --- the bus -------------------------------------------------------------------
  // Attaches a device to ports first..last. The machine does not own it.
  void Attach(Device& device, uint16_t first, uint16_t last);

  // --- devices and host hooks -----------------------------------------------------
  Vga& vga() { return *vga_; }
  Pit& pit() { return *pit_; }
  Pic& pic() { return pic_; }
  Keyboard& keyboard() { return keyboard_; }
  FmDevice* fm() { return fm_.get(); }
  SoundBlaster* sound_blaster() { return blaster_.get(); }
  // Brings the sound devices' output up to now. They render lazily (at a
  // port access or an event of their own), so a host takes the mix only
  // after this: what they have not delivered would count as silence.
  void DeliverSound();
  DmaController* dma() { return dma_.get(); }
  Heap& heap() { return *heap_; }
  bool interrupts_enabled() const { return interrupts_enabled_; }
  uint8_t video_mode() const { return memory_[0x449]; }

  void set_console(std::function<void(std::string_view)> f) { console_ = std::move(f); }
  void set_mode_observer(std::function<void(uint8_t)> f) { mode_observer_ = std::move(f); }

  static constexpr uint16_t kStackSize = 16384;

 private:
  void Touch() { poll_repeats_ = 0; }
  uint8_t Polled(int key, uint8_t value_now, const std::function<uint8_t()>& read);
  void DeliverInterrupts();
  static void BiosTimerHandler(void* context);

  MachineConfig config_;
  std::vector<uint8_t> memory_;
  std::vector<Device*> ports_;
  std::vector<Device*> devices_;      // every attached device, once
  Time now_ = 0;
  bool interrupts_enabled_ = true;
  bool delivering_ = false;

  Pic pic_;
  Keyboard keyboard_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<Pit> pit_;
  std::unique_ptr<FmDevice> fm_;
  std::unique_ptr<DmaController> dma_;
  std::unique_ptr<SoundBlaster> blaster_;
  std::unique_ptr<Heap> heap_;

  struct HostEvent {
    Time time;
    uint64_t order;
    std::function<void()> callback;
    bool operator>(const HostEvent& o) const { return time != o.time ? time > o.time : order > o.order; }
  };
  std::priority_queue<HostEvent, std::vector<HostEvent>, std::greater<>> host_events_;
  uint64_t host_event_order_ = 0;

  std::vector<InterruptVector> vectors_;
  Pacer* pacer_ = nullptr;
  std::function<void(std::string_view)> console_;
  std::function<void(uint8_t)> mode_observer_;

  int poll_key_ = -1;
  uint8_t poll_value_ = 0;
  int poll_repeats_ = 0;
};

}  // namespace platform
