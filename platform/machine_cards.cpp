// Construction of the machine and its optional cards.
#include "platform/dma.h"
#include "platform/fm_device.h"
#include "platform/sound_blaster.h"
#include <cstring>

#include "platform/machine.h"

namespace platform {

Machine::Machine(const MachineConfig& config)
    : config_(config), memory_(kMemorySize, 0), ports_(0x10000, nullptr), vectors_(256) {
  vga_ = std::make_unique<Vga>(memory_.data(), &now_);
  pit_ = std::make_unique<Pit>([this] { pic_.Raise(0); }, &now_, config.seed);
  Attach(pic_, 0x20, 0x21);
  Attach(*pit_, 0x40, 0x43);
  Attach(keyboard_, 0x60, 0x60);
  Attach(*vga_, 0x3C0, 0x3CF);
  Attach(*vga_, 0x3D4, 0x3D5);
  Attach(*vga_, 0x3DA, 0x3DA);
  if (config.fm) {
    fm_ = std::make_unique<FmDevice>(&now_);
    Attach(*fm_, 0x388, 0x389);
  }
  if (config.sound_blaster) {
    dma_ = std::make_unique<DmaController>(memory_.data());
    Attach(*dma_, 0x00, 0x0F);
    Attach(*dma_, 0x81, 0x8F);
    blaster_ = std::make_unique<SoundBlaster>(*dma_, &now_);
    Attach(*blaster_, 0x220, 0x22F);
  }
  // The BIOS: its timer handler on INT 8 and the tick count of the time of day.
  vectors_[0x08] = InterruptVector{&Machine::BiosTimerHandler, this};
  const DosTime& t = config.time_of_day;
  const int64_t seconds = (int64_t(t.hours % 24) * 60 + t.minutes % 60) * 60 + t.seconds % 60;
  const uint32_t ticks = uint32_t(seconds * Pit::kInputHz / 65536);
  std::memcpy(memory_.data() + kBiosTickCount, &ticks, 4);
  memory_[0x449] = 0x03;   // DOS runs in colour text mode
  heap_ = std::make_unique<Heap>(kProgramStart, kVideoMemory - kProgramStart);
}

Machine::~Machine() = default;

void Machine::DeliverSound() {
  if (fm_) fm_->AdvanceTo(now_);
  if (blaster_) blaster_->AdvanceTo(now_);
}

}  // namespace platform
