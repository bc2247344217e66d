/*
 * Checks parse_font through two tables, one of descriptions that must be read and one of texts
 * that must fail, then the default description and the generic family keywords on their own. Rows
 * of the first table spell out only what departs from weight 400, the default family, normal style
 * and no variant bits. The assertions inside the loops print the input text, so a failing row can
 * be told from the output.
 */
#include "qel_core/style/font.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel_core::style {
namespace {

constexpr float kNoSize = -1;

// The order of the fields matters to the rows: one that sets variant must also write the style
// before it, as in the row ending 0, 9, where 9 is small-caps 1 plus tabular-nums 8.
struct Expect {
  std::string_view text;
  float size;  // kNoSize: the description fails
  uint16_t weight = 400;
  const char* family = nullptr;  // nullptr: the default family
  uint8_t style = 0;
  uint8_t variant = 0;
};

TEST(ParseFont, Descriptions) {
  // A CSS point is 4/3 of a pixel, so 12pt reads as 16. Both 1.5em and 1.5rem read as 24, which
  // puts their base at 16 and not at the 10 of the default description.
  const Expect cases[] = {
      {"12px Arial", 12, 400, "Arial"},
      {"  italic bold 12px/1.5 serif ", 12, 700, "serif", 1},
      {"16px sans-serif", 16},
      {"16px system-ui", 16},
      {"16px Sans-Serif", 16, 400, "Sans-Serif"},  // generic in another case: the text
      {"16px 'sans-serif'", 16, 400, "'sans-serif'"},
      {"16px \"My Font\"", 16, 400, "My Font"},
      {"16px 'Unclosed name", 16, 400, "Unclosed name"},
      {"16px 'a,b' x, c", 16, 400, "'a,b' x, c"},  // a quoted comma does not split
      {"12pt Arial", 16, 400, "Arial"},
      {"1.5em x", 24, 400, "x"},
      {"1.5rem x", 24, 400, "x"},
      {"2.5e1px x", 25, 400, "x"},
      {"16px Arial, sans-serif", 16, 400, "Arial, sans-serif"},
      {"16px sans-serif, Arial", 16, 400, "sans-serif, Arial"},
      {"16px Arial, ,", 16, 400, "Arial"},
      {"16px monospace", 16, 400, "monospace"},
      {"500 12px x", 12, 500, "x"},
      {"+500 12px x", 12, 500, "x"},
      {"lighter 12px x", 12, 300, "x"},
      {"oblique normal condensed 12px x", 12, 400, "x", 1},
      {"small-caps tabular-nums 12px x", 12, 400, "x", 0, 9},
      {"12px\xE3\x80\x80" "Arial", 12, 400, "Arial"},  // U+3000 separates tokens
  };
  for (const Expect& c : cases) {
    std::optional<FontDescription> d = parse_font(c.text);
    // Must stop here on failure, since the lines below dereference d; the rows after a failed one
    // are then not run.
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->size, c.size) << c.text;
    EXPECT_EQ(d->weight, c.weight) << c.text;
    EXPECT_EQ(d->style, c.style) << c.text;
    EXPECT_EQ(d->variant, c.variant) << c.text;
    if (c.family == nullptr) {
      EXPECT_EQ(d->family, nullptr) << c.text;
    } else {
      ASSERT_NE(d->family, nullptr) << c.text;
      EXPECT_EQ(*d->family, c.family) << c.text;
    }
  }
}

TEST(ParseFont, Failures) {
  // 1e39 is itself too large for a float, while 3e38 still fits and only overflows once multiplied
  // by the rem base. The weights 0 and 1001 stand just outside the accepted range.
  const std::string_view cases[] = {
      "", "   ", "12px", "bold", "12px ,", "12px ''", "0px Arial", "-3px Arial", "0 12px x", "1001 12px x",
      "-5 12px x", "65536 12px x", "+ 12px x", "Bold 12px x", "12PX x", "nanpx x", "12 px Arial",
      "semi-condensed 12px x", "bold 12px",
      // Sizes must be finite: an infinity, or a number that overflows.
      "infpx Arial", "INFINITYpx Arial", "1e39px Arial", "3e38rem Arial",
  };
  for (std::string_view text : cases) EXPECT_FALSE(parse_font(text).has_value()) << text;
}

TEST(ParseFont, DefaultIsTenPixelSansSerif) {
  FontDescription d = default_font_description();
  EXPECT_EQ(d.size, 10);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.family, nullptr);
}

TEST(GenericFamily, KeywordsIgnoreAsciiCaseOnly) {
  EXPECT_TRUE(is_generic_family("serif"));
  EXPECT_TRUE(is_generic_family("SANS-SERIF"));
  EXPECT_TRUE(is_generic_family("blinkmacsystemfont"));
  EXPECT_TRUE(is_generic_family("Fangsong"));
  // The trailing space and the cut-off word show that the name is neither trimmed nor matched by
  // prefix.
  EXPECT_FALSE(is_generic_family("serif "));
  EXPECT_FALSE(is_generic_family("seri"));
  EXPECT_FALSE(is_generic_family("Arial"));
}

}  // namespace
}  // namespace qel_core::style
