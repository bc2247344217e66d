/*
 * Text is decoded into one entry per character, the word and link searches work on entry indices,
 * and range_of turns their result back into UTF-16 offsets. A word click snaps its offset to a
 * character, tries a link token if asked, and otherwise spreads over neighbours of the same class,
 * taking in joined marks last. The reading order works on rectangles alone and gives no answer
 * when they overlap or already stand in order.
 */
#include "qel_core/text/selection.h"

#include <algorithm>
#include <cmath>

#include "os/icu/icu.h"
#include "qel_core/text/text_edit.h"
#include "qel_util/utf.h"

namespace qel_core::text {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// How far below the text's top a marker may start, and the slack by which
// it may reach past the text's left edge.
constexpr float kMarkerLineReach = 24.0f;
constexpr float kMarkerSlack = 1.0f;
constexpr size_t kMarkerMaxChars = 4;

bool is_query(char32_t c) { return c == U'#' || c == U'&' || c == U'=' || c == U'?'; }
bool is_narrow(char32_t c) {
  return c == U'%' || c == U'-' || c == U'.' || c == U'/' || c == U':' || c == U'@' || c == U'~';
}
// The narrow characters that may also open a token; the percent sign and the colon count only
// between words.
bool is_lead(char32_t c) { return c == U'-' || c == U'.' || c == U'/' || c == U'@' || c == U'~'; }
bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r'; }

// The class of entry i: a joining mark takes the class of the character
// before it.
CharClass class_at(std::span<const CharEntry> e, size_t i) {
  while (i > 0 && is_joining_mark(e[i].ch)) --i;
  // A mark at the very start has no base and keeps its own class, Word.
  return word_class(e[i].ch);
}

// Whether entry i stays with the one before it: a joining mark, or any
// character after U+200D.
bool joins_previous(std::span<const CharEntry> e, size_t i) {
  // The second test holds the character after a joiner, so an emoji, U+200D and another emoji stay
  // one unit.
  return i > 0 && (is_joining_mark(e[i].ch) || e[i - 1].ch == kZeroWidthJoiner);
}

// A stable insertion sort: a container has few children, and unlike the
// library's sorts it stays well defined when `less` meets a NaN (such a
// comparison is false, so the element keeps its place).
template <class Less>
void stable_insertion_sort(std::vector<size_t>& v, Less less) {
  for (size_t i = 1; i < v.size(); ++i) {
    size_t x = v[i];
    size_t j = i;
    // `less` must be strict: equal elements then never pass each other, which keeps the sort
    // stable.
    while (j > 0 && less(x, v[j - 1])) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

struct Chars {
  std::span<const CharEntry> chars;
  bool wide;
  size_t size() const { return chars.size(); }
  bool word(size_t i) const { return class_at(chars, i) == CharClass::Word; }
  bool in_set(size_t i) const { return is_narrow(chars[i].ch) || (wide && is_query(chars[i].ch)); }
};

std::pair<uint32_t, uint32_t> range_of(std::span<const CharEntry> e, size_t first, size_t last) {
  // Takes inclusive indices and answers a half-open range, so the last character's width is added:
  // a lone emoji starting at 1 gives (1, 3).
  return {e[first].start, e[last].start + text::utf16_width(e[last].ch)};
}

}  // namespace

CharClass word_class(char32_t c) {
  switch (c) {
    case 0x0A: case 0x0D: case 0x2028: case 0x2029:
      return CharClass::Other;
    case 0x09: case 0x0B: case 0x0C: case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x202F: case 0x205F:
    case 0x3000:
      return CharClass::Space;
    case U'_':
      return CharClass::Word;
    default:
      break;
  }
  if (c >= 0x2000 && c <= 0x200A) return CharClass::Space;
  // Tested before is_alphanumeric, which would count ideographs and kana as letters and join them
  // into one long word.
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
      (c >= 0x20000 && c <= 0x3FFFF)) {
    return CharClass::Other;
  }
  if (c < 0x80) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum ? CharClass::Word : CharClass::Other;
  }
  if (text::is_alphanumeric(c) || is_joining_mark(c)) return CharClass::Word;
  return CharClass::Other;
}

bool is_joining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || c == 0xFE0F;
}

std::vector<CharEntry> char_entries(std::string_view s) {
  std::vector<CharEntry> out;
  out.reserve(s.size());
  uint32_t u = 0;
  for (size_t b = 0; b < s.size();) {
    auto [cp, len] = text::decode_at(s, b);
    out.push_back({u, cp});
    u += text::utf16_width(cp);
    b += len;
  }
  return out;
}

std::optional<std::pair<size_t, size_t>> link_token_at(std::span<const CharEntry> chars, size_t a, bool wide) {
  Chars c{chars, wide};
  size_t n = c.size();
  if (a >= n) return std::nullopt;
  size_t seed;
  if (c.word(a)) {
    seed = a;
  } else {
    if (!c.in_set(a)) return std::nullopt;
    size_t r0 = a, r1 = a + 1;
    while (r0 > 0 && c.in_set(r0 - 1)) --r0;
    while (r1 < n && c.in_set(r1)) ++r1;
    // A run that reaches the end has no word after it and so belongs to no token: index 2 of
    // "ab.." answers none. This check also keeps the read at r1 in bounds.
    if (r1 == n) return std::nullopt;
    bool word_before = r0 > 0 && c.word(r0 - 1);
    bool word_after = c.word(r1);
    if (word_before && word_after) {
      // Either neighbour would do, since the scans below cross a run that has words on both sides:
      // index 1 of "a.b" seeds at 0 and yields 0 to 2.
      seed = r0 - 1;
    } else if (!word_before && word_after) {
      // With a word only after it, the run must consist wholly of lead characters: the solidus of
      // "/usr" seeds at u, while "%%abc" answers none.
      for (size_t i = r0; i < r1; ++i) {
        if (!is_lead(chars[i].ch)) return std::nullopt;
      }
      seed = r1;
    } else {
      return std::nullopt;
    }
  }
  // Right: words, and runs of set characters with a word after them.
  size_t last = seed;
  while (last + 1 < n) {
    size_t k = last + 1;
    if (c.word(k)) {
      last = k;
      continue;
    }
    size_t m = k;
    while (m < n && c.in_set(m)) ++m;
    // A run is crossed only when a word follows it, so the full stop that ends a sentence stays
    // outside the token.
    if (m == k || m == n || !c.word(m)) break;
    last = m;
  }
  // Left: the same, with a word before the run.
  size_t first = seed;
  while (first > 0) {
    size_t k = first - 1;
    if (c.word(k)) {
      first = k;
      continue;
    }
    size_t m = k + 1;  // the run is m..k
    while (m > 0 && c.in_set(m - 1)) --m;
    if (m == k + 1 || m == 0 || !c.word(m - 1)) break;
    first = m - 1;
  }
  // An absolute path keeps its solidus, a home path its tilde, a handle its
  // commercial at, a hidden file its full stop.
  while (first > 0 && is_lead(chars[first - 1].ch)) --first;
  // The scan above stops before a closing solidus for want of a word after it; exactly one is
  // taken back, as in "/srv/www/".
  if (last + 1 < n && chars[last + 1].ch == U'/') ++last;
  return std::pair{first, last};
}

std::pair<uint32_t, uint32_t> word_range_at(std::string_view s, uint32_t offset, bool links) {
  std::vector<CharEntry> e = char_entries(s);
  uint32_t limit = std::min(offset, text::utf16_len(s));
  uint32_t o = 0;
  for (const CharEntry& ce : e) {
    uint32_t w = text::utf16_width(ce.ch);
    // Stops before a character that the offset would split: offset 2 in an "x", emoji, "y" text
    // gives 1, the start of the pair.
    if (o + w > limit) break;
    o += w;
  }
  size_t f = std::lower_bound(e.begin(), e.end(), o, [](const CharEntry& ce, uint32_t x) { return ce.start < x; }) -
             e.begin();
  // A click at the end of the text or of a line counts for the character before it. On an empty
  // line or in empty text there is none, and the range is empty. Past this block, f is a valid
  // index.
  if (f >= e.size() || is_line_break(e[f].ch)) {
    if (f > 0 && !is_line_break(e[f - 1].ch)) {
      --f;
    } else {
      return {o, o};
    }
  }
  if (links) {
    if (auto t = link_token_at(e, f, true)) {
      auto [ts, te] = *t;
      size_t q = kNone;
      for (size_t i = ts; i <= te; ++i) {
        if (is_query(e[i].ch)) {
          q = i;
          break;
        }
      }
      if (q == kNone) return range_of(e, ts, te);
      // Query characters belong to the token only if a solidus comes before the first of them, as
      // in a URL. "key=value&other=2" has none, so the narrow set is tried and a click on "key"
      // selects (0, 3). If that finds no token either, the class rule below decides.
      for (size_t i = ts; i < q; ++i) {
        if (e[i].ch == U'/') return range_of(e, ts, te);
      }
      if (auto u = link_token_at(e, f, false)) return range_of(e, u->first, u->second);
    }
  }
  CharClass cls = class_at(e, f);
  size_t first = f, last = f;
  // A character of class Other is not spread over its neighbours, so punctuation and ideographs
  // are selected one at a time.
  if (cls != CharClass::Other) {
    while (first > 0 && class_at(e, first - 1) == cls) --first;
    while (last + 1 < e.size() && class_at(e, last + 1) == cls) ++last;
  }
  // A mark or an emoji sequence is never split from its base.
  while (joins_previous(e, first)) --first;
  while (last + 1 < e.size() && joins_previous(e, last + 1)) ++last;
  return range_of(e, first, last);
}

std::optional<std::vector<uint64_t>> visual_order(std::span<const OrderFragment> fragments) {
  auto top = [&](size_t i) { return fragments[i].y; };
  auto bottom = [&](size_t i) { return fragments[i].y + fragments[i].height; };
  auto empty = [&](size_t i) { return fragments[i].start >= fragments[i].end; };
  // False for a negative height and for a NaN.
  auto well_formed = [&](size_t i) { return bottom(i) >= top(i); };

  size_t n = 0;
  bool stands = true, all_well_formed = true;
  size_t prev = kNone;
  for (size_t i = 0; i < fragments.size(); ++i) {
    if (empty(i)) continue;
    ++n;
    if (!well_formed(i)) all_well_formed = false;
    // Written as a negated >= so that a NaN y fails both this test and the next and ends without
    // an order. Neighbours side by side fail both too.
    if (prev != kNone && !(top(i) >= bottom(prev))) {
      // Allowed only when this fragment lies wholly above the previous one.
      if (!(top(prev) >= bottom(i))) return std::nullopt;
      stands = false;
    }
    prev = i;
  }
  if (n < 2 || (stands && all_well_formed)) return std::nullopt;

  std::vector<size_t> order;
  order.reserve(n);
  uint64_t total = 0;
  for (size_t i = 0; i < fragments.size(); ++i) {
    if (empty(i)) continue;
    order.push_back(i);
    total += fragments[i].end - fragments[i].start;
  }
  auto by_top = [&](size_t a, size_t b) { return top(a) < top(b); };
  if (all_well_formed) {
    stable_insertion_sort(order, by_top);
    float prev_top = top(order[0]), prev_bottom = bottom(order[0]), prev_height = fragments[order[0]].height;
    for (size_t k = 1; k < order.size(); ++k) {
      size_t i = order[k];
      float h = fragments[i].height;
      if (top(i) != prev_top) {
        // With well-formed heights sorted by top, comparing with the last band is enough to find
        // an overlap.
        if (prev_bottom > top(i)) return std::nullopt;
        prev_top = top(i);
        prev_bottom = bottom(i);
        prev_height = h;
      } else if (h > 0) {
        // Two fragments of positive height at one top lie side by side, and no order can be told.
        // One of zero height may share the top: (y 0, height 10) and (y 0, height 0) pass.
        if (prev_height > 0) return std::nullopt;
        prev_bottom = bottom(i);
        prev_height = h;
      }
    }
  } else {
    // A negative height puts the bottom above the top, so looking at sorted neighbours is not
    // enough and each pair is compared.
    for (size_t a = 0; a < order.size(); ++a) {
      for (size_t b = a + 1; b < order.size(); ++b) {
        size_t i = order[a], j = order[b];
        if (top(j) < bottom(i) && top(i) < bottom(j)) return std::nullopt;
      }
    }
    stable_insertion_sort(order, by_top);
  }
  // Still needed here: a negative height skips the early return even when the fragments already
  // stand in order.
  if (std::is_sorted(order.begin(), order.end())) return std::nullopt;  // indices are unique: strictly ascending
  std::vector<uint64_t> out;
  out.reserve(total);
  for (size_t i : order) {
    for (uint64_t k = fragments[i].start; k < fragments[i].end; ++k) out.push_back(k);
  }
  return out;
}

std::optional<std::string> marker_prefix(std::optional<PendingLabel> label, float left, float top) {
  if (!label) return std::nullopt;
  std::vector<CharEntry> e = char_entries(label->text);
  size_t first = 0, last = e.size();
  while (first < last && os::icu::is_white_space(static_cast<char32_t>(e[first].ch))) ++first;
  while (last > first && os::icu::is_white_space(static_cast<char32_t>(e[last - 1].ch))) --last;
  // Counts characters, not bytes or UTF-16 units, after white space is trimmed: " 12. " counts 3.
  size_t count = last - first;
  if (count == 0 || count > kMarkerMaxChars) return std::nullopt;
  std::string t;
  for (size_t i = first; i < last; ++i) {
    if (e[i].ch == U'\n') return std::nullopt;
    qel_util::utf::append_utf8(t, e[i].ch);
  }
  // With left at 12, a label from 0 to 10 passes (13 >= 10), and one that ends at 14 does not.
  bool ends_left = left + kMarkerSlack >= label->x + label->width;
  bool shares_line = label->y < top + kMarkerLineReach && label->y + label->height > top;
  if (!ends_left || !shares_line) return std::nullopt;
  return t;
}

uint32_t clamp_utf16_offset(std::string_view s, uint32_t offset) {
  uint32_t u = 0;
  for (size_t b = 0; b < s.size();) {
    auto [cp, len] = text::decode_at(s, b);
    uint32_t w = text::utf16_width(cp);
    // Never passes the offset: with an emoji at 1 to 3, offset 2 goes back to 1 and offset 3
    // stays.
    if (u + w > offset) break;
    u += w;
    b += len;
  }
  return u;
}

const text::TextSpan* find_range(const std::vector<text::TextSpan>& spans, uint32_t offset) {
  const text::TextSpan* taken = nullptr;
  for (const text::TextSpan& s : spans) {
    if (!(s.start <= offset && offset < s.end)) continue;
    // The strict comparison lets the earlier of two equally long spans win. The pointer leads into
    // the caller's vector and lasts only as long as its elements stay in place.
    if (!taken || s.end - s.start < taken->end - taken->start) taken = &s;
  }
  return taken;
}

}  // namespace qel_core::text
