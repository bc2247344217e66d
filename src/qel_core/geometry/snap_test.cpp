#include "qel_core/geometry/snap.h"

#include <gtest/gtest.h>

namespace qel_core::layout {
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

}  // namespace
}  // namespace qel_core::layout
