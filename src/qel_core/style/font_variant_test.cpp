/*
 * Runs the numeric variant reader over one table of lists, where no value means that the list must
 * fail.
 */
#include "qel_core/style/font_variant.h"

#include <gtest/gtest.h>

namespace qel_core::style {
namespace {

TEST(FontVariantNumeric, KeywordsOrTheirBitsTogether) {
  // 22 is 2 + 4 + 16. The comma row fails because the comma stays attached to its word.
  const struct {
    const char* text;
    std::optional<std::uint8_t> bits;
  } cases[] = {
      {"normal", 0},
      {"", 0},
      {"  tabular-nums\t", 8},
      {"small-caps tabular-nums", 9},
      {"oldstyle-nums lining-nums proportional-nums", 22},
      {"tabular-nums tabular-nums", 8},
      {"Tabular-nums", std::nullopt},
      {"tabular-nums, lining-nums", std::nullopt},
      {"slashed-zero", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_font_variant_numeric(c.text), c.bits) << c.text;
}

}  // namespace
}  // namespace qel_core::style
