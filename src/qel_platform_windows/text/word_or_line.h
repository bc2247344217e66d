// The word or the line around a position of one text, for selecting in a
// single text view with a double press (a word) or a triple press (a line).
//
// The text is walked by user-perceived characters (grapheme clusters), so a
// selection never cuts a letter from its marks or an emoji sequence apart;
// each character takes the class of its first code point
// (`selectable_view::word_class`). Offsets are UTF-16 units of the UTF-8
// text; an offset inside a character (a surrogate pair, a mark) is the
// character that holds it, an offset at or past the end the last character.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace qel_platform_windows::text {

inline constexpr std::uint8_t kWordMode = 1;
inline constexpr std::uint8_t kLineMode = 2;

// `mode` kLineMode: from after the nearest line break (U+000A, U+000D,
// U+2029) before the character to the first line break at or after it, so
// a line break itself gives the line before it; any other mode: the run of
// characters of the character's class around it (blanks, word characters,
// ideographs), or the character alone when it is of no such class. An
// apostrophe (U+0027, U+2019) between two word characters counts as one,
// so "don't" is one word. An empty text gives (0, 0).
std::pair<std::uint32_t, std::uint32_t> word_or_line_range(std::string_view text, std::uint32_t offset,
                                                           std::uint8_t mode);

}  // namespace qel_platform_windows::text
