// The decimal numbering systems the formatters know: a name and the ten
// digits zero to nine.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace qel_js::web::format::numbering {

struct NumberingSystem {
  std::string_view name;  // lower case, as the table writes it
  std::array<char32_t, 10> digits;
  friend bool operator==(const NumberingSystem&, const NumberingSystem&) = default;
};

// The table's row whose name equals `name` ASCII case-insensitively.
std::optional<NumberingSystem> by_name(std::string_view name);
// The same, but the name must be written exactly as the table writes it.
std::optional<NumberingSystem> by_exact_name(std::string_view name);
// Every name, in table order (78 of them).
std::span<const std::string_view> names();

}  // namespace qel_js::web::format::numbering
