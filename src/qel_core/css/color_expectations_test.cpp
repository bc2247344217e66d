// The colour reader against expectations computed in double precision along
// the conversion route of CSS Color 4 and the mixing of CSS Color 5
// (testdata/record_color_expectations.py records them).
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_core/css/color.h"

namespace qel_core::css {
namespace {

struct Expectation {
  std::string_view text;
  PackedColor color;
};

constexpr Expectation kExpectations[] = {
#include "qel_core/css/testdata/color_expectations.inc"
};

bool expectation_within_one_step(PackedColor a, PackedColor b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

TEST(ColorExpectations, MatchTheStandardsArithmetic) {
  ASSERT_GT(std::size(kExpectations), 50u);
  for (const Expectation& e : kExpectations) {
    std::optional<PackedColor> got = parse_color(e.text);
    ASSERT_TRUE(got) << e.text;
    EXPECT_TRUE(expectation_within_one_step(*got, e.color))
        << e.text << ": got " << std::hex << *got << ", expected " << e.color;
  }
}

// Where the reader deliberately differs from CSS.
TEST(ColorExpectations, DeliberateDifferences) {
  // Out of the sRGB gamut the reader clamps each linear channel, where CSS
  // reduces OKLCh chroma until the colour fits; this sample is CSS red.
  EXPECT_TRUE(expectation_within_one_step(*parse_color("oklch(0.628 0.2577 29.23)"), 0xFF0000FF));
  // A hue that does not read counts as 0 degrees in oklch (CSS: a missing
  // hue), and refuses hsl.
  EXPECT_EQ(parse_color("oklch(0.7 0.1 none)"), parse_color("oklch(0.7 0.1 0)"));
  EXPECT_FALSE(parse_color("hsl(none 50% 50%)"));
  // Four space-separated components are accepted, the fourth being alpha
  // (CSS asks for a slash).
  EXPECT_EQ(parse_color("rgb(255 0 0 0.5)"), 0xFF000080u);
  // Legacy comma and modern space syntaxes may mix.
  EXPECT_EQ(parse_color("rgb(255, 0, 0 / 50%)"), 0xFF000080u);
}

}  // namespace
}  // namespace qel_core::css
