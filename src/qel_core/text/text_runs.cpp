#include "qel_core/text/text_runs.h"

#include <algorithm>
#include <cstring>

#include "os/icu/icu.h"
#include "qel_core/text/copied_chars.h"
#include "qel_core/text/text_edit.h"
#include "qel_util/panic.h"
#include "qel_util/siphash.h"
#include "qel_util/utf.h"

namespace qel_core::text {

namespace {

bool all_ascii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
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
void walk_segments(const StyledText& block, uint32_t start, uint32_t end, F&& f) {
  std::string_view text = block.text;
  uint32_t limit = utf16_len(text);
  if (!block.runs.empty()) limit = std::max(limit, block.runs.back().end);
  end = std::min(end, limit);
  start = std::min(start, end);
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
    if (nu == u) {
      if (ri < block.runs.size() && block.runs[ri].end <= u) {
        ++ri;
        continue;
      }
      // The walk ends at the end of the text (runs may reach past it) or at
      // a requested end inside a surrogate pair. A run end inside a pair is
      // a broken run list: ending quietly would drop the rest of the block.
      if (b >= text.size() || seg_end == end) break;
      qel_util::invariant_stop(kRunSplitsPairMessage);
    }
    f(Segment{b, nb, u, nu, excluded});
    b = nb;
    u = nu;
    if (ri < block.runs.size() && u >= block.runs[ri].end) ++ri;
  }
}

// The reference style's fields that enter the layout key.
bool reference_layout_equal(const TextRunStyle& a, const TextRunStyle& b) {
  return a.line_height == b.line_height && a.size == b.size && a.weight == b.weight && a.family == b.family &&
         a.italic == b.italic && a.variant == b.variant && a.font_features == b.font_features;
}

// A run's fields that enter the layout key.
bool run_layout_equal(const TextRunStyle& a, const TextRunStyle& b) {
  return reference_layout_equal(a, b) && a.letter_spacing == b.letter_spacing;
}

bool paragraph_equal(const StyledText& a, const StyledText& b) {
  return a.text_align == b.text_align && a.writing_direction == b.writing_direction &&
         a.base_direction == b.base_direction && a.locale == b.locale && a.line_limit == b.line_limit &&
         a.text_overflow == b.text_overflow && a.no_wrap == b.no_wrap;
}

// The style the key and the relayout test read for the whole text: the
// base style, else the first run's, else the defaults.
const TextRunStyle& reference_style(const StyledText& styled) {
  static const TextRunStyle kDefault{};
  if (styled.base_style) return *styled.base_style;
  if (!styled.runs.empty()) return styled.runs.front().style;
  return kDefault;
}

enum Transform : uint8_t { kNoTransform = 0, kUppercase = 1, kLowercase = 2, kCapitalize = 3 };

constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;
// Appends the full uppercase (or lowercase) mapping of `piece`. Case
// mappings are those of the root locale, so that text does not change with
// the user's language settings.
void append_case_mapped(std::string& out, std::string_view piece, bool upper) {
  const size_t at = out.size();
  // A mapping is mostly as long as its text; a longer one is told by its
  // length and made again.
  int32_t capacity = int32_t(piece.size()) + 16;
  for (;;) {
    out.resize(at + size_t(capacity));
    os::icu::ErrorCode status = os::icu::kZeroError;
    const int32_t length =
        upper ? os::icu::utf8_to_upper(out.data() + at, capacity, piece.data(), int32_t(piece.size()), &status)
              : os::icu::utf8_to_lower(out.data() + at, capacity, piece.data(), int32_t(piece.size()), &status);
    if (status == os::icu::kBufferOverflowError && length > capacity) {
      capacity = length;
      continue;
    }
    // The piece is valid UTF-8, so mapping cannot fail; keep the text should
    // it ever do.
    if (os::icu::failed(status)) {
      out.resize(at);
      out.append(piece);
    } else {
      out.resize(at + size_t(length));
    }
    return;
  }
}

// Each word's first letter or digit in uppercase. A word starts at the
// start of the piece and after white space; punctuation leaves the state
// alone, so "(hello" and "don't" capitalize their first letters only.
void append_capitalized(std::string& out, std::string_view piece) {
  bool word_start = true;
  for (size_t i = 0; i < piece.size();) {
    auto [c, len] = decode_at(piece, i);
    std::string_view bytes = piece.substr(i, len);
    if (word_start && is_alphanumeric(c)) {
      append_case_mapped(out, bytes, true);
      word_start = false;
    } else {
      out.append(bytes);
      if (os::icu::is_white_space(static_cast<char32_t>(c))) word_start = true;
    }
    i += len;
  }
}

// Whether the cluster shows as an emoji: it asks for emoji presentation or
// holds a character that defaults to it, and does not ask for text
// presentation.
bool is_emoji_cluster(std::string_view cluster) {
  // No ASCII character defaults to emoji presentation.
  if (cluster.size() == 1) return false;
  bool emoji = false;
  for (size_t i = 0; i < cluster.size();) {
    auto [c, len] = decode_at(cluster, i);
    if (c == kTextPresentation) return false;
    if (c == kEmojiPresentation ||
        os::icu::has_binary_property(static_cast<char32_t>(c), os::icu::Property::kEmojiPresentation)) {
      emoji = true;
    }
    i += len;
  }
  return emoji;
}

// UTF-16 units counted from lead bytes: a 4-byte sequence is a pair.
uint32_t utf16_units_of(std::string_view piece) {
  uint32_t n = 0;
  for (char ch : piece) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 || (c >= 0xC0 && c < 0xF0)) {
      n += 1;
    } else if (c >= 0xF0) {
      n += 2;
    }
  }
  return n;
}

template <class T>
void write_optional(qel_util::SipHasher13& h, const std::optional<T>& v) {
  h.write_u64(v ? 1 : 0);
  if (!v) return;
  if constexpr (sizeof(T) == 1) {
    h.write_u8(*v);
  } else {
    h.write_u32(*v);
  }
}

}  // namespace

std::pair<char32_t, size_t> decode_at(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (i + len > text.size()) qel_util::invariant_stop(kBoundaryMessage);
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, len};
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// The byte at which the last character of non-empty UTF-8 text starts: back
// over at most three continuation bytes to the lead byte.
size_t last_char_start(std::string_view text) {
  size_t i = text.size() - 1;
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; ++k) --i;
  return i;
}

}  // namespace

char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  return decode_at(text, last_char_start(text)).first;
}

void push_separator(std::string& out) {
  if (out.empty() || is_white_space(last_char(out))) return;
  out.push_back(' ');
}

void trim_end_whitespace(std::string& text) {
  while (!text.empty()) {
    const size_t i = last_char_start(text);
    if (!is_white_space(decode_at(text, i).first)) return;
    text.resize(i);
  }
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<char32_t>(c);
  return os::icu::has_binary_property(cp, os::icu::Property::kAlphabetic) ||
         os::icu::int_property_value(cp, os::icu::Property::kNumericType) != os::icu::kNumericTypeNone;
}

uint32_t utf16_len(std::string_view text) {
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
  if (byte_pos > text.size() ||
      (byte_pos < text.size() && text::is_continuation(static_cast<unsigned char>(text[byte_pos])))) {
    qel_util::invariant_stop(kBoundaryMessage);
  }
  size_t b = byte_pos;
  uint32_t u = utf16_pos;
  while (b < text.size()) {
    auto [cp, len] = decode_at(text, b);
    uint32_t w = utf16_width(cp);
    if (u + w > target) break;
    u += w;
    b += len;
  }
  return {b, u};
}

void copied_stretches(const StyledText& block, uint32_t start, uint32_t end, std::vector<CopiedStretch>& out) {
  out.clear();
  walk_segments(block, start, end, [&](const Segment& s) {
    if (s.excluded) return;
    const TextRun* run = block.runs.empty() ? nullptr : &block.runs[std::min(run_at(block.runs, s.utf16_begin), block.runs.size() - 1)];
    out.push_back({s.byte_begin, s.byte_end, s.utf16_begin, run});
  });
}

std::string range_text(const StyledText& block, uint32_t start, uint32_t end) {
  std::string out;
  for_each_copied_char(block, start, end, [&](const CopiedChar& c) { out += c.bytes; });
  return out;
}

std::optional<std::string> plain_text(const StyledText& block) {
  bool any_excluded = std::any_of(block.runs.begin(), block.runs.end(), [](const TextRun& r) { return r.excluded; });
  bool any_empty_box = std::any_of(block.inline_objects.begin(), block.inline_objects.end(), [](const InlineBox& b) { return !(b.height > 0); });
  if (!any_excluded && !any_empty_box) return std::nullopt;

  std::string copied;
  uint32_t end = block.runs.empty() ? utf16_len(block.text) : block.runs.back().end;
  walk_segments(block, 0, end, [&](const Segment& s) {
    if (!s.excluded) copied.append(block.text, s.byte_begin, s.byte_end - s.byte_begin);
  });
  if (!any_empty_box) return copied;

  // One keep flag per box outside the excluded runs, in order.
  std::vector<bool> keep;
  keep.reserve(block.inline_objects.size());
  for (const InlineBox& box : block.inline_objects) {
    size_t ri = run_at(block.runs, box.position);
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
      drop = n < keep.size() && !keep[n];
      ++n;
    }
    if (!drop) out.append(copied, b, len);
    b += len;
  }
  return out;
}

uint32_t visible_offset(const StyledText& block, uint32_t offset) {
  std::string_view text = block.text;
  bool any_excluded = std::any_of(block.runs.begin(), block.runs.end(), [](const TextRun& r) { return r.excluded; });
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
    if (all_ascii(seg)) {
      visible += static_cast<uint32_t>(seg.size());
      return;
    }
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
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  if (multiline) return out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

bool span_takes_press(const TextSpan& span) {
  constexpr uint16_t kPressKinds = (1u << 0) | (1u << 1) | (1u << 13) | (1u << 14);
  uint16_t flags = 0;
  std::memcpy(&flags, span.identity, sizeof flags);
  return (flags & kPressKinds) != 0;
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

bool links_equal(const std::vector<TextLink>& a, const std::vector<TextLink>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || bool(a[i].target) != bool(b[i].target)) return false;
    if (a[i].target && *a[i].target != *b[i].target) return false;
  }
  return true;
}

bool inline_objects_equal(const std::vector<InlineBox>& a, const std::vector<InlineBox>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].position != b[i].position || a[i].width != b[i].width || a[i].height != b[i].height) return false;
  }
  return true;
}

bool runs_layout_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || !run_layout_equal(a[i].style, b[i].style)) return false;
  }
  return true;
}

bool layout_inputs_equal(const StyledText& a, const StyledText& b) {
  if (!reference_layout_equal(reference_style(a), reference_style(b))) return false;
  if (!paragraph_equal(a, b)) return false;
  if (a.text != b.text) return false;
  if (!inline_objects_equal(a.inline_objects, b.inline_objects)) return false;
  return a.runs.size() == b.runs.size() && runs_layout_equal(a.runs, b.runs);
}

bool run_styles_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const TextRun& x = a[i];
    const TextRun& y = b[j];
    if (!(x.start < y.end && y.start < x.end)) return false;
    if (!layout_params_equal(x.style, y.style)) return false;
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

namespace qel_core::text {

void push_run(StyledText& styled, std::string_view piece, const TextRunStyle& style) {
  if (piece.empty()) return;
  uint32_t count = utf16_units_of(piece);
  styled.text.append(piece);
  if (!styled.runs.empty() && layout_params_equal(styled.runs.back().style, style)) {
    styled.runs.back().end += count;
    return;
  }
  uint32_t start = styled.runs.empty() ? 0 : styled.runs.back().end;
  TextRun run;
  run.style = style;
  run.start = start;
  run.end = start + count;
  styled.runs.push_back(run);
}

void split_runs(StyledText& styled, std::string_view piece, const TextRunStyle& style) {
  if (piece.empty()) return;
  // The transformed piece lives in a buffer kept per thread, so that
  // transforms allocate nothing once it has grown.
  thread_local std::string transformed;
  if (style.text_transform != kNoTransform && style.text_transform <= kCapitalize) {
    transformed.clear();
    if (style.text_transform == kCapitalize) {
      append_capitalized(transformed, piece);
    } else {
      append_case_mapped(transformed, piece, style.text_transform == kUppercase);
    }
    piece = transformed;
  }
  if (style.italic == 0 || all_ascii(piece)) {
    push_run(styled, piece, style);
    return;
  }
  // Emoji have no italic form: each emoji cluster gets an upright run.
  size_t pending = 0;
  for (size_t at = 0; at < piece.size();) {
    // ASCII clusters are never emoji: skip to the last ASCII character
    // before the next non-ASCII one, which may be the base of its cluster
    // (a keycap is "#", U+FE0F, U+20E3).
    if (static_cast<unsigned char>(piece[at]) < 0x80) {
      size_t non_ascii = at;
      while (non_ascii < piece.size() && static_cast<unsigned char>(piece[non_ascii]) < 0x80) ++non_ascii;
      if (non_ascii == piece.size()) break;
      at = std::max(at, non_ascii - 1);
    }
    size_t next = text::next_grapheme_boundary(piece, at);
    if (is_emoji_cluster(piece.substr(at, next - at))) {
      push_run(styled, piece.substr(pending, at - pending), style);
      TextRunStyle upright = style;
      upright.italic = 0;
      push_run(styled, piece.substr(at, next - at), upright);
      pending = next;
    }
    at = next;
  }
  push_run(styled, piece.substr(pending), style);
}

bool layout_params_equal(const TextRunStyle& a, const TextRunStyle& b) {
  auto background_equal = [](const std::optional<InlineBackground>& x, const std::optional<InlineBackground>& y) {
    if (!x || !y) return x.has_value() == y.has_value();
    return x->background == y->background && x->radius == y->radius && x->node == y->node &&
           x->padding_top == y->padding_top && x->padding_bottom == y->padding_bottom;
  };
  return a.family == b.family && a.decoration_color == b.decoration_color &&
         a.decoration_thickness == b.decoration_thickness && a.underline_offset == b.underline_offset &&
         background_equal(a.inline_background, b.inline_background) && a.shadow == b.shadow && a.color == b.color && a.size == b.size &&
         a.line_height == b.line_height && a.letter_spacing == b.letter_spacing &&
         a.line_height_factor == b.line_height_factor && a.font_features == b.font_features &&
         a.decoration_lines == b.decoration_lines && a.weight == b.weight && a.italic == b.italic &&
         a.hidden == b.hidden && a.smoothing == b.smoothing && a.text_transform == b.text_transform &&
         a.decoration_style == b.decoration_style && a.variant == b.variant;
}

void set_offset_mark(OffsetMarks& marks, uint32_t offset, uint8_t mark) {
  auto it = std::lower_bound(marks.begin(), marks.end(), offset,
                             [](const std::pair<uint32_t, uint8_t>& m, uint32_t o) { return m.first < o; });
  bool present = it != marks.end() && it->first == offset;
  if (present) {
    if (mark == 0) {
      marks.erase(it);
    } else {
      it->second = mark;
    }
  } else if (mark != 0) {
    marks.insert(it, {offset, mark});
  }
}

uint64_t hash_text_key(const StyledText& styled) {
  qel_util::SipHasher13 h;
  h.write(styled.text);
  h.write_u8(0xFF);

  const TextRunStyle& ref = reference_style(styled);
  h.write_f32(ref.line_height);
  h.write_f32(ref.size);
  h.write_u16(ref.weight);
  write_optional(h, ref.family);
  h.write_u8(ref.italic);
  h.write_u8(ref.variant);
  h.write_u32(ref.font_features);

  h.write_u8(styled.text_align);
  write_optional(h, styled.writing_direction);
  h.write_u8(styled.base_direction);
  h.write_u64(styled.locale ? 1 : 0);
  if (styled.locale) {
    h.write_u64(TextLocale::kCapacity);
    h.write(styled.locale->bytes.data(), styled.locale->bytes.size());
    h.write_u8(styled.locale->length);
  }
  h.write_u32(styled.line_limit);
  h.write_u64(static_cast<uint64_t>(styled.text_overflow));
  h.write_u8(styled.no_wrap);

  for (const TextRun& run : styled.runs) {
    const TextRunStyle& s = run.style;
    h.write_u32(run.start);
    h.write_u32(run.end);
    h.write_u16(s.weight);
    write_optional(h, s.family);
    h.write_u8(s.italic);
    h.write_u8(s.variant);
    h.write_u32(s.font_features);
    h.write_f32(s.size);
    h.write_f32(s.line_height);
    h.write_f32(s.letter_spacing);
  }
  for (const InlineBox& box : styled.inline_objects) {
    h.write_u32(box.position);
    h.write_f32(box.width);
    h.write_f32(box.height);
  }
  return h.finish();
}

}  // namespace qel_core::text
