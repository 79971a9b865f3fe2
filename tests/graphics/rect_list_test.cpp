/*
 * Checks Rect emptiness, hit testing, padding and pixel alignment, and RectList::Optimize. Fixed
 * cases pin which rects are dropped, merged or cut. A seeded random test checks that covered cells
 * are unchanged, that output rects never overlap and that there are at most 64 of them.
 */
#include "graphics/graphics_types.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ifx::igraphics;

namespace {

// Copies the list so the whole result, order included, compares in one EXPECT_EQ.
std::vector<Rect> ToVector(const RectList& l) {
  std::vector<Rect> v;
  for (int i = 0; i < l.Size(); ++i)
    v.push_back(l.Get(i));
  return v;
}

// Tests a point against every rect, so lists compare however their rects are split.
bool Covers(const RectList& l, float x, float y) {
  for (int i = 0; i < l.Size(); ++i)
    if (l.Get(i).Contains(x, y)) return true;
  return false;
}

} // namespace

TEST(Rect, EmptinessHitAndAlignment) {
  EXPECT_TRUE(Rect().Empty());
  EXPECT_FALSE(Rect().Contains(0.f, 0.f));
  EXPECT_FALSE(Rect().Meets(Rect(-1, -1, 1, 1)));
  const Rect r(10, 10, 20, 20);
  EXPECT_TRUE(r.Contains(10.f, 10.f));
  // Right and bottom edges are exclusive.
  EXPECT_FALSE(r.Contains(20.f, 15.f));
  EXPECT_FALSE(r.Contains(15.f, 20.f));
  EXPECT_EQ(r.GetPadded(0.75f), Rect(9.25f, 9.25f, 20.75f, 20.75f));
  // Snaps outward in device pixels. At scale 2, 18.5 floors to 18 and 41.5 ceils to 42, giving 9
  // and 21. At 1.5 the edges become 13 and 32 device pixels.
  EXPECT_EQ(r.GetPadded(0.75f).GetPixelAligned(2.f), Rect(9.f, 9.f, 21.f, 21.f));
  EXPECT_EQ(r.GetPadded(0.75f).GetPixelAligned(1.f), Rect(9.f, 9.f, 21.f, 21.f));
  EXPECT_EQ(r.GetPadded(0.75f).GetPixelAligned(1.5f),
            Rect(13.f / 1.5f, 13.f / 1.5f, 32.f / 1.5f, 32.f / 1.5f));
}

TEST(RectList, OptimizeCases) {
  struct Case {
    const char* what;
    std::vector<Rect> in, out;
  };
  // The container case shows order does not matter. In the full-width overlap the second rect is
  // cut to y 10..15 and then merged.
  const Case cases[] = {
      {"contained dropped", {{0, 0, 10, 10}, {2, 2, 5, 5}}, {{0, 0, 10, 10}}},
      {"container kept", {{2, 2, 5, 5}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
      {"vertical neighbours merged", {{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 20}}},
      {"horizontal neighbours merged", {{10, 0, 20, 5}, {0, 0, 10, 5}}, {{0, 0, 20, 5}}},
      {"overlap spanning full width cut", {{0, 0, 10, 10}, {0, 5, 10, 15}}, {{0, 0, 10, 15}}},
      {"identical rects", {{1, 1, 4, 4}, {1, 1, 4, 4}}, {{1, 1, 4, 4}}},
      {"disjoint untouched", {{0, 0, 1, 1}, {5, 5, 6, 6}}, {{0, 0, 1, 1}, {5, 5, 6, 6}}},
  };
  for (const Case& c : cases) {
    RectList l;
    for (const Rect& r : c.in)
      l.Add(r);
    l.Optimize();
    EXPECT_EQ(ToVector(l), c.out) << c.what;
  }
}

TEST(RectList, BandThroughTheMiddleKeepsBothSides) {
  // The wide band covers the middle of the square only: both remaining halves must stay.
  RectList l{{0, 0, 10, 10}, {-5, 4, 15, 6}};
  l.Optimize();
  for (float y : {1.f, 5.f, 9.f})
    for (float x : {-4.f, 1.f, 9.f, 14.f})
      EXPECT_EQ(Covers(l, x, y), y == 5.f || (x > 0 && x < 10)) << x << "," << y;
}

TEST(RectList, RandomListsKeepTheirAreaAndEndWithoutOverlaps) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(0, 24), count(1, 9);
  for (int round = 0; round < 400; ++round) {
    RectList in;
    const int n = count(rng);
    for (int k = 0; k < n; ++k) {
      int l = coord(rng), t = coord(rng), r = coord(rng), b = coord(rng);
      // Each rect gets a width and height of at least 1, so edges reach 25, and the 26 by 26 grid
      // of cell centres covers them all.
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      if (l == r) ++r;
      if (t == b) ++b;
      in.Add(Rect((float)l, (float)t, (float)r, (float)b));
    }
    RectList out = in;
    out.Optimize();
    ASSERT_LE(out.Size(), 64) << "round " << round;
    for (int y = 0; y < 26; ++y)
      for (int x = 0; x < 26; ++x)
        ASSERT_EQ(Covers(in, x + 0.5f, y + 0.5f), Covers(out, x + 0.5f, y + 0.5f))
            << "round " << round << " cell " << x << "," << y;
    for (int i = 0; i < out.Size(); ++i)
      for (int j = i + 1; j < out.Size(); ++j) {
        const Rect o = out.Get(i).Intersect(out.Get(j));
        // Rects that merely touch intersect with zero width or height.
        ASSERT_TRUE(o.Empty() || o.W() <= 0.f || o.H() <= 0.f)
            << "round " << round << " overlap " << i << "," << j;
      }
  }
}
