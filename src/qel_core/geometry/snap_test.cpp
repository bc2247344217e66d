#include "qel_core/geometry/snap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace qel_core::geometry {
namespace {

TEST(SnappedOffset, TheDistanceOfTwoSnappedPointsInLogicalUnits) {
  struct Case {
    float a, b;
    std::uint8_t back_a, back_b;
    float scale;
    float offset;
  };
  const Case cases[] = {
      {0.5f, 2.5f, 0, 0, 1, 2},   {0.5f, 2.5f, 0, 0, 2, 2},    {0.25f, 1.25f, 0, 0, 1, 1},
      // 1.2 at 1.5 is 1.8 device pixels: 2; 0.3 is 0.45: 0.
      {0.3f, 1.2f, 0, 0, 1.5f, 2 / 1.5f},
      // A back-step moves its point one device pixel back.
      {0.5f, 2.5f, 0, 1, 2, 1.5f}, {0.5f, 2.5f, 1, 0, 2, 2.5f},
      // Halves round up after the fine step, also below zero.
      {-1.5f, 0, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const auto [dx, dy] = snapped_offset({c.a, c.a, c.back_a, c.back_a}, {c.b, c.b, c.back_b, c.back_b}, c.scale, c.scale);
    EXPECT_FLOAT_EQ(dx, c.offset) << c.a << " to " << c.b << " at " << c.scale;
    EXPECT_FLOAT_EQ(dy, c.offset);
  }
  // The axes snap apart, each at its own scale.
  const auto [dx, dy] = snapped_offset({0, 0}, {0.5f, 0.5f}, 1, 3);
  EXPECT_EQ(dx, 1);
  EXPECT_FLOAT_EQ(dy, 2 / 3.0f);
}

NodeLayout box(float x, float width, float y = 0, float height = 10) {
  NodeLayout l;
  l.x = x;
  l.width = width;
  l.y = y;
  l.height = height;
  return l;
}

TEST(RoundToDevice, EdgesRoundInTheWindowAndSizesAreTheirDifference) {
  struct Case {
    const char* what;
    float parent_x, x, width, scale;
    float out_x, out_width;
  };
  const Case cases[] = {
      {"a thin box keeps one device pixel, its end moved right", 0, 10, 0.2f, 1.5f, 10, 1 / 1.5f},
      {"nearer the next pixel its start moves left", 0, 10.4f, 0.2f, 1.5f, 10, 1 / 1.5f},
      {"an empty box stays empty", 0, 10, 0, 1.5f, 10, 0},
      {"the first of two siblings ends at 11", 0, 0, 10.5f, 1, 0, 11},
      {"the second starts there", 0, 10.5f, 10.5f, 1, 11, 10},
      {"the parent's origin rounds on its own", 0.4f, 0.4f, 10, 1, 1, 10},
      // 31.5/64 goes to 32/64 first, a half pixel, which then rounds up.
      {"a halfway 1/64 step rounds away from zero first", 0, 31.5f / 64, 10, 1, 1, 10},
      {"halves of a pixel round up below zero too", 0, -1.5f, 3, 1, -1, 3},
  };
  for (const Case& c : cases) {
    const NodeLayout r = round_to_device(box(c.x, c.width), {c.parent_x, 0}, c.scale, c.scale);
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(r.x + snap_to_device(c.parent_x, c.scale), c.out_x);
    EXPECT_FLOAT_EQ(r.width, c.out_width);
  }
}

TEST(RoundToDevice, ThinBoxAtScaleOneAndAHalfIsOneDevicePixel) {
  const NodeLayout r = round_to_device(box(10, 0.2f), {}, 1.5f, 1.5f);
  // 10 × 1.5 = 15 and 10.2 × 1.5 = 15.3 both round to 15: the end moves to 16.
  EXPECT_FLOAT_EQ(r.x, 10.0f);
  EXPECT_FLOAT_EQ(r.width, 1 / 1.5f);
}

TEST(RoundToDevice, BordersPaddingsOverflowAndWhatStays) {
  NodeLayout l = box(0.3f, 20, 0.3f, 20);
  l.border = {1.4f, 1.4f, 0.6f, 0.6f};
  l.padding = {2.2f, 2.2f, 0, 0};
  l.overflow = {-3.3f, 30.4f, 0, -25.6f};
  l.margin = {0.3f, 0.7f, 1.1f, 2.9f};
  l.order = 7;
  l.scrollbar_width = 7.4f;
  l.scrollbar_height = 7.6f;
  const NodeLayout r = round_to_device(l, {}, 1, 1);
  // Edges 0 and 20; the border's inner edges at 1.7 → 2 and 18.9 → 19.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 20);
  EXPECT_EQ(r.border[0], 2);
  EXPECT_EQ(r.border[1], 1);
  // Vertically 0.3 + 0.6 = 0.9 → 1 and 20.3 − 0.6 = 19.7 → 20.
  EXPECT_EQ(r.border[2], 1);
  EXPECT_EQ(r.border[3], 0);
  // Padding edges at 3.9 → 4 and 16.7 → 17.
  EXPECT_EQ(r.padding[0], 2);
  EXPECT_EQ(r.padding[1], 2);
  // Overflow from the rounded start: −3 and 31; a negative right keeps its
  // sign.
  EXPECT_EQ(r.overflow[0], -3);
  EXPECT_EQ(r.overflow[1], 31);
  EXPECT_EQ(r.overflow[3], -26);
  EXPECT_EQ(r.margin, l.margin);
  EXPECT_EQ(r.order, 7u);
  EXPECT_EQ(r.scrollbar_width, 7);
  EXPECT_EQ(r.scrollbar_height, 8);
}

TEST(RoundToDevice, BordersCountFromTheEdgesBeforeTheOnePixelRule) {
  NodeLayout l = box(10, 0.2f);
  l.border = {0.1f, 0.1f, 0, 0};
  const NodeLayout r = round_to_device(l, {}, 1.5f, 1.5f);
  EXPECT_FLOAT_EQ(r.width, 1 / 1.5f);
  EXPECT_EQ(r.border[0], 0);
  EXPECT_EQ(r.border[1], 0);
}

TEST(RoundToDevice, ParentBackStepMovesTheLocation) {
  // A parent whose own start moved back one device pixel: the child's
  // location counts from there.
  const NodeLayout r = round_to_device(box(5, 10), {10, 0, 1, 0}, 2, 2);
  EXPECT_FLOAT_EQ(r.x, 5.5f);
  EXPECT_FLOAT_EQ(r.width, 10);
}

// A box without border, padding or overflow rounds each inner edge as its
// outer edge, without snapping it again. The same box with a NaN overflow
// (or border) takes every snap, and its location, size, border and padding
// (or overflow) must be the bare box's bit for bit: thin boxes moved by the
// one-pixel rule, halves, negative and large coordinates, parents moved
// back, scales that are not whole, and both zeros.
TEST(RoundToDevice, ABareBoxRoundsAsEverySnapWould) {
  struct Case {
    float parent_x, back, x, width, scale;
  };
  const Case cases[] = {
      {0, 0, 10, 0.2f, 1.5f},       {0, 0, 10.4f, 0.2f, 1.5f},   {0, 0, 10, 0, 1.5f},
      {0, 0, 10.5f, 10.5f, 1},      {0.4f, 0, 0.4f, 10, 1},      {0, 0, 31.5f / 64, 10, 1},
      {0, 0, -1.5f, 3, 1},          {10, 1, 5, 10, 2},           {0, 0, -0.0f, 8, 1},
      {-0.0f, 0, 0, -0.0f, 1.25f},  {3.3f, 1, 1e7f, 0.01f, 1.75f}, {0, 0, 990, 8, 1},
      {0.5f, 0, 0.5f, 0.5f, 3},     {-7.7f, 1, -0.3f, 0.6f, 1.5f},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto bits = [](const NodeLayout& r) {
    return std::vector<std::uint32_t>{std::bit_cast<std::uint32_t>(r.x),       std::bit_cast<std::uint32_t>(r.width),
                                      std::bit_cast<std::uint32_t>(r.y),       std::bit_cast<std::uint32_t>(r.height),
                                      std::bit_cast<std::uint32_t>(r.border[0]), std::bit_cast<std::uint32_t>(r.border[1]),
                                      std::bit_cast<std::uint32_t>(r.border[2]), std::bit_cast<std::uint32_t>(r.border[3]),
                                      std::bit_cast<std::uint32_t>(r.padding[0]), std::bit_cast<std::uint32_t>(r.padding[1]),
                                      std::bit_cast<std::uint32_t>(r.padding[2]), std::bit_cast<std::uint32_t>(r.padding[3])};
  };
  auto overflow_bits = [](const NodeLayout& r) {
    std::vector<std::uint32_t> out;
    for (float v : r.overflow) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parent " << c.parent_x << " back " << c.back << " box " << c.x << " + "
                                    << c.width << " at scale " << c.scale);
    const ParentOrigin parent{c.parent_x, c.parent_x, static_cast<std::uint8_t>(c.back),
                              static_cast<std::uint8_t>(c.back)};
    const NodeLayout bare = box(c.x, c.width, c.x, c.width);
    NodeLayout with_overflow = bare;
    with_overflow.overflow = {nan, nan, nan, nan};
    NodeLayout with_border = bare;
    with_border.border = {nan, nan, nan, nan};
    const NodeLayout r = round_to_device(bare, parent, c.scale, c.scale);
    EXPECT_EQ(bits(r), bits(round_to_device(with_overflow, parent, c.scale, c.scale)));
    EXPECT_EQ(overflow_bits(r), overflow_bits(round_to_device(with_border, parent, c.scale, c.scale)));
    EXPECT_FALSE(std::signbit(r.scrollbar_width));
    EXPECT_EQ(r.scrollbar_width, 0);
  }
  // A zero snaps to a positive zero at any scale, as the grid's rounding of
  // the smallest coordinates either side of it does.
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    for (float zero : {0.0f, -0.0f}) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(snap_to_device(zero, scale)),
                std::bit_cast<std::uint32_t>(snap_to_device(std::numeric_limits<float>::denorm_min(), scale)));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(snap_to_device(zero, scale)),
                std::bit_cast<std::uint32_t>(snap_to_device(-std::numeric_limits<float>::denorm_min(), scale)));
    }
  }
}

// A window box snaps as the layout of the same box under the window's
// origin does, bit for bit.
TEST(SnapWindowBox, SnapsAsTheBoxsLayoutWould) {
  struct Case {
    float x, y, width, height, scale;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {10, 0, 0.2f, 10, 1.5f},  {10.4f, 3, 0.2f, 0.1f, 1.5f}, {10, 0, 0, 0, 1.5f},    {10.5f, 0.5f, 10.5f, 8, 1},
      {-1.5f, -0.5f, 3, 1, 1},  {-0.0f, -0.0f, -0.0f, 8, 1},   {1e7f, 3.3f, 0.01f, 2, 1.75f},
      {990, 70, 8, 8, 1},       {0.3f, 0.7f, 8.2f, 8.6f, 1.25f}, {nan, 0, 8, nan, 2},
  };
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " " << c.width << " x " << c.height << " at " << c.scale);
    const std::array<float, 4> got = snap_window_box(c.x, c.y, c.width, c.height, c.scale);
    const NodeLayout r = round_to_device(box(c.x, c.width, c.y, c.height), {}, c.scale, c.scale);
    EXPECT_EQ(bits(got[0]), bits(r.x));
    EXPECT_EQ(bits(got[1]), bits(r.y));
    EXPECT_EQ(bits(got[2]), bits(r.width));
    EXPECT_EQ(bits(got[3]), bits(r.height));
  }
}

// The box with its carries rounds each axis once: it gives the window box
// bit for bit and the carries `near_edge_carry` gives for the same box, its
// far edge summed in floats, also where that sum is not the double one
// (large coordinates, fractions the float drops).
TEST(SnapWindowBox, WithCarriesAnswersAsTheBoxAndTheCarriesApart) {
  struct Case {
    float x, y, width, height, scale;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> cases = {
      {10, 0, 0.2f, 10, 1.5f},       {10.4f, 3, 0.2f, 0.1f, 1.5f},   {10, 0, 0, 0, 1.5f},
      {10.5f, 0.5f, 10.5f, 8, 1},    {-1.5f, -0.5f, 3, 1, 1},        {-0.0f, -0.0f, -0.0f, 8, 1},
      {1e7f, 3.3f, 0.01f, 2, 1.75f}, {8388607.5f, 0.6f, 0.4f, 0.3f, 1}, {16777216, 16777216, 0.75f, 1.5f, 1},
      {990, 70, 8, 8, 1},            {0.3f, 0.7f, 8.2f, 8.6f, 1.25f}, {nan, 0, 8, nan, 2},
      {0.1f, 0.2f, 0.2f, 0.1f, 3},   {5, 5, -2, -0.3f, 1.5f},
      // Whole pixels at scale one, also where the float sum of the far edge
      // drops a pixel the double one keeps.
      {-3, -0.0f, 5, 0, 1},          {16777216, 16777216, 1, 3, 1},   {-16777216, 4, -1, 16777216, 1},
  };
  std::mt19937_64 random(11);
  std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f), size(0.0f, 4.0f), huge(1e6f, 4e7f);
  const float scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f};
  for (int i = 0; i < 4000; ++i) {
    const bool large = i % 4 == 0;
    cases.push_back({large ? huge(random) : coordinate(random), coordinate(random), size(random),
                     large ? size(random) : size(random) * 100, scales[i % 6]});
  }
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // The cases reach both carries and both kinds of far edge.
  bool carried = false, inexact_sum = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " " << c.width << " x " << c.height << " at " << c.scale);
    carried = carried || near_edge_carry(c.x, c.x + c.width, c.scale) == 1;
    inexact_sum = inexact_sum || static_cast<double>(c.x + c.width) != static_cast<double>(c.x) + c.width;
    const SnappedWindowBox got = snap_window_box_with_carries(c.x, c.y, c.width, c.height, c.scale);
    const std::array<float, 4> apart = snap_window_box(c.x, c.y, c.width, c.height, c.scale);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(bits(got.box[k]), bits(apart[k])) << k;
    ASSERT_EQ(got.carry_x, near_edge_carry(c.x, c.x + c.width, c.scale));
    ASSERT_EQ(got.carry_y, near_edge_carry(c.y, c.y + c.height, c.scale));
  }
  EXPECT_TRUE(carried);
  EXPECT_TRUE(inexact_sum);
}

// The window box against the grid's arithmetic written out in doubles with
// the library's rounding: whole 1/64 steps, the pixel each edge rounds to,
// and the one-pixel rule. Coordinates on and beside the 1/128 halves,
// thin boxes on both sides of the rule, both zeros, boxes whose 1/64 steps
// reach 2^52 and beyond (where the grid's whole numbers run out), and
// infinities and NaN.
TEST(SnapWindowBox, EdgesRoundAsTheGridsArithmeticInDoubles) {
  auto reference = [](float x, float width, float scale) {
    const double s = scale;
    const double from = x, to = from + static_cast<double>(width);
    const double fa = std::round(from * s * 64.0) / 64.0, fb = std::round(to * s * 64.0) / 64.0;
    double start = std::floor(fa + 0.5), end = std::floor(fb + 0.5);
    if (fa < fb && start == end) {
      if (2 * start > fa + fb) {
        start -= 1;
      } else {
        end += 1;
      }
    }
    return std::array<float, 2>{static_cast<float>(start / s), static_cast<float>((end - start) / s)};
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::array<float, 2>> boxes = {
      {0, 8},        {-0.0f, -0.0f}, {-0.0f, 0.2f}, {0.5f, 0.2f},  {0.49f, 0.02f}, {-0.5f, 0.2f},
      {-0.51f, 0.02f}, {10, 0.2f},   {10.4f, 0.2f}, {-10.4f, 0.2f}, {1.0f / 128, 0}, {-1.0f / 128, 0},
      {3.0f / 128, 1.0f / 64}, {-3.0f / 128, 1.0f / 64}, {5, -2},  {7e13f, 0.5f},   {-7e13f, 0.5f},
      {7.0368744e13f, 1}, {-7.0368744e13f, 1}, {7.03687e13f, 3e8f}, {1e20f, 1}, {-1e20f, 1e20f},
      {3e38f, 3e38f}, {inf, 1},     {-inf, inf},   {nan, 1},      {0, nan},
  };
  // Each side of 2^46 logical units, where the 1/64 steps pass 2^52 at
  // scale one.
  for (float v = std::ldexp(1.0f, 45); v < std::ldexp(1.0f, 47); v *= 1.0625f) {
    boxes.push_back({v, 0.4f});
    boxes.push_back({-v, v / 3});
  }
  // Edges on whole device pixels at every scale here (the common case,
  // which takes a shorter road), up to and past 2^46 pixels, where that
  // road ends.
  for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 0.75f}) {
    for (const float pixels : {-3.0f, -1.0f, -0.0f, 0.0f, 1.0f, 990.0f, 0x1p45f, 0x1p46f - 64, 0x1p46f, 0x1p47f}) {
      for (const float span : {0.0f, 1.0f, 8.0f, 64.0f}) boxes.push_back({pixels / scale, span / scale});
    }
  }
  std::mt19937_64 random(5);
  std::uniform_int_distribution<int> steps(-400000, 400000), thin(0, 200);
  for (int i = 0; i < 6000; ++i) {
    // Whole 1/128 steps (the grid's halves) and their float neighbours.
    float x = static_cast<float>(steps(random)) / 128.0f;
    if (i % 3 == 1) x = std::nextafter(x, inf);
    if (i % 3 == 2) x = std::nextafter(x, -inf);
    boxes.push_back({x, static_cast<float>(thin(random)) / 128.0f});
  }
  const float scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f, 0.75f};
  // Bit for bit, any NaN matching any other.
  auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
  };
  for (const float scale : scales) {
    for (const auto& [x, width] : boxes) {
      SCOPED_TRACE(testing::Message() << x << " + " << width << " at " << scale);
      const std::array<float, 2> want = reference(x, width, scale);
      const std::array<float, 4> got = snap_window_box(x, 0, width, 8, scale);
      ASSERT_TRUE(same(got[0], want[0])) << got[0] << " against " << want[0];
      ASSERT_TRUE(same(got[2], want[1])) << got[2] << " against " << want[1];
      const SnappedWindowBox carried = snap_window_box_with_carries(0, x, 8, width, scale);
      ASSERT_TRUE(same(carried.box[1], want[0])) << carried.box[1] << " against " << want[0];
      ASSERT_TRUE(same(carried.box[3], want[1])) << carried.box[3] << " against " << want[1];
    }
  }
}

// Rounding is the library's, bit for bit: the halves and the doubles next
// to them, the largest fractions, magnitudes from 2^52 up (where adding a
// half would round), both zeros, infinities and NaN.
TEST(RoundHalfAway, AnswersAsTheLibraryRoundDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {
      0.5,   1.5,    2.5,   -0.5, -1.5, -2.5, std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0),
      std::nextafter(-0.5, 0.0), std::nextafter(2.5, 0.0), 0.49999999999999994, 0.0, -0.0, 0.3, -0.3,
      4503599627370495.5, 4503599627370496.0, 4503599627370497.0, -4503599627370497.0, 9007199254740993.0,
      1e300, -1e300, std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      inf,   -inf,   -64.0 * 1.25, 767.9999999999999, 1234.5 * 64.0};
  for (double v : values) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(round_half_away(v)), std::bit_cast<std::uint64_t>(std::round(v))) << v;
  }
  EXPECT_TRUE(std::isnan(round_half_away(std::numeric_limits<double>::quiet_NaN())));
  // Coordinates times a scale times 64, as the pixel grid makes them.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<float> coordinate(-5000.0f, 5000.0f);
  const double scales[] = {1.0, 1.25, 1.5, 1.75, 2.0, 3.0};
  for (int i = 0; i < 20000; ++i) {
    const double v = static_cast<double>(coordinate(random)) * scales[i % 6] * 64.0;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(round_half_away(v)), std::bit_cast<std::uint64_t>(std::round(v))) << v;
  }
}

}  // namespace
}  // namespace qel_core::geometry
