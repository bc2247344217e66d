/*
 * Parses one key and value, applies the declaration to the computed style and then records it,
 * along with any implied flex direction and colour dependencies. The failure returns all come
 * before the entry list is touched, so a rejected key leaves no entry behind. A shorthand that
 * arrives after its longhands is inserted in front of them and the longhands are applied again,
 * which keeps the style in step with a replay of the list. Number and string formatting for
 * messages is separate from this path.
 */
#include "qel_core/style/style_object.h"

#include <charconv>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "qel_core/style/parse_value.h"
#include "qel_core/style/style_equality.h"

namespace qel_core::style {
namespace {

using P = PropertyId;

// These tables have static storage, so the spans that longhands() returns stay valid. Margin and
// padding list their axis shorthands as well as the four sides, because membership is tested one
// level deep: MarginLeft must be found under both Margin and MarginHorizontal.
constexpr P kFlexLong[] = {P::FlexGrow, P::FlexShrink, P::FlexBasis};
constexpr P kMarginLong[] = {P::MarginHorizontal, P::MarginVertical, P::MarginTop,
                             P::MarginRight, P::MarginBottom, P::MarginLeft};
constexpr P kMarginHLong[] = {P::MarginLeft, P::MarginRight};
constexpr P kMarginVLong[] = {P::MarginTop, P::MarginBottom};
constexpr P kPaddingLong[] = {P::PaddingHorizontal, P::PaddingVertical, P::PaddingTop,
                              P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
constexpr P kPaddingHLong[] = {P::PaddingLeft, P::PaddingRight};
constexpr P kPaddingVLong[] = {P::PaddingTop, P::PaddingBottom};
constexpr P kGapLong[] = {P::RowGap, P::ColumnGap};
constexpr P kBorderWidthLong[] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth,
                                  P::BorderLeftWidth};
constexpr P kGridColumnLong[] = {P::GridColumnStart, P::GridColumnEnd};
constexpr P kGridRowLong[] = {P::GridRowStart, P::GridRowEnd};
constexpr P kBorderColorLong[] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor,
                                  P::BorderLeftColor};

// The longhands of a shorthand; empty for any other property.
std::span<const P> longhands(P p) {
  switch (p) {
    case P::Flex: return kFlexLong;
    case P::Margin: return kMarginLong;
    case P::MarginHorizontal: return kMarginHLong;
    case P::MarginVertical: return kMarginVLong;
    case P::Padding: return kPaddingLong;
    case P::PaddingHorizontal: return kPaddingHLong;
    case P::PaddingVertical: return kPaddingVLong;
    case P::Gap: return kGapLong;
    case P::BorderWidth: return kBorderWidthLong;
    case P::GridColumn: return kGridColumnLong;
    case P::GridRow: return kGridRowLong;
    case P::BorderColor: return kBorderColorLong;
    default: return {};
  }
}

bool is_longhand_of(P shorthand, P p) {
  for (P l : longhands(shorthand)) {
    if (l == p) return true;
  }
  return false;
}

// Pairs each border or outline width with the colour property that gets a dependency entry when
// the width is set. BorderWidth maps to BorderColor as a whole, not to the four sides.
std::optional<P> color_companion(P p) {
  switch (p) {
    case P::BorderWidth: return P::BorderColor;
    case P::BorderTopWidth: return P::BorderTopColor;
    case P::BorderRightWidth: return P::BorderRightColor;
    case P::BorderBottomWidth: return P::BorderBottomColor;
    case P::BorderLeftWidth: return P::BorderLeftColor;
    case P::OutlineWidth: return P::OutlineColor;
    case P::BorderStartWidth: return P::BorderStartColor;
    case P::BorderEndWidth: return P::BorderEndColor;
    default: return std::nullopt;
  }
}

const DeclarationEntry* as_declaration(const StyleValue& v) {
  return std::get_if<DeclarationEntry>(&v);
}

bool has_declaration_of(const StyleEntries& entries, P p) {
  for (const auto& e : entries) {
    // Implied entries are a different type and do not count, so an implied flex direction is never
    // mistaken for a declared one.
    if (const auto* d = as_declaration(e); d && d->property == p) return true;
  }
  return false;
}

void remove_color_dependencies(StyleEntries& entries, P p) {
  std::erase_if(entries, [p](const StyleValue& v) {
    const auto* c = std::get_if<ColorDependencyEntry>(&v);
    return c && c->property == p;
  });
}

void append_number(std::string& out, float f) {
  char buf[64];
  float mag = std::fabs(f);
  // Very large and very small magnitudes switch to exponent form, which also bounds the length of
  // the fixed form so that it fits buf. 0.0001 stays fixed, while 0.00001 becomes 1e-5. Zero is
  // excluded because it is below the lower limit but should print plainly.
  bool exponent = f != 0.0f && std::isfinite(f) && (mag >= 1e16f || mag < 1e-4f);
  if (!std::isfinite(f)) {
    out += std::isnan(f) ? "NaN" : (f < 0 ? "-inf" : "inf");
    return;
  }
  if (exponent) {
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view text(buf, size_t(r.ptr - buf));
    size_t e = text.find('e');
    out += text.substr(0, e);
    // to_chars writes a sign and at least two exponent digits. The plus and the leading zeros are
    // dropped here, turning 1e+16 into 1e16 and 1e-05 into 1e-5; the last digit is always kept.
    std::string_view exp = text.substr(e + 1);
    out += 'e';
    if (!exp.empty() && exp[0] == '-') {
      out += '-';
      exp.remove_prefix(1);
    } else if (!exp.empty() && exp[0] == '+') {
      exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    out += exp;
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  std::string_view text(buf, size_t(r.ptr - buf));
  out += text;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  // Reading bytes as unsigned matters: as negative chars, the bytes of multi-byte UTF-8 characters
  // would pass the test for control characters. They are copied unchanged instead.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", unsigned(c));
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string debug_form(const StyleInput& value) {
  std::string out;
  switch (value.tag) {
    case StyleInput::Tag::Null: return "null";
    case StyleInput::Tag::Number: append_number(out, value.number); break;
    case StyleInput::Tag::Str: append_quoted(out, value.text); break;
  }
  return out;
}

void insert_color_dependency(StyleEntries& entries, PropertyId property) {
  StyleValue wanted = ColorDependencyEntry{property};
  for (const auto& e : entries) {
    if (values_equal(e, wanted)) return;
  }
  size_t at = 0;
  while (at < entries.size()) {
    const auto* c = std::get_if<ColorDependencyEntry>(&entries[at]);
    // Stops at the first entry of another type or of an equal or higher property. With
    // dependencies numbered 3 and 7 in front of a declaration, property 5 goes in at index 1. If
    // the list starts with a declaration, the new entry goes to the very front and shifts
    // everything after it.
    if (!c || uint8_t(c->property) >= uint8_t(property)) break;
    ++at;
  }
  entries.insert(entries.begin() + ptrdiff_t(at), std::move(wanted));
}

StyleObjectOutcome apply_object_property(StyleEntries& entries, ComputedStyle& style,
                                         std::string_view key, const StyleInput& value) {
  std::optional<P> found = property_from_name(key);
  if (!found) return StyleObjectOutcome::Unsupported;
  P p = *found;

  // A null longhand must not undo a shorthand that is already listed: after margin 4, marginTop
  // null returns here with neither list nor style changed. Note the argument order, which asks
  // whether p belongs to the listed entry, the reverse of the tests further down.
  if (value.is_null()) {
    for (const auto& e : entries) {
      if (const auto* d = as_declaration(e); d && is_longhand_of(d->property, p)) {
        return StyleObjectOutcome::Handled;
      }
    }
  }

  DeclaredValue declared = parse_value(p, value);
  if (!declared.ok()) return StyleObjectOutcome::Invalid;
  if (apply_declaration(style, p, declared) != ApplyResult::Applied) {
    return StyleObjectOutcome::Invalid;
  }

  if (p == P::Display && value.is_str() && value.text == "flex") {
    DeclaredValue row = parse_value(P::FlexDirection, StyleInput::str("row"));
    // The row direction is applied only if no direction was declared, so an earlier explicit
    // column survives in the style. The implied entry is recorded either way.
    if (!has_declaration_of(entries, P::FlexDirection)) {
      apply_declaration(style, P::FlexDirection, row);
    }
    entries.emplace_back(ImpliedDeclarationEntry{P::FlexDirection, std::move(row)});
  }

  if (auto companion = color_companion(p)) {
    // A null width adds no dependency, and it does not remove one added earlier.
    if (!value.is_null()) insert_color_dependency(entries, *companion);
  } else if (p == P::BoxShadow || p == P::Filter || p == P::TextShadow) {
    // The flags are read from the style after the declaration was applied, so they are those of
    // the new value; checked earlier, they would describe the previous one.
    bool follows = p == P::BoxShadow ? style.shadow_current_color_mask != 0
                   : p == P::Filter  ? style.filter_current_color_mask != 0
                                     : style.text_shadow_current_color;
    if (follows) {
      insert_color_dependency(entries, p);
    } else {
      remove_color_dependencies(entries, p);
    }
  }

  DeclarationEntry entry{p, std::move(declared)};
  std::span<const P> longs = longhands(p);
  if (longs.empty()) {
    entries.emplace_back(std::move(entry));
    return StyleObjectOutcome::Handled;
  }
  // The search has to come after the dependency step, since for a border width that step may
  // insert at the front and shift every index. m ends as the position of the first listed
  // longhand, or as the list size if there is none.
  size_t m = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (const auto* d = as_declaration(entries[i]); d && is_longhand_of(p, d->property)) {
      m = i;
      break;
    }
  }
  if (m == entries.size()) {
    entries.emplace_back(std::move(entry));
    return StyleObjectOutcome::Handled;
  }
  // Unset longhands go, because replaying them after the shorthand would clear what it has just
  // set. Longhands with a value stay. Nothing before m is a longhand of p, so the erasure cannot
  // move that position.
  std::erase_if(entries, [p](const StyleValue& v) {
    const auto* d = as_declaration(v);
    return d && is_longhand_of(p, d->property) && d->value.kind == ValueKind::Unset;
  });
  size_t at = std::min(m, entries.size());
  entries.insert(entries.begin() + ptrdiff_t(at), std::move(entry));
  // Applying the shorthand earlier overwrote these longhands in the style, so they are applied
  // again in list order. With marginTop 1 listed, a later margin 4 gives the list margin,
  // marginTop and leaves the top at 1 and the other sides at 4.
  for (size_t i = at + 1; i < entries.size(); ++i) {
    if (const auto* d = as_declaration(entries[i]); d && is_longhand_of(p, d->property)) {
      apply_declaration(style, d->property, d->value);
    }
  }
  return StyleObjectOutcome::Handled;
}

}  // namespace qel_core::style
