/*
 * Sorts a code point into one of four classes by a chain of tests in which the first match wins.
 */
#include "qel_platform_windows/selectable_view/word_class.h"

#include "qel_core/text/text_runs.h"

namespace qel_platform_windows::selectable_view {

namespace {

struct Block {
  std::uint32_t first, last;
};
// Both bounds are inclusive.
constexpr Block kIdeographs[] = {{0x2E80, 0x2FDF}, {0x3040, 0x30FF}, {0x3100, 0x31FF}, {0x3400, 0x4DBF},
                                 {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0x20000, 0x3FFFF}};

bool ideograph(std::uint32_t c) {
  for (const Block& b : kIdeographs) {
    if (c >= b.first && c <= b.last) return true;
  }
  return false;
}

}  // namespace

std::uint8_t word_class(std::uint32_t c) {
  // Values past the last Unicode code point stop here, before the casts to `char32_t`.
  if (c > 0x10FFFF) return kOther;
  if (qel_core::text::is_white_space(static_cast<char32_t>(c))) return kBlank;
  if (c < 0x80) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return word ? kWord : kOther;
  }
  // Must come before the alphanumeric test: U+4E2D is alphabetic too and would otherwise be
  // classed as a word character.
  if (ideograph(c)) return kIdeograph;
  // Below U+00AA nothing beyond ASCII is a letter or a digit.
  if (qel_core::text::is_alphanumeric(static_cast<char32_t>(c))) return kWord;
  return kOther;
}

}  // namespace qel_platform_windows::selectable_view
