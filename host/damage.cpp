/*
 * Narrows a changed row to the bytes that differ, and gathers changed bands into a short list of
 * rectangles. The two parts share no state: DifferingSpan only compares memory, while
 * DamageRects::Add looks at nothing but its latest rectangle.
 */
#include "host/damage.h"

#include <algorithm>
#include <cstring>

namespace host {

Span DifferingSpan(const uint8_t* a, const uint8_t* b, int width) {
  // Eight bytes at a time from each end; the lowest differing byte of a
  // little-endian word is its lowest set bit's byte.
  int first = 0;
  while (first + 8 <= width) {
    uint64_t x, y;
    std::memcpy(&x, a + first, 8);
    std::memcpy(&y, b + first, 8);
    if (x != y) {
      // The XOR is nonzero here, as the builtin requires. If its lowest set bit is 18, then 18 / 8
      // = 2 equal bytes are skipped.
      first += __builtin_ctzll(x ^ y) / 8;
      break;
    }
    first += 8;
  }
  while (first < width && a[first] == b[first]) ++first;
  if (first >= width) return {width, width};
  int end = width;
  while (end - 8 >= first) {
    uint64_t x, y;
    std::memcpy(&x, a + end - 8, 8);
    std::memcpy(&y, b + end - 8, 8);
    if (x != y) {
      end -= __builtin_clzll(x ^ y) / 8;
      break;
    }
    end -= 8;
  }
  while (end > first && a[end - 1] == b[end - 1]) --end;
  return {first, end};
}

void DamageRects::Add(const SDL_Rect& band) {
  if (band.w <= 0 || band.h <= 0) return;
  const int64_t area = int64_t(band.w) * band.h;
  if (count_ > 0) {
    SDL_Rect& last = rects_[count_ - 1];
    const int x0 = std::min(last.x, band.x), y0 = std::min(last.y, band.y);
    const int x1 = std::max(last.x + last.w, band.x + band.w), y1 = std::max(last.y + last.h, band.y + band.h);
    const int64_t joined = int64_t(x1 - x0) * (y1 - y0);
    // Bands of 100x10 at (0,0) and (50,10) have a 150x20 union: 3000 - 1000 - 1000 wastes 1000
    // pixels.
    if (count_ == kMaxRects || joined - drawn_[count_ - 1] - area <= waste_) {
      last = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
      drawn_[count_ - 1] += area;
      return;
    }
  }
  rects_[count_] = band;
  drawn_[count_] = area;
  ++count_;
}

}  // namespace host
