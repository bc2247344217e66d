/*
 * Checks the CSS value readers on literal inputs: white space and trimming first, then splitting
 * at top-level separators, then numbers, percentages, angles, lengths and lists of them. The
 * readers of a single number share one signature, from a string view to an optional float, so one
 * case struct and one helper serve their tables, and an empty optional stands for refused text.
 * The splitting tests compare whole vectors of views, which fixes the number of pieces as well as
 * their text.
 */
#include "qel_core/css/values.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

using Views = std::vector<std::string_view>;

TEST(IsWhiteSpace, TheUnicodeWhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_white_space(c)) << std::hex << uint32_t(c);
  // These values probe the edges of the accepted ranges: 0x08 and 0x0E enclose 0x09 to 0x0D, and
  // 0x200B follows 0x200A. 0x180E, 0x2060 and 0xFEFF are invisible format characters that lack the
  // property.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x41, 0x180E, 0x200B, 0x2060, 0xFEFF})
    EXPECT_FALSE(is_white_space(c)) << std::hex << uint32_t(c);
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  // In UTF-8 these characters take two or three bytes, so trimming has to remove whole code points
  // at either end, not single bytes.
  EXPECT_EQ(trim("\u00a0\u3000x\u2028"), "x");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  // A lone continuation byte at the end is not taken for white space.
  EXPECT_EQ(trim("a\x85"), "a\x85");
}

TEST(SplitTopLevelCommas, SplitsOutsideBrackets) {
  EXPECT_EQ(split_top_level_commas("rgb(1, 2, 3), red"), (Views{"rgb(1, 2, 3)", "red"}));
  // Empty text still gives one empty piece: the result has one piece more than it has separating
  // commas.
  EXPECT_EQ(split_top_level_commas(""), (Views{""}));
  EXPECT_EQ(split_top_level_commas("a, [b, c]"), (Views{"a", "[b, c]"}));
  EXPECT_EQ(split_top_level_commas("a,"), (Views{"a", ""}));
  EXPECT_EQ(split_top_level_commas("a,,b"), (Views{"a", "", "b"}));
  // A surplus closing bracket stops every later comma from separating.
  EXPECT_EQ(split_top_level_commas("a), b, c"), (Views{"a), b, c"}));
}

TEST(SplitTopLevelWhitespace, KeepsBracketedRunsTogether) {
  // Unlike the comma splitter, a run of separators yields no empty pieces, so blank text gives an
  // empty list.
  EXPECT_EQ(split_top_level_whitespace("  "), Views{});
  EXPECT_EQ(split_top_level_whitespace("a  b"), (Views{"a", "b"}));
  EXPECT_EQ(split_top_level_whitespace("calc(1px + 2px) 3px"), (Views{"calc(1px + 2px)", "3px"}));
  EXPECT_EQ(split_top_level_whitespace("a(b c) d"), (Views{"a(b c)", "d"}));
  EXPECT_EQ(split_top_level_whitespace("a (b c)"), (Views{"a", "(b c)"}));
  EXPECT_EQ(split_top_level_whitespace("a\u00a0b"), (Views{"a", "b"}));
  // A closing bracket with no open token is skipped, and the depth it
  // leaves below zero keeps later white space inside the token.
  EXPECT_EQ(split_top_level_whitespace(") a"), (Views{" a"}));
}

struct NumberCase {
  const char* text;
  std::optional<float> expected;
};

// Allows an error of one part in 100,000 plus a small absolute term that keeps the tolerance above
// zero when 0 is expected. The ASSERT leaves only this helper, so the remaining cases of a table
// still run, and it keeps `*got` from being read when nothing was returned.
void expect_reads(std::optional<float> (*reader)(std::string_view), const NumberCase& c) {
  SCOPED_TRACE(c.text);
  std::optional<float> got = reader(c.text);
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (c.expected) {
    EXPECT_NEAR(*got, *c.expected, std::fabs(*c.expected) * 1e-5 + 1e-6);
  }
}

TEST(ParseFloat, FollowsTheDecimalGrammar) {
  const NumberCase cases[] = {
      {"12", 12.0f},     {"12.", 12.0f},    {"12.5", 12.5f},    {".5", 0.5f},
      {"+3", 3.0f},      {"-3", -3.0f},     {"1e3", 1000.0f},   {"1E-2", 0.01f},
      {".", {}},         {"", {}},          {"+", {}},          {"+-1", {}},
      {"++1", {}},       {"1e", {}},        {" 1", {}},         {"1 ", {}},
      {"0x10", {}},      {"nan(1)", {}},    {"1e-50", 0.0f},
  };
  for (const NumberCase& c : cases) expect_reads(parse_float, c);
  // The largest float is about 3.4e38, so 1e39 reads as infinity instead of being refused, just as
  // 1e-50 in the table reads as 0. Only parse_finite turns such a result into a refusal.
  EXPECT_TRUE(std::isinf(*parse_float("1e39")));
  EXPECT_TRUE(std::isinf(*parse_float("-1e400")));
  EXPECT_LT(*parse_float("-1e400"), 0.0f);
  EXPECT_TRUE(std::isinf(*parse_float("Infinity")));
  EXPECT_TRUE(std::isnan(*parse_float("NaN")));
  EXPECT_FALSE(parse_finite("inf"));
  EXPECT_FALSE(parse_finite("1e39"));
}

TEST(ParseFloat, ShortDecimalsRoundLikeTheFullReader) {
  // The fast path for short decimals must give the correctly rounded float
  // that the general reader gives, bit for bit.
  uint32_t seed = 12345;
  // The seed is fixed and unsigned arithmetic wraps, so every run tests the same 20000 texts.
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    std::string digits = std::to_string(seed % 10000000u);
    // The remainder ranges from 0 to the digit count, so the point may stand before the first
    // digit or after the last: "1234567" can become ".1234567" or "1234567.".
    const size_t dot = (seed >> 8) % (digits.size() + 1);
    std::string text = digits.substr(0, dot) + "." + digits.substr(dot);
    if (seed & 1) text = "-" + text;
    float expected = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    std::optional<float> got = parse_float(text);
    ASSERT_TRUE(got) << text;
    // Comparing bits catches an error in the last place, and also a wrong sign of zero, which a
    // float comparison would accept.
    EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(expected)) << text;
  }
}

TEST(ParseNumberOrPercentage, DividesPercentagesWithoutClamping) {
  // 150% stays 1.5, and white space may stand around the text or before the percent sign. Infinity
  // is refused here although parse_float reads it.
  const NumberCase cases[] = {
      {"50%", 0.5f}, {"0.5", 0.5f}, {"50 %", 0.5f}, {"150%", 1.5f},
      {" 20% ", 0.2f}, {"%", {}}, {"inf", {}}, {"x%", {}},
  };
  for (const NumberCase& c : cases) expect_reads(parse_number_or_percentage, c);
}

TEST(ParseAngle, NeedsAUnitUnlessZero) {
  // Zero is judged by value, so "0.0" needs no unit either, while units must be in lower case.
  // "100grad" also ends in "rad": a reader that tried that suffix first would be left with "100g"
  // and refuse it.
  const NumberCase cases[] = {
      {"0", 0.0f},          {"45", {}},          {"1turn", 360.0f},  {"100grad", 90.0f},
      {"3.14159rad", 180.0f}, {"90 deg", 90.0f}, {"deg", {}},        {"90DEG", {}},
      {"xdeg", {}},         {"-90deg", -90.0f},  {"0.0", 0.0f},      {"rad", {}},
  };
  for (const NumberCase& c : cases) expect_reads(parse_angle, c);
}

TEST(ParseLengthNumber, ReadsPixelsPointsAndRems) {
  // A point is 96/72 of a pixel, so 3pt gives 4, and a rem counts as 16 pixels. The exponent in
  // "1e3px" belongs to the number, while "1em" is an unknown unit.
  const NumberCase cases[] = {
      {"12px", 12.0f}, {"12", 12.0f},   {"3pt", 4.0f},    {"2rem", 32.0f},
      {"-4px", -4.0f}, {"1e3px", 1000.0f}, {"1e39", {}},  {"nan", {}},
      {"12PX", {}},    {"1em", {}},     {"50%", {}},      {"10vw", {}},
      {"px", {}},      {"rem", {}},     {" 5 px ", 5.0f},
  };
  for (const NumberCase& c : cases) expect_reads(parse_length_number, c);
}

TEST(NumberLists, StrictAndLenient) {
  EXPECT_EQ(parse_number_list("1, 2,3", ','), (std::vector<float>{1, 2, 3}));
  EXPECT_FALSE(parse_number_list("1,2,", ','));
  EXPECT_FALSE(parse_number_list("1,x", ','));
  float three[3] = {};
  EXPECT_EQ(parse_number_list("1, 2,3", ',', three), 3u);
  EXPECT_EQ(three[2], 3.0f);
  // A fourth number does not fit the buffer of three, so the whole list is refused, not cut short.
  EXPECT_FALSE(parse_number_list("1,2,3,4", ',', three));
  EXPECT_FALSE(parse_number_list("1,,3", ',', three));
  EXPECT_EQ(collect_numbers(".25, x, .1, 1"), (std::vector<float>{0.25f, 0.1f, 1.0f}));
  EXPECT_EQ(collect_numbers(""), std::vector<float>{});
  float four[4] = {};
  // The count covers every number found, here 1 to 5 with "x" skipped, even though only the first
  // four are stored. A count above the buffer's size tells the caller that some were left out.
  EXPECT_EQ(collect_numbers("1, x, 2, 3, 4, 5", four), 5u);
  EXPECT_EQ(four[0], 1.0f);
  EXPECT_EQ(four[3], 4.0f);
}

TEST(ParseLengthList, SeparatesAtWhiteSpaceAndCommas) {
  EXPECT_EQ(parse_length_list("4 2"), (std::vector<float>{4, 2}));
  EXPECT_EQ(parse_length_list("4,2"), (std::vector<float>{4, 2}));
  EXPECT_EQ(parse_length_list("4, 2"), (std::vector<float>{4, 2}));
  // Empty pieces between commas are skipped here, where parse_number_list refuses them.
  EXPECT_EQ(parse_length_list("1rem,,2px"), (std::vector<float>{16, 2}));
  // A negative length fails the list, although parse_length_number alone accepts "-4px".
  EXPECT_FALSE(parse_length_list("4 -2"));
  EXPECT_FALSE(parse_length_list("4 x"));
}

}  // namespace
}  // namespace qel_core::css
