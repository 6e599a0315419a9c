// modtool play's sound output: an SDL audio device fed from a ring of 48 kHz
// samples, whose playback position is the player's clock; without a device,
// a monotonic real-time clock in its place.
//
// The show's host/audio_out counts every sample the device hands out as
// played, from machine time 0. The player instead starts anew at each seek
// (at any machine time) and drops what was queued, so the position here
// counts the ring's samples consumed: a seek flushes the ring and the clock
// goes on from where playback stands.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/sample_ring.h"

namespace modplay {

class AudioClock {
 public:
  static constexpr int kRate = 48000;

  // Opens the default device (SDL_AUDIODRIVER chooses the driver).
  AudioClock();
  ~AudioClock();
  AudioClock(const AudioClock&) = delete;
  AudioClock& operator=(const AudioClock&) = delete;

  bool has_device() const { return device_ != 0; }
  // Why there is no device.
  const std::string& error() const { return error_; }

  // The playback position in samples: with a device, the ring's samples
  // played so far, moving on in real time through the block the device
  // took last; without one, real time since the start. Stands still while
  // paused.
  int64_t Position();
  // The ring position the next queued sample gets.
  int64_t QueueEnd() const { return int64_t(ring_.written()); }
  // Appends samples (what does not fit is dropped; without a device, all).
  void Queue(const std::vector<int16_t>& samples);
  // Drops what is queued and not yet handed to the device; returns the
  // position the next queued sample will play at.
  int64_t Flush();
  void SetPaused(bool paused);

 private:
  static void Callback(void* self, Uint8* stream, int bytes);
  int64_t RealTimePosition() const;

  SDL_AudioDeviceID device_ = 0;
  std::string error_;
  host::SampleRing ring_;
  // The block the device took last: its first ring position, the samples
  // of the ring in it and when (performance counter). Under the device's lock.
  uint64_t block_first_ = 0, block_samples_ = 0, block_counter_ = 0;
  bool paused_ = false;
  int64_t paused_at_ = 0;
  // Without a device.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration paused_total_{};
  std::chrono::steady_clock::time_point pause_start_{};
};

}  // namespace modplay
