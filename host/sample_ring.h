// What an audio device's callback plays from: a single-producer
// single-consumer ring of 16-bit samples filled by the thread that renders
// the sound, and the device's playback position between two callbacks.
//
// Positions count every sample ever pushed (written) and taken (read). The
// callback plays what the ring holds and silence where it runs dry; a push
// that would overrun the device's reading drops the rest (the device fell
// behind).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SampleRing {
 public:
  static constexpr size_t kSamples = 1 << 15;   // about 0.68 s at 48 kHz

  // The rendering thread: appends what fits.
  void Push(const int16_t* samples, size_t count) {
    uint64_t written = written_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    const size_t fits = size_t(std::min<uint64_t>(count, kSamples - (written - read)));
    for (size_t i = 0; i < fits; ++i, ++written) ring_[written % kSamples] = samples[i];
    written_.store(written, std::memory_order_release);
  }
  // The callback: fills `want` samples of `out`, silence after what the ring
  // holds; returns how many came from the ring.
  size_t Pop(int16_t* out, size_t want) {
    const uint64_t written = written_.load(std::memory_order_acquire);
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const size_t taken = size_t(std::min<uint64_t>(want, written - read));
    for (size_t i = 0; i < taken; ++i) out[i] = ring_[(read + i) % kSamples];
    std::fill(out + taken, out + want, int16_t(0));
    read_.store(read + taken, std::memory_order_release);
    return taken;
  }
  // Drops what is queued and not yet taken. The callback must not run
  // meanwhile (hold the device's lock).
  void DropQueued() { written_.store(read_.load(std::memory_order_relaxed), std::memory_order_release); }

  uint64_t written() const { return written_.load(std::memory_order_relaxed); }
  uint64_t read() const { return read_.load(std::memory_order_relaxed); }

 private:
  std::vector<int16_t> ring_ = std::vector<int16_t>(kSamples);
  std::atomic<uint64_t> written_{0}, read_{0};
};

// Samples played into the block the device took last: its `samples`,
// handed out at performance counter `counter`, play in real time from then
// (`now`, counting `frequency` a second), so that the clock moves on
// smoothly between two callbacks rather than a block at a time.
inline uint64_t PlayedIntoBlock(uint64_t samples, uint64_t counter, uint64_t now, uint64_t frequency, int rate) {
  if (samples == 0) return 0;
  return std::min<uint64_t>(uint64_t((__int128(now - counter) * rate) / frequency), samples);
}

// The block the device took last, as the audio callback left it, for the
// clock to read without the device's lock: the clock is read several times
// a refresh, and the lock (shared with the audio thread) cost more than all
// the rest of reading it. The callback is the only writer. Its sequence
// count is odd while it writes, so a reader that overlapped a write (or
// saw part of one) reads again.
class BlockStamp {
 public:
  struct Value {
    uint64_t first = 0;     // samples heard before the block
    uint64_t taken = 0;     // of its samples, those that count
    uint64_t counter = 0;   // performance counter when it was handed out
  };
  void Publish(const Value& v) {
    const uint32_t seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    // Each release store keeps the odd count before it for a reader that
    // acquires the new value.
    first_.store(v.first, std::memory_order_release);
    taken_.store(v.taken, std::memory_order_release);
    counter_.store(v.counter, std::memory_order_release);
    seq_.store(seq + 2, std::memory_order_release);
  }
  Value Read() const {
    for (;;) {
      const uint32_t before = seq_.load(std::memory_order_acquire);
      const Value v{first_.load(std::memory_order_acquire), taken_.load(std::memory_order_acquire),
                    counter_.load(std::memory_order_acquire)};
      if ((before & 1) == 0 && seq_.load(std::memory_order_relaxed) == before) return v;
    }
  }

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint64_t> first_{0}, taken_{0}, counter_{0};
};

}  // namespace host
