// The font-variant-numeric keyword list ("tabular-nums lining-nums") read
// into the variant bits of a font description: small-caps 1,
// oldstyle-nums 2, lining-nums 4, tabular-nums 8, proportional-nums 16;
// "normal" adds nothing. Words are separated by white space and matched
// exactly; any other word fails the whole list.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel_core::style {

std::optional<std::uint8_t> parse_font_variant_numeric(std::string_view text);

}  // namespace qel_core::style
