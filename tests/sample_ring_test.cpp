// The ring between the sound and an audio device's callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/sample_ring.h"

namespace {

TEST(SampleRing, PlaysInOrderSilenceWhenDryAndDropsWhatDoesNotFit) {
  host::SampleRing ring;
  std::vector<int16_t> in(host::SampleRing::kSamples + 100);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i);
  ring.Push(in.data(), in.size());   // the last 100 do not fit
  EXPECT_EQ(ring.written(), host::SampleRing::kSamples);

  std::vector<int16_t> out(host::SampleRing::kSamples - 10);
  EXPECT_EQ(ring.Pop(out.data(), out.size()), out.size());
  EXPECT_EQ(out.front(), 0);
  EXPECT_EQ(out.back(), int16_t(out.size() - 1));

  // Around the ring's end: the rest, then silence.
  const int16_t more[3] = {7, 8, 9};
  ring.Push(more, 3);
  std::vector<int16_t> tail(20, -1);
  EXPECT_EQ(ring.Pop(tail.data(), tail.size()), 13u);
  EXPECT_EQ(tail[0], int16_t(out.size()));
  EXPECT_EQ((std::vector<int16_t>(tail.begin() + 10, tail.begin() + 13)), (std::vector<int16_t>{7, 8, 9}));
  EXPECT_EQ(tail[13], 0);
  EXPECT_EQ(tail[19], 0);

  // Dropping the queue: nothing left to play, positions kept.
  ring.Push(more, 3);
  ring.DropQueued();
  EXPECT_EQ(ring.written(), ring.read());
  EXPECT_EQ(ring.Pop(tail.data(), 1), 0u);
}

TEST(SampleRing, TheClockMovesThroughTheLastBlockInRealTime) {
  // A block of 2,048 samples at 48 kHz, a counter of 1 MHz.
  struct Case {
    uint64_t samples, elapsed_counts, played;
  };
  for (const Case& c : {Case{2048, 0, 0}, Case{2048, 10'000, 480}, Case{2048, 1'000'000, 2048}, Case{0, 500, 0}})
    EXPECT_EQ(host::PlayedIntoBlock(c.samples, 100, 100 + c.elapsed_counts, 1'000'000, 48000), c.played)
        << c.samples << " " << c.elapsed_counts;
}

// The clock reads the last block while the callback writes the next: a
// read never mixes two blocks' fields.
TEST(BlockStamp, AReadNeverMixesTwoBlocks) {
  host::BlockStamp stamp;
  std::atomic<bool> done{false};
  std::thread callback([&] {
    for (uint64_t k = 1; k <= 1'000'000; ++k) stamp.Publish({k, 2 * k, 3 * k});
    done.store(true);
  });
  uint64_t reads = 0, mixed = 0, last = 0, backwards = 0;
  while (!done.load() || reads == 0) {
    const host::BlockStamp::Value v = stamp.Read();
    mixed += v.taken != 2 * v.first || v.counter != 3 * v.first;
    backwards += v.first < last;
    last = v.first;
    ++reads;
  }
  callback.join();
  EXPECT_EQ(mixed, 0u) << "of " << reads << " reads";
  EXPECT_EQ(backwards, 0u);
  EXPECT_EQ(stamp.Read().first, 1'000'000u);
}

}  // namespace
