// The live window's update rectangles: the span of a row that changed, and
// the rectangles that carry the changed bands to the display.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/damage.h"

namespace {

TEST(DifferingSpan, RunsFromTheFirstToTheLastDifferingColumn) {
  struct Case {
    const char* what;
    int width;
    std::vector<int> changed;   // columns that differ
    // The span is half open: end is one past the last differing column. Equal rows give first =
    // end = width, which is what empty() has to recognise.
    int first, end;
  } cases[] = {
      {"equal rows", 256, {}, 256, 256},
      {"no columns", 0, {}, 0, 0},
      {"the first column", 256, {0}, 0, 1},
      {"the last column", 256, {255}, 255, 256},
      {"one in the middle, inside a word", 256, {100}, 100, 101},
      {"across a word boundary", 256, {7, 8}, 7, 9},
      {"two apart: everything between", 256, {3, 200}, 3, 201},
      {"a width that is not whole words", 13, {12}, 12, 13},
      {"narrower than a word", 5, {1, 3}, 1, 4},
      {"every column", 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row has one byte more than its width, so a comparison that rounds up to whole words
    // meets a difference it must not report.
    std::vector<uint8_t> a(size_t(c.width) + 1, 7), b(size_t(c.width) + 1, 7);
    b[size_t(c.width)] = 9;   // past the row: never looked at
    // Flipping the top bit turns 7 into 87h, so a listed column is sure to differ.
    for (int x : c.changed) b[size_t(x)] ^= 0x80;
    const host::Span span = host::DifferingSpan(a.data(), b.data(), c.width);
    EXPECT_EQ(span.first, c.first);
    EXPECT_EQ(span.end, c.end);
    EXPECT_EQ(span.empty(), c.changed.empty());
  }
}

// Shared edges count as inside, so a band that was sent unchanged is covered by its own rectangle.
bool Inside(const SDL_Rect& inner, const SDL_Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

std::vector<SDL_Rect> Rects(const host::DamageRects& d) {
  std::vector<SDL_Rect> rects;
  for (int i = 0; i < d.count(); ++i) rects.push_back(d.rects()[i]);
  return rects;
}

// Joining costs the area of the common rectangle that neither band needed. The small gap wastes 6
// * 768 = 4608 pixels and is accepted, while the bands 597 rows apart would waste 458496 and stay
// separate. The two narrow spans waste 712 * 6 - 72 = 4200 and are joined.
TEST(DamageRects, BandsJoinWhileLittleIsRedrawnForNothing) {
  struct Case {
    const char* what;
    std::vector<SDL_Rect> bands;
    std::vector<SDL_Rect> expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"rows under each other, the same columns", {{0, 0, 768, 3}, {0, 3, 768, 3}}, {{0, 0, 768, 6}}},
      {"rows under each other, shifting spans", {{10, 0, 30, 3}, {20, 3, 30, 3}}, {{10, 0, 40, 6}}},
      {"far apart, whole rows", {{0, 0, 768, 3}, {0, 600, 768, 3}}, {{0, 0, 768, 3}, {0, 600, 768, 3}}},
      {"a small gap", {{0, 0, 768, 3}, {0, 9, 768, 3}}, {{0, 0, 768, 12}}},
      {"small spans far apart in one band of rows", {{0, 0, 12, 3}, {700, 3, 12, 3}}, {{0, 0, 712, 6}}},
      {"empty bands are left out", {{5, 5, 0, 3}, {5, 5, 3, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::DamageRects damage;
    // Bands are added from top to bottom, the order in which the rows of a frame are compared.
    for (const SDL_Rect& band : c.bands) damage.Add(band);
    const std::vector<SDL_Rect> rects = Rects(damage);
    ASSERT_EQ(rects.size(), c.expected.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].x, c.expected[i].x) << i;
      EXPECT_EQ(rects[i].y, c.expected[i].y) << i;
      EXPECT_EQ(rects[i].w, c.expected[i].w) << i;
      EXPECT_EQ(rects[i].h, c.expected[i].h) << i;
    }
  }
}

// Whatever the bands, every one is inside a rectangle sent, and there are
// never more than kMaxRects of them.
TEST(DamageRects, EveryBandIsSentWithinTheLimit) {
  // The fixed seed gives the same bands on every run, so a failing round can be repeated by its
  // number.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // About half the rounds allow no waste at all. The limit on the number of rectangles has to
    // hold there as well.
    host::DamageRects damage(random() % 2 ? host::DamageRects::kDefaultWaste : 0);
    std::vector<SDL_Rect> bands;
    for (int y = 0; y < 768;) {
      const int h = 1 + int(random() % 4);
      if (random() % 3 == 0) {
        const int x = int(random() % 700);
        // The width is at most 768 - x, so a band never passes the right edge: from x = 699 it can
        // be 1 to 69 columns wide.
        bands.push_back(SDL_Rect{x, y, 1 + int(random() % uint32_t(768 - x)), h});
        damage.Add(bands.back());
      }
      // Moving on by at least the height keeps the bands from overlapping. An extra of 0 makes the
      // next one touch this one.
      y += h + int(random() % 40);
    }
    ASSERT_LE(damage.count(), host::DamageRects::kMaxRects);
    for (const SDL_Rect& band : bands) {
      bool sent = false;
      // One rectangle must hold the whole band; being covered by two together would not count.
      for (const SDL_Rect& r : Rects(damage)) sent = sent || Inside(band, r);
      EXPECT_TRUE(sent) << band.x << "," << band.y << " " << band.w << "x" << band.h;
    }
  }
}

}  // namespace
