// The CSS keyword currentcolor inside value texts: whole-value tests, a
// whole-word search and replacement by a concrete colour, so that a value
// can be parsed once with a placeholder and again once the node's text
// colour is known. Matching is ASCII case-insensitive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/css/color.h"

namespace qel_core::css {

inline constexpr std::string_view kCurrentColor = "currentcolor";

// Whether the trimmed text is exactly "currentcolor" in any letter case.
bool is_current_color(std::string_view text);

// The next whole-word occurrence at or after cursor; cursor moves past the
// positions examined. A whole word has no ASCII letter, digit, "-" or "_"
// directly before or after it.
std::optional<size_t> find_current_color(std::string_view text, size_t& cursor);

// The text with every whole-word occurrence replaced by "#rrggbbaa".
std::string replace_current_color(std::string_view text, PackedColor color);

}  // namespace qel_core::css
