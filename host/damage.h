// What part of a picture changed and which window rectangles to send: the
// surface path of the live window draws and sends only those.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

namespace host {

// The columns [first, end) of a row where `a` and `b` differ: from the first
// differing byte to the last. first == end when the rows are equal.
struct Span {
  int first = 0, end = 0;
  bool empty() const { return first >= end; }
};
Span DifferingSpan(const uint8_t* a, const uint8_t* b, int width);

// Collects the rectangles of a picture's update, row band by row band, from
// the top down. A band joins the last rectangle when the union wastes at most
// `waste` pixels (redrawn for nothing), else starts a new one: each rectangle
// costs the display a request of its own, each wasted pixel a copy. At most
// kMaxRects; past that everything joins the last.
class DamageRects {
 public:
  static constexpr int kMaxRects = 16;
  static constexpr int64_t kDefaultWaste = 16 * 1024;

  explicit DamageRects(int64_t waste = kDefaultWaste) : waste_(waste) {}
  void Add(const SDL_Rect& band);
  const SDL_Rect* rects() const { return rects_; }
  int count() const { return count_; }

 private:
  int64_t waste_;
  SDL_Rect rects_[kMaxRects];
  int64_t drawn_[kMaxRects];   // pixels of the bands in each rectangle
  int count_ = 0;
};

}  // namespace host
