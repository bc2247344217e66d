// Perspective, transform origin, transition timing, cursor, object
// position, tint and accent utilities.
#include <array>

#include "qel_core/css/values.h"
#include "qel_core/style/paint_values.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;
using V = VisualKind;

// Pairs the part of the class name after the utility with the text that is declared for it.
struct KeywordText {
  std::string_view value;
  std::string_view text;
};

constexpr KeywordText kOrigins[] = {
    {"top", "top"},
    {"left", "left"},
    {"right", "right"},
    {"bottom", "bottom"},
    {"center", "center"},
    {"top-left", "top left"},
    {"top-right", "top right"},
    {"bottom-left", "bottom left"},
    {"bottom-right", "bottom right"},
};

// Corners are accepted in both word orders and come out horizontal word first: top-left and
// left-top both give "left top". The origin table above puts the vertical word first instead.
constexpr KeywordText kObjectPositions[] = {
    {"top", "top"},
    {"left", "left"},
    {"right", "right"},
    {"bottom", "bottom"},
    {"center", "center"},
    {"top-left", "left top"},
    {"left-top", "left top"},
    {"top-right", "right top"},
    {"right-top", "right top"},
    {"bottom-left", "left bottom"},
    {"left-bottom", "left bottom"},
    {"bottom-right", "right bottom"},
    {"right-bottom", "right bottom"},
};

template <size_t N>
const KeywordText* find_keyword(const KeywordText (&table)[N], std::string_view value) {
  for (const KeywordText& k : table) {
    if (k.value == value) return &k;
  }
  return nullptr;
}

// A keyword found by the caller wins. Otherwise the value must be bracketed, and its decoded
// content goes through the property's own parser, so what is accepted depends on the property. Any
// failure refuses the utility as a whole.
std::optional<Declarations> keyword_or_bracketed(std::string_view value, P property,
                                                 const KeywordText* keyword) {
  if (keyword) return single_item(text_declaration(property, keyword->text));
  if (!is_bracketed_value(value)) return std::nullopt;
  // The decoded view may point into this buffer, so the buffer has to stay in scope until parsing
  // is done.
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  DeclaredValue v = parse_declaration(property, StyleInput::str(*inner));
  if (!v.ok()) return std::nullopt;
  return single_item(DeclarationItem::property(property, std::move(v)));
}

// Comma-separated finite numbers, each trimmed; at most out.size().
std::optional<size_t> numbers(std::string_view text, std::span<float> out, bool stop_at_bad) {
  // Counts the pieces read, even those beyond out, which are not stored. Five numbers with room
  // for four return 5, so a caller can tell that there were too many.
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view piece = css::trim(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    std::optional<float> n = css::parse_finite(piece);
    if (!n) {
      // With stop_at_bad, "1,2,x,4" returns 2; without it the same text returns nullopt.
      if (stop_at_bad) return count;
      return std::nullopt;
    }
    if (count < out.size()) out[count] = *n;
    ++count;
    if (comma == std::string_view::npos) return count;
    start = comma + 1;
  }
}

}  // namespace

QEL_UTILITY_HANDLER(perspective) {
  // Theme names are tried before the fixed word and the bracket form, so a theme may define its
  // own meaning for a name.
  if (const float* px = find_key(theme.perspective, value)) {
    return visual_declaration(V::Perspective, OptionalFloat{1, *px});
  }
  // The leading 0 marks the value as absent. A declaration is still produced, unlike the nullopt
  // returned for an unreadable value.
  if (value == "none") return visual_declaration(V::Perspective, OptionalFloat{0, 0.0f});
  if (!is_bracketed_value(value)) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  std::optional<float> len = resolve_length(theme, *inner);
  if (!len) return std::nullopt;
  return visual_declaration(V::Perspective, OptionalFloat{1, *len});
}

QEL_UTILITY_HANDLER(origin) {
  return keyword_or_bracketed(value, P::TransformOrigin, find_keyword(kOrigins, value));
}

QEL_UTILITY_HANDLER(duration) {
  std::optional<float> ms = resolve_duration(value);
  if (!ms) return std::nullopt;
  return visual_declaration(V::TransitionDuration, *ms);
}

QEL_UTILITY_HANDLER(delay) {
  std::optional<float> ms = resolve_duration(value);
  if (!ms) return std::nullopt;
  return visual_declaration(V::TransitionDelay, *ms);
}

QEL_UTILITY_HANDLER(ease) {
  // Named curves from the theme come first, then a bracketed spring, then a bracketed
  // cubic-bezier.
  if (const CubicCurve* c = find_key(theme.ease, value)) {
    return visual_declaration(V::Easing, CubicBezierValue{c->x1, c->y1, c->x2, c->y2});
  }
  DecodeBuffer buf;
  if (value.size() >= 8 && value.starts_with("spring-[")) {
    // The prefix is 8 characters long, but only 7 are removed, so the opening bracket stays for
    // arbitrary_value to read.
    std::optional<std::string_view> inner = arbitrary_value(value.substr(7), buf);
    if (!inner) return std::nullopt;
    // The third number is optional and keeps its default of 1: "spring-[200,20]" becomes 200, 20,
    // 1.
    std::array<float, 3> n{0, 0, 1};
    std::optional<size_t> count = numbers(*inner, n, false);
    if (!count || *count < 2 || *count > 3) return std::nullopt;
    for (float f : n) {
      // Zero and negative numbers are refused. The loop also passes over the default third number,
      // which meets the test.
      if (!(f > 0.0f)) return std::nullopt;
    }
    return visual_declaration(V::SpringEasing, Spring{n[0], n[1], n[2]});
  }
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  // The opening text has 13 characters and the closing bracket is one more. The minimum of 14
  // keeps the subtraction in the substr below from wrapping around.
  if (!inner || inner->size() < 14 || !inner->starts_with("cubic-bezier(") ||
      !inner->ends_with(')')) {
    return std::nullopt;
  }
  std::array<float, 4> n{};
  std::optional<size_t> count = numbers(inner->substr(13, inner->size() - 14), n, true);
  if (!count || *count != 4) return std::nullopt;
  return visual_declaration(V::Easing, CubicBezierValue{n[0], n[1], n[2], n[3]});
}

QEL_UTILITY_HANDLER(cursor) {
  // Declared outside the branch because word may point into it after the branch ends. Bare and
  // bracketed words then share one reader, so both accept the same cursor names.
  DecodeBuffer buf;
  std::string_view word = value;
  if (is_bracketed_value(value)) {
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (!inner) return std::nullopt;
    word = *inner;
  }
  std::optional<uint8_t> code = read_cursor(word);
  if (!code) return std::nullopt;
  return single_item(
      DeclarationItem::property(P::Cursor, DeclaredValue(ValueKind::Cursor, Byte{*code})));
}

QEL_UTILITY_HANDLER(object) {
  if (const KeywordText* k = find_keyword(kObjectPositions, value)) {
    return single_item(text_declaration(P::ObjectPosition, k->text));
  }
  if (!is_bracketed_value(value)) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  // The bracketed form uses the object position reader directly, where origin goes through the
  // general declaration parser.
  std::optional<ObjectPositionValue> pos = read_object_position(*inner);
  if (!pos) return std::nullopt;
  return single_item(
      DeclarationItem::property(P::ObjectPosition, DeclaredValue(ValueKind::ObjectPosition, *pos)));
}

QEL_UTILITY_HANDLER(tint) {
  // The current colour is tested first because it has no fixed packed value at this point; the
  // item carries the returned number instead, and the colour is left open.
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color(P::TintColor, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(DeclarationItem::property(
        P::TintColor, DeclaredValue(ValueKind::Color, ColorValue{1, *c})));
  }
  return std::nullopt;
}

QEL_UTILITY_HANDLER(accent) {
  // Unlike tint, there is no branch for the current colour here: the value has to resolve to a
  // packed colour.
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(DeclarationItem::property(
        P::AccentColor, DeclaredValue(ValueKind::Color, ColorValue{1, *c})));
  }
  return std::nullopt;
}

}  // namespace qel_core::style::utility
