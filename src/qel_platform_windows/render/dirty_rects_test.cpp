#include "qel_platform_windows/render/dirty_rects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace qel_platform_windows::render {
namespace {

bool covers(const std::vector<PixelRect>& cover, const PixelRect& r) {
  // Every pixel of r lies in some rectangle of the cover (checked pixel by
  // pixel: the fixtures are small).
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      bool in = false;
      for (const PixelRect& c : cover) in = in || (x >= c.left && x < c.right && y >= c.top && y < c.bottom);
      if (!in) return false;
    }
  }
  return true;
}

void expect_no_two_touch(const std::vector<PixelRect>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i)
    for (std::size_t j = i + 1; j < rects.size(); ++j)
      EXPECT_FALSE(touches(rects[i], rects[j])) << "rectangles " << i << " and " << j << " touch";
}

TEST(PixelRects, ConvertsOutwardsClampsAndDropsEmpty) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    DipRect in;
    float scale;
    std::vector<PixelRect> out;
  } cases[] = {
      {{1.2f, 2.5f, 3.1f, 4.0f}, 1.0f, {{1, 2, 4, 4}}},
      {{1.2f, 2.5f, 3.1f, 4.0f}, 1.5f, {{1, 3, 5, 6}}},
      {{nan, 0, 10, 10}, 1.0f, {{0, 0, 10, 10}}},
      {{-5, -5, 1e12f, 1e12f}, 1.0f, {{0, 0, 100, 50}}},
      {{5, 5, 5, 9}, 1.0f, {}},        // zero width
      {{200, 0, 300, 10}, 1.0f, {}},   // outside the window
  };
  for (const Case& c : cases) EXPECT_EQ(pixel_rects(std::span(&c.in, 1), c.scale, 100, 50), c.out);
}

TEST(MergeTouchingRects, EdgesAndCornersMergeGapsDoNot) {
  struct Case {
    std::vector<PixelRect> in;
    std::size_t count;
  } cases[] = {
      {{{0, 0, 10, 10}, {10, 0, 20, 10}}, 1},   // shared edge
      {{{0, 0, 10, 10}, {11, 0, 20, 10}}, 2},   // one pixel apart
      {{{0, 0, 10, 10}, {10, 10, 20, 20}}, 1},  // shared corner
      {{{0, 0, 10, 10}, {5, 5, 15, 15}}, 1},    // overlap
      {{{0, 0, 4, 4}, {20, 0, 24, 4}, {2, 2, 22, 3}}, 1},  // a bridge joins two
  };
  for (const Case& c : cases) {
    auto out = merge_touching_rects(c.in);
    EXPECT_EQ(out.size(), c.count);
    for (const PixelRect& r : c.in) EXPECT_TRUE(covers(out, r));
    expect_no_two_touch(out);
  }
}

TEST(MergeTouchingRects, RectanglesSharingRowsWithoutTouchingStillMergeWithALaterOne) {
  // The first two share rows but not columns; the third touches the second
  // only. A search that assumed disjoint rows would miss it.
  std::vector<PixelRect> in = {{0, 0, 10, 30}, {20, 10, 30, 12}, {25, 12, 40, 40}};
  auto out = merge_touching_rects(in);
  expect_no_two_touch(out);
  for (const PixelRect& r : in) EXPECT_TRUE(covers(out, r));
}

std::vector<PixelRect> scattered(int count, int spacing) {
  std::vector<PixelRect> rects;
  for (int i = 0; i < count; ++i) {
    const int x = (i % 13) * spacing, y = (i / 13) * spacing;
    rects.push_back({x, y, x + 2, y + 2});
  }
  return rects;
}

TEST(SimplifyDirtyRects, ManyScatteredRectanglesTakeTheGridThenCoarserCells) {
  // 65 rectangles 20 px apart: 16 px cells still leave them apart (more than
  // 64), 32 px cells join neighbours.
  auto in = scattered(65, 20);
  auto out = simplify_dirty_rects(in);
  EXPECT_LE(out.size(), kMaxDirtyRects);
  expect_no_two_touch(out);
  for (const PixelRect& r : in) EXPECT_TRUE(covers(out, r));
  // Snapped edges stay inside the bounding box of the input.
  for (const PixelRect& r : out) {
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, 12 * 20 + 2);
    EXPECT_LE(r.bottom, 5 * 20 + 2);
  }
}

TEST(SimplifyDirtyRects, ThirtyDisjointEndAsTwentyFourByLeastAddedArea) {
  // 30 squares in a row, the first seven 3 px apart, the rest 9 px. Joining
  // across a 3 px gap adds 30 px of area, also for a square joined to an
  // earlier join, so the six cheapest merges close the six small gaps into
  // one 88 px rectangle and leave the other 23 squares alone.
  std::vector<PixelRect> in;
  int x = 0;
  for (int i = 0; i < 30; ++i) {
    in.push_back({x, 0, x + 10, 10});
    x += 10 + (i < 6 ? 3 : 9);
  }
  auto out = simplify_dirty_rects(in);
  ASSERT_EQ(out.size(), 24u);
  expect_no_two_touch(out);
  for (const PixelRect& r : in) EXPECT_TRUE(covers(out, r));
  int joined = 0;
  for (const PixelRect& r : out) {
    if (r == PixelRect{0, 0, 88, 10}) ++joined;
    else EXPECT_EQ(r.right - r.left, 10);
  }
  EXPECT_EQ(joined, 1);
}

TEST(SimplifyDirtyRects, RandomListsAreCoveredAndShort) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(0, 190), size(1, 12), count(1, 120);
  for (int round = 0; round < 40; ++round) {
    std::vector<PixelRect> in;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      const int x = pos(rng), y = pos(rng);
      in.push_back({x, y, x + size(rng), y + size(rng)});
    }
    auto out = simplify_dirty_rects(in);
    EXPECT_LE(out.size(), kMaxDirtyRects);
    expect_no_two_touch(out);
    for (const PixelRect& r : in) ASSERT_TRUE(covers(out, r)) << "round " << round;
  }
}

TEST(ExpandByShaderRects, PullsInOverlappedShaderViewsTransitively) {
  std::vector<PixelRect> damage = {{0, 0, 10, 10}};
  std::vector<PixelRect> shaders = {{50, 0, 60, 10},    // reached only through the next one
                                    {5, 5, 52, 8},      // overlaps the damage
                                    {100, 0, 110, 10},  // far away
                                    {10, 20, 20, 30}};  // shares only a corner row with nothing
  auto out = expand_by_shader_rects(damage, shaders);
  EXPECT_TRUE(covers(out, {50, 0, 60, 10}));
  EXPECT_TRUE(covers(out, {5, 5, 52, 8}));
  EXPECT_FALSE(covers(out, {100, 0, 110, 10}));
  EXPECT_FALSE(covers(out, {10, 20, 20, 30}));
}

TEST(ExpandByShaderRects, AShaderRectSharingOnlyAnEdgeIsNotAdded) {
  auto out = expand_by_shader_rects({{0, 0, 10, 10}}, std::vector<PixelRect>{{10, 0, 20, 10}});
  EXPECT_EQ(out, (std::vector<PixelRect>{{0, 0, 10, 10}}));
}

TEST(UnionWithLastDirty, NoneOnEitherSideIsTheWholeFrame) {
  std::optional<std::vector<PixelRect>> a = std::vector<PixelRect>{{0, 0, 1, 1}};
  std::optional<std::vector<PixelRect>> b = std::vector<PixelRect>{{5, 5, 6, 6}};
  EXPECT_EQ(union_with_last_dirty(a, b), (std::vector<PixelRect>{{0, 0, 1, 1}, {5, 5, 6, 6}}));
  EXPECT_EQ(union_with_last_dirty(a, std::nullopt), std::nullopt);
  EXPECT_EQ(union_with_last_dirty(std::nullopt, b), std::nullopt);
  // An empty previous list is not none: the frame's own rectangles remain.
  EXPECT_EQ(union_with_last_dirty(a, std::vector<PixelRect>{}), a);
}

TEST(FrameCoverage, Table) {
  struct Case {
    std::optional<std::vector<PixelRect>> drawn;
    std::int64_t w, h;
    float coverage;
  } cases[] = {
      {std::nullopt, 100, 100, 1.0f},
      {std::nullopt, 0, 0, 1.0f},  // a whole frame, even of an empty window
      {std::vector<PixelRect>{}, 0, 0, 0.0f},
      {std::vector<PixelRect>{{0, 0, 50, 100}}, 100, 100, 0.5f},
      {std::vector<PixelRect>{{0, 0, 80, 100}, {20, 0, 100, 100}}, 100, 100, 1.0f},  // overlaps count twice
      {std::vector<PixelRect>{{0, 0, 60, 100}, {0, 0, 60, 100}}, 100, 100, 1.0f},  // capped before covering
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(frame_coverage(c.drawn, c.w, c.h), c.coverage);
}

}  // namespace
}  // namespace qel_platform_windows::render
