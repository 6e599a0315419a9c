/*
 * Exercises the byte runs, rectangles, fades, blur and zoom that work on 256-pixel-wide surfaces
 * in the memory of a recording PC. Each test paints a surface, calls one routine through the
 * buffer pointers in the globals and compares the bytes with values worked out by hand or by a
 * small model. Much of what is pinned down is exact behaviour at the edges: overlapping copies,
 * rows running on into the next line, and the storage line below the frame. The blur works in
 * place, so its results depend on the order in which pixels are visited.
 */
#include "display/buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "program/globals.h"
#include "platform/recording_pc.h"

namespace intro {
namespace {

class BuffersTest : public ::testing::Test {
 protected:
  // The session is built before the body runs, and the body then points the globals at two areas
  // 64 KB apart. Each has room for a full 256 by 256 surface.
  BuffersTest() : session_(pc_) {
    G().FrameBuffer = pc_.Memory() + 0x20000;
    G().PictureScratch = pc_.Memory() + 0x30000;
  }
  uint8_t* Frame() { return G().FrameBuffer; }
  // There is no range check: an x of 256 or more lands on a later line, just as in the routines
  // under test.
  uint8_t& Pixel(uint8_t* surface, int x, int y) { return surface[y * 256 + x]; }

  platform::RecordingPc pc_;
  Session session_;
};

TEST(ClampIntTest, ClampsWithSignedComparisons) {
  struct Case {
    int32_t value, low, high, expected;
  };
  // The negative cases matter: compared as unsigned, -5 would count as a huge number and give 63
  // instead of 0.
  for (const Case& c : {Case{-5, 0, 63, 0}, Case{70, 0, 63, 63}, Case{63, 0, 63, 63},
                        Case{0, 0, 63, 0}, Case{31, 0, 63, 31}, Case{-70000, -100, 100, -100}}) {
    EXPECT_EQ(ClampInt(c.value, c.low, c.high), c.expected) << c.value;
  }
  EXPECT_EQ(SelectPair(1, 7, -7), 7);
  // Any nonzero flag picks the first value, even one with only bit 7 set.
  EXPECT_EQ(SelectPair(0x80, 7, -7), 7);
  EXPECT_EQ(SelectPair(0, 7, -7), -7);
}

TEST_F(BuffersTest, ByteRunsTouchExactlyTheirCount) {
  uint8_t* base = pc_.Memory() + 0x50000;
  // These counts leave every remainder of a division by four, so both whole 32-bit units and each
  // possible tail are covered. The EEh bytes around the run catch a store outside it.
  for (uint16_t count : {0, 1, 2, 3, 5, 7, 12}) {
    SCOPED_TRACE(count);
    std::memset(base, 0xEE, 32);
    FillBytes(base + 8, count, 0x11);
    for (int i = 0; i < 32; ++i)
      EXPECT_EQ(base[i], i >= 8 && i < 8 + count ? 0x11 : 0xEE) << i;

    uint8_t source[16];
    for (int i = 0; i < 16; ++i) source[i] = uint8_t(0x40 + i);
    std::memset(base, 0xEE, 32);
    CopyBytes(source, base + 8, count);
    for (int i = 0; i < 32; ++i)
      EXPECT_EQ(base[i], i >= 8 && i < 8 + count ? 0x40 + (i - 8) : 0xEE) << i;
  }
}

TEST_F(BuffersTest, ClearingVideoMemoryWithTheLargestRunSparesItsLastByte) {
  uint8_t* video = G().VideoMemory;
  std::memset(video, 9, 65536);
  // 65535 is the largest 16-bit count, one short of the 65536 bytes of video memory, so pixel
  // (255, 255) keeps its 9.
  FillBytes(video, 65535, 0);
  EXPECT_EQ(Pixel(video, 255, 255), 9);
  std::vector<uint8_t> zeros(65535, 0);
  EXPECT_EQ(std::memcmp(video, zeros.data(), zeros.size()), 0);
}

TEST_F(BuffersTest, CopyBytesIsAPlainForwardCopy) {
  // Toward lower addresses (a row shift) the overlap is harmless.
  uint8_t down[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  CopyBytes(down + 4, down, 8);
  const uint8_t shifted[12] = {4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11};
  EXPECT_EQ(std::memcmp(down, shifted, 12), 0);

  // Toward higher addresses each 32-bit unit reads what the one before it
  // stored: the second unit starts with the old byte 3.
  uint8_t up[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  CopyBytes(up, up + 1, 8);
  // The first unit stores 0, 1, 2, 3 at positions 1 to 4. The second then reads positions 4 to 7
  // as 3, 5, 6, 7 and stores them at 5 to 8. An overlap-safe move would give 4 instead of the
  // second 3, and a bytewise copy would give zeros.
  const uint8_t smeared[10] = {0, 0, 1, 2, 3, 3, 5, 6, 7, 9};
  EXPECT_EQ(std::memcmp(up, smeared, 10), 0);
}

TEST_F(BuffersTest, SwapBytesExchangesTheRuns) {
  uint8_t a[3] = {1, 2, 3}, b[3] = {7, 8, 9};
  SwapBytes(a, b, 2);
  EXPECT_EQ((std::vector<uint8_t>(a, a + 3)), (std::vector<uint8_t>{7, 8, 3}));
  EXPECT_EQ((std::vector<uint8_t>(b, b + 3)), (std::vector<uint8_t>{1, 2, 9}));
  // The sample reversal swaps a byte with itself in the middle.
  SwapBytes(a + 1, a + 1, 1);
  // It has been 8 since the first swap. An exchange by XOR would have cleared it here, as both
  // sides are the same byte.
  EXPECT_EQ(a[1], 8);
}

TEST_F(BuffersTest, FillRectWritesLinearRows) {
  uint8_t* f = Frame();
  // A width or a height of zero draws nothing. Both must be handled before any loop that counts
  // down.
  FillRect(10, 20, 0, 5, 7, f);
  FillRect(10, 20, 5, 0, 7, f);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(f[i], 0) << i;

  FillRect(10, 20, 3, 2, 7, f);
  int written = 0;
  for (int i = 0; i < 65536; ++i) written += f[i] != 0;
  EXPECT_EQ(written, 6);
  for (int y : {20, 21})
    for (int x : {10, 11, 12}) EXPECT_EQ(Pixel(f, x, y), 7);

  // A row past column 255 runs on into the start of the next line.
  FillRect(254, 40, 4, 1, 3, f);
  EXPECT_EQ(Pixel(f, 255, 40), 3);
  EXPECT_EQ(Pixel(f, 0, 41), 3);
  EXPECT_EQ(Pixel(f, 1, 41), 3);
  EXPECT_EQ(Pixel(f, 0, 40), 0);
}

TEST_F(BuffersTest, FadesChangeEveryFrameByteAndNothingBeyond) {
  struct Case {
    uint8_t before, after_down2, after_subtract8;
  };
  // FadeDown(2) takes one from values above 2 and leaves 0, 1 and 2 alone. FadeSubtract(8) takes 8
  // and stops at 0 instead of wrapping, so 5 becomes 0 and 9 becomes 1.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 2, 0}, {5, 4, 0},
                        {8, 7, 0}, {9, 8, 1}, {255, 254, 247}};
  // Each value fills a stripe of lines, the last one reaching line 254.
  auto paint = [&] {
    for (int i = 0; i < kFrameBytes; ++i) Frame()[i] = cases[(i >> 8) % 8].before;
    Pixel(Frame(), 17, 255) = 200;  // the storage line beyond the frame
  };
  paint();
  FadeDown(2);
  for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(Frame()[i], cases[(i >> 8) % 8].after_down2) << i;
  EXPECT_EQ(Pixel(Frame(), 17, 255), 200);

  paint();
  FadeSubtract(8);
  for (int i = 0; i < kFrameBytes; ++i)
    ASSERT_EQ(Frame()[i], cases[(i >> 8) % 8].after_subtract8) << i;
  EXPECT_EQ(Pixel(Frame(), 17, 255), 200);

  paint();
  FadeSubtract(0);
  for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(Frame()[i], cases[(i >> 8) % 8].before) << i;
}

TEST_F(BuffersTest, BlurOfAnEvenFrameSmearsInPlace) {
  std::memset(Frame(), 64, 65536);
  BlurBuffer();
  // Each new pixel is a quarter of up + left + twice right, with the sum held in a byte. At x = 1
  // that is 64 + 64 + 128 = 256, which wraps to 0. Left is already the new value, so the next sums
  // are 192, 240 and 252, giving 48, 60 and 63.
  const uint8_t line1[] = {64, 0, 48, 60, 63, 63, 63};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(Pixel(Frame(), x, 1), line1[x]) << x;
  EXPECT_EQ(Pixel(Frame(), 200, 1), 63);
  EXPECT_EQ(Pixel(Frame(), 254, 1), 63);
  EXPECT_EQ(Pixel(Frame(), 100, 100), 63);
  // (1, 2): up is the new 0, left the border 64, right the old 64.
  EXPECT_EQ(Pixel(Frame(), 1, 2), 48);
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(Pixel(Frame(), x, 0), 64) << x;
    EXPECT_EQ(Pixel(Frame(), x, 254), 64) << x;
  }
  for (int y = 0; y < 256; ++y) {
    EXPECT_EQ(Pixel(Frame(), 0, y), 64) << y;
    EXPECT_EQ(Pixel(Frame(), 255, y), 64) << y;
  }
  // A quarter of a byte-sized sum is at most 63, so no inner pixel can stay at 64.
  for (int y = 1; y <= 253; ++y)
    for (int x = 1; x <= 254; ++x) ASSERT_LE(Pixel(Frame(), x, y), 63) << x << "," << y;
}

TEST_F(BuffersTest, BlurOfOnePixelDriftsLeftAndDown) {
  Pixel(Frame(), 100, 100) = 64;
  BlurBuffer();
  struct Lit {
    int x, y, value;
  };
  const Lit lit[] = {{99, 100, 32}, {100, 100, 8}, {101, 100, 2}, {99, 101, 8},
                     {100, 101, 4}, {101, 101, 1}, {99, 102, 2},  {100, 102, 1}};
  std::vector<uint8_t> expected(65536, 0);
  for (const Lit& l : lit) expected[l.y * 256 + l.x] = uint8_t(l.value);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(Frame()[i], expected[i]) << i % 256 << "," << i / 256;
}

TEST_F(BuffersTest, ZoomPictureEnlargesTheScreenCentre) {
  uint8_t* video = G().VideoMemory;
  for (int i = 0; i < 65536; ++i) video[i] = uint8_t((i * 7) ^ (i >> 8));
  // A stale byte that the zoom must overwrite; the pixel that belongs there has another value.
  Frame()[0] = 0xAB;
  ZoomPicture();
  // Three source pixels fill four, the third one twice: 0, 1, 2, 3 map to 32, 33, 34, 34. The last
  // index, 255, maps to 32 + 189 + 2 = 223, so a square of 192 pixels fills all 256.
  const auto source = [](int i) { return 32 + 3 * (i / 4) + (i % 4 < 2 ? i % 4 : 2); };
  for (int line = 0; line < 256; ++line)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(Pixel(Frame(), x, line), Pixel(video, source(x), source(line))) << x << "," << line;

  // The named corners of the mapping, and the scratch holds the capture.
  EXPECT_EQ(Pixel(Frame(), 0, 0), Pixel(video, 32, 32));
  EXPECT_EQ(Pixel(Frame(), 2, 0), Pixel(video, 34, 32));
  EXPECT_EQ(Pixel(Frame(), 3, 0), Pixel(video, 34, 32));
  EXPECT_EQ(Pixel(Frame(), 254, 254), Pixel(video, 223, 223));
  EXPECT_EQ(Pixel(Frame(), 255, 254), Pixel(video, 223, 223));
  EXPECT_EQ(Pixel(Frame(), 255, 255), Pixel(video, 223, 223));
  // The capture is packed with 192 bytes to a row, not 256, and starts at screen pixel (32, 32).
  // Entry (7, 5) is therefore screen pixel (39, 37).
  EXPECT_EQ(G().PictureScratch[191 * 192 + 191], Pixel(video, 223, 223));
  EXPECT_EQ(G().PictureScratch[5 * 192 + 7], Pixel(video, 39, 37));
}

}  // namespace
}  // namespace intro
