// The source keyword of a web-view download ("transfer", "request", "page"
// or "none") as the number the download handling keeps.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel_core::downloads {

inline constexpr std::uint8_t kUnknownSource = 255;

// 0 to 3 for the four keywords, compared exactly; 255 for any other text.
std::uint8_t parse_source_kind(std::string_view text);

}  // namespace qel_core::downloads
