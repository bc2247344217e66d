/*
 * Checks filter_color_matrix at amounts that leave colours unchanged, then at chosen entries of
 * single matrices and at kinds that have none.
 */
#include "qel_core/paint/filter_matrix.h"

#include <gtest/gtest.h>

namespace qel_core::effects {
namespace {

std::array<float, 20> identity() {
  std::array<float, 20> m{};
  for (int i = 0; i < 4; ++i) m[i * 5 + i] = 1;
  return m;
}

TEST(FilterColorMatrix, AmountsThatChangeNothingGiveTheIdentity) {
  struct Case {
    std::uint32_t kind;
    float amount;
  };
  // The neutral amount differs by kind: 1 for the scaling kinds 1, 2, 6 and 7, and 0 for 3, 4, 5
  // and 8.
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{6, 1}, Case{7, 1}, Case{8, 0}}) {
    SCOPED_TRACE(c.kind);
    const ColorMatrix out = filter_color_matrix(c.kind, c.amount);
    ASSERT_TRUE(out.present);
    // A tolerance is used because sums such as 0.2126 + 0.7874 may round in float.
    for (size_t i = 0; i < 20; ++i) EXPECT_NEAR(out.m[i], identity()[i], 1e-3) << i;
  }
}

TEST(FilterColorMatrix, KindsAndAmounts) {
  EXPECT_FALSE(filter_color_matrix(0, 3).present) << "blur";
  EXPECT_FALSE(filter_color_matrix(9, 1).present) << "drop-shadow";
  EXPECT_FALSE(filter_color_matrix(42, 1).present);
  std::array<float, 20> half_alpha = identity();
  half_alpha[18] = 0.5f;
  EXPECT_EQ(filter_color_matrix(6, 0.5f).m, half_alpha) << "opacity scales alpha only";
  const ColorMatrix invert = filter_color_matrix(5, 1);
  EXPECT_EQ(invert.m[0], -1.0f);
  EXPECT_EQ(invert.m[4], 1.0f);
  const ColorMatrix gray = filter_color_matrix(3, 1);
  EXPECT_FLOAT_EQ(gray.m[0], 0.2126f);
  EXPECT_FLOAT_EQ(gray.m[1], 0.7152f);
  EXPECT_FLOAT_EQ(gray.m[2], 0.0722f);
  // Index 12 is row 2, column 2, the blue scale.
  EXPECT_FLOAT_EQ(filter_color_matrix(1, 2.5f).m[12], 2.5f) << "no clamping";
}

}  // namespace
}  // namespace qel_core::effects
