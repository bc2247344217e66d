/*
 * Turns the value part of utility names, such as "4", "1/2", "red-500/50" or "[3px]", into typed
 * lengths, colours, shadows, grid values and finished declarations. Bare text is matched against
 * keywords, theme tables and canonical numbers, while bracketed text goes through arbitrary_value,
 * which decodes underscores, and then to a CSS parser. Low-level resolvers return an empty
 * optional or an empty SpacingValue for text they refuse, and the declaration builders use that to
 * move on to the next reading. Nothing is kept between calls; the theme is only read. Decoded
 * views can point into a DecodeBuffer on the caller's stack, so each buffer must outlive the
 * parsing of its text.
 */
#include "qel_core/style/utility/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "qel_core/css/color.h"
#include "qel_core/css/current_color.h"
#include "qel_core/style/grid_values.h"
#include "qel_core/css/values.h"
#include "qel_core/style/box_values.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/parse_value.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"

namespace qel_core::style::utility {

// Characters go to the inline array until it is full; the next one copies the whole content to
// heap_ and from then on only heap_ grows. size_ stops counting at that moment, so it is not the
// length of a buffer that is on the heap.
void DecodeBuffer::push(char c) {
  if (!on_heap_ && size_ < kInline) {
    inline_[size_++] = c;
    return;
  }
  if (!on_heap_) {
    // The copy has to come before the push below, or the characters gathered so far would be lost
    // from the heap text.
    heap_.assign(inline_, size_);
    on_heap_ = true;
  }
  heap_.push_back(c);
}

// ---- the shared grammar ------------------------------------------------------

bool is_bracketed_value(std::string_view text) {
  // Requires at least one character inside, so "[]" is not a value. Only the two ends are looked
  // at; brackets further in are left to the parsers.
  return text.size() > 2 && text.front() == '[' && text.back() == ']';
}

// Removes a prefix such as "length:" whatever the word is, unlike strip_type_hint, which refuses
// two of them. A prefix with a digit, capital or other character is no hint, and the text comes
// back whole.
std::string_view without_type_hint(std::string_view value) {
  const size_t colon = value.find(':');
  // The colon == 0 test matters because all_of is true for an empty range, which would strip a
  // leading colon as if it were a hint.
  if (colon == std::string_view::npos || colon == 0) return value;
  const bool hint = std::all_of(value.begin(), value.begin() + colon,
                                [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
  return hint ? value.substr(colon + 1) : value;
}

// Decodes the inside of the brackets: an underscore becomes a space, and a backslash followed by
// an underscore becomes a plain underscore. Other backslashes stay. The result views either the
// caller's text or the buffer, so both must stay alive, and using the buffer again invalidates an
// earlier result.
std::optional<std::string_view> arbitrary_value(std::string_view text, DecodeBuffer& buffer) {
  if (!is_bracketed_value(text)) return std::nullopt;
  std::string_view inner = text.substr(1, text.size() - 2);
  // Without an underscore there is nothing to decode, so the view into text is returned and the
  // buffer is not touched.
  if (inner.find('_') == std::string_view::npos) return inner;
  buffer.clear();
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '\\' && i + 1 < inner.size() && inner[i + 1] == '_') {
      buffer.push('_');
      ++i;
    } else if (c == '_') {
      buffer.push(' ');
    } else {
      buffer.push(c);
    }
  }
  return buffer.view();
}

// Accepts a number only if printing it again gives the same characters, so each value has one
// spelling: "1.5" passes, while "1.50", ".5", "01" and "1e3" are refused. "inf" passes too, so
// callers that need a finite number test for that themselves.
std::optional<float> canonical_number(std::string_view text) {
  if (text.empty() || text.front() == '-') return std::nullopt;
  // Read as a double so that the comparison works for digits a float cannot hold: 16777217 would
  // come back as 16777216 from a float and be refused. Narrowing happens only on return.
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (end != text.data() + text.size()) {
    // from_chars takes no leading "+"; such a text is never canonical.
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc()) return std::nullopt;
  if (std::isnan(v) || v < 0) return std::nullopt;
  // Fixed notation of the largest finite double takes 309 digits, and the shortest fixed form of
  // the tiniest ones also stays below 400 characters.
  char buf[400];
  auto [e2, ec2] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (std::isinf(v)) {
    // to_chars writes "inf", the form the reader took.
    auto [e3, ec3] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec3 != std::errc() || std::string_view(buf, e3) != text) return std::nullopt;
    return float(v);
  }
  if (ec2 != std::errc() || std::string_view(buf, e2) != text) return std::nullopt;
  return float(v);
}

std::optional<float> integer_value(std::string_view text) {
  std::optional<float> n = canonical_number(text);
  // The finite test is needed because floor of infinity equals infinity, which would otherwise
  // count as a whole number.
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n) return std::nullopt;
  return n;
}

namespace {

bool is_hint_word(std::string_view w) {
  // The loop below accepts an empty word, so a text that begins with a colon would otherwise seem
  // to carry a hint.
  if (w.empty()) return false;
  for (char c : w) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A length text: unitless only for 0; rem at the theme's size; px, pt.
std::optional<float> length_text(const UtilityTheme& theme, std::string_view t) {
  t = css::trim(t);
  if (std::optional<float> n = css::parse_finite(t)) {
    // A bare number other than zero has no unit and is refused, so "5" fails here while "0" is a
    // length.
    if (*n != 0.0f) return std::nullopt;
    return 0.0f;
  }
  // Handled before the general length parser because this unit depends on the theme: with
  // theme.rem at 16, "1.5rem" gives 24.
  if (t.ends_with("rem")) {
    std::optional<float> n = css::parse_finite(css::trim(t.substr(0, t.size() - 3)));
    if (!n) return std::nullopt;
    return *n * theme.rem;
  }
  return css::parse_length_number(t);
}

// An operand together with whether it had a unit. calc_expression uses the flag to refuse mixes
// such as a length plus a number. A bare "0" counts as a number here, although length_text alone
// would take it as a length.
struct Term {
  bool length = false;
  float value = 0.0f;
};

// One calc() term at pos; pos moves past it.
std::optional<Term> read_term(const UtilityTheme& theme, std::string_view e, size_t& pos) {
  size_t start = pos;
  size_t i = pos;
  if (i < e.size() && (e[i] == '+' || e[i] == '-')) ++i;
  size_t digits = 0;
  while (i < e.size() && is_digit(e[i])) {
    ++i;
    ++digits;
  }
  // The dot belongs to the number only if a digit follows. In "1.px" the scan stops before the
  // dot, which calc_expression then refuses as an operator.
  if (i + 1 < e.size() && e[i] == '.' && is_digit(e[i + 1])) {
    ++i;
    while (i < e.size() && is_digit(e[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  // An "e" starts an exponent only when digits follow, after an optional sign. In "2e3px" the
  // number is 2e3, while in "2em" the "e" is left for the unit scan below.
  if (i < e.size() && (e[i] == 'e' || e[i] == 'E')) {
    size_t j = i + 1;
    if (j < e.size() && (e[j] == '+' || e[j] == '-')) ++j;
    if (j < e.size() && is_digit(e[j])) {
      while (j < e.size() && is_digit(e[j])) ++j;
      i = j;
    }
  }
  size_t number_end = i;
  if (i < e.size() && e[i] == '%') {
    ++i;
  } else {
    while (i < e.size() && is_letter(e[i])) ++i;
  }
  pos = i;
  std::string_view number = e.substr(start, number_end - start);
  if (number.starts_with('+')) number.remove_prefix(1);
  // Nothing was read after the number, so there is neither a percent sign nor a unit.
  if (i == number_end) {
    std::optional<float> n = css::parse_finite(number);
    if (!n) return std::nullopt;
    return Term{false, *n};
  }
  std::optional<float> len = length_text(theme, e.substr(start, i - start));
  if (!len) return std::nullopt;
  return Term{true, *len};
}

void skip_ws(std::string_view e, size_t& pos) {
  while (pos < e.size() && css::is_ascii_space(e[pos])) ++pos;
}

// Evaluates either one sum or difference of two lengths, or a chain of products and quotients with
// a single length in it. There is no nesting and no precedence, because the two kinds cannot be
// mixed. Any leftover text or non-finite result refuses the whole expression.
std::optional<float> calc_expression(const UtilityTheme& theme, std::string_view e) {
  size_t pos = 0;
  skip_ws(e, pos);
  std::optional<Term> first = read_term(theme, e, pos);
  if (!first) return std::nullopt;
  size_t before_op = pos;
  skip_ws(e, pos);
  // A lone operand is refused: the expression must contain an operator.
  if (pos >= e.size()) return std::nullopt;
  char op = e[pos];
  bool space_before = pos > before_op;
  ++pos;
  float result = 0;
  if (op == '*' || op == '/') {
    skip_ws(e, pos);
    std::optional<Term> second = read_term(theme, e, pos);
    if (!second) return std::nullopt;
    if (op == '*') {
      // Exactly one side of a product may be a length; two lengths would give an area and two
      // numbers no length at all.
      if (first->length == second->length) return std::nullopt;
      result = first->value * second->value;
    } else {
      // Only a length divided by a non-zero number still is a length.
      if (!first->length || second->length || second->value == 0.0f) return std::nullopt;
      result = first->value / second->value;
    }
    if (!std::isfinite(result)) return std::nullopt;
    // Further factors apply from left to right and must be plain numbers, since the result already
    // is a length. With theme.rem at 16, "2rem * 3 / 4" goes 32, 96, 24.
    for (;;) {
      size_t save = pos;
      skip_ws(e, pos);
      if (pos < e.size() && (e[pos] == '*' || e[pos] == '/')) {
        char op2 = e[pos++];
        skip_ws(e, pos);
        std::optional<Term> t = read_term(theme, e, pos);
        if (!t || t->length) return std::nullopt;
        if (op2 == '*') {
          result *= t->value;
        } else {
          if (t->value == 0.0f) return std::nullopt;
          result /= t->value;
        }
        if (!std::isfinite(result)) return std::nullopt;
      } else {
        pos = save;
        break;
      }
    }
  } else if (op == '+' || op == '-') {
    if (!first->length) return std::nullopt;
    bool space_after = pos < e.size() && css::is_ascii_space(e[pos]);
    // Spaces around the sign must be on both sides or on neither: "1px + 2px" and "1px+2px" pass,
    // "1px +2px" does not.
    if (space_before != space_after) return std::nullopt;
    skip_ws(e, pos);
    std::optional<Term> second = read_term(theme, e, pos);
    if (!second || !second->length) return std::nullopt;
    result = op == '+' ? first->value + second->value : first->value - second->value;
  } else {
    return std::nullopt;
  }
  skip_ws(e, pos);
  // Catches whatever follows a complete expression, such as a third operand in a sum, since only
  // the product branch loops.
  if (pos != e.size() || !std::isfinite(result)) return std::nullopt;
  // Looks idle but turns negative zero into positive zero, as -0.0f compares equal to 0.0f.
  if (result == 0.0f) result = 0.0f;
  return result;
}

}  // namespace

// Drops a hint word and its colon, but refuses the text when the hint is "number" or "integer".
// The grid template and grid auto resolvers use it, as such a hint cannot describe a track list. A
// prefix that is no hint word leaves the text as it is.
std::optional<std::string_view> strip_type_hint(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return text;
  std::string_view hint = text.substr(0, colon);
  if (!is_hint_word(hint)) return text;
  if (hint == "number" || hint == "integer") return std::nullopt;
  return text.substr(colon + 1);
}

std::optional<float> resolve_length(const UtilityTheme& theme, std::string_view text) {
  std::string_view t = css::trim(text);
  if (t.starts_with("calc(")) {
    if (!t.ends_with(')')) return std::nullopt;
    // Drops the five characters of "calc(" and the closing parenthesis: "calc(1rem*2)" has 12
    // characters, and the 6 from index 5 are "1rem*2".
    std::string_view e = t.substr(5, t.size() - 6);
    if (e.empty()) return std::nullopt;
    return calc_expression(theme, e);
  }
  return length_text(theme, t);
}

// Both sides must be canonical whole numbers, so "1/2" gives 0.5 and "1.5/2" is refused. A zero
// numerator is allowed, a zero denominator is not. Results above 1, as from "3/2", pass.
std::optional<float> resolve_fraction(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<float> n = integer_value(text.substr(0, slash));
  std::optional<float> d = integer_value(text.substr(slash + 1));
  if (!n || !d || *d <= 0.0f) return std::nullopt;
  return *n / *d;
}

// Tries the theme scale first, then keywords, fractions and brackets. Percentages and fractions
// both come back as Form::Fraction with 1 meaning the whole, and lengths as Form::Pixels. The sign
// is applied to all of them except auto, which has no negative. An empty SpacingValue means the
// text was refused.
SpacingValue resolve_spacing(const UtilityTheme& theme, std::string_view text, bool negative,
                             bool allow_auto) {
  using F = SpacingValue::Form;
  float sign = negative ? -1.0f : 1.0f;
  if (std::optional<float> n = canonical_number(text)) {
    // The scale takes only quarter steps: 2.5 gives q = 10 and passes, 0.3 gives 1.2 and does not.
    // The finite test keeps "inf" out, since its floor equals itself.
    float q = 4.0f * *n;
    if (std::isfinite(q) && std::floor(q) == q) return {F::Pixels, sign * *n * theme.spacing};
  }
  if (text == "0") return {F::Pixels, 0.0f};
  if (text == "px") return {F::Pixels, sign};
  if (text == "full") return {F::Fraction, sign};
  if (text == "auto" && allow_auto && !negative) return {F::Auto, 0.0f};
  // A slash inside brackets belongs to the bracketed value, so only bare text is read as a
  // fraction.
  if (text.find('/') != std::string_view::npos && !text.starts_with('[')) {
    std::optional<float> f = resolve_fraction(text);
    if (!f) return {};
    return {F::Fraction, sign * *f};
  }
  // t below may view this buffer, which therefore has to live until the end of the function.
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return {};
  std::string_view t = *inner;
  if (t.size() > 6 && t.starts_with("length:")) t.remove_prefix(7);
  if (t.ends_with('%')) {
    std::optional<float> v = css::parse_finite(css::trim(t.substr(0, t.size() - 1)));
    if (!v) return {};
    // A percentage is stored as a part of one: "[25%]" with negative set gives -0.25.
    return {F::Fraction, sign * *v / 100.0f};
  }
  std::optional<float> len = resolve_length(theme, t);
  if (!len) return {};
  return {F::Pixels, sign * *len};
}

// Says which kind of offset a text stands for without giving the amount. "auto" is passed as not
// allowed, so it is Invalid here, and percentages in brackets count as Fraction just as "1/2"
// does.
TranslateKind classify_translate(const UtilityTheme& theme, std::string_view text, bool negative) {
  if (text == "full") return TranslateKind::Fraction;
  if (text.find('/') != std::string_view::npos && !text.starts_with('[')) {
    return resolve_fraction(text) ? TranslateKind::Fraction : TranslateKind::Invalid;
  }
  SpacingValue v = resolve_spacing(theme, text, negative, false);
  if (v.form == SpacingValue::Form::Fraction) return TranslateKind::Fraction;
  if (v.form == SpacingValue::Form::Pixels) return TranslateKind::Length;
  return TranslateKind::Invalid;
}

// Converts a resolved spacing to the value type the property stores. FontSize and LineHeight have
// their own forms and are dealt with first; for the others a trial declaration reveals the kind.
// Combinations a property cannot hold come back unset.
DeclaredValue spacing_style_value(PropertyId property, SpacingValue v) {
  using F = SpacingValue::Form;
  if (v.form == F::None) return DeclaredValue::unset();
  if (property == PropertyId::FontSize) {
    if (v.form == F::Pixels) {
      return DeclaredValue(ValueKind::FontSize, RelativeLength{1, v.value, 0, 0.0f});
    }
    // Written as a negated comparison, so zero passes and only values below zero are refused. Auto
    // falls through to unset.
    if (v.form == F::Fraction && !(v.value < 0.0f)) {
      return DeclaredValue(ValueKind::FontSize, RelativeLength{0, 0.0f, 1, v.value});
    }
    return DeclaredValue::unset();
  }
  if (property == PropertyId::LineHeight) {
    if (v.form == F::Pixels) {
      return DeclaredValue(ValueKind::LineHeight, LineHeightValue{LineHeightForm::Pixels, v.value});
    }
    // A fraction is stored as Factor, which is kept apart from the Multiplier that
    // line_height_multiplier makes for unitless numbers.
    if (v.form == F::Fraction) {
      return DeclaredValue(ValueKind::LineHeight, LineHeightValue{LineHeightForm::Factor, v.value});
    }
    return DeclaredValue::unset();
  }
  // The property's own kind for a length tells which form it takes.
  DeclaredValue probe =
      parse_declaration(property, StyleInput::num(v.form == F::Pixels ? v.value : 0.0f));
  if (!probe.ok()) return DeclaredValue::unset();
  // For pixels the probe was parsed from the real amount and already is the answer. For the other
  // forms it was parsed from 0, and only its kind is used below.
  if (v.form == F::Pixels) return probe;
  bool fraction = v.form == F::Fraction;
  switch (probe.kind) {
    case ValueKind::Dimension:
      return DeclaredValue(probe.kind,
                           fraction ? Dimension::percent(v.value) : Dimension::automatic());
    case ValueKind::LengthPercentageAuto:
      return DeclaredValue(probe.kind, fraction ? LengthPercentageAuto::percent(v.value)
                                                : LengthPercentageAuto::automatic());
    case ValueKind::OptionalLengthPercentageAuto:
      return DeclaredValue(probe.kind, OptionalLengthPercentageAuto{
                                           1, fraction ? LengthPercentageAuto::percent(v.value)
                                                       : LengthPercentageAuto::automatic()});
    case ValueKind::LengthPercentage:
      // This kind has no automatic form, so the only thing it can take from here is a percentage.
      if (!fraction) return DeclaredValue::unset();
      return DeclaredValue(probe.kind, LengthPercentage::percent(v.value));
    case ValueKind::OptionalLengthPercentage:
      if (!fraction) return DeclaredValue::unset();
      return DeclaredValue(probe.kind,
                           OptionalLengthPercentage{1, LengthPercentage::percent(v.value)});
    default:
      return DeclaredValue::unset();
  }
}

// Builds one declaration from a spacing text. Bracketed text containing "env(" stays an expression
// and is handed on as text; everything else is resolved to a value now. Bare "full" and bare
// fractions give nothing here, although a bracketed percentage such as "[50%]" is still accepted.
std::optional<Declarations> spacing_declaration(const UtilityTheme& theme, std::string_view text,
                                                PropertyId property, bool negative,
                                                bool allow_auto) {
  DecodeBuffer buf;
  if (is_bracketed_value(text)) {
    std::optional<std::string_view> inner = arbitrary_value(text, buf);
    if (inner && inner->find("env(") != std::string_view::npos) {
      // Exactly one space on each side of every "+".
      std::string rewritten;
      rewritten.reserve(inner->size() + 8);
      for (size_t i = 0; i < inner->size(); ++i) {
        char c = (*inner)[i];
        // Spaces already written before the sign are removed from the output and those after it
        // skipped in the input, so "a+b", "a +b" and "a  +  b" all become "a + b".
        if (c == '+') {
          while (!rewritten.empty() && css::is_ascii_space(rewritten.back())) rewritten.pop_back();
          rewritten.append(" + ");
          while (i + 1 < inner->size() && css::is_ascii_space((*inner)[i + 1])) ++i;
        } else {
          rewritten.push_back(c);
        }
      }
      EnvExpression::Form form = read_env_expression(rewritten).form;
      // An environment expression is passed on as text, with no sign applied to it, so a negative
      // one is refused.
      if (negative || form == EnvExpression::Form::Refused ||
          form == EnvExpression::Form::NotEnvironment) {
        return std::nullopt;
      }
      std::optional<DeclarationItem> item = accepted_text_declaration(property, rewritten);
      if (!item) return std::nullopt;
      return single_item(std::move(*item));
    }
  }
  if (text == "full") return std::nullopt;
  if (text.find('/') != std::string_view::npos && !text.starts_with('[')) return std::nullopt;
  SpacingValue v = resolve_spacing(theme, text, negative, allow_auto);
  if (!v) return std::nullopt;
  return single_item(DeclarationItem::property(property, spacing_style_value(property, v)));
}

// Sizes are matched in order: content keywords, screen units, "none", theme container names,
// "prose", and last the spacing scale. A name found early hides later readings, so a container key
// that looks like a number wins over the scale for the three width properties.
std::optional<Declarations> size_declaration(const UtilityTheme& theme, std::string_view text,
                                             PropertyId property, bool horizontal) {
  using P = PropertyId;
  bool wh = property == P::Width || property == P::Height;
  bool max = property == P::MaxWidth || property == P::MaxHeight;
  // The content keywords hold for width and height only. For the minimum and maximum properties
  // these words go on to the later steps.
  if (wh) {
    if (text == "fit") return single_item(text_declaration(property, "fit-content"));
    if (text == "min") return single_item(text_declaration(property, "min-content"));
    if (text == "max") return single_item(text_declaration(property, "max-content"));
  }
  if (text == "screen") {
    // The two factors are shares of the screen's width and height, so "screen" follows the
    // property's axis. The explicit units below ignore that axis: "dvw" on a height still takes
    // the width.
    return single_item(
        DeclarationItem::screen(horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f, property));
  }
  if (text == "dvw" || text == "svw" || text == "lvw") {
    return single_item(DeclarationItem::screen(1.0f, 0.0f, property));
  }
  if (text == "dvh" || text == "svh" || text == "lvh") {
    return single_item(DeclarationItem::screen(0.0f, 1.0f, property));
  }
  // A maximum of "none" is an explicit unset value, not a refusal, so the caller does get a
  // declaration.
  if (text == "none" && max) {
    return single_item(DeclarationItem::property(property, DeclaredValue::unset()));
  }
  if (property == P::Width || property == P::MinWidth || property == P::MaxWidth) {
    if (const float* px = find_key(theme.container, text)) {
      return single_item(property_declaration(property, *px));
    }
  }
  if (text == "prose" && property == P::MaxWidth) {
    return single_item(DeclarationItem::char_width(65.0f, property));
  }
  // "auto" is allowed for sizes and minimums but not for maximums.
  SpacingValue v = resolve_spacing(theme, text, false, !max);
  if (!v) return std::nullopt;
  return single_item(DeclarationItem::property(property, spacing_style_value(property, v)));
}

// ---- colours -----------------------------------------------------------------

std::optional<ArbitrarySplit> split_arbitrary_modifier(std::string_view text) {
  if (!text.starts_with('[')) return std::nullopt;
  // The first closing bracket is taken because the modifier may have brackets as well:
  // "[#fff]/[0.5]" splits into "[#fff]" and "[0.5]". Searching from the end would swallow the
  // modifier.
  size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  if (close + 1 == text.size()) return ArbitrarySplit{text, std::nullopt};
  if (text[close + 1] != '/') return std::nullopt;
  // For "[#fff]/" the modifier is present but empty, and resolve_opacity then refuses it.
  return ArbitrarySplit{text.substr(0, close + 1), text.substr(close + 2)};
}

// Bare numbers are percentages, so "50" gives 0.5, while bracketed ones are parsed as CSS and not
// divided here. The result is not limited to 0..1: "150" gives 1.5, and scale_alpha does the
// clamping.
std::optional<float> resolve_opacity(std::string_view modifier) {
  if (is_bracketed_value(modifier)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(modifier, buf);
    if (!inner) return std::nullopt;
    return css::parse_number_or_percentage(*inner);
  }
  std::optional<float> n = canonical_number(modifier);
  if (!n) return std::nullopt;
  return *n / 100.0f;
}

// Multiplies the alpha in the lowest byte and leaves the other three bytes alone. An alpha of 128
// with opacity 0.5 becomes 64.
css::PackedColor scale_alpha(css::PackedColor color, float opacity) {
  // NaN passes through clamp unchanged, and converting it to an integer below would be undefined,
  // so it counts as fully transparent.
  float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  float a = std::round(float(color & 0xFF) * o);
  uint32_t alpha = a <= 0 ? 0 : (a >= 255 ? 255 : uint32_t(a));
  return (color & 0xFFFFFF00u) | alpha;
}

// Replaces the alpha rather than scaling it: the colour is made opaque first, so 0.5 gives
// round(127.5) = 128 whatever alpha it had.
css::PackedColor with_alpha(css::PackedColor color, float opacity) {
  return scale_alpha(color | 0xFFu, opacity);
}

namespace {

std::string_view without_color_hint(std::string_view t) {
  if (t.size() > 5 && t.starts_with("color:")) return t.substr(6);
  return t;
}

struct NameAndModifier {
  std::string_view name;
  std::optional<std::string_view> modifier;
};

// Separates a colour from its opacity. Bracketed text needs its own path because a slash may be
// part of the colour, as in "[rgb(0_0_0/50%)]"; bare names are cut at the first slash.
std::optional<NameAndModifier> split_colour(std::string_view text) {
  if (text.starts_with('[')) {
    std::optional<ArbitrarySplit> s = split_arbitrary_modifier(text);
    if (!s) return std::nullopt;
    return NameAndModifier{s->bracketed, s->modifier};
  }
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return NameAndModifier{text, std::nullopt};
  return NameAndModifier{text.substr(0, slash), text.substr(slash + 1)};
}

}  // namespace

// Yields a fixed colour from a theme name or a bracketed CSS colour. A modifier scales the alpha
// the colour already has, and an unreadable modifier refuses the text instead of being ignored.
std::optional<css::PackedColor> resolve_colour(const UtilityTheme& theme, std::string_view text) {
  std::optional<NameAndModifier> s = split_colour(text);
  if (!s) return std::nullopt;
  css::PackedColor color = 0;
  if (!s->name.starts_with('[')) {
    const uint32_t* c = find_key(theme.colors, s->name);
    if (!c) return std::nullopt;
    color = *c;
  } else {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(s->name, buf);
    if (!inner) return std::nullopt;
    std::optional<css::PackedColor> c = css::parse_color(without_color_hint(*inner));
    if (!c) return std::nullopt;
    color = *c;
  }
  if (!s->modifier) return color;
  std::optional<float> o = resolve_opacity(*s->modifier);
  if (!o) return std::nullopt;
  return scale_alpha(color, *o);
}

// Recognises "current" or a bracketed currentcolor and returns only the opacity, as the colour
// itself is not known here. No modifier means 1, "current/50" gives 0.5.
std::optional<float> current_colour_value(std::string_view text) {
  std::optional<std::string_view> modifier;
  if (text.starts_with('[')) {
    std::optional<ArbitrarySplit> s = split_arbitrary_modifier(text);
    if (!s) return std::nullopt;
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(s->bracketed, buf);
    if (!inner || !css::is_current_color(without_color_hint(*inner))) return std::nullopt;
    // The modifier views text and not buf, so it stays valid after the buffer's scope ends.
    modifier = s->modifier;
  } else {
    std::optional<NameAndModifier> s = split_colour(text);
    if (!s || s->name != "current") return std::nullopt;
    modifier = s->modifier;
  }
  if (!modifier) return 1.0f;
  return resolve_opacity(*modifier);
}

// Returns the decoded text of a colour that has currentcolor somewhere inside it, for callers that
// must keep it unresolved. A colour without it gives nothing, so border_declarations goes on to
// resolve_colour. An owning string is returned because the decoded view dies with buf.
std::optional<std::string> colour_expression(std::string_view text) {
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::string_view t = without_color_hint(*inner);
  size_t cursor = 0;
  if (!css::find_current_color(t, cursor)) return std::nullopt;
  // Puts opaque black in place of currentcolor just to test that the whole parses as a colour; the
  // returned text keeps the keyword.
  std::string check = css::replace_current_color(t, 0x000000FFu);
  if (!css::parse_color(check)) return std::nullopt;
  return std::string(t);
}

// Looks at the raw bracket content, so underscores are not turned into spaces before the syntax
// test. A modifier after the brackets does not affect the answer.
bool is_plain_arbitrary_colour(std::string_view text) {
  std::optional<ArbitrarySplit> s = split_arbitrary_modifier(text);
  if (!s || s->bracketed.size() < 2) return false;
  std::string_view inner = s->bracketed.substr(1, s->bracketed.size() - 2);
  return css::is_legacy_color_syntax(without_color_hint(inner));
}

// ---- other value forms ------------------------------------------------------

std::optional<float> resolve_angle(std::string_view text) {
  // A bare angle must be a canonical whole number, so "12.5" is refused here, while brackets
  // accept what the CSS angle parser takes.
  if (!text.starts_with('[')) return integer_value(text);
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  return css::parse_angle(*inner);
}

namespace {

// A bare integer read as hundredths (50 is 0.5), or a bracketed number or
// percentage; with `number_hint` the brackets may start with "number:".
std::optional<float> hundredths_or_arbitrary(std::string_view text, bool number_hint) {
  if (!text.starts_with('[')) {
    std::optional<float> n = integer_value(text);
    if (!n) return std::nullopt;
    return *n / 100.0f;
  }
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::string_view t = *inner;
  // The size test only has to admit the seven characters of the hint; "number:" alone leaves an
  // empty text for the parser.
  if (number_hint && t.size() > 6 && t.starts_with("number:")) t.remove_prefix(7);
  return css::parse_number_or_percentage(t);
}

}  // namespace

// Differs from resolve_filter_amount only in that a "number:" hint is allowed inside the brackets.
std::optional<float> resolve_scale(std::string_view text) {
  return hundredths_or_arbitrary(text, true);
}

std::optional<float> resolve_filter_amount(std::string_view text) {
  return hundredths_or_arbitrary(text, false);
}

// Gives milliseconds. Bare whole numbers already are milliseconds, and so is a bracketed number
// without a unit; "[0.2s]" gives 200. Negative durations are refused.
std::optional<float> resolve_duration(std::string_view text) {
  if (!text.starts_with('[')) return integer_value(text);
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::string_view t = css::trim(*inner);
  float factor = 1.0f;
  // "ms" has to be tested before "s", since it ends in the same letter and "200ms" would otherwise
  // be cut to "200m".
  if (t.ends_with("ms")) {
    t.remove_suffix(2);
  } else if (t.ends_with('s')) {
    t.remove_suffix(1);
    factor = 1000.0f;
  }
  std::optional<float> n = css::parse_finite(css::trim(t));
  if (!n || *n < 0.0f) return std::nullopt;
  return *n * factor;
}

// Both forms need a percent sign: "25%" gives 0.25, while "25" and "[10px]" are refused. Positions
// above 100% are not limited here.
std::optional<float> resolve_stop_position(std::string_view text) {
  if (!text.starts_with('[')) {
    if (!text.ends_with('%')) return std::nullopt;
    std::optional<float> n = integer_value(text.substr(0, text.size() - 1));
    if (!n) return std::nullopt;
    return *n / 100.0f;
  }
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner || !inner->ends_with('%')) return std::nullopt;
  std::optional<float> n = css::parse_finite(css::trim(inner->substr(0, inner->size() - 1)));
  if (!n || *n < 0.0f) return std::nullopt;
  return *n / 100.0f;
}

namespace {

DeclaredValue line_height_multiplier(float m) {
  return DeclaredValue(ValueKind::LineHeight, LineHeightValue{LineHeightForm::Multiplier, m});
}

// Accepts only results in pixels, so a fraction such as "1/2" or the word "full" gives no line
// height.
std::optional<Declarations> line_height_from_spacing(const UtilityTheme& theme,
                                                     std::string_view text) {
  SpacingValue v = resolve_spacing(theme, text, false, false);
  if (v.form != SpacingValue::Form::Pixels) return std::nullopt;
  return single_item(DeclarationItem::property(
      PropertyId::LineHeight,
      DeclaredValue(ValueKind::LineHeight, LineHeightValue{LineHeightForm::Pixels, v.value})));
}

}  // namespace

// A name in the theme's leading table wins over the spacing scale. After that the brackets decide
// the meaning of a plain number: "[2]" multiplies the font size, while bare "2" is two steps of
// theme.spacing.
std::optional<Declarations> line_height_declaration(const UtilityTheme& theme,
                                                    std::string_view text) {
  if (const float* m = find_key(theme.leading, text)) {
    return single_item(
        DeclarationItem::property(PropertyId::LineHeight, line_height_multiplier(*m)));
  }
  if (!text.starts_with('[')) return line_height_from_spacing(theme, text);
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::string_view t = css::trim(*inner);
  // "rem" also ends in "em" but can be resolved from the theme, so it is excluded here and goes to
  // the spacing path. Percent and em lengths are handed to the property's own parser.
  if (t.ends_with('%') || (t.ends_with("em") && !t.ends_with("rem"))) {
    std::optional<DeclarationItem> item = accepted_text_declaration(PropertyId::LineHeight, t);
    if (!item) return std::nullopt;
    return single_item(std::move(*item));
  }
  // A negative number does not return here; it reaches the spacing path, which refuses a non-zero
  // number without a unit.
  if (std::optional<float> n = css::parse_finite(t); n && *n >= 0.0f) {
    return single_item(
        DeclarationItem::property(PropertyId::LineHeight, line_height_multiplier(*n)));
  }
  // Passes the original text and not t, because resolve_spacing removes the brackets and decodes
  // by itself.
  return line_height_from_spacing(theme, text);
}

// Looks for a named shadow in the table, with or without an opacity, and then for a bracketed
// list. Named layers keep their own inset setting; the inset argument affects parsed layers only.
std::optional<ShadowList> resolve_shadow(const Scale<ShadowLayers>& table, std::string_view text,
                                         bool inset) {
  // A slash may also lie inside a bracketed colour. The table lookup then finds no such name, and
  // control falls through to the bracket path below.
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    const ShadowLayers* layers = find_key(table, text.substr(0, slash));
    std::optional<float> o = resolve_opacity(text.substr(slash + 1));
    if (layers && o) {
      ShadowList out{*layers, true, *o};
      // The layers were copied into out, so the theme's table keeps its colours. The opacity
      // replaces each layer's alpha and does not multiply it.
      for (css::Shadow& s : out.layers) s.color = with_alpha(s.color, *o);
      return out;
    }
  } else if (const ShadowLayers* layers = find_key(table, text)) {
    return ShadowList{*layers, false, 1.0f};
  }
  std::optional<ArbitrarySplit> split = split_arbitrary_modifier(text);
  if (!split) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(split->bracketed, buf);
  if (!inner) return std::nullopt;
  std::optional<ShadowLayers> layers = parse_shadow_list(*inner);
  if (!layers) return std::nullopt;
  ShadowList out{std::move(*layers), false, 1.0f};
  if (split->modifier) {
    std::optional<float> o = resolve_opacity(*split->modifier);
    if (!o) return std::nullopt;
    for (css::Shadow& s : out.layers) s.color = with_alpha(s.color, *o);
    out.opacity_given = true;
    out.opacity = *o;
  }
  if (inset) {
    for (css::Shadow& s : out.layers) s.inset = 1;
  }
  return out;
}

// One text can mean a width or a colour, and the first reading that fits decides which of the two
// property lists is used. The chosen value is repeated for every property in that list.
std::optional<Declarations> border_declarations(const UtilityTheme& theme, std::string_view text,
                                                std::span<const PropertyId> widths,
                                                std::span<const PropertyId> colors) {
  // Tried before the fixed colours so that currentcolor remains a reference with an opacity and is
  // not turned into a colour here.
  if (std::optional<float> f = current_colour_value(text)) {
    Declarations out;
    out.reserve(colors.size());
    for (PropertyId p : colors) out.push_back(DeclarationItem::current_color(p, *f));
    return out;
  }
  if (std::optional<float> w = integer_value(text)) return border_width_declarations(widths, *w);
  if (is_bracketed_value(text)) {
    DecodeBuffer buf;
    if (std::optional<std::string_view> inner = arbitrary_value(text, buf)) {
      std::string_view t = *inner;
      if (t.size() > 6 && t.starts_with("length:")) t.remove_prefix(7);
      // A bracketed text that is no length is not an error yet: "[#fff]" fails here and is tried
      // as a colour below.
      if (std::optional<float> len = resolve_length(theme, t)) {
        return border_width_declarations(widths, *len);
      }
    }
  }
  if (std::optional<std::string> expr = colour_expression(text)) {
    Declarations out;
    out.reserve(colors.size());
    for (PropertyId p : colors) {
      std::optional<DeclarationItem> item = accepted_text_declaration(p, *expr);
      // One refused property drops the whole result, so a border is not left with only some of its
      // sides coloured.
      if (!item) return std::nullopt;
      out.push_back(std::move(*item));
    }
    return out;
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, text)) {
    Declarations out;
    out.reserve(colors.size());
    for (PropertyId p : colors) {
      out.push_back(
          DeclarationItem::property(p, DeclaredValue(ValueKind::Color, ColorValue{1, *c})));
    }
    return out;
  }
  return std::nullopt;
}

namespace {

// An optional sign and digits, in range of T; nothing else.
template <class T>
std::optional<T> read_decimal(std::string_view t, bool allow_minus) {
  // A sign with no digits after it is caught by the second empty test, once the sign is removed.
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t.front() == '+' || (allow_minus && t.front() == '-')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : t) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    // Stops before v can overflow on a long run of digits. The limit is one above the maximum so
    // that -32768 can still be read for int16_t, as its digits give 32768; the range check after
    // the sign refuses a positive 32768.
    if (v > int64_t(std::numeric_limits<T>::max()) + 1) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max())) {
    return std::nullopt;
  }
  return T(v);
}

// Drops any hint word, including "number" and "integer", which strip_type_hint would refuse; a
// line or span is a number, so those hints fit here.
std::string_view without_generic_hint(std::string_view t) {
  size_t colon = t.find(':');
  if (colon != std::string_view::npos && is_hint_word(t.substr(0, colon))) {
    return t.substr(colon + 1);
  }
  return t;
}

}  // namespace

std::optional<GridLine> resolve_grid_line(std::string_view text, bool negative) {
  if (text == "auto") {
    if (negative) return std::nullopt;
    return GridLine{};
  }
  if (!text.starts_with('[')) {
    std::optional<float> n = integer_value(text);
    if (!n) return std::nullopt;
    // Large bare numbers are capped at the int16_t maximum, so "40000" gives 32767, whereas
    // bracketed ones out of range are not read as a number at all.
    float v = std::fmin(*n, 32767.0f);
    if (v == 0.0f) return std::nullopt;
    return GridLine{GridLineKind::Line, int16_t(negative ? -v : v), {}};
  }
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::string_view t = without_generic_hint(*inner);
  if (std::optional<int16_t> n = read_decimal<int16_t>(css::trim(t), true)) {
    if (*n == 0) return std::nullopt;
    return GridLine{GridLineKind::Line, int16_t(negative ? -*n : *n), {}};
  }
  if (negative) return std::nullopt;
  return read_grid_line(t);
}

// A span is a count from 1 up. Bare numbers above 65535 are capped there, while bracketed ones
// beyond it are refused, and a minus sign is not accepted in either form.
std::optional<uint16_t> resolve_span(std::string_view text, bool negative) {
  if (negative) return std::nullopt;
  if (!text.starts_with('[')) {
    std::optional<float> n = integer_value(text);
    if (!n) return std::nullopt;
    float v = std::fmin(*n, 65535.0f);
    if (v == 0.0f) return std::nullopt;
    return uint16_t(v);
  }
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::optional<uint16_t> n =
      read_decimal<uint16_t>(css::trim(without_generic_hint(*inner)), false);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

// A bare count N builds the same tracks as the CSS text repeat(N, minmax(0, 1fr)), and brackets
// take a full template. Both are wrapped in a shared reference.
std::optional<DeclaredValue> resolve_grid_template(std::string_view text, bool negative) {
  if (negative) return std::nullopt;
  using Ref = qel_util::Rc<SharedGridTemplate>;
  if (!text.starts_with('[')) {
    std::optional<float> n = integer_value(text);
    if (!n || *n < 1.0f) return std::nullopt;
    css::TrackRepeat repeat;
    repeat.count = css::RepeatCount{css::RepeatKind::Count, uint16_t(std::fmin(*n, 65535.0f))};
    // The minimum is a zero length and not auto, so wide content cannot push a column beyond its
    // equal share.
    repeat.tracks.push_back(TrackSize{TrackBreadth{TrackBreadthKind::Length, 0.0f},
                                      TrackBreadth{TrackBreadthKind::Fr, 1.0f}});
    css::GridTemplate t;
    t.entries.emplace_back(std::move(repeat));
    return DeclaredValue(ValueKind::GridTemplate, Ref::make(std::move(t)));
  }
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::optional<std::string_view> t = strip_type_hint(*inner);
  if (!t) return std::nullopt;
  std::optional<css::GridTemplate> g = css::parse_grid_template(*t);
  if (!g) return std::nullopt;
  return DeclaredValue(ValueKind::GridTemplate, Ref::make(std::move(*g)));
}

// Has two kinds of failure. Text that is not bracketed, or is negative, gives no value at all,
// while bracketed text that is refused later gives an empty list, so a caller can tell a form that
// does not apply from one that sets nothing.
std::optional<Declarations> grid_auto_declaration(PropertyId property, std::string_view text,
                                                  bool negative) {
  if (!is_bracketed_value(text) || negative) return std::nullopt;
  DecodeBuffer buf;
  std::optional<std::string_view> inner = arbitrary_value(text, buf);
  if (!inner) return std::nullopt;
  std::optional<std::string_view> t = strip_type_hint(*inner);
  if (!t) return Declarations{};
  std::optional<DeclarationItem> item = accepted_text_declaration(property, *t);
  if (!item) return Declarations{};
  return single_item(std::move(*item));
}

// Strips every quote character from both ends without matching pairs, so mixed or repeated quotes
// go too and a text of quotes alone becomes empty. Quotes in the middle stay. The result views the
// caller's text.
std::string_view unquote(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return text;
}

}  // namespace qel_core::style::utility
