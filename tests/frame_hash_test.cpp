// The per-refresh hash covers every byte of the image and of the DAC.
#include <gtest/gtest.h>

#include "host/png_writer.h"

namespace {

platform::Frame PatternFrame(int width, int height) {
  platform::Frame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(size_t(width) * height);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 37 + (i >> 8));
  for (size_t i = 0; i < f.dac.size(); ++i) f.dac[i] = uint8_t((i * 11) & 0x3F);
  return f;
}

TEST(FrameHash, EveryImageByteAndDacComponentCounts) {
  struct Case {
    int width, height;
  };
  // The show's picture, mode 13h, and sizes whose byte counts are no
  // multiple of the hash's block.
  const Case cases[] = {{256, 256}, {320, 200}, {1, 1}, {7, 3}, {33, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    platform::Frame f = PatternFrame(c.width, c.height);
    const uint64_t base = host::FrameHash(f);
    EXPECT_EQ(host::FrameHash(PatternFrame(c.width, c.height)), base);
    int unchanged = 0;
    for (uint8_t& p : f.pixels) {
      p ^= 0x01;
      unchanged += host::FrameHash(f) == base;
      p ^= 0x01;
    }
    for (uint8_t& d : f.dac) {
      d ^= 0x20;
      unchanged += host::FrameHash(f) == base;
      d ^= 0x20;
    }
    EXPECT_EQ(unchanged, 0);
  }
}

}  // namespace
