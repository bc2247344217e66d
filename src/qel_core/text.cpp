/*
 * Converts between UTF-8 byte positions and UTF-16 offsets, builds the copied text of a block,
 * classifies characters and compares blocks. Decoding rests on decode_at, and utf16_to_byte
 * carries a byte position and a UTF-16 offset forward together. range_text, plain_text and
 * visible_offset build on walk_segments, which cuts a range at run ends and marks the excluded
 * stretches. All of this relies on valid UTF-8 and on runs and attachments being in text order.
 */
#include "qel_core/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "qel_util/panic.h"
#include "qel_util/utf.h"

namespace qel_core::text {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Tests eight bytes per step by masking the top bit of each, then the remaining bytes singly. An
// empty text counts as ASCII.
bool all_ascii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    // Copying the bytes avoids any alignment requirement on p + i.
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
  }
  return true;
}

// The index of the run holding UTF-16 offset `at`: the first whose end is
// past it (runs.size() when none).
size_t run_at(const std::vector<TextRun>& runs, uint32_t at) {
  // The binary search needs runs ordered by end. With ends 3 and 7, offset 2 gives index 0 and
  // offset 3 gives index 1, because an end is exclusive.
  return std::upper_bound(runs.begin(), runs.end(), at, [](uint32_t x, const TextRun& r) { return x < r.end; }) -
         runs.begin();
}

struct Segment {
  size_t byte_begin, byte_end;
  uint32_t utf16_begin, utf16_end;
  bool excluded;
};

// Walks the UTF-16 range start..end of the block run by run (clamped to the
// larger of the text's length and the last run's end), calling `f` with
// each segment. Past the last run the rest of the text is one segment that
// is not excluded.
template <class F>
void walk_segments(const TextBlock& block, uint32_t start, uint32_t end, F&& f) {
  std::string_view text = block.text;
  uint32_t limit = utf16_len(text);
  if (!block.runs.empty()) limit = std::max(limit, block.runs.back().end);
  end = std::min(end, limit);
  start = std::min(start, end);
  // A start inside a surrogate pair falls back to the beginning of that character, so u may be one
  // less than start.
  auto [b, u] = utf16_to_byte(text, 0, 0, start);
  size_t ri = run_at(block.runs, u);
  while (u < end) {
    uint32_t seg_end = end;
    bool excluded = false;
    if (ri < block.runs.size()) {
      seg_end = std::min(block.runs[ri].end, end);
      excluded = block.runs[ri].excluded != 0;
    }
    auto [nb, nu] = utf16_to_byte(text, b, u, seg_end);
    // No progress means that the run ends at or before u, that seg_end falls inside a surrogate
    // pair, or that the text is used up. The first case moves on to the next run; the others end
    // the walk, which would otherwise loop forever.
    if (nu == u) {
      if (ri < block.runs.size() && block.runs[ri].end <= u) {
        ++ri;
        continue;
      }
      break;
    }
    f(Segment{b, nb, u, nu, excluded});
    b = nb;
    u = nu;
    // Stepping over one run is enough here, since empty runs that follow are skipped by the
    // no-progress branch above.
    if (ri < block.runs.size() && u >= block.runs[ri].end) ++ri;
  }
}

bool optional_family_equal(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  // Covers two null pointers as well as a shared string, so past the next line both can be
  // dereferenced.
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

const TextStyle& effective_base(const TextBlock& block) {
  // Static so that a reference to it can be returned. In the other cases the reference points into
  // the block and is valid only as long as that style is.
  static const TextStyle kDefault{};
  if (block.base_style) return *block.base_style;
  if (!block.runs.empty()) return block.runs.front().style;
  return kDefault;
}

}  // namespace

bool style_layout_equal(const TextStyle& a, const TextStyle& b) {
  return a.size == b.size && a.line_height == b.line_height && a.weight == b.weight &&
         optional_family_equal(a.family, b.family) && a.slant == b.slant && a.letter_spacing == b.letter_spacing &&
         a.feature_flags == b.feature_flags && a.feature_list == b.feature_list;
}

bool style_equal(const TextStyle& a, const TextStyle& b) {
  return style_layout_equal(a, b) && a.color == b.color && a.decoration == b.decoration &&
         a.decoration_color == b.decoration_color && a.background == b.background &&
         a.decoration_thickness == b.decoration_thickness && a.underline_offset == b.underline_offset &&
         a.decoration_style == b.decoration_style && a.skip == b.skip;
}


std::pair<char32_t, size_t> decode_at(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // Checks only that the length implied by the lead byte fits. The continuation bytes are not
  // examined, so the caller must pass valid UTF-8 and a character boundary.
  if (i + len > text.size()) qel_util::invariant_stop(kBoundaryMessage);
  // Keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x7F >> 3 = 0x0F, giving
  // 0x2, and the loop then makes 0x82 and 0x20AC.
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, len};
}

CharClass char_class(char32_t c) {
  switch (c) {
    case 0x09: case 0x0B: case 0x0C: case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x202F: case 0x205F:
    case 0x3000:
      return CharClass::Space;
    case 0x0A: case 0x0D: case 0x2028: case 0x2029:
      return CharClass::Other;
    case U'_':
      return CharClass::Word;
    default:
      break;
  }
  if (c >= 0x2000 && c <= 0x200A) return CharClass::Space;
  if (c < 0x80) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum ? CharClass::Word : CharClass::Other;
  }
  // Must come before the ICU lookup: ideographs and kana letters have the alphabetic property and
  // would come out as Word.
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
      (c >= 0x20000 && c <= 0x3FFFF)) {
    return CharClass::Other;
  }
  auto cp = static_cast<UChar32>(c);
  int8_t type = u_charType(cp);
  // Digits such as U+0661 are not alphabetic, so the number categories are tested as well.
  bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || numeric) return CharClass::Word;
  return CharClass::Other;
}

uint32_t utf16_len(std::string_view text) {
  // In ASCII text each byte is one UTF-16 unit, so the size is the answer.
  if (all_ascii(text)) return static_cast<uint32_t>(text.size());
  uint32_t n = 0;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++n;
      ++i;
    } else {
      auto [cp, len] = decode_at(text, i);
      n += utf16_width(cp);
      i += len;
    }
  }
  return n;
}

std::pair<size_t, uint32_t> utf16_to_byte(std::string_view text, size_t byte_pos, uint32_t utf16_pos, uint32_t target) {
  // A position equal to the size is accepted; the loop then does nothing and the inputs come back
  // unchanged.
  if (byte_pos > text.size() || (byte_pos < text.size() && is_continuation(static_cast<unsigned char>(text[byte_pos])))) {
    qel_util::invariant_stop(kBoundaryMessage);
  }
  size_t b = byte_pos;
  uint32_t u = utf16_pos;
  while (b < text.size()) {
    auto [cp, len] = decode_at(text, b);
    uint32_t w = utf16_width(cp);
    // Stops before a character that would pass the target. For "a" followed by U+1F600, starting
    // at 0 with target 2, it takes "a", finds 1 + 2 > 2 and answers byte 1, offset 1.
    if (u + w > target) break;
    u += w;
    b += len;
  }
  return {b, u};
}

std::string range_text(const TextBlock& block, uint32_t start, uint32_t end) {
  std::string out;
  std::string_view text = block.text;
  size_t cursor = 0;  // attachments only move forward
  walk_segments(block, start, end, [&](const Segment& s) {
    if (s.excluded) return;
    uint32_t u = s.utf16_begin;
    for (size_t b = s.byte_begin; b < s.byte_end;) {
      auto [cp, len] = decode_at(text, b);
      // The placeholder itself is not copied: an attachment at exactly this offset supplies its
      // text, otherwise nothing is added. The cursor loop also passes over attachments that lay in
      // excluded runs.
      if (cp == kObjectReplacement) {
        while (cursor < block.attachments.size() && block.attachments[cursor].position < u) ++cursor;
        if (cursor < block.attachments.size() && block.attachments[cursor].position == u &&
            block.attachments[cursor].text) {
          out += *block.attachments[cursor].text;
        }
      } else {
        out.append(text.substr(b, len));
      }
      b += len;
      u += utf16_width(cp);
    }
  });
  return out;
}

// Unlike range_text, this does not put attachment texts in. A U+FFFC stays in the result unless
// its run is excluded or its box is empty.
std::optional<std::string> plain_text(const TextBlock& block) {
  bool any_excluded = std::any_of(block.runs.begin(), block.runs.end(), [](const TextRun& r) { return r.excluded; });
  // The negated test also counts a NaN height as empty.
  bool any_empty_box = std::any_of(block.boxes.begin(), block.boxes.end(), [](const InlineBox& b) { return !(b.height > 0); });
  if (!any_excluded && !any_empty_box) return std::nullopt;

  std::string copied;
  // When there are runs, the copy stops at the last run's end.
  uint32_t end = block.runs.empty() ? utf16_len(block.text) : block.runs.back().end;
  walk_segments(block, 0, end, [&](const Segment& s) {
    if (!s.excluded) copied.append(block.text, s.byte_begin, s.byte_end - s.byte_begin);
  });
  if (!any_empty_box) return copied;

  // One keep flag per box outside the excluded runs, in order.
  std::vector<bool> keep;
  keep.reserve(block.boxes.size());
  for (const InlineBox& box : block.boxes) {
    size_t ri = run_at(block.runs, box.position);
    // Placeholders of excluded runs are already gone from the copied text, so their boxes get no
    // flag. With boxes at 2 and 5 and only offset 2 excluded, keep[0] belongs to the box at 5, the
    // first U+FFFC left.
    if (ri < block.runs.size() && block.runs[ri].excluded && block.runs[ri].start <= box.position) continue;
    keep.push_back(box.height > 0);
  }
  std::string out;
  out.reserve(copied.size());
  size_t n = 0;
  for (size_t b = 0; b < copied.size();) {
    auto [cp, len] = decode_at(copied, b);
    bool drop = false;
    if (cp == kObjectReplacement) {
      // A placeholder beyond the last flag is kept.
      drop = n < keep.size() && !keep[n];
      ++n;
    }
    if (!drop) out.append(copied, b, len);
    b += len;
  }
  return out;
}

uint32_t visible_offset(const TextBlock& block, uint32_t offset) {
  std::string_view text = block.text;
  bool any_excluded = std::any_of(block.runs.begin(), block.runs.end(), [](const TextRun& r) { return r.excluded; });
  // Without exclusions and attachments no segments are needed: a placeholder adds nothing and
  // other characters add their own width.
  if (!any_excluded && block.attachments.empty()) {
    if (all_ascii(text)) return std::min<uint32_t>(offset, static_cast<uint32_t>(text.size()));
    uint32_t u = 0, visible = 0;
    for (size_t b = 0; b < text.size();) {
      auto [cp, len] = decode_at(text, b);
      uint32_t w = utf16_width(cp);
      if (u + w > offset) break;
      u += w;
      if (cp != kObjectReplacement) visible += w;
      b += len;
    }
    return visible;
  }
  uint32_t visible = 0;
  size_t cursor = 0;
  walk_segments(block, 0, offset, [&](const Segment& s) {
    if (s.excluded) return;
    std::string_view seg = text.substr(s.byte_begin, s.byte_end - s.byte_begin);
    // An ASCII stretch holds no placeholder, so its byte count is its visible width.
    if (all_ascii(seg)) {
      visible += static_cast<uint32_t>(seg.size());
      return;
    }
    // Tracks the stored offset, which attachments are matched against, while visible grows by what
    // is copied. For "a", U+FFFC standing for "xyz", and "b", offset 3 gives 1 + 3 + 1 = 5.
    uint32_t u = s.utf16_begin;
    for (size_t b = 0; b < seg.size();) {
      auto [cp, len] = decode_at(seg, b);
      if (cp == kObjectReplacement) {
        while (cursor < block.attachments.size() && block.attachments[cursor].position < u) ++cursor;
        if (cursor < block.attachments.size() && block.attachments[cursor].position == u &&
            block.attachments[cursor].text) {
          visible += utf16_len(*block.attachments[cursor].text);
        }
      } else {
        visible += utf16_width(cp);
      }
      u += utf16_width(cp);
      b += len;
    }
  });
  return visible;
}

void escape_html(std::string& out, std::string_view text) {
  // Going byte by byte cannot split a character, because the bytes of a multi-byte UTF-8 sequence
  // are all 0x80 or above and match none of these cases.
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

std::string normalize_line_endings(std::string_view text, bool multiline) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair so that it yields one line feed, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  if (multiline) return out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Runs after the trailing line feeds are gone, or they would become trailing spaces: "a\nb\n\n"
  // ends as "a b".
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

bool spans_equal(const std::vector<TextSpan>& a, const std::vector<TextSpan>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(a[i].identity, b[i].identity, sizeof a[i].identity) != 0 || a[i].start != b[i].start ||
        a[i].end != b[i].end || a[i].node != b[i].node || a[i].flags != b[i].flags) {
      return false;
    }
  }
  return true;
}

bool boxes_equal(const std::vector<InlineBox>& a, const std::vector<InlineBox>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].position != b[i].position || a[i].width != b[i].width || a[i].height != b[i].height) return false;
  }
  return true;
}

bool runs_layout_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || !style_layout_equal(a[i].style, b[i].style)) return false;
  }
  return true;
}

// Attachments and spans are not compared, so a change in those alone leaves the blocks equal here.
bool layout_inputs_equal(const TextBlock& a, const TextBlock& b) {
  if (a.layout_flags != b.layout_flags) return false;
  // Compares resolved styles, so an explicit base style can equal one taken from the other block's
  // first run.
  if (!style_layout_equal(effective_base(a), effective_base(b))) return false;
  if (a.max_lines != b.max_lines || a.align != b.align) return false;
  if (a.text != b.text) return false;
  if (!boxes_equal(a.boxes, b.boxes)) return false;
  return a.runs.size() == b.runs.size() && runs_layout_equal(a.runs, b.runs);
}

// Sweeps both lists together, so the same styling may be split differently: one run 0..4 equals
// runs 0..2 and 2..4 of the same style. The run that ends first is advanced, and both when they
// end together.
bool run_styles_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const TextRun& x = a[i];
    const TextRun& y = b[j];
    // Current runs that do not overlap mean that one list styles a stretch the other leaves out.
    if (!(x.start < y.end && y.start < x.end)) return false;
    if (!style_equal(x.style, y.style)) return false;
    if (x.end < y.end) {
      ++i;
    } else if (y.end < x.end) {
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return i == a.size() && j == b.size();
}

}  // namespace qel_core::text
