// The OPL2 (YM3812) card on the ISA bus.
//
//   388h  write: register index      read: status (bit 7 IRQ, bit 6 timer 1
//                                           flag, bit 5 timer 2 flag)
//   389h  write: data for the register last indexed
//
// Every access takes 1 us of machine time, as an ISA I/O cycle to the card
// does; a program's status reads after each write are its delays, so the chip
// sees each write at its own moment. The chip is rendered in step with the
// machine clock: before an access at time t every sample due before t has
// been computed with the registers as they were, so a write takes effect at
// its exact sample.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/device.h"

namespace platform {

class Ym3812;

class FmDevice : public Device {
 public:
  static constexpr int64_t kClockHz = 3'579'545;
  static constexpr int64_t kClocksPerSample = 72;   // about 49,716 samples per second

  explicit FmDevice(const Time* now);
  ~FmDevice() override;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  Time AccessTime() const override { return kMicrosecond; }
  void AdvanceTo(Time t) override;

  // Receives every rendered block: samples at the chip's own rate, the first
  // one being sample number `first` (its time is SampleTime(first)).
  using AudioSink = std::function<void(const int16_t* samples, size_t count, int64_t first)>;
  void set_audio_sink(AudioSink sink) { audio_sink_ = std::move(sink); }
  // Sees every register write with its machine time (for a VGM log).
  using WriteObserver = std::function<void(Time t, uint8_t reg, uint8_t value)>;
  void set_write_observer(WriteObserver f) { write_observer_ = std::move(f); }

  // Deferred sound: with a log set, the device computes no sound of its own.
  // Its chip keeps only the timers running (the status reads depend on
  // nothing else) and every register write goes to the log with the number
  // of the first sample it applies to, so that a copy of the chip elsewhere
  // (platform/sound_renderer.h) renders the same sound from the log. The
  // audio sink is not called meanwhile. An empty log ends the mode; the
  // chip's sound state is then the caller's to restore (set_chip).
  using WriteLog = std::function<void(int64_t sample, uint8_t reg, uint8_t value)>;
  void set_write_log(WriteLog log) { write_log_ = std::move(log); }
  bool deferred() const { return bool(write_log_); }

  static Time SampleTime(int64_t n) { return PeriodTime(n, kClocksPerSample, kClockHz); }
  // Samples the chip has gone through (in deferred mode, its timers).
  int64_t samples_rendered() const { return next_sample_; }
  Ym3812& chip() { return *chip_; }
  // Replaces the chip's whole state (a copy that rendered the deferred sound).
  void set_chip(const Ym3812& chip);

 private:
  // Moves the sample clock to the first sample not before t.
  void ClockTo(Time t);

  const Time* now_;
  std::unique_ptr<Ym3812> chip_;
  uint8_t index_ = 0;
  int64_t next_sample_ = 0;
  // The sample clock: the first sample at or after the last time seen, its
  // time, and the remainder of that time's division (exact: the time is
  // floor(due * 72 s / clock), and due * 72 s = time * clock + remainder).
  int64_t due_ = 0;
  Time due_time_ = 0;
  int64_t due_remainder_ = 0;
  WriteLog write_log_;
  std::vector<int16_t> block_;
  AudioSink audio_sink_;
  WriteObserver write_observer_;
};

}  // namespace platform
