/*
 * Reads grid track text in layers. parse_grid_template cuts the text into top-level tokens and
 * sends bracketed ones to the line name reader, repeat() to parse_repeat and the rest to
 * parse_track_size, which builds a size from breadths. A failure in any layer is passed up as
 * none, so no partly read template gets out. The template and repeat readers both keep a name list
 * open behind the last track, which is how names land in the gap where they were written.
 */
#include "qel_core/style/grid_values.h"

#include "os/icu/icu.h"
#include "qel_core/css/values.h"

namespace qel_core::style {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// ASCII is settled without ICU; "_" is let in by hand because XID_Start does not contain it.
bool is_ident_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  return os::icu::has_binary_property(char32_t(c), os::icu::Property::kXidStart);
}

// Digits, "-" and combining marks may follow but not start a name, so "a" with U+0301 passes while
// U+0301 in front fails.
bool is_ident_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_';
  return os::icu::has_binary_property(char32_t(c), os::icu::Property::kXidStart) ||
         os::icu::has_binary_property(char32_t(c), os::icu::Property::kXidContinue);
}

// With allow_fr false, a text such as "1fr" gets no special treatment and goes on to the length
// reader at the end.
std::optional<TrackBreadth> parse_breadth(std::string_view text, bool allow_fr) {
  text = css::trim(text);
  if (allow_fr && css::ends_with(text, "fr")) {
    std::optional<float> v = css::parse_finite(css::trim(text.substr(0, text.size() - 2)));
    if (!v) return std::nullopt;
    // A negative flex factor is clamped, not refused: "-2fr" becomes 0fr.
    return TrackBreadth{TrackBreadthKind::Fr, *v < 0.0f ? 0.0f : *v};
  }
  if (text == "auto") return TrackBreadth{TrackBreadthKind::Auto, 0.0f};
  if (text == "min-content") return TrackBreadth{TrackBreadthKind::MinContent, 0.0f};
  if (text == "max-content") return TrackBreadth{TrackBreadthKind::MaxContent, 0.0f};
  if (!text.empty() && text.back() == '%') {
    std::optional<float> p = css::parse_percentage(text);
    if (!p) return std::nullopt;
    return TrackBreadth{TrackBreadthKind::Percent, *p};
  }
  std::optional<float> px = css::parse_length_number(text);
  if (!px) return std::nullopt;
  return TrackBreadth{TrackBreadthKind::Length, *px};
}

bool all_empty(const std::vector<LineNames>& lists) {
  for (const LineNames& l : lists)
    if (!l.empty()) return false;
  return true;
}

// One leading "+" is dropped; a "-" is not a digit and fails the count.
std::optional<RepeatCount> parse_repeat_count(std::string_view text) {
  if (text == "auto-fill") return RepeatCount{RepeatKind::AutoFill, 0};
  if (text == "auto-fit") return RepeatCount{RepeatKind::AutoFit, 0};
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
    // Tested after each digit, so value is at most 65535 before the next step and cannot exceed
    // 655359, which keeps the 32-bit arithmetic from wrapping on long digit strings.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return RepeatCount{RepeatKind::Count, uint16_t(value)};
}

// The minimum of two characters keeps front() and back() valid and lets append_names cut size - 2
// characters without wrapping.
bool is_bracketed(std::string_view token) {
  return token.size() >= 2 && token.front() == '[' && token.back() == ']';
}

// Adds to the list already there, so neighbouring brackets "[x] [y]" end up as one list of x and
// y.
bool append_names(std::string_view token, LineNames& to) {
  std::optional<LineNames> names = parse_line_names(token.substr(1, token.size() - 2));
  if (!names) return false;
  for (std::string& n : *names) to.push_back(std::move(n));
  return true;
}

std::optional<TrackRepeat> parse_repeat(std::string_view inside) {
  // Only the first comma separates the count; later ones, as in "auto-fill, minmax(100px, 1fr)",
  // stay with the tracks.
  const size_t comma = inside.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<RepeatCount> count = parse_repeat_count(css::trim(inside.substr(0, comma)));
  if (!count) return std::nullopt;
  TrackRepeat r;
  r.count = *count;
  // This list takes names before the first track, and back() below relies on it being there.
  r.line_names.emplace_back();
  bool ok = css::for_each_top_level_token(inside.substr(comma + 1), [&](std::string_view token) {
    if (!token.empty() && token.front() == '[') {
      if (!is_bracketed(token)) return false;
      return append_names(token, r.line_names.back());
    }
    // A nested repeat() ends here as well and fails, since it is no track size.
    std::optional<TrackSize> size = parse_track_size(token);
    if (!size) return false;
    r.tracks.push_back(*size);
    // Opening a list after each track keeps one list more than tracks: "[a] 10px [b] 20px" gives
    // {a}, {b}, {}.
    r.line_names.emplace_back();
    return true;
  });
  if (!ok || r.tracks.empty()) return std::nullopt;
  if (all_empty(r.line_names)) r.line_names.clear();
  return r;
}

}  // namespace

std::optional<TrackBreadth> parse_max_track_breadth(std::string_view text) {
  return parse_breadth(text, true);
}

std::optional<TrackBreadth> parse_min_track_breadth(std::string_view text) {
  return parse_breadth(text, false);
}

std::optional<TrackSize> parse_track_size(std::string_view text) {
  text = css::trim(text);
  if (css::starts_with(text, "minmax(")) {
    // The check also rules out a bare "minmax(", so the text has at least 8 characters and size -
    // 8, the prefix plus the closing parenthesis, cannot wrap.
    if (text.back() != ')') return std::nullopt;
    const std::vector<std::string_view> parts = css::split_top_level_commas(text.substr(7, text.size() - 8));
    if (parts.size() != 2) return std::nullopt;
    std::optional<TrackBreadth> min = parse_min_track_breadth(parts[0]);
    std::optional<TrackBreadth> max = parse_max_track_breadth(parts[1]);
    if (!min || !max) return std::nullopt;
    return TrackSize{*min, *max};
  }
  if (css::starts_with(text, "fit-content(")) {
    if (text.back() != ')') return std::nullopt;
    const std::string_view inside = css::trim(text.substr(12, text.size() - 13));
    TrackBreadth max;
    if (!inside.empty() && inside.back() == '%') {
      std::optional<float> p = css::parse_percentage(inside);
      if (!p) return std::nullopt;
      max = {TrackBreadthKind::FitContentPercent, *p};
    } else {
      std::optional<float> px = css::parse_length_number(inside);
      if (!px) return std::nullopt;
      max = {TrackBreadthKind::FitContentLength, *px};
    }
    return TrackSize{{TrackBreadthKind::Auto, 0.0f}, max};
  }
  // The maximum is read first because it accepts fr. "1fr" then becomes auto to 1fr, while "100px"
  // is read a second time as its own minimum.
  std::optional<TrackBreadth> max = parse_max_track_breadth(text);
  if (!max) return std::nullopt;
  if (max->kind == TrackBreadthKind::Fr) return TrackSize{{TrackBreadthKind::Auto, 0.0f}, *max};
  std::optional<TrackBreadth> min = parse_min_track_breadth(text);
  if (!min) return std::nullopt;
  return TrackSize{*min, *max};
}

bool is_grid_ident(std::string_view text) {
  if (text.empty() || text == "span" || text == "auto") return false;
  css::DecodedCodePoint first = css::decode_utf8_at(text, 0);
  // A leading "-" needs something other than a digit after it, so "-" and "-1" fail; the loop
  // below still checks the characters that follow.
  if (first.code_point == '-') {
    if (text.size() < 2) return false;
    css::DecodedCodePoint second = css::decode_utf8_at(text, 1);
    if (is_ascii_digit(second.code_point)) return false;
  } else if (!is_ident_start(first.code_point)) {
    return false;
  }
  size_t i = 0;
  while (i < text.size()) {
    css::DecodedCodePoint d = css::decode_utf8_at(text, i);
    // A one-byte U+FFFD at a byte of 0x80 or more marks malformed UTF-8; a real U+FFFD takes three
    // bytes and goes on to the identifier test.
    if (d.code_point == 0xFFFD && d.length == 1 && static_cast<unsigned char>(text[i]) >= 0x80)
      return false;
    if (!is_ident_continue(d.code_point)) return false;
    i += d.length;
  }
  return true;
}

std::optional<LineNames> parse_line_names(std::string_view inside) {
  LineNames names;
  bool ok = css::for_each_top_level_token(inside, [&](std::string_view word) {
    if (!is_grid_ident(word)) return false;
    names.emplace_back(word);
    return true;
  });
  if (!ok) return std::nullopt;
  return names;
}

std::optional<GridTemplate> parse_grid_template(std::string_view text) {
  text = css::trim(text);
  GridTemplate t;
  // Blank text and "none" succeed with an empty template, which callers must tell apart from a
  // failed parse.
  if (text.empty() || text == "none") return t;
  t.line_names.emplace_back();
  bool ok = css::for_each_top_level_token(text, [&](std::string_view token) {
    if (!token.empty() && token.front() == '[') {
      if (!is_bracketed(token)) return false;
      return append_names(token, t.line_names.back());
    }
    // A token without its closing parenthesis skips this branch and fails as a track size.
    if (css::starts_with(token, "repeat(") && token.back() == ')') {
      std::optional<TrackRepeat> r = parse_repeat(token.substr(7, token.size() - 8));
      if (!r) return false;
      t.entries.emplace_back(std::move(*r));
      t.line_names.emplace_back();
      return true;
    }
    std::optional<TrackSize> size = parse_track_size(token);
    if (!size) return false;
    t.entries.emplace_back(*size);
    t.line_names.emplace_back();
    return true;
  });
  if (!ok) return std::nullopt;
  // Unnamed templates carry no lists at all, so "100px 1fr" does not hold three empty ones.
  if (all_empty(t.line_names)) t.line_names.clear();
  return t;
}

}  // namespace qel_core::style
