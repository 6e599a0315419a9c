#include "display/buffers.h"

#include <array>
#include <cstring>

#include "program/globals.h"

namespace intro {
namespace {

constexpr uint16_t kOddByte = 0x0001;   // count bit 0: one leading byte
constexpr uint16_t kOddWord = 0x0002;   // count bit 1: one 16-bit word next
constexpr uint16_t kWholeWords = 0xFFFC;

constexpr int kLineBytes = 256;
constexpr int kPlaneBytes = 65536;

// Of every four output positions, the first three take the three source
// pixels of their group and the fourth repeats the third: 192 -> 256.
consteval std::array<uint8_t, 256> MakeZoomMap() {
  std::array<uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(3 * (i / 4) + (i % 4 < 2 ? i % 4 : 2));
  return map;
}
constexpr std::array<uint8_t, 256> kZoomMap = MakeZoomMap();
static_assert(kZoomMap[0] == 0 && kZoomMap[3] == 2 && kZoomMap[4] == 3 && kZoomMap[255] == 191);

// The picture is taken from the middle of the 256 x 256 screen.
constexpr int kZoomSourceLeft = 32;
constexpr int kZoomSourceTop = 32;

// A run of `count` bytes from a 16-bit offset of a plane; the offset wraps
// at the end of the plane as a 16-bit index register does.
void FillPlaneRun(uint8_t* plane, uint16_t offset, int count, uint8_t value) {
  const int first = count < kPlaneBytes - offset ? count : kPlaneBytes - offset;
  std::memset(plane + offset, value, size_t(first));
  if (count > first) std::memset(plane, value, size_t(count - first));
}

}  // namespace

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
  if (value <= low) return low;
  if (high <= value) return high;
  return value;
}

int32_t SelectPair(uint8_t condition, int32_t whenTrue, int32_t whenFalse) {
  return condition != 0 ? whenTrue : whenFalse;
}

void FillBytes(uint8_t* destination, uint16_t count, uint8_t value) {
  if (count & kOddByte) *destination++ = value;
  if (count & kOddWord) {
    destination[0] = value;
    destination[1] = value;
    destination += 2;
  }
  std::memset(destination, value, count & kWholeWords);
}

void CopyBytes(const uint8_t* source, uint8_t* destination, uint16_t count) {
  const auto src = reinterpret_cast<uintptr_t>(source);
  const auto dst = reinterpret_cast<uintptr_t>(destination);
  if (dst <= src || dst >= src + count) {
    // Walking upward never reads a byte this copy has already written.
    std::memmove(destination, source, count);
    return;
  }
  // The destination overlaps the source from above: each unit is read and
  // then written, so later units read what earlier ones stored.
  uint8_t unit[4];
  if (count & kOddByte) *destination++ = *source++;
  if (count & kOddWord) {
    std::memcpy(unit, source, 2);
    std::memcpy(destination, unit, 2);
    source += 2;
    destination += 2;
  }
  for (int i = 0; i < count / 4; ++i) {
    std::memcpy(unit, source, 4);
    std::memcpy(destination, unit, 4);
    source += 4;
    destination += 4;
  }
}

void SwapBytes(uint8_t* first, uint8_t* second, uint16_t count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t t = first[i];
    first[i] = second[i];
    second[i] = t;
  }
}

void FillRect(uint8_t x, uint8_t y, uint8_t width, uint8_t height, uint8_t colour,
              uint8_t* surface) {
  if (width == 0 || height == 0) return;
  uint16_t row = uint16_t(y * kLineBytes + x);
  for (int j = 0; j < height; ++j, row = uint16_t(row + kLineBytes))
    FillPlaneRun(surface, row, width, colour);
}

void FadeDown(uint8_t floor) {
  uint8_t* p = G().FrameBuffer;
  for (int i = 0; i < kFrameBytes; ++i) p[i] = uint8_t(p[i] > floor ? p[i] - 1 : p[i]);
}

void FadeSubtract(uint8_t amount) {
  uint8_t* p = G().FrameBuffer;
  for (int i = 0; i < kFrameBytes; ++i) p[i] = uint8_t(p[i] < amount ? 0 : p[i] - amount);
}

void BlurBuffer() {
  constexpr int kFirstLine = 1, kLastLine = 253;
  constexpr int kFirstColumn = 1, kLastColumn = 254;
  uint8_t* fb = G().FrameBuffer;
  for (int y = kFirstLine; y <= kLastLine; ++y) {
    uint8_t* line = fb + y * kLineBytes;
    const uint8_t* above = line - kLineBytes;
    uint8_t left = line[kFirstColumn - 1];
    for (int x = kFirstColumn; x <= kLastColumn; ++x) {
      const uint8_t right = line[x + 1];
      const uint8_t sum = uint8_t(above[x] + left + right + right);  // 8-bit, wraps
      left = uint8_t(sum >> 2);
      line[x] = left;
    }
  }
}

void ZoomPicture() {
  uint8_t* scratch = G().PictureScratch;
  const uint8_t* video = G().VideoMemory;
  for (int r = 0; r < kPictureSide; ++r)
    std::memcpy(scratch + r * kPictureSide,
                video + (kZoomSourceTop + r) * kLineBytes + kZoomSourceLeft, kPictureSide);

  uint8_t* fb = G().FrameBuffer;
  for (int line = 0; line < 256; ++line) {
    uint8_t* out = fb + line * kLineBytes;
    if (line % 4 == 3) {  // the third row of a group, doubled
      std::memcpy(out, out - kLineBytes, kLineBytes);
      continue;
    }
    const uint8_t* source = scratch + kZoomMap[line] * kPictureSide;
    for (int group = 0; group < 64; ++group, source += 3, out += 4) {
      out[0] = source[0];
      out[1] = source[1];
      out[2] = source[2];
      out[3] = source[2];
    }
  }
}

}  // namespace intro
