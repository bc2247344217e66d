/*
 * Turns an offset into a word or line range by first listing the whole text as characters, then
 * finding the one that holds the offset and widening from it. The widening works on list indices,
 * and only the result is turned back into UTF-16 offsets, so both ends fall on character
 * boundaries.
 */
#include "qel_platform_windows/text/word_or_line.h"

#include <vector>

#include "qel_core/text/text_edit.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/selectable_view/word_class.h"

namespace qel_platform_windows::text {

namespace {

using selectable_view::kOther;
using selectable_view::kWord;

// One user-perceived character: its UTF-16 range and its first code point.
struct Character {
  std::uint32_t start = 0, end = 0;
  char32_t first = 0;
};

// Each character starts where the previous one ended, so the list has no gaps and a search by
// `end` alone is enough. An "e" with a combining mark after "caf" becomes the single entry {3, 5}.
std::vector<Character> characters_of(std::string_view text) {
  std::vector<Character> out;
  std::uint32_t units = 0;
  for (std::size_t b = 0; b < text.size();) {
    const std::size_t next = qel_core::text::next_grapheme_boundary(text, b);
    Character c{units, units, qel_core::text::decode_at(text, b).first};
    for (std::size_t i = b; i < next;) {
      const auto [cp, len] = qel_core::text::decode_at(text, i);
      c.end += qel_core::text::utf16_width(cp);
      i += len;
    }
    units = c.end;
    out.push_back(c);
    b = next;
  }
  return out;
}

bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2029; }
bool is_apostrophe(char32_t c) { return c == U'\'' || c == 0x2019; }

// The class of character i, an apostrophe between word characters being
// one of them.
std::uint8_t class_at(const std::vector<Character>& chars, std::size_t i) {
  const char32_t c = chars[i].first;
  // The neighbours are judged by their own class, not by `class_at`, so of two apostrophes in a
  // row neither joins the words around them.
  if (is_apostrophe(c) && i > 0 && i + 1 < chars.size() && selectable_view::word_class(chars[i - 1].first) == kWord &&
      selectable_view::word_class(chars[i + 1].first) == kWord) {
    return kWord;
  }
  return selectable_view::word_class(c);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> word_or_line_range(std::string_view text, std::uint32_t offset,
                                                           std::uint8_t mode) {
  const std::vector<Character> chars = characters_of(text);
  // Also keeps `chars.size() - 1` below from wrapping around.
  if (chars.empty()) return {0, 0};
  // The character that holds the offset, else the last.
  std::size_t at = chars.size() - 1;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (offset < chars[i].end) {
      at = i;
      break;
    }
  }
  if (mode == kLineMode) {
    // The line feed of a CR LF pair ends the same line as its CR.
    if (at > 0 && chars[at].first == U'\n' && chars[at - 1].first == U'\r') --at;
    std::uint32_t start = 0;
    for (std::size_t i = at; i > 0; --i) {
      if (is_line_break(chars[i - 1].first)) {
        start = chars[i - 1].end;
        break;
      }
    }
    std::uint32_t end = chars.back().end;
    // Starts at the character itself, while the search above starts one before it. On the second
    // break of "a\n\nb" both ends therefore meet at 2, an empty line.
    for (std::size_t i = at; i < chars.size(); ++i) {
      if (is_line_break(chars[i].first)) {
        end = chars[i].start;
        break;
      }
    }
    return {start, end};
  }
  const std::uint8_t cls = class_at(chars, at);
  std::size_t first = at, last = at;
  // Neighbours of class kOther are not joined even when they are equal: in ",," each comma is its
  // own range.
  if (cls != kOther) {
    while (first > 0 && class_at(chars, first - 1) == cls) --first;
    while (last + 1 < chars.size() && class_at(chars, last + 1) == cls) ++last;
  }
  return {chars[first].start, chars[last].end};
}

}  // namespace qel_platform_windows::text
