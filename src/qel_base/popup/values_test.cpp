/*
 * Checks the shared value helpers with tables of inputs and expected results, chosen around
 * rounding limits, unusable numbers and unusual separators.
 */
#include "qel_base/popup/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel_base {
namespace {

// 1e-12 needs no places because it already lies within the tolerance of 0. For 0.1234567895 the
// ninth scaling gives 123456789.5, whose distance of 0.5 exceeds the tolerance of about 0.12, so
// the result is 10.
TEST(DecimalPlacesTest, PlacesNeededToWriteANumber) {
  const struct {
    double x;
    int places;
  } cases[] = {
      {0.1, 1}, {0.000025, 6}, {3, 0}, {-2.5, 1}, {1e-12, 0}, {0.1234567895, 10},
      // The tolerance grows with the scaled value: a third is "written" at 9 places.
      {1.0 / 3.0, 9},
      {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0}, {1e300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(number::decimal_places(c.x), c.places) << c.x;
}

// The second row is 1.5 nanoseconds and rounds up to 2; the third carries into the seconds. The
// last three rows are rejected and give zero.
TEST(DurationFromSecondsTest, RoundsToTheNearestNanosecondAndCarries) {
  using qel_core::records::Duration;
  const struct {
    double seconds;
    Duration expected;
  } cases[] = {
      {1.5, {1, 500'000'000}},
      {0.0000000015, {0, 2}},
      {0.9999999999, {1, 0}},
      {2147483.647, {2147483, 647'000'000}},
      {-1, {}},
      {std::nan(""), {}},
      {1e30, {}},
  };
  for (const auto& c : cases) {
    const Duration d = time::duration_from_secs_f64(c.seconds);
    EXPECT_EQ(d.secs, c.expected.secs) << c.seconds;
    EXPECT_EQ(d.nanos, c.expected.nanos) << c.seconds;
  }
}

// The separators include a tab, a line feed, an ideographic space and a no-break space; the last
// two take several bytes in UTF-8.
TEST(ImportantClassesTest, MarksEachClassOnce) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a  b", "a! b!"},
      {"a\tb\n", "a! b!"},
      {"hover:!x", "hover:!x"},
      {"x! md:hover:y", "x! md:hover:y!"},
      {"a\u3000b\u00a0c", "a! b! c!"},
      {"   ", ""},
      {"", ""},
      {"w:", "w:!"},
  };
  for (const auto& c : cases) EXPECT_EQ(popup::important_classes(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qel_base
