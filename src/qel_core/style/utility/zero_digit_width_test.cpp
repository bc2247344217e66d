/*
 * Runs the width cache with a measuring functor that counts its calls, so a hit shows as an
 * unchanged count and emptying shows in the size.
 */
#include "qel_core/style/utility/zero_digit_width.h"

#include <gtest/gtest.h>

namespace qel_core::style::utility {
namespace {

struct Counter {
  int calls = 0;
  float operator()(const ZeroWidthKey& k) {
    ++calls;
    // Size 16 gives 8, which is also the fallback width, so only the call count tells a measured
    // width from a cached one.
    return k.font_size * 0.5f;
  }
};

TEST(ZeroDigitWidth, OneMeasurementPerFontKey) {
  ZeroWidthCache cache;
  Counter measure;
  ZeroWidthKey a{0, 0, 16.0f};
  EXPECT_EQ(cache.width(a, std::ref(measure)), 8.0f);
  EXPECT_EQ(cache.width(a, std::ref(measure)), 8.0f);
  EXPECT_EQ(measure.calls, 1);
  // Without a family the family index is not part of the key.
  ZeroWidthKey b = a;
  b.family = 7;
  cache.width(b, std::ref(measure));
  EXPECT_EQ(measure.calls, 1);
  // Sizes differing in any bit are separate entries.
  ZeroWidthKey zero{0, 0, 0.0f};
  // Both zero sizes measure as not above zero and are stored as 8; the two misses take the count
  // from 1 to 3.
  ZeroWidthKey minus_zero{0, 0, -0.0f};
  cache.width(zero, std::ref(measure));
  cache.width(minus_zero, std::ref(measure));
  EXPECT_EQ(measure.calls, 3);
}

TEST(ZeroDigitWidth, TheSixtyFifthKeyEmptiesTheCache) {
  ZeroWidthCache cache;
  Counter measure;
  for (int i = 0; i < 64; ++i) cache.width(ZeroWidthKey{0, 0, float(i + 1)}, std::ref(measure));
  EXPECT_EQ(cache.size(), 64u);
  // The insert finds 64 entries, clears them and then adds its own, which leaves one.
  cache.width(ZeroWidthKey{0, 0, 100.0f}, std::ref(measure));
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace qel_core::style::utility
