/*
 * Scans the words from left to right and merges the bit of each into one byte, giving up at the
 * first word that is not in the table.
 */
#include "qel_core/style/font_variant.h"

#include <array>
#include <utility>

namespace qel_core::style {

std::optional<std::uint8_t> parse_font_variant_numeric(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> kWords = {{
      {"normal", 0},
      {"small-caps", 1},
      {"oldstyle-nums", 2},
      {"lining-nums", 4},
      {"tabular-nums", 8},
      {"proportional-nums", 16},
  }};
  constexpr std::string_view kSpace = " \t\n\r\f";
  std::uint8_t bits = 0;
  std::size_t pos = 0;
  // Text that is empty or all white space leaves at the first search, so it gives 0 just as
  // "normal" does.
  while (true) {
    pos = text.find_first_not_of(kSpace, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = text.find_first_of(kSpace, pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    bool known = false;
    for (const auto& [name, bit] : kWords) {
      if (word == name) {
        // Merging with OR makes a repeated word harmless: small-caps and tabular-nums give 1 | 8 =
        // 9, however often each occurs.
        bits |= bit;
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
    pos = end;
  }
  return bits;
}

}  // namespace qel_core::style
