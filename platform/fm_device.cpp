#include "platform/fm_device.h"

#include "platform/opl2/ym3812.h"

namespace platform {
namespace {
// One sample period, 72 s / 3,579,545 in picoseconds: whole part and remainder.
constexpr int64_t kPeriodNumerator = FmDevice::kClocksPerSample * kSecond;
constexpr Time kPeriodWhole = kPeriodNumerator / FmDevice::kClockHz;
constexpr int64_t kPeriodRemainder = kPeriodNumerator % FmDevice::kClockHz;
// Beyond this many samples the clock jumps by division instead of stepping.
constexpr int64_t kMaxSteps = 64;
}  // namespace

FmDevice::FmDevice(const Time* now) : now_(now), chip_(std::make_unique<Ym3812>()) {}
FmDevice::~FmDevice() = default;

void FmDevice::set_chip(const Ym3812& chip) { *chip_ = chip; }

void FmDevice::ClockTo(Time t) {
  if (t <= due_time_) return;
  if (t - due_time_ > kMaxSteps * (kPeriodWhole + 1)) {
    // A long way: the first sample whose time is not before t.
    int64_t n = PeriodsIn(t, kClocksPerSample, kClockHz);
    if (SampleTime(n) < t) ++n;
    const __int128 numerator = __int128(n) * kPeriodNumerator;
    due_ = n;
    due_time_ = Time(numerator / kClockHz);
    due_remainder_ = int64_t(numerator % kClockHz);
    return;
  }
  while (due_time_ < t) {
    ++due_;
    due_time_ += kPeriodWhole;
    due_remainder_ += kPeriodRemainder;
    if (due_remainder_ >= kClockHz) {
      due_remainder_ -= kClockHz;
      ++due_time_;
    }
  }
}

void FmDevice::AdvanceTo(Time t) {
  // Samples strictly before t are computed with the registers as they are.
  ClockTo(t);
  const int64_t end = due_;
  if (next_sample_ >= end) return;
  if (write_log_) {
    chip_->AdvanceTimers(size_t(end - next_sample_));
    next_sample_ = end;
    return;
  }
  while (next_sample_ < end) {
    const size_t n = size_t(std::min<int64_t>(end - next_sample_, 4096));
    block_.resize(n);
    chip_->Generate(block_.data(), n);
    if (audio_sink_) audio_sink_(block_.data(), n, next_sample_);
    next_sample_ += int64_t(n);
  }
}

uint8_t FmDevice::In(uint16_t port) {
  AdvanceTo(*now_);
  return port == 0x388 ? chip_->ReadStatus() : 0xFF;
}

void FmDevice::Out(uint16_t port, uint8_t value) {
  AdvanceTo(*now_);
  if (port == 0x388) {
    index_ = value;
  } else if (port == 0x389) {
    chip_->Write(index_, value);
    if (write_log_) write_log_(next_sample_, index_, value);
    if (write_observer_) write_observer_(*now_, index_, value);
  }
}

}  // namespace platform
