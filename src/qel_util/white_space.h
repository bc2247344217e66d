// Unicode White_Space (https://www.unicode.org/reports/tr44/#White_Space),
// for the places that trim UTF-8 text as Unicode does rather than as ASCII
// does: stack lines of script errors, numbers read from the environment.
#pragma once

#include <cstddef>
#include <string_view>

namespace qel_util::white_space {

// Whether the code point is White_Space (the characters listed below).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The byte length of the White_Space character (tab, line feed, vertical
// tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at the start of
// the UTF-8 text `s`; 0 when it does not start with one.
size_t leading_length(std::string_view s);

// `s` without White_Space at its start, or at both ends.
std::string_view trim_start(std::string_view s);
std::string_view trim(std::string_view s);

}  // namespace qel_util::white_space
