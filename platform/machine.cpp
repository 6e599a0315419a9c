#include "platform/machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform {
namespace {
// Polled statuses, for the wait-loop rule.
constexpr int kPollInputStatus = 0x3DA;
constexpr int kPollMemoryBase = 0x10000;   // + physical address
// The tick count wraps to 0 at midnight: 1,573,040 ticks make a day.
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr Linear kMidnightFlag = 0x470;
}  // namespace

// Construction of the optional cards and the destructor live in
// machine_cards.cpp, where their types are complete.

void Machine::Attach(Device& device, uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) ports_[p] = &device;
  if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end())
    devices_.push_back(&device);
}

Linear Machine::LoadProgram(const std::vector<uint8_t>& image) {
  // As DOS refuses an executable larger than conventional memory.
  if (image.size() > kMaxProgramImage)
    throw std::length_error("a program image of " + std::to_string(image.size()) +
                            " bytes does not fit into conventional memory (at most " +
                            std::to_string(kMaxProgramImage) + ")");
  std::memcpy(memory_.data() + kProgramStart, image.data(), image.size());
  const Linear heap_start = (kProgramStart + Linear(image.size()) + 15) & ~Linear(15);
  const uint32_t available = kVideoMemory - heap_start;
  uint32_t size = config_.heap_bytes == 0 ? available : std::min(config_.heap_bytes, available);
  heap_ = std::make_unique<Heap>(heap_start, size);
  return kProgramStart;
}

// --- clock --------------------------------------------------------------------

Time Machine::NextEvent() const {
  Time next = kNever;
  for (const Device* d : devices_) next = std::min(next, d->NextEvent());
  if (!host_events_.empty()) next = std::min(next, host_events_.top().time);
  return next;
}

void Machine::AdvanceTo(Time t) {
  for (;;) {
    const Time next = NextEvent();
    if (next > t || next == kNever) break;
    if (next > now_) now_ = next;
    for (Device* d : devices_) d->AdvanceTo(now_);
    while (!host_events_.empty() && host_events_.top().time <= now_) {
      auto callback = host_events_.top().callback;
      host_events_.pop();
      callback();
    }
    DeliverInterrupts();
  }
  if (t > now_) {
    now_ = t;
    for (Device* d : devices_) d->AdvanceTo(now_);
  }
}

void Machine::Schedule(Time t, std::function<void()> callback) {
  host_events_.push({std::max(t, now_), host_event_order_++, std::move(callback)});
}

void Machine::DeliverInterrupts() {
  if (delivering_) return;
  delivering_ = true;
  while (interrupts_enabled_) {
    const int irq = pic_.Deliverable();
    if (irq < 0) break;
    const uint8_t vector = pic_.Acknowledge(irq);
    // As the CPU's INT: flags saved, interrupts off, handler, IRET.
    interrupts_enabled_ = false;
    const InterruptVector v = vectors_[vector];
    if (v.routine) v.routine(v.context);
    interrupts_enabled_ = true;
  }
  delivering_ = false;
}

// --- the wait-loop rule ----------------------------------------------------------

uint8_t Machine::Polled(int key, uint8_t value_now, const std::function<uint8_t()>& read) {
  uint8_t value = value_now;
  if (key == poll_key_ && poll_repeats_ >= 2) {
    // The program is spinning on this status: let time pass to the next
    // event, then answer.
    const Time next = NextEvent();
    if (next != kNever) {
      if (pacer_) pacer_->Wait(now_, next);
      AdvanceTo(next);
    }
    value = read();
  }
  if (key == poll_key_ && value == poll_value_) {
    ++poll_repeats_;
  } else {
    poll_key_ = key;
    poll_value_ = value;
    poll_repeats_ = 1;
  }
  return value;
}

// --- ports -------------------------------------------------------------------------

uint8_t Machine::In(uint16_t port) {
  Device* d = ports_[port];
  if (port == kPollInputStatus && d != nullptr) {
    return Polled(kPollInputStatus, d->In(port), [d, port] { return d->In(port); });
  }
  Touch();
  if (d == nullptr) return 0xFF;
  if (const Time cost = d->AccessTime(); cost > 0) AdvanceTo(now_ + cost);
  return d->In(port);
}

void Machine::Out(uint16_t port, uint8_t value) {
  Touch();
  Device* d = ports_[port];
  if (d == nullptr) return;
  if (const Time cost = d->AccessTime(); cost > 0) AdvanceTo(now_ + cost);
  d->Out(port, value);
}

uint8_t Machine::ReadPolled(Linear address) {
  address &= kMemorySize - 1;
  return Polled(kPollMemoryBase + int(address), memory_[address],
                [this, address] { return memory_[address]; });
}

// --- BIOS and DOS ------------------------------------------------------------------

void Machine::SetVideoMode(uint8_t mode) {
  Touch();
  vga_->SetMode(mode);
  if (mode_observer_) mode_observer_(mode);
}

DosTime Machine::GetTime() {
  Touch();
  if (config_.fixed_time) return config_.time_of_day;
  const DosTime& s = config_.time_of_day;
  int64_t hundredths = ((int64_t(s.hours) * 60 + s.minutes) * 60 + s.seconds) * 100 + s.hundredths;
  hundredths = (hundredths + now_ / (10 * kMillisecond)) % (24LL * 3600 * 100);
  DosTime t;
  t.hundredths = uint8_t(hundredths % 100);
  t.seconds = uint8_t(hundredths / 100 % 60);
  t.minutes = uint8_t(hundredths / 6000 % 60);
  t.hours = uint8_t(hundredths / 360000);
  return t;
}

InterruptVector Machine::GetVector(uint8_t number) {
  Touch();
  return vectors_[number];
}

void Machine::SetVector(uint8_t number, InterruptVector vector) {
  Touch();
  vectors_[number] = vector;
}

void Machine::ConsoleWrite(std::string_view text) {
  Touch();
  if (console_) console_(text);
}

void Machine::Exit(uint8_t code) { throw ProcessExit{code}; }

Linear Machine::Allocate(uint32_t bytes) {
  Touch();
  return heap_ ? heap_->Allocate(bytes) : 0;
}

void Machine::Free(Linear block, uint32_t bytes) {
  Touch();
  if (heap_) heap_->Free(block, bytes);
}

uint32_t Machine::MemAvail() {
  Touch();
  return heap_ ? heap_->MemAvail() : 0;
}

void Machine::DisableInterrupts() {
  Touch();
  interrupts_enabled_ = false;
}

void Machine::EnableInterrupts() {
  Touch();
  interrupts_enabled_ = true;
  DeliverInterrupts();
}

// The BIOS's INT 8: count the tick, wrap at midnight, end the interrupt.
void Machine::BiosTimerHandler(void* context) {
  auto* m = static_cast<Machine*>(context);
  uint8_t* mem = m->memory_.data();
  uint32_t ticks;
  std::memcpy(&ticks, mem + kBiosTickCount, 4);
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    mem[kMidnightFlag] = 1;
  }
  std::memcpy(mem + kBiosTickCount, &ticks, 4);
  m->Out(0x20, Pic::kEndOfInterrupt);
}

}  // namespace platform
