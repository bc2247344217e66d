/*
 * Pins down the value grammar with literal texts and exact results, one test for each family of
 * resolvers. Refusal is tested as an empty optional, so a text outside the grammar must give
 * nothing rather than a default. Colours are packed as 0xRRGGBBAA, and the expected lengths rest
 * on a theme rem of 16 pixels.
 */
#include "qel_core/style/utility/values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/style/utility/test_helpers.h"

namespace qel_core::style::utility {
namespace {

using testing::theme;

TEST(ValueGrammar, CanonicalNumbers) {
  for (std::string_view ok : {"4", "0.5", "2.25", "1000", "0"}) {
    EXPECT_TRUE(canonical_number(ok)) << ok;
  }
  // The grammar takes one spelling per number: 4 is fine, but 04, 4.0 and +4 are refused although
  // they mean the same.
  for (std::string_view bad : {"04", "4.0", ".5", "+4", "1e3", "-0", "", "nan", "4px"}) {
    EXPECT_FALSE(canonical_number(bad)) << bad;
  }
  // inf prints back as itself; it is no spacing step or integer.
  ASSERT_TRUE(canonical_number("inf"));
  EXPECT_TRUE(std::isinf(*canonical_number("inf")));
  EXPECT_FALSE(integer_value("inf"));
  EXPECT_FALSE(resolve_spacing(theme(), "inf", false, false));
  // Hundredths of infinity are still infinity. Replacing an alpha clamps the factor to 0 to 1, so
  // this would come out opaque.
  EXPECT_EQ(resolve_opacity("inf"), INFINITY);
}

TEST(ValueGrammar, ArbitraryValues) {
  DecodeBuffer buf;
  // A result may be a view into buf, so each one is compared before the next call reuses the
  // buffer.
  EXPECT_EQ(arbitrary_value("[1fr_auto]", buf), "1fr auto");
  EXPECT_EQ(arbitrary_value("[a\\_b]", buf), "a_b");
  // The text is two backslashes and an underscore. The first backslash stays, the second joins the
  // underscore and gives a plain one.
  EXPECT_EQ(arbitrary_value("[\\\\_]", buf), "\\_");
  EXPECT_EQ(arbitrary_value("[_]", buf), " ");
  EXPECT_EQ(arbitrary_value("[a\\b]", buf), "a\\b");
  EXPECT_FALSE(arbitrary_value("[]", buf));
  EXPECT_FALSE(arbitrary_value("[", buf));
  // Long values move to the heap and stay whole.
  std::string long_value = "[" + std::string(300, 'a') + "_b]";
  // 302 decoded characters exceed the 120 inline bytes, which forces the switch in DecodeBuffer.
  EXPECT_EQ(arbitrary_value(long_value, buf), std::string(300, 'a') + " b");
}

TEST(ValueGrammar, HintsFractionsAndLengths) {
  EXPECT_EQ(strip_type_hint("length:3px"), "3px");
  EXPECT_EQ(strip_type_hint("3px"), "3px");
  EXPECT_EQ(strip_type_hint("Weird:3px"), "Weird:3px");
  EXPECT_FALSE(strip_type_hint("number:3"));
  EXPECT_FALSE(strip_type_hint("integer:3"));
  EXPECT_EQ(resolve_fraction("1/2"), 0.5f);
  EXPECT_FALSE(resolve_fraction("1/2/3"));
  EXPECT_FALSE(resolve_fraction("1/0"));
  // Lengths are looser than canonical numbers, since .5 is accepted here: 0.5 × 16 × 2 = 16.
  EXPECT_EQ(resolve_length(theme(), "calc(.5rem*2)"), 16.0f);
  EXPECT_EQ(resolve_length(theme(), "calc(10px-10px)"), 0.0f);
  // Negative zero compares equal to 0, so only the sign bit can show that it was normalised.
  EXPECT_FALSE(std::signbit(*resolve_length(theme(), "calc(-1*0px)")));
  EXPECT_FALSE(resolve_length(theme(), "calc()"));
  EXPECT_FALSE(resolve_length(theme(), "calc(10px"));
  EXPECT_FALSE(resolve_length(theme(), "calc(10px*2px)"));
  EXPECT_FALSE(resolve_length(theme(), "10"));
  EXPECT_EQ(resolve_length(theme(), " 2rem "), 32.0f);
}

TEST(ValueGrammar, Colours) {
  EXPECT_EQ(resolve_colour(theme(), "[#ff0000]"), 0xFF0000FFu);
  EXPECT_EQ(resolve_colour(theme(), "[color:#ff0000]"), 0xFF0000FFu);
  EXPECT_FALSE(resolve_colour(theme(), "[color:]"));
  // Half of 255 is 127.5, which rounds to 128, or 0x80.
  EXPECT_EQ(resolve_colour(theme(), "[rgb(255_0_0)]/[50%]"), 0xFF000080u);
  EXPECT_FALSE(resolve_colour(theme(), "[rgb(255_0_0)]x"));
  EXPECT_EQ(resolve_colour(theme(), "red-500/0"), 0xFB2C3600u);
  EXPECT_EQ(resolve_colour(theme(), "red-500/200"), 0xFB2C36FFu);
  EXPECT_EQ(resolve_colour(theme(), "red-500/[0.5]"), 0xFB2C3680u);
  // A bracketed number is a plain factor, so 50 clamps to 1, whereas the bare /50 means 0.5.
  EXPECT_EQ(resolve_colour(theme(), "red-500/[50]"), 0xFB2C36FFu);
  EXPECT_EQ(resolve_colour(theme(), "white/50"), 0xFFFFFF80u);
  EXPECT_FALSE(resolve_colour(theme(), "red-500/abc"));
  EXPECT_FALSE(resolve_colour(theme(), "red-500/050"));
  EXPECT_FALSE(resolve_colour(theme(), "/50"));  // the empty name is no key by default
  UtilityTheme t = default_utility_theme();
  t.colors[""] = 0x10203080u;
  // The modifier scales the alpha already there: 0x80 × 0.5 = 0x40. Replacing it would give 0x80.
  EXPECT_EQ(resolve_colour(t, "/50"), 0x10203040u);
  EXPECT_EQ(resolve_opacity("5.5"), 0.055f);

  EXPECT_EQ(current_colour_value("current"), 1.0f);
  EXPECT_EQ(current_colour_value("current/40"), 0.4f);
  EXPECT_EQ(current_colour_value("[currentColor]"), 1.0f);
  EXPECT_FALSE(current_colour_value("currentColor"));
  EXPECT_EQ(colour_expression("[color-mix(in_srgb,currentcolor_40%,white)]"),
            "color-mix(in srgb,currentcolor 40%,white)");
  // The keyword has to stand as a word of its own, not as the tail of a longer name.
  EXPECT_FALSE(colour_expression("[mycurrentcolor]"));
  EXPECT_FALSE(colour_expression("[color-mix(in_srgb,currentcolor_40%,white)]/50"));
  EXPECT_FALSE(is_plain_arbitrary_colour("[oklch(0.7_0.1_200)]"));
  EXPECT_TRUE(is_plain_arbitrary_colour("[#fff]"));
  EXPECT_FALSE(is_plain_arbitrary_colour("red-500"));
}

TEST(ValueGrammar, OtherForms) {
  EXPECT_EQ(resolve_duration("[1.5s]"), 1500.0f);
  EXPECT_FALSE(resolve_duration("[-1s]"));
  EXPECT_EQ(resolve_stop_position("10%"), 0.1f);
  EXPECT_EQ(unquote("\"'Inter'\""), "Inter");
  EXPECT_EQ(unquote("Inter"), "Inter");
  EXPECT_EQ(resolve_span("[+3]", false), 3);
  EXPECT_FALSE(resolve_span("[0]", false));
  // Bare numbers saturate at the limit of their type, while the bracketed 70000 below is refused.
  EXPECT_EQ(resolve_span("70000", false), 65535);
  EXPECT_FALSE(resolve_grid_line("[70000]", false));
  EXPECT_EQ(resolve_grid_line("70000", false)->number, 32767);
}

TEST(ValueGrammar, ScalesAndFilterAmounts) {
  // Bare integers are hundredths; brackets hold a number or a percentage.
  // Only a scale takes a "number:" hint.
  EXPECT_EQ(resolve_scale("150"), 1.5f);
  EXPECT_EQ(resolve_scale("[1.25]"), 1.25f);
  EXPECT_EQ(resolve_scale("[number:2]"), 2.0f);
  EXPECT_EQ(resolve_scale("[50%]"), 0.5f);
  EXPECT_FALSE(resolve_scale("1.5"));
  EXPECT_FALSE(resolve_scale("[2px]"));
  EXPECT_EQ(resolve_filter_amount("50"), 0.5f);
  EXPECT_EQ(resolve_filter_amount("[25%]"), 0.25f);
  EXPECT_FALSE(resolve_filter_amount("[number:2]"));
}

}  // namespace
}  // namespace qel_core::style::utility
