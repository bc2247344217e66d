// The pure helpers on which text selection rests: the range a word click
// selects (words, runs of spaces, single other characters, whole link and
// path tokens), the reading order of a container's selectable children, a
// list marker that travels with the text beside it, the innermost
// interactive span at an offset, and clamping UTF-16 offsets to character
// boundaries.
//
// Text is UTF-8; every offset taken or answered counts UTF-16 code units.
// No state; only the results are allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/text/text_runs.h"

namespace qel_core::selection {

// One character of a text: its UTF-16 start and its scalar value.
struct CharEntry {
  uint32_t start = 0;
  char32_t ch = 0;
};

// One child of a container as the reading order sees it (y grows
// downwards): its rectangle and the range start..end of the entries it
// contributed to the caller's list (empty when start >= end).
struct OrderFragment {
  float x = 0, y = 0, width = 0, height = 0;
  uint64_t start = 0, end = 0;
};

// A non-selectable text the caller remembered, with its rectangle.
struct PendingLabel {
  std::string text;
  float x = 0, y = 0, width = 0, height = 0;
};

// How a character takes part in word selection.
enum class CharClass : uint8_t { Word = 0, Space = 1, Other = 2 };

// Word: letters, digits, the low line, other alphabetic or numeric
// characters and joining marks. Space: white space other than line breaks.
// Other: line breaks, punctuation, symbols, and each kana or CJK ideograph
// (selected alone).
CharClass word_class(char32_t c);

// The combining marks, U+200D and U+FE0F: marks that stay with the
// character before them, whose class they take in word selection.
bool is_joining_mark(char32_t c);

std::vector<CharEntry> char_entries(std::string_view text);

// The UTF-16 range (start, end) that a word click at `offset` selects;
// `links` makes link and path tokens select whole.
std::pair<uint32_t, uint32_t> word_range_at(std::string_view text, uint32_t offset, bool links);

// The inclusive character indices of the link or path token around `index`,
// with the wide set (with the query characters # & = ?) or the narrow set.
std::optional<std::pair<size_t, size_t>> link_token_at(std::span<const CharEntry> chars, size_t index, bool wide);

// None when the fragments' order is their reading order (or no order can be
// told); else every entry index of the non-empty fragments, fragment by
// fragment, top to bottom.
std::optional<std::vector<uint64_t>> visual_order(std::span<const OrderFragment> fragments);

// The label's trimmed text when it is a short marker (at most 4 characters,
// one line) that ends left of the text at `left` and shares its first line.
std::optional<std::string> marker_prefix(std::optional<PendingLabel> label, float left, float top);

// The offset moved back to a character boundary (and to the text's end).
uint32_t clamp_utf16_offset(std::string_view text, uint32_t offset);

// The innermost span holding the offset: the first that holds it, replaced
// by any later one that holds it and is strictly shorter. Null when none.
const text::TextSpan* find_range(const std::vector<text::TextSpan>& spans, uint32_t offset);

}  // namespace qel_core::selection
