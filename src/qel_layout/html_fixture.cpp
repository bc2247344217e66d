/*
 * Reads a small HTML subset into a layout tree, lays that tree out in a fixed viewport and prints
 * the resulting boxes as JSON. The reader walks the tags, turns each opening div's style attribute
 * into a LayoutStyle and adds a node under the innermost open div. Declarations pass one at a time
 * through a dispatcher to value parsers, which return an empty optional or false on input they do
 * not support, and that becomes an error for the whole fixture. Borders, sticky insets and paired
 * overflow values are settled once all declarations are read. Reading must precede layout, and
 * layout must precede the dump.
 */
#include "qel_layout/html_fixture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <fmt/format.h>

namespace qel_layout {
namespace {

// Narrows the view from both ends without copying, so the result points into the caller's text and
// lives only as long as it does. The cast to unsigned char is needed because std::isspace is
// undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Returns an owned copy, unlike the view helpers around it, because the characters are changed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Skips a run of white space, then takes a run of other characters, so leading, trailing and
// repeated spaces never yield an empty word. Blank input gives an empty vector, which callers have
// to check for before using the first word. The words are views into s.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// Succeeds only if the whole view is one number. Units must be cut off by the caller, and a
// leftover character, even a space, makes the result empty.
std::optional<float> parse_number(std::string_view s) {
  float v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  // CSS allows a leading plus sign but std::from_chars does not, so it is stepped over. The
  // emptiness test comes first to keep the dereference in range.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  // The second test is what refuses trailing text: for "12px" from_chars succeeds with 12 but
  // stops at the "p", so p differs from e. Without it "12px" would pass as a plain number.
  if (ec != std::errc{} || p != e) return std::nullopt;
  return v;
}

// <length-percentage> | auto (when allowed) | none (max sizes).
std::optional<Length> parse_length(std::string_view s, bool allow_auto) {
  s = trim(s);
  // Both keywords map to the same automatic length, so a maximum size of none and a size of auto
  // cannot be told apart afterwards.
  if (allow_auto && (s == "auto" || s == "none")) return Length::automatic();
  if (s.ends_with("px")) {
    if (auto v = parse_number(s.substr(0, s.size() - 2))) return Length::px(*v);
    return std::nullopt;
  }
  if (s.ends_with("%")) {
    // Percentages are held as fractions: "50%" becomes 0.5. Code that hands the value on must not
    // divide by 100 again.
    if (auto v = parse_number(s.substr(0, s.size() - 1))) return Length::percent(*v / 100.0f);
    return std::nullopt;
  }
  // Zero is the one number accepted without a unit, as in CSS; "5" alone is refused.
  if (auto v = parse_number(s); v && *v == 0) return Length::px(0);
  return std::nullopt;
}

// min-content | max-content | fit-content
// (https://www.w3.org/TR/css-sizing-3/#sizing-values).
std::optional<Length> parse_size_keyword(std::string_view s) {
  // Kept apart from parse_length so that only callers which accept intrinsic sizes try these
  // keywords; margins, padding and insets go straight to parse_length and refuse them.
  s = trim(s);
  if (s == "min-content") return Length::min_content();
  if (s == "max-content") return Length::max_content();
  if (s == "fit-content") return Length::fit_content();
  return std::nullopt;
}

// The 1-4 value box shorthands (top, right, bottom, left) in physical order.
template <class T, class Parse>
bool parse_four(std::string_view value, Parse&& parse, Edges<T>& out) {
  auto words = split_words(value);
  // More than four words would overrun v, so the count is checked before the array is filled.
  if (words.empty() || words.size() > 4) return false;
  T v[4];
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto p = parse(words[i]);
    // Tests whether the optional holds a value, not the value itself. For T = bool a parsed false
    // is a valid result and must not count as a failure. Since out is written only at the end, a
    // failure leaves it untouched.
    if (!p) return false;
    v[i] = *p;
  }
  // Omitted sides are copied from their counterparts: "1px 2px 3px" gives top 1, right 2, bottom 3
  // and left 2, while "1px 2px" gives top and bottom 1, right and left 2. Left falls back to
  // right, so right has to be worked out first.
  const T top = v[0];
  const T right = words.size() > 1 ? v[1] : top;
  const T bottom = words.size() > 2 ? v[2] : top;
  const T left = words.size() > 3 ? v[3] : right;
  // Edges is filled as left, right, top, bottom, which differs from the CSS order of the words.
  // Mixing the two up would compile without complaint, as all four have the same type.
  out = {left, right, top, bottom};
  return true;
}

// Binds allow_auto into the one-argument parser that parse_four expects. Margins and insets pass
// true, padding passes false.
bool parse_edges(std::string_view value, bool allow_auto, Edges<Length>& out) {
  return parse_four<Length>(value, [&](std::string_view w) { return parse_length(w, allow_auto); },
                            out);
}

// Matches the whole value, already trimmed and lower-cased by parse_inline_style. It serves
// align-items, align-self, justify-items and justify-self; the auto of the two self properties is
// handled by the caller, since it has no enumerator here.
std::optional<AlignItems> parse_align_items(std::string_view v) {
  if (v == "normal") return AlignItems::normal;
  if (v == "start") return AlignItems::start;
  if (v == "end") return AlignItems::end;
  if (v == "flex-start") return AlignItems::flex_start;
  if (v == "flex-end") return AlignItems::flex_end;
  if (v == "self-start") return AlignItems::self_start;
  if (v == "self-end") return AlignItems::self_end;
  if (v == "center") return AlignItems::center;
  if (v == "baseline" || v == "first baseline") return AlignItems::baseline;
  if (v == "last baseline") return AlignItems::last_baseline;
  if (v == "stretch") return AlignItems::stretch;
  return std::nullopt;
}

// Shared by align-content and justify-content, so both accept the same set of keywords.
std::optional<AlignContent> parse_align_content(std::string_view v) {
  if (v == "normal") return AlignContent::normal;
  if (v == "start") return AlignContent::start;
  if (v == "end") return AlignContent::end;
  if (v == "flex-start") return AlignContent::flex_start;
  if (v == "flex-end") return AlignContent::flex_end;
  if (v == "center") return AlignContent::center;
  if (v == "stretch") return AlignContent::stretch;
  if (v == "space-between") return AlignContent::space_between;
  if (v == "space-around") return AlignContent::space_around;
  if (v == "space-evenly") return AlignContent::space_evenly;
  return std::nullopt;
}

std::optional<Overflow> parse_overflow(std::string_view v) {
  if (v == "visible") return Overflow::visible;
  if (v == "clip") return Overflow::clip;
  if (v == "hidden") return Overflow::hidden;
  // The values scroll and auto are one case for layout, so the distinction is lost here on purpose
  // of the mapping: either gives Overflow::scroll.
  if (v == "scroll" || v == "auto") return Overflow::scroll;
  return std::nullopt;
}

std::optional<FlexDirection> parse_direction(std::string_view v) {
  if (v == "row") return FlexDirection::row;
  if (v == "column") return FlexDirection::column;
  if (v == "row-reverse") return FlexDirection::row_reverse;
  if (v == "column-reverse") return FlexDirection::column_reverse;
  return std::nullopt;
}

std::optional<FlexWrap> parse_wrap(std::string_view v) {
  if (v == "nowrap") return FlexWrap::nowrap;
  if (v == "wrap") return FlexWrap::wrap;
  if (v == "wrap-reverse") return FlexWrap::wrap_reverse;
  return std::nullopt;
}

// https://drafts.csswg.org/css-flexbox-1/#flex-property
bool parse_flex(std::string_view value, LayoutStyle& s) {
  // The three keywords fix all components at once and differ only in grow and shrink. They must be
  // tried before the word loop, where auto would be read as a basis with grow 1, and none
  // likewise.
  if (value == "none") {
    s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = Length::automatic();
    return true;
  }
  if (value == "auto") {
    s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = Length::automatic();
    return true;
  }
  if (value == "initial") {
    s.flex_grow = 0, s.flex_shrink = 1, s.flex_basis = Length::automatic();
    return true;
  }
  auto words = split_words(value);
  if (words.empty() || words.size() > 3) return false;
  std::optional<float> grow, shrink;
  std::optional<Length> basis;
  for (std::string_view w : words) {
    auto n = parse_number(w);
    // Numbers fill grow, then shrink, before anything is tried as a basis. A third number reaches
    // parse_length, which takes only zero without a unit: "1 1 0" has a basis of 0px, while "1 1
    // 5" is refused. With the tests reversed, the first 0 of "0 1 auto" would become the basis.
    if (n && !grow) grow = n;
    else if (n && !shrink && !basis) shrink = n;
    else if (auto k = parse_size_keyword(w); k && !basis) basis = k;
    else if (auto l = parse_length(w, true); l && !basis) basis = l;
    else return false;
  }
  // "When omitted from the flex shorthand, its specified value is 0" for
  // the basis (as a percentage), 1 for shrink.
  s.flex_grow = grow.value_or(1);
  s.flex_shrink = shrink.value_or(1);
  // A lone number therefore gives a zero percent basis rather than auto: "2" ends as grow 2,
  // shrink 1, basis 0%.
  s.flex_basis = basis.value_or(Length::percent(0));
  return true;
}

// Splits at white space outside parentheses and brackets.
std::vector<std::string_view> split_top_level(std::string_view s, char sep_comma = 0) {
  // With sep_comma set the text is split at that character instead of at white space. The pieces
  // are views into s in both modes.
  std::vector<std::string_view> out;
  int depth = 0;
  // npos means that no piece has begun; otherwise this is the index of the current piece's first
  // character.
  std::size_t begin = std::string_view::npos;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    char c = i < s.size() ? s[i] : ' ';
    // The end always closes the last piece, so an unbalanced bracket
    // stays in it and is refused by the caller.
    bool sep = i == s.size() ||
               (depth == 0 && (sep_comma ? c == sep_comma
                                         : std::isspace(static_cast<unsigned char>(c)) != 0));
    if (sep) {
      // In comma mode a space may start a piece, hence the trim. Empty pieces are kept there, so
      // "10px,,1fr" yields three parts and a count check in the caller can refuse it, whereas runs
      // of white space collapse into one separator.
      if (begin != std::string_view::npos) out.push_back(trim(s.substr(begin, i - begin)));
      else if (sep_comma) out.push_back({});
      begin = std::string_view::npos;
      continue;
    }
    // Depth is updated after the separator test, so a separator inside brackets is an ordinary
    // character. "repeat(2, 1fr) 10px" splits only at the space after the closing parenthesis.
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (begin == std::string_view::npos) begin = i;
  }
  return out;
}

// https://www.w3.org/TR/css-grid-1/#typedef-track-breadth
std::optional<TrackBreadth> parse_track_breadth(std::string_view s, bool allow_fr) {
  s = trim(s);
  if (s == "auto") return TrackBreadth::automatic();
  if (s == "min-content") return TrackBreadth::min_content();
  if (s == "max-content") return TrackBreadth::max_content();
  if (s.ends_with("fr")) {
    // A flexible breadth is allowed as the maximum of minmax() or as a bare track size, but not as
    // a minimum, for which the caller passes false.
    if (!allow_fr) return std::nullopt;
    auto v = parse_number(s.substr(0, s.size() - 2));
    if (!v || *v < 0) return std::nullopt;
    return TrackBreadth::fr(*v);
  }
  auto l = parse_length(s, false);
  if (!l) return std::nullopt;
  // A percentage is already a fraction here, and anything else parse_length can return with auto
  // disabled is in pixels.
  return l->kind == LengthKind::percent ? TrackBreadth::percent(l->value)
                                        : TrackBreadth::px(l->value);
}

std::optional<TrackSize> parse_track_size(std::string_view s) {
  s = trim(s);
  if (s.starts_with("minmax(") && s.ends_with(")")) {
    // The prefix "minmax(" has 7 characters, and it and the closing parenthesis make 8, so the
    // substring is just the arguments. "minmax(10px, 1fr)" gives "10px" and "1fr".
    auto parts = split_top_level(s.substr(7, s.size() - 8), ',');
    if (parts.size() != 2) return std::nullopt;
    auto mn = parse_track_breadth(parts[0], false);
    auto mx = parse_track_breadth(parts[1], true);
    if (!mn || !mx) return std::nullopt;
    return TrackSize{*mn, *mx};
  }
  if (s.starts_with("fit-content(") && s.ends_with(")")) {
    // Here the prefix is 12 characters, 13 with the closing parenthesis. The flag passed to
    // fit_content below records whether the limit is a fraction or a pixel count, because the
    // number alone does not show it.
    auto l = parse_length(s.substr(12, s.size() - 13), false);
    if (!l) return std::nullopt;
    return TrackSize{TrackBreadth::automatic(),
                     l->kind == LengthKind::percent
                         ? TrackBreadth::fit_content(l->value, true)
                         : TrackBreadth::fit_content(l->value, false)};
  }
  auto b = parse_track_breadth(s, true);
  if (!b) return std::nullopt;
  return TrackSize::of(*b);
}

// The token must start with "[" and end with "]", which callers check first; that guarantees the
// two characters removed here. "[]" gives an empty list and not a failure, so the result always
// holds a value and callers dereference it without a test.
std::optional<LineNames> parse_line_names(std::string_view token) {
  LineNames names;
  for (std::string_view w : split_words(token.substr(1, token.size() - 2)))
    names.emplace_back(w);
  return names;
}

// https://www.w3.org/TR/css-grid-1/#track-sizing
std::optional<GridTemplate> parse_grid_template(std::string_view value) {
  GridTemplate t;
  value = trim(value);
  // The value none returns a template with no entries and no line names.
  if (value == "none") return t;
  // line_names[k] holds the names in front of entry k, and the last element those behind the final
  // entry. One list is opened here and one after each entry, so there is always one more list than
  // entries. "[a] 10px [b] 1fr" gives {a}, {b}, {}.
  t.line_names.emplace_back();
  for (std::string_view tok : split_top_level(value)) {
    if (tok.starts_with("[")) {
      if (!tok.ends_with("]")) return std::nullopt;
      auto names = parse_line_names(tok);
      // Names are appended rather than assigned, so adjacent groups such as "[a] [b]" both name
      // the same line.
      t.line_names.back().insert(t.line_names.back().end(), names->begin(), names->end());
      continue;
    }
    TemplateEntry e;
    if (tok.starts_with("repeat(") && tok.ends_with(")")) {
      std::string_view inside = tok.substr(7, tok.size() - 8);
      // The first comma ends the count. Later commas may belong to minmax() inside the track list
      // and must not split it.
      std::size_t comma = inside.find(',');
      if (comma == std::string_view::npos) return std::nullopt;
      std::string_view count = trim(inside.substr(0, comma));
      e.repeat = true;
      if (count == "auto-fill") e.count.kind = RepeatKind::auto_fill;
      else if (count == "auto-fit") e.count.kind = RepeatKind::auto_fit;
      else {
        auto n = parse_number(count);
        // The range is tested before the cast below, because converting a float that does not fit
        // into uint16_t is undefined. Fractions are refused, so "2" passes and "2.5" does not.
        if (!n || *n < 1 || *n > 65535 || *n != std::floor(*n)) return std::nullopt;
        e.count = {RepeatKind::count, static_cast<std::uint16_t>(*n)};
      }
      // The repeat keeps its own names by the same scheme as the template: one list before each
      // track and one after the last.
      e.line_names.emplace_back();
      bool named = false;
      for (std::string_view r : split_top_level(inside.substr(comma + 1))) {
        if (r.starts_with("[") && r.ends_with("]")) {
          auto names = parse_line_names(r);
          named = named || !names->empty();
          e.line_names.back().insert(e.line_names.back().end(), names->begin(), names->end());
          continue;
        }
        auto ts = parse_track_size(r);
        if (!ts) return std::nullopt;
        e.tracks.push_back(*ts);
        e.line_names.emplace_back();
      }
      // A repeat with only line names has nothing to repeat and is refused.
      if (e.tracks.empty()) return std::nullopt;
      // A repeat without names stores no lists at all. An empty line_names thus means unnamed, and
      // code that indexes it by track must check for that first.
      if (!named) e.line_names.clear();
    } else {
      auto ts = parse_track_size(tok);
      if (!ts) return std::nullopt;
      e.tracks.push_back(*ts);
    }
    t.entries.push_back(std::move(e));
    t.line_names.emplace_back();
  }
  // https://www.w3.org/TR/css-grid-1/#typedef-auto-track-list: next to an
  // auto-fill or auto-fit repeat (at most one) every track has a fixed
  // size, at least one of its breadths a length or percentage.
  auto fixed = [](const TrackBreadth& b) {
    return b.kind == TrackBreadthKind::pixels || b.kind == TrackBreadthKind::percent;
  };
  // This check runs after the whole list is read, because tracks written before the auto repeat
  // are restricted just like those after it.
  int auto_repeats = 0;
  for (const TemplateEntry& e : t.entries)
    if (e.repeat && e.count.kind != RepeatKind::count) ++auto_repeats;
  if (auto_repeats > 1) return std::nullopt;
  if (auto_repeats == 1) {
    // Covers tracks inside the repeat as well as those beside it. "minmax(10px, 1fr)" passes
    // through its minimum and "minmax(auto, 100px)" through its maximum, while "minmax(auto, 1fr)"
    // has neither and fails the template.
    for (const TemplateEntry& e : t.entries)
      for (const TrackSize& ts : e.tracks)
        if (!(fixed(ts.min) || (fixed(ts.max) && ts.min.kind != TrackBreadthKind::fr)))
          return std::nullopt;
  }
  // As in a repeat, the lists are dropped when every one is empty, so the one-more-than-entries
  // rule holds only for templates that name at least one line.
  bool any = false;
  for (const LineNames& l : t.line_names) any = any || !l.empty();
  if (!any) t.line_names.clear();
  return t;
}

// https://www.w3.org/TR/css-grid-1/#grid-template-areas-property: rows as
// quoted strings of names or "." cells; every name must form a rectangle.
std::optional<GridTemplateAreas> parse_grid_template_areas(std::string_view value) {
  GridTemplateAreas a;
  value = trim(value);
  if (value == "none") return a;
  std::vector<std::vector<std::string_view>> rows;
  std::size_t i = 0;
  while (i < value.size()) {
    char q = value[i];
    if (std::isspace(static_cast<unsigned char>(q))) { ++i; continue; }
    // Outside the strings only white space may occur. The quote that opened a row also closes it,
    // so the other kind of quote may appear within.
    if (q != '"' && q != '\'') return std::nullopt;
    std::size_t close = value.find(q, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    rows.push_back(split_words(value.substr(i + 1, close - i - 1)));
    i = close + 1;
  }
  if (rows.empty()) return std::nullopt;
  a.rows = static_cast<std::uint32_t>(rows.size());
  // The first row sets the column count, and the next check makes every row match it. Later code
  // can then index rows[r][c] without bounds tests. A row with no cells is refused too.
  a.columns = static_cast<std::uint32_t>(rows[0].size());
  for (const auto& r : rows) if (r.size() != a.columns || r.empty()) return std::nullopt;
  for (std::uint32_t r = 0; r < a.rows; ++r) {
    for (std::uint32_t c = 0; c < a.columns; ++c) {
      std::string_view n = rows[r][c];
      // A token made up only of dots is an unnamed cell, whatever its length, so "." and "..." are
      // equal.
      if (n.find_first_not_of('.') == std::string_view::npos) continue;
      auto found = std::find_if(a.areas.begin(), a.areas.end(),
                                [&](const GridNamedArea& g) { return g.name == n; });
      if (found == a.areas.end()) {
        a.areas.push_back({std::string(n), r, r + 1, c, c + 1});
      } else {
        // Grows the area to the bounding box of all cells with this name. Ends are exclusive: a
        // name in cells (0,0) and (0,1) has rows 0 to 1 and columns 0 to 2. The column start can
        // also move left, when a lower row begins further to the left.
        found->row_end = std::max(found->row_end, r + 1);
        found->column_end = std::max(found->column_end, c + 1);
        found->row_start = std::min(found->row_start, r);
        found->column_start = std::min(found->column_start, c);
      }
    }
  }
  // A name forms a rectangle exactly when its bounding box holds no other cell. For the rows "a b"
  // and "b a" the box of a grows to all four cells, finds b at (0,1) and the value is refused.
  for (const GridNamedArea& g : a.areas)
    for (std::uint32_t r = g.row_start; r < g.row_end; ++r)
      for (std::uint32_t c = g.column_start; c < g.column_end; ++c)
        if (rows[r][c] != g.name) return std::nullopt;
  return a;
}

// https://www.w3.org/TR/css-grid-1/#typedef-grid-row-start-grid-line
std::optional<GridLine> parse_grid_line(std::string_view value) {
  GridLine g;
  auto words = split_words(value);
  if (words.empty()) return std::nullopt;
  // The value auto is the default-constructed GridLine, which is also what omitted parts of the
  // shorthands become.
  if (words.size() == 1 && words[0] == "auto") return g;
  g.kind = GridLineKind::line;
  for (std::string_view w : words) {
    if (w == "span") {
      g.kind = GridLineKind::span;
    } else if (auto n = parse_number(w); n && *n == std::floor(*n)) {
      // Zero is not a valid grid line, which lets integer == 0 stand for "no number given yet". A
      // second number is refused for the same reason.
      if (*n == 0 || g.integer != 0) return std::nullopt;
      g.integer = static_cast<std::int32_t>(*n);
    } else {
      if (!g.name.empty() || w == "auto") return std::nullopt;
      // The name is copied into a string of its own, as the word is a view into text that does not
      // outlive the parse.
      g.name = std::string(w);
    }
  }
  if (g.kind == GridLineKind::span) {
    // A span has to be positive, while a plain line may be negative, which in CSS counts from the
    // end edge.
    if (g.integer < 0) return std::nullopt;
    // A span given with only a name counts one such line: "span a" becomes integer 1, name a.
    if (g.integer == 0) g.integer = 1;
  } else if (g.integer == 0 && g.name.empty()) {
    return std::nullopt;
  }
  return g;
}

// grid-row, grid-column (start / end) and grid-area (row-start /
// column-start / row-end / column-end); an omitted name-only end repeats
// the start's name, anything else omitted is auto.
bool parse_grid_lines(std::string_view value, std::size_t count, std::vector<GridLine>& out) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (true) {
    // Collects the text between slashes, with the piece after the last slash included. An empty
    // piece, as in "1 /", is kept and later refused by parse_grid_line, so it does not count as
    // omitted.
    std::size_t slash = value.find('/', i);
    parts.push_back(trim(value.substr(i, slash == std::string_view::npos ? value.npos : slash - i)));
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  // Fewer parts than count are filled in below, more are an error. On success out holds exactly
  // count lines, which lets callers index it directly.
  if (parts.size() > count) return false;
  out.clear();
  for (std::string_view p : parts) {
    auto g = parse_grid_line(p);
    if (!g) return false;
    out.push_back(*g);
  }
  while (out.size() < count) {
    // The source is the matching start line: with four values, index 2 (row end) looks at 0 and
    // index 3 (column end) at 1, while index 1 (column start) looks at row start. "a" as grid-area
    // therefore yields four lines named a, and "1 / 2" leaves both ends auto.
    std::size_t from = out.size() >= 2 ? out.size() - 2 : 0;
    const GridLine& src = out[from];
    bool ident = src.kind == GridLineKind::line && src.integer == 0 && !src.name.empty();
    // The conditional makes a temporary copy, so it does not matter that src refers into the
    // vector being grown.
    out.push_back(ident && (count == 4 || out.size() == 1) ? src : GridLine{});
  }
  return true;
}

// The words may come in either order, and dense alone means dense rows, since the axis starts out
// as row. An empty value is refused through the any flag.
std::optional<GridAutoFlow> parse_grid_auto_flow(std::string_view value) {
  bool column = false, dense = false, any = false;
  for (std::string_view w : split_words(value)) {
    any = true;
    if (w == "row") column = false;
    else if (w == "column") column = true;
    else if (w == "dense") dense = true;
    else return std::nullopt;
  }
  if (!any) return std::nullopt;
  if (column) return dense ? GridAutoFlow::column_dense : GridAutoFlow::column;
  return dense ? GridAutoFlow::row_dense : GridAutoFlow::row;
}

// What a style attribute's declarations set beyond the layout style: the
// sticky flag and the border longhands, whose used widths depend on the
// border styles (https://www.w3.org/TR/css-backgrounds-3/#border-width: a
// side without a visible style has no border; the initial width is medium).
struct FixtureDeclarations {
  bool sticky = false;
  // Kept separate from border_shown until all declarations are read, because width and style can
  // be given in either order and either can be overridden later.
  Edges<float> border_width{3, 3, 3, 3};
  Edges<bool> border_shown{false, false, false, false};
};

// A <line-width> (https://www.w3.org/TR/css-backgrounds-3/#typedef-line-width):
// a length that is not negative, or thin, medium or thick. `dropped` is set
// for a percentage, which is no line width: the browser drops such a
// declaration, and so does the reader.
std::optional<float> parse_line_width(std::string_view w, bool& dropped) {
  if (w == "thin") return 1.0f;
  if (w == "medium") return 3.0f;
  if (w == "thick") return 5.0f;
  if (w.ends_with("%")) {
    dropped = true;
    return std::nullopt;
  }
  auto l = parse_length(w, false);
  // Auto is disabled, so what remains to refuse is a failed parse or a negative length.
  if (!l || l->kind != LengthKind::pixels || l->value < 0) return std::nullopt;
  return l->value;
}

// Reduces the style to whether the side takes up space, which is all layout needs. An empty result
// means the word is no border style, and so differs from false.
std::optional<bool> parse_border_style_shown(std::string_view w) {
  if (w == "none" || w == "hidden") return false;
  if (w == "solid" || w == "dotted" || w == "dashed" || w == "double" || w == "groove" ||
      w == "ridge" || w == "inset" || w == "outset")
    return true;
  return std::nullopt;
}

// The border properties: the shorthands (width, style and a colour in any
// order, an omitted width medium and an omitted style none), border-width,
// border-style and the per-side longhands.
bool apply_border_declaration(std::string_view prop, std::string_view value,
                              FixtureDeclarations& d) {
  bool dropped = false;
  const bool all = prop == "border";
  if (all || prop == "border-left" || prop == "border-right" || prop == "border-top" ||
      prop == "border-bottom") {
    // These are the values of omitted parts. The shorthand resets both, so a bare "red" still
    // turns off a side that an earlier declaration had shown.
    float width = 3;
    bool shown = false;
    for (std::string_view w : split_words(value)) {
      // The order matters: width and style are tried first, and only then does dropped decide
      // between leaving and ignoring the word. Returning true at that point reports the
      // declaration as handled with no side changed.
      if (auto lw = parse_line_width(w, dropped)) width = *lw;
      else if (auto st = parse_border_style_shown(w)) shown = *st;
      else if (dropped) return true;
      // Anything else is the colour, which layout ignores.
    }
    // Writes both values to one side, so "border" reaches all four sides and "border-left" just
    // one through the same calls.
    auto side = [&](bool on, float& wd, bool& sh) {
      if (on) wd = width, sh = shown;
    };
    side(all || prop == "border-left", d.border_width.left, d.border_shown.left);
    side(all || prop == "border-right", d.border_width.right, d.border_shown.right);
    side(all || prop == "border-top", d.border_width.top, d.border_shown.top);
    side(all || prop == "border-bottom", d.border_width.bottom, d.border_shown.bottom);
    return true;
  }
  if (prop == "border-width") {
    Edges<float> w;
    // Parsed into a local, though parse_four itself writes only on success. When a percentage
    // stops it, dropped is true and the declaration is accepted without effect; other bad input
    // returns false and becomes an error.
    if (parse_four<float>(value, [&](std::string_view x) { return parse_line_width(x, dropped); }, w)) {
      d.border_width = w;
      return true;
    }
    return dropped;
  }
  if (prop == "border-style") {
    // There is no dropped case for styles, so an unknown word fails the declaration.
    return parse_four<bool>(value, parse_border_style_shown, d.border_shown);
  }
  float* side = prop == "border-left-width"     ? &d.border_width.left
                : prop == "border-right-width"  ? &d.border_width.right
                : prop == "border-top-width"    ? &d.border_width.top
                : prop == "border-bottom-width" ? &d.border_width.bottom
                                                : nullptr;
  // Border properties with no branch here, such as border-radius, end as unsupported.
  if (!side) return false;
  if (auto w = parse_line_width(value, dropped)) {
    *side = *w;
    return true;
  }
  return dropped;
}

// Returns false for an unknown property or a value its parser refuses; the caller makes no
// distinction. Some branches may have changed s before they fail, which is harmless only because
// parse_inline_style then discards the whole style.
bool apply_declaration(std::string_view prop, std::string_view value, LayoutStyle& s,
                       FixtureDeclarations& d) {
  bool& sticky = d.sticky;
  auto len = [&](Length& out, bool allow_auto) {
    auto l = parse_length(value, allow_auto);
    if (!l) return false;
    out = *l;
    return true;
  };
  // The size properties also take the intrinsic size keywords.
  auto size = [&](Length& out) {
    // Keywords are tried first, and the fallback allows auto, so sizes and flex-basis accept every
    // form of Length that the parsers can produce.
    if (auto k = parse_size_keyword(value)) {
      out = *k;
      return true;
    }
    return len(out, true);
  };
  auto number = [&](float& out) {
    auto n = parse_number(value);
    if (!n) return false;
    out = *n;
    return true;
  };
  if (prop == "display") {
    if (value == "block") s.display = Display::block;
    else if (value == "flow-root") s.display = Display::flow_root;
    else if (value == "flex") s.display = Display::flex;
    else if (value == "grid") s.display = Display::grid;
    else if (value == "none") s.display = Display::none;
    else return false;
    return true;
  }
  if (prop == "position") {
    if (value == "static") s.position = Position::static_;
    else if (value == "relative") s.position = Position::relative;
    else if (value == "sticky") s.position = Position::relative, sticky = true;
    else if (value == "absolute") s.position = Position::absolute;
    else if (value == "fixed") s.position = Position::fixed;
    else return false;
    return true;
  }
  if (prop == "left") return len(s.inset.left, true);
  if (prop == "right") return len(s.inset.right, true);
  if (prop == "top") return len(s.inset.top, true);
  if (prop == "bottom") return len(s.inset.bottom, true);
  if (prop == "inset") return parse_edges(value, true, s.inset);
  if (prop == "width") return size(s.size.width);
  if (prop == "height") return size(s.size.height);
  if (prop == "min-width") return size(s.min_size.width);
  if (prop == "min-height") return size(s.min_size.height);
  if (prop == "max-width") return size(s.max_size.width);
  if (prop == "max-height") return size(s.max_size.height);
  if (prop == "aspect-ratio") {
    auto slash = value.find('/');
    auto w = parse_number(trim(value.substr(0, slash)));
    // The height is optional: "16 / 9" gives about 1.78, and "2" is divided by 1. If there is a
    // slash, the text after it must parse, so "2 /" is refused. A zero height is refused before
    // the division.
    std::optional<float> h = 1.0f;
    if (slash != std::string_view::npos) h = parse_number(trim(value.substr(slash + 1)));
    if (!w || !h || *h == 0) return false;
    s.aspect_ratio = *w / *h;
    return true;
  }
  if (prop == "margin") return parse_edges(value, true, s.margin);
  if (prop == "margin-left") return len(s.margin.left, true);
  if (prop == "margin-right") return len(s.margin.right, true);
  if (prop == "margin-top") return len(s.margin.top, true);
  if (prop == "margin-bottom") return len(s.margin.bottom, true);
  if (prop == "padding") return parse_edges(value, false, s.padding);
  if (prop == "padding-left") return len(s.padding.left, false);
  if (prop == "padding-right") return len(s.padding.right, false);
  if (prop == "padding-top") return len(s.padding.top, false);
  if (prop == "padding-bottom") return len(s.padding.bottom, false);
  // The border-color property is excluded here so that it reaches the list of paint-only
  // properties near the end.
  if (prop.starts_with("border") && prop != "border-color")
    return apply_border_declaration(prop, value, d);
  if (prop == "direction") {
    if (value == "ltr") s.direction = Direction::ltr;
    else if (value == "rtl") s.direction = Direction::rtl;
    else return false;
    return true;
  }
  if (prop == "box-sizing") {
    if (value == "content-box") s.box_sizing = BoxSizing::content_box;
    else if (value == "border-box") s.box_sizing = BoxSizing::border_box;
    else return false;
    return true;
  }
  if (prop == "overflow") {
    auto words = split_words(value);
    if (words.empty() || words.size() > 2) return false;
    auto x = parse_overflow(words[0]);
    // One word applies to both axes; with two, the first is horizontal. The pair is evened out
    // only in parse_inline_style, since overflow-x or overflow-y may still follow.
    auto y = parse_overflow(words.size() > 1 ? words[1] : words[0]);
    if (!x || !y) return false;
    s.overflow = {*x, *y};
    return true;
  }
  if (prop == "overflow-x" || prop == "overflow-y") {
    auto o = parse_overflow(value);
    if (!o) return false;
    (prop == "overflow-x" ? s.overflow.width : s.overflow.height) = *o;
    return true;
  }
  if (prop == "scrollbar-width") {
    if (value == "none") s.scrollbar_width = 0;
    else return false;
    return true;
  }
  if (prop == "flex-direction") {
    auto d = parse_direction(value);
    if (!d) return false;
    s.flex_direction = *d;
    return true;
  }
  if (prop == "flex-wrap") {
    auto w = parse_wrap(value);
    if (!w) return false;
    s.flex_wrap = *w;
    return true;
  }
  if (prop == "flex-flow") {
    // Each word may be a direction or a wrap mode, in any order. The two keyword sets do not
    // overlap, so trying direction first is no ambiguity.
    for (std::string_view w : split_words(value)) {
      if (auto d = parse_direction(w)) s.flex_direction = *d;
      else if (auto r = parse_wrap(w)) s.flex_wrap = *r;
      else return false;
    }
    return true;
  }
  if (prop == "flex") return parse_flex(value, s);
  if (prop == "flex-grow") return number(s.flex_grow);
  if (prop == "flex-shrink") return number(s.flex_shrink);
  if (prop == "flex-basis") return size(s.flex_basis);
  if (prop == "order") {
    auto n = parse_number(value);
    if (!n) return false;
    s.order = static_cast<std::int32_t>(*n);
    return true;
  }
  if (prop == "align-items") {
    auto a = parse_align_items(value);
    if (!a) return false;
    s.align_items = *a;
    return true;
  }
  if (prop == "align-self") {
    if (value == "auto") {
      // The auto of align-self is stored as an empty optional and must clear a value set by an
      // earlier declaration.
      s.align_self.reset();
      return true;
    }
    auto a = parse_align_items(value);
    if (!a) return false;
    s.align_self = *a;
    return true;
  }
  if (prop == "align-content" || prop == "justify-content") {
    auto a = parse_align_content(value);
    if (!a) return false;
    (prop == "align-content" ? s.align_content : s.justify_content) = *a;
    return true;
  }
  if (prop == "gap") {
    auto words = split_words(value);
    if (words.empty() || words.size() > 2) return false;
    auto row = parse_length(words[0], false);
    auto col = parse_length(words.size() > 1 ? words[1] : words[0], false);
    if (!row || !col) return false;
    // CSS gives the row gap first, but it is stored as the height, so the two swap places: "10px
    // 20px" becomes width 20, height 10.
    s.gap = {*col, *row};
    return true;
  }
  if (prop == "row-gap") return len(s.gap.height, false);
  if (prop == "column-gap") return len(s.gap.width, false);
  if (prop == "grid-template-columns" || prop == "grid-template-rows") {
    auto t = parse_grid_template(value);
    if (!t) return false;
    (prop == "grid-template-columns" ? s.grid_template.width : s.grid_template.height) = *t;
    return true;
  }
  if (prop == "grid-template-areas") {
    auto a = parse_grid_template_areas(value);
    if (!a) return false;
    s.grid_template_areas = *a;
    return true;
  }
  if (prop == "grid-auto-columns" || prop == "grid-auto-rows") {
    std::vector<TrackSize> list;
    // Splitting at top level keeps "minmax(10px, 1fr)" in one piece despite its space.
    for (std::string_view w : split_top_level(value)) {
      auto t = parse_track_size(w);
      if (!t) return false;
      list.push_back(*t);
    }
    if (list.empty()) return false;
    (prop == "grid-auto-columns" ? s.grid_auto_tracks.width : s.grid_auto_tracks.height) = list;
    return true;
  }
  if (prop == "grid-auto-flow") {
    auto f = parse_grid_auto_flow(value);
    if (!f) return false;
    s.grid_auto_flow = *f;
    return true;
  }
  if (prop == "grid-column-start" || prop == "grid-column-end" || prop == "grid-row-start" ||
      prop == "grid-row-end") {
    auto g = parse_grid_line(value);
    if (!g) return false;
    GridPlacement& p = prop.starts_with("grid-column") ? s.grid_placement.width
                                                       : s.grid_placement.height;
    (prop.ends_with("start") ? p.start : p.end) = *g;
    return true;
  }
  if (prop == "grid-column" || prop == "grid-row") {
    std::vector<GridLine> lines;
    if (!parse_grid_lines(value, 2, lines)) return false;
    (prop == "grid-column" ? s.grid_placement.width : s.grid_placement.height) = {lines[0], lines[1]};
    return true;
  }
  if (prop == "grid-area") {
    std::vector<GridLine> lines;
    if (!parse_grid_lines(value, 4, lines)) return false;
    // The four lines come as row start, column start, row end, column end, so each axis takes
    // every second one. Rows go to height and columns to width, as with the other grid fields.
    s.grid_placement.height = {lines[0], lines[2]};
    s.grid_placement.width = {lines[1], lines[3]};
    return true;
  }
  if (prop == "justify-items") {
    // The value legacy on its own is treated as normal.
    auto a = parse_align_items(value == "legacy" ? "normal" : value);
    if (!a) return false;
    s.justify_items = *a;
    return true;
  }
  if (prop == "justify-self") {
    if (value == "auto") {
      s.justify_self.reset();
      return true;
    }
    auto a = parse_align_items(value);
    if (!a) return false;
    s.justify_self = *a;
    return true;
  }
  if (prop == "text-align") {
    if (value == "start") s.text_align = TextAlign::start;
    else if (value == "end") s.text_align = TextAlign::end;
    else if (value == "left") s.text_align = TextAlign::left;
    else if (value == "right") s.text_align = TextAlign::right;
    else if (value == "center") s.text_align = TextAlign::center;
    else if (value == "justify") s.text_align = TextAlign::justify;
    else return false;
    return true;
  }
  // Paint-only properties a fixture may carry to be looked at.
  if (prop == "background" || prop == "background-color" || prop == "color" ||
      prop == "border-color" || prop == "outline" || prop == "opacity")
    return true;
  // Refusing the rest makes an unsupported property fail the fixture loudly, where a browser would
  // apply it and the two layouts would silently differ.
  return false;
}

// A tag's attribute value: name="value" or name='value'.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  std::size_t i = 0;
  while ((i = tag.find(name, i)) != std::string_view::npos) {
    // The name must stand at the start or after white space, so a search for "style" passes over
    // "data-style". The check for "=" below likewise rejects longer names that merely begin with
    // it.
    bool starts = i == 0 || std::isspace(static_cast<unsigned char>(tag[i - 1]));
    std::size_t j = i + name.size();
    while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
    if (starts && j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        char q = tag[j];
        std::size_t end = tag.find(q, j + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // The result is a view into the tag without its quotes. An empty value is returned as an
        // empty view, which differs from the empty optional for a missing attribute.
        return tag.substr(j + 1, end - j - 1);
      }
    }
    // Moves past this occurrence to keep searching. The name must not be empty, or the loop would
    // not advance.
    i += name.size();
  }
  return std::nullopt;
}

}  // namespace

// Later declarations override earlier ones because they are applied in text order to the same
// style. The inherited direction is set before the first, so an own direction declaration wins.
std::expected<LayoutStyle, std::string> parse_inline_style(std::string_view declarations,
                                                          Direction inherited_direction) {
  LayoutStyle s;
  s.direction = inherited_direction;
  FixtureDeclarations d;
  std::size_t i = 0;
  // The bound is inclusive, and i ends at size + 1 after the last piece. With i equal to the size,
  // substr is still valid and yields an empty piece, which is skipped, so a trailing semicolon
  // does no harm.
  while (i <= declarations.size()) {
    std::size_t end = declarations.find(';', i);
    if (end == std::string_view::npos) end = declarations.size();
    std::string_view decl = trim(declarations.substr(i, end - i));
    i = end + 1;
    if (decl.empty()) continue;
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos)
      return std::unexpected(fmt::format("declaration without a colon: \"{}\"", decl));
    // Names and values are lower-cased here once, as the parsers compare against lower-case
    // literals. Both strings live for just one pass of the loop, so nothing stored in the style
    // may keep a view into them.
    std::string prop = lower(trim(decl.substr(0, colon)));
    std::string value = lower(trim(decl.substr(colon + 1)));
    if (!apply_declaration(prop, value, s, d))
      return std::unexpected(fmt::format("unsupported declaration \"{}: {}\"", prop, value));
  }
  // A sticky box is laid out as relative without offsets: its insets are
  // the scrolling code's, applied after layout.
  if (d.sticky) s.inset = LayoutStyle{}.inset;
  // A width counts only on a side with a visible style: "border-width: 5px" alone gives 0,
  // "border-style: solid" alone gives 3, and both together give 5.
  auto border = [](float width, bool shown) { return Length::px(shown ? width : 0.0f); };
  s.border = {border(d.border_width.left, d.border_shown.left),
              border(d.border_width.right, d.border_shown.right),
              border(d.border_width.top, d.border_shown.top),
              border(d.border_width.bottom, d.border_shown.bottom)};
  // https://drafts.csswg.org/css-overflow-3/#overflow-properties: with one
  // axis scrollable, visible computes to auto and clip to hidden.
  auto scrollable = [](Overflow o) { return o == Overflow::hidden || o == Overflow::scroll; };
  auto compute = [](Overflow o) {
    return o == Overflow::visible ? Overflow::scroll : o == Overflow::clip ? Overflow::hidden : o;
  };
  // Acts only if exactly one axis is scrollable. Applying compute to both is fine, as it leaves
  // hidden and scroll as they are: "hidden visible" becomes hidden and scroll. A pair of visible
  // and clip has no scrollable axis and stays unchanged.
  if (scrollable(s.overflow.width) != scrollable(s.overflow.height)) {
    s.overflow.width = compute(s.overflow.width);
    s.overflow.height = compute(s.overflow.height);
  }
  return s;
}

std::expected<HtmlFixture, std::string> read_html_fixture(std::string_view html) {
  HtmlFixture fx;
  // The stack of divs not yet closed; its last element is the parent of the next div, and it is
  // empty outside the root.
  std::vector<NodeKey> open;
  bool root_seen = false, root_closed = false;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) return std::unexpected("unterminated tag");
    std::string_view tag = html.substr(i + 1, end - i - 1);
    std::size_t next = end + 1;
    // Comments are tested first and end at their own marker, since their text may contain tags or
    // a ">" of its own.
    if (tag.starts_with("!--")) {
      std::size_t close = html.find("-->", i);
      if (close == std::string_view::npos) return std::unexpected("unterminated comment");
      i = close + 3;
      continue;
    }
    // The name ends at white space or a slash, so "div/" reads as div. For a closing tag this
    // gives an empty name, replaced two lines below by the text after the slash. Tags other than
    // div and script are passed over.
    std::string name = lower(tag.substr(0, tag.find_first_of(" \t\r\n/")));
    bool closing = !tag.empty() && tag[0] == '/';
    if (closing) name = lower(trim(tag.substr(1)));
    if (name == "script" && !closing) {
      std::size_t close = html.find("</script>", next);
      if (close == std::string_view::npos) return std::unexpected("unterminated script");
      // Skips the 9 characters of "</script>" as well, so that a "<" in the script is never taken
      // for a tag.
      next = close + 9;
    } else if (name == "div" && !closing) {
      if (root_closed) return std::unexpected("a div after the root");
      std::string_view style = attribute(tag, "style").value_or("");
      NodeKey parent = open.empty() ? StandaloneTree::kNoParent : open.back();
      // The parent's stored direction already includes what it inherited, so looking one level up
      // carries rtl down through any depth. The root starts with ltr.
      Direction inherited =
          open.empty() ? Direction::ltr : fx.tree.style_of(parent).direction;
      auto parsed = parse_inline_style(style, inherited);
      if (!parsed) return std::unexpected(parsed.error());
      if (!root_seen) {
        // Compares optionals, so a missing id is unequal and refused along with a wrong one.
        if (attribute(tag, "id") != std::optional<std::string_view>("root"))
          return std::unexpected("the first div is not <div id=\"root\">");
        root_seen = true;
      }
      NodeKey key = fx.tree.add_node(*parsed, parent);
      // Elements are recorded in document order, the order in which dump_boxes_json writes its
      // rows.
      fx.elements.push_back(key);
      open.push_back(key);
    } else if (name == "div" && closing) {
      if (open.empty()) return std::unexpected("unbalanced </div>");
      open.pop_back();
      // Once the root is closed no further div is accepted, so the tree has a single root.
      if (open.empty()) root_closed = true;
    }
    // Text between tags inside the root is not allowed: boxes only.
    if (!open.empty()) {
      // Looks from the end of the tag to the next "<", and white space between tags is ignored.
      // Outside the root, text is not examined.
      std::size_t lt = html.find('<', next);
      std::string_view text = html.substr(next, lt == std::string_view::npos ? std::string_view::npos : lt - next);
      if (!trim(text).empty()) return std::unexpected("text content inside the root");
    }
    i = next;
  }
  // Past these two checks the fixture has a root and every div was closed, which is what the
  // layout step relies on.
  if (!root_seen) return std::unexpected("no <div id=\"root\">");
  if (!open.empty()) return std::unexpected("unclosed div");
  return fx;
}

// Both axes get a definite size from the viewport constants, so percentages on the root have
// something to resolve against. The results are stored in the tree, which is why the fixture is
// not const.
void lay_out_fixture(HtmlFixture& fixture) {
  fixture.tree.compute_layout(fixture.root(), AxisSpace::definite(kFixtureViewportWidth),
                              AxisSpace::definite(kFixtureViewportHeight));
}

// Writes one [x, y, width, height] row per element in absolute coordinates. The tree returns
// edges, so the extents are differences: left 10 and right 110 give width 100. The separator goes
// in front of each row but the first, which avoids a trailing comma that JSON would reject.
std::string dump_boxes_json(const HtmlFixture& fixture) {
  std::string out = "[";
  bool first = true;
  for (NodeKey key : fixture.elements) {
    Edges<float> b = fixture.tree.absolute_box(key);
    out += fmt::format("{}[{}, {}, {}, {}]", first ? "" : ",\n ", b.left, b.top, b.right - b.left,
                       b.bottom - b.top);
    first = false;
  }
  out += "]\n";
  return out;
}

}  // namespace qel_layout
