/*
 * Finds where the cluster at a byte offset ends by decoding forward one code point at a time until
 * one doesn't join. The walk keeps only the previous code point and whether a flag pair is still
 * open, so a caller must start from a cluster boundary to get whole clusters.
 */
#include "qel_core/text/text_edit.h"

#include "qel_core/text/text_runs.h"
#include "qel_util/panic.h"

namespace qel_core::text_edit {

namespace {

struct Range {
  char32_t first, last;
};

// The code points that join the cluster before them.
constexpr Range kExtending[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200C, 0x200D},   {0x20D0, 0x20FF},   {0x3099, 0x309A},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool is_extending(char32_t c) {
  // The table ascends, so anything below its first entry, such as all of ASCII, skips the scan.
  if (c < kExtending[0].first) return false;
  for (const Range& r : kExtending) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

size_t next_grapheme_boundary(std::string_view text, size_t offset) {
  // An offset equal to the size passes; the size test must precede the read of text[offset].
  if (offset > text.size() || (offset < text.size() && is_continuation(static_cast<unsigned char>(text[offset])))) {
    qel_util::invariant_stop(text::kBoundaryMessage);
  }
  if (offset == text.size()) return offset;
  // An ASCII character followed by ASCII (or the end) is a cluster of one:
  // no ASCII character extends a cluster or is a joiner.
  if (static_cast<unsigned char>(text[offset]) < 0x80 &&
      (offset + 1 == text.size() || static_cast<unsigned char>(text[offset + 1]) < 0x80)) {
    return offset + 1;
  }
  auto [first, first_len] = text::decode_at(text, offset);
  bool open_flag_pair = is_regional_indicator(first);
  char32_t previous = first;
  size_t i = offset + first_len;
  while (i < text.size()) {
    auto [c, len] = text::decode_at(text, i);
    // U+200D is itself in kExtending, so it joins and then pulls in whatever follows: "a", U+200D,
    // "b" is one cluster of 5 bytes.
    bool joins = previous == kZeroWidthJoiner || is_extending(c);
    if (!joins && is_regional_indicator(c) && open_flag_pair) joins = true;
    if (!joins) return i;
    // The second indicator closes the pair, so of three in a row the third starts a new cluster at
    // byte 8.
    if (is_regional_indicator(c)) open_flag_pair = false;
    previous = c;
    i += len;
  }
  return text.size();
}

}  // namespace qel_core::text_edit
