// The character classes that word-wise selection of selectable text (a
// double press) goes by: a word extends over characters of one class, so a
// run of blanks or of ideographs is a word too, and a single character of
// the other class stands alone.
#pragma once

#include <cstdint>

namespace qel_platform_windows::selectable_view {

inline constexpr std::uint8_t kBlank = 0;      // Unicode white space
inline constexpr std::uint8_t kWord = 1;       // letters, digits, the low line
inline constexpr std::uint8_t kIdeograph = 2;  // CJK, kana, Hangul syllables
inline constexpr std::uint8_t kOther = 3;      // punctuation and symbols

// White space first, then the ideograph blocks (U+2E80 to U+2FDF, U+3040
// to U+30FF, U+3100 to U+31FF, U+3400 to U+4DBF, U+4E00 to U+9FFF, U+AC00
// to U+D7AF, U+F900 to U+FAFF, U+20000 to U+3FFFF), then words: ASCII
// letters and digits, the low line, and beyond ASCII every alphabetic or
// numeric character.
std::uint8_t word_class(std::uint32_t code_point);

}  // namespace qel_platform_windows::selectable_view
