// Spacing, inset, sizing, z-index and flex utilities.
#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/css/values.h"
#include "qel_core/style/box_values.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;

// Detects a bare fraction such as "1/2". A slash inside brackets, as in "[calc(10px/2)]", belongs
// to the arbitrary value and is let through.
bool unbracketed_slash(std::string_view v) {
  return v.find('/') != std::string_view::npos && !v.starts_with('[');
}

// Both flags are fixed to false, so a sign is never forwarded for padding. Margin passes the sign
// on and sets the last flag.
std::optional<Declarations> padding(const UtilityTheme& t, std::string_view v, P property) {
  return spacing_declaration(t, v, property, false, false);
}

std::optional<Declarations> margin(const UtilityTheme& t, std::string_view v, bool negative,
                                   P property) {
  return spacing_declaration(t, v, property, negative, true);
}

std::optional<Declarations> gap_of(const UtilityTheme& t, std::string_view v, P property) {
  // These forms are refused before resolving, because resolve_spacing also serves utilities that
  // have no such restriction, for example the insets.
  if (v == "full" || unbracketed_slash(v)) return std::nullopt;
  SpacingValue s = resolve_spacing(t, v, false, false);
  if (!s) return std::nullopt;
  return single_item(DeclarationItem::property(property, spacing_style_value(property, s)));
}

// Produces a text flow item instead of a margin on the element itself. The flag records the axis,
// and the sign is forwarded, so negative spacing between children is possible.
std::optional<Declarations> child_spacing(const UtilityTheme& t, std::string_view v, bool negative,
                                          uint8_t axis) {
  if (v == "full" || unbracketed_slash(v)) return std::nullopt;
  SpacingValue s = resolve_spacing(t, v, negative, false);
  if (!s) return std::nullopt;
  TextFlow f;
  f.kind = TextFlowKind::ChildSpacing;
  f.flag = axis;
  // The amount is converted as a trailing margin on the chosen axis: right for horizontal, bottom
  // otherwise.
  f.amount = spacing_style_value(axis == kHorizontal ? P::MarginRight : P::MarginBottom, s);
  return single_item(DeclarationItem::text_flow(std::move(f)));
}

// Resolves the value once and converts it for each listed property, so inset_x gives left and
// right the same distance. Items follow the order of the list, and an unreadable value yields none
// of them.
std::optional<Declarations> insets(const UtilityTheme& t, std::string_view v, bool negative,
                                   std::initializer_list<P> properties) {
  SpacingValue s = resolve_spacing(t, v, negative, true);
  if (!s) return std::nullopt;
  Declarations d;
  d.reserve(properties.size());
  for (P p : properties) d.push_back(DeclarationItem::property(p, spacing_style_value(p, s)));
  return d;
}

}  // namespace

// From here on the handlers only bind a utility name to a property and helper; theme, value and
// negative come in through the handler macro. The padding handlers leave negative unused.
QEL_UTILITY_HANDLER(px) { return padding(theme, value, P::PaddingHorizontal); }
QEL_UTILITY_HANDLER(py) { return padding(theme, value, P::PaddingVertical); }
QEL_UTILITY_HANDLER(pt) { return padding(theme, value, P::PaddingTop); }
QEL_UTILITY_HANDLER(pr) { return padding(theme, value, P::PaddingRight); }
QEL_UTILITY_HANDLER(pb) { return padding(theme, value, P::PaddingBottom); }
QEL_UTILITY_HANDLER(pl) { return padding(theme, value, P::PaddingLeft); }
QEL_UTILITY_HANDLER(ps) { return padding(theme, value, P::PaddingStart); }
QEL_UTILITY_HANDLER(pe) { return padding(theme, value, P::PaddingEnd); }
QEL_UTILITY_HANDLER(p) { return padding(theme, value, P::Padding); }
QEL_UTILITY_HANDLER(mx) { return margin(theme, value, negative, P::MarginHorizontal); }
QEL_UTILITY_HANDLER(my) { return margin(theme, value, negative, P::MarginVertical); }
QEL_UTILITY_HANDLER(mt) { return margin(theme, value, negative, P::MarginTop); }
QEL_UTILITY_HANDLER(mr) { return margin(theme, value, negative, P::MarginRight); }
QEL_UTILITY_HANDLER(mb) { return margin(theme, value, negative, P::MarginBottom); }
QEL_UTILITY_HANDLER(ml) { return margin(theme, value, negative, P::MarginLeft); }
QEL_UTILITY_HANDLER(ms) { return margin(theme, value, negative, P::MarginStart); }
QEL_UTILITY_HANDLER(me) { return margin(theme, value, negative, P::MarginEnd); }
QEL_UTILITY_HANDLER(m) { return margin(theme, value, negative, P::Margin); }
// Gaps do not take the sign either.
QEL_UTILITY_HANDLER(gap_x) { return gap_of(theme, value, P::ColumnGap); }
QEL_UTILITY_HANDLER(gap_y) { return gap_of(theme, value, P::RowGap); }
QEL_UTILITY_HANDLER(gap) { return gap_of(theme, value, P::Gap); }
QEL_UTILITY_HANDLER(space_x) { return child_spacing(theme, value, negative, kHorizontal); }
QEL_UTILITY_HANDLER(space_y) { return child_spacing(theme, value, negative, kVertical); }
QEL_UTILITY_HANDLER(inset_x) { return insets(theme, value, negative, {P::Left, P::Right}); }
QEL_UTILITY_HANDLER(inset_y) { return insets(theme, value, negative, {P::Top, P::Bottom}); }
QEL_UTILITY_HANDLER(inset) {
  return insets(theme, value, negative, {P::Top, P::Right, P::Bottom, P::Left});
}
QEL_UTILITY_HANDLER(top) { return insets(theme, value, negative, {P::Top}); }
QEL_UTILITY_HANDLER(right) { return insets(theme, value, negative, {P::Right}); }
QEL_UTILITY_HANDLER(bottom) { return insets(theme, value, negative, {P::Bottom}); }
QEL_UTILITY_HANDLER(left) { return insets(theme, value, negative, {P::Left}); }
QEL_UTILITY_HANDLER(start) { return insets(theme, value, negative, {P::Start}); }
QEL_UTILITY_HANDLER(end) { return insets(theme, value, negative, {P::End}); }

// ---- sizing, z-index and flex ----------------------------------------------------

QEL_UTILITY_HANDLER(z) {
  std::optional<float> n;
  // Auto is declared as the number 0. With a minus sign this branch is skipped, and the word has
  // to pass as an integer below.
  if (value == "auto" && !negative) return single_item(property_declaration(P::ZIndex, 0.0f));
  if (is_bracketed_value(value)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (!inner) return std::nullopt;
    // The type hint is removed before trimming, so spaces left behind it disappear too.
    std::string_view t = without_type_hint(*inner);
    t = css::trim(t);
    bool neg = false;
    // One sign is taken off at most. In "+-5" the minus remains and fails the digit test, and a
    // lone sign leaves nothing and is refused.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
      neg = t.front() == '-';
      t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
      // Checking after each digit keeps the 64-bit accumulator far from overflow, however long the
      // text is. One more than the int32 maximum is let through, because 2147483648 is the
      // magnitude of the smallest int32.
      if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
    }
    if (neg) v = -v;
    // With the sign applied, "[-2147483648]" stays in range, while "[2147483648]" passed the loop
    // and is refused here.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    n = float(v);
  } else {
    n = integer_value(value);
    if (!n) return std::nullopt;
  }
  // The sign of the class name is applied on top of a sign in the brackets, so a negative utility
  // with "[-5]" gives 5.
  return single_item(property_declaration(P::ZIndex, negative ? -*n : *n));
}

// The last argument tells the axis apart: true for the width properties, false for the height
// ones.
QEL_UTILITY_HANDLER(min_w) { return size_declaration(theme, value, P::MinWidth, true); }
QEL_UTILITY_HANDLER(max_w) { return size_declaration(theme, value, P::MaxWidth, true); }
QEL_UTILITY_HANDLER(min_h) { return size_declaration(theme, value, P::MinHeight, false); }
QEL_UTILITY_HANDLER(max_h) { return size_declaration(theme, value, P::MaxHeight, false); }
QEL_UTILITY_HANDLER(w) { return size_declaration(theme, value, P::Width, true); }
QEL_UTILITY_HANDLER(h) { return size_declaration(theme, value, P::Height, false); }

QEL_UTILITY_HANDLER(size) {
  // Refused up front, although w and h hand the same word on to size_declaration.
  if (value == "screen") return std::nullopt;
  // Both axes must resolve, otherwise nothing is declared. The width items come first, and the
  // height items are moved in behind them.
  std::optional<Declarations> width = size_declaration(theme, value, P::Width, true);
  if (!width) return std::nullopt;
  std::optional<Declarations> height = size_declaration(theme, value, P::Height, false);
  if (!height) return std::nullopt;
  width->reserve(width->size() + height->size());
  for (DeclarationItem& item : *height) width->push_back(std::move(item));
  return width;
}

QEL_UTILITY_HANDLER(basis) {
  // A container name from the theme is used before the spacing scale, so a name found in both
  // takes the container size.
  if (const float* px = find_key(theme.container, value)) {
    return single_item(property_declaration(P::FlexBasis, *px));
  }
  SpacingValue s = resolve_spacing(theme, value, false, true);
  if (!s) return std::nullopt;
  return single_item(DeclarationItem::property(P::FlexBasis, spacing_style_value(P::FlexBasis, s)));
}

QEL_UTILITY_HANDLER(aspect) {
  std::optional<float> ratio;
  if (const float* r = find_key(theme.aspect, value)) {
    ratio = *r;
  } else if (is_bracketed_value(value)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (!inner) return std::nullopt;
    // Spaces are dropped so that "16 / 9" is read as "16/9". If more than 64 characters remain,
    // the fraction is skipped and just the plain number form is tried.
    char compact[64];
    size_t n = 0;
    bool fits = true;
    for (char c : *inner) {
      if (c == ' ') continue;
      if (n == sizeof compact) {
        fits = false;
        break;
      }
      compact[n++] = c;
    }
    if (fits) ratio = resolve_fraction(std::string_view(compact, n));
    if (!ratio) {
      // The number is parsed from the original text rather than the compacted one, so spaces
      // between digits are not closed up. Zero is accepted and negative ratios are refused.
      std::optional<float> f = css::parse_finite(css::trim(*inner));
      if (f && *f >= 0.0f) ratio = f;
    }
  } else {
    ratio = resolve_fraction(value);
  }
  if (!ratio) return std::nullopt;
  return single_item(property_declaration(P::AspectRatio, *ratio));
}

QEL_UTILITY_HANDLER(flex) {
  // An integer sets all three parts: a value of 2 gives grow 2, shrink 1 and a basis of 0.
  if (std::optional<float> n = integer_value(value)) {
    Declarations d;
    d.reserve(3);
    d.push_back(property_declaration(P::FlexGrow, *n));
    d.push_back(property_declaration(P::FlexShrink, 1.0f));
    d.push_back(property_declaration(P::FlexBasis, 0.0f));
    return d;
  }
  if (!is_bracketed_value(value)) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(value, buf);
  if (!inner) return std::nullopt;
  std::optional<FlexShorthand> f = read_flex_shorthand(*inner);
  if (!f) return std::nullopt;
  // The reader gives a zero basis for the number forms and no basis text
  // for the keyword forms, whose basis is auto.
  DeclaredValue basis;
  if (f->zero_basis) {
    basis = spacing_style_value(P::FlexBasis, {SpacingValue::Form::Pixels, 0});
  } else if (!f->basis) {
    basis = spacing_style_value(P::FlexBasis, {SpacingValue::Form::Auto, 0});
  } else if (*f->basis == "auto") {
    basis = spacing_style_value(P::FlexBasis, {SpacingValue::Form::Auto, 0});
  } else {
    // The basis is put back into brackets so that resolve_spacing treats it as an arbitrary value:
    // "40px" becomes "[40px]". The buffer holds 128 characters of text plus the two brackets, and
    // longer text is refused before copying.
    char wrapped[130];
    if (f->basis->size() + 2 > sizeof wrapped) return std::nullopt;
    wrapped[0] = '[';
    std::copy(f->basis->begin(), f->basis->end(), wrapped + 1);
    wrapped[f->basis->size() + 1] = ']';
    SpacingValue s =
        resolve_spacing(theme, std::string_view(wrapped, f->basis->size() + 2), false, true);
    // A basis that cannot be resolved refuses the whole shorthand; grow and shrink are not
    // declared on their own.
    if (!s) return std::nullopt;
    basis = spacing_style_value(P::FlexBasis, s);
  }
  Declarations d;
  d.reserve(3);
  d.push_back(property_declaration(P::FlexGrow, f->grow));
  d.push_back(property_declaration(P::FlexShrink, f->shrink));
  d.push_back(DeclarationItem::property(P::FlexBasis, std::move(basis)));
  return d;
}

namespace {

// Integers may be written bare, while other numbers need brackets, as in "[0.5]". Negative
// bracketed factors are refused, and zero is allowed.
std::optional<Declarations> factor(std::string_view value, P property) {
  std::optional<float> n = integer_value(value);
  if (!n) {
    if (!is_bracketed_value(value)) return std::nullopt;
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (!inner) return std::nullopt;
    n = css::parse_finite(css::trim(*inner));
    if (!n || *n < 0.0f) return std::nullopt;
  }
  return single_item(property_declaration(property, *n));
}

}  // namespace

// These two take a value. The bare names, which mean a factor of 1, are rows in the static table.
QEL_UTILITY_HANDLER(grow) { return factor(value, P::FlexGrow); }
QEL_UTILITY_HANDLER(shrink) { return factor(value, P::FlexShrink); }

}  // namespace qel_core::style::utility
