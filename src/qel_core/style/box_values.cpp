/*
 * Turns style input for box, flex and grid properties into declared values, each a kind tag with
 * its payload. The lower readers parse one piece of text, such as a flex shorthand, a ratio or a
 * grid line, and answer nothing when it does not fit. The property readers at the end choose by
 * input type: null gives the property's reset value, a number is taken directly, and text goes to
 * the lower readers. A text that fails anywhere makes the whole declaration invalid, never a
 * partly read value.
 */
#include "qel_core/style/box_values.h"

#include <cmath>

#include "qel_core/css/effect_values.h"
#include "qel_core/style/grid_values.h"
#include "qel_core/css/keyword.h"
#include "qel_core/css/values.h"
#include "qel_core/style/readers.h"

namespace qel_core::style {

namespace {

using css::parse_percentage;

// Stores each kind as a byte; the readers cast it back to `DimensionKind` after a lookup.
constexpr auto kDimensionWords = css::keywords({
    {"auto", uint8_t(DimensionKind::Auto)},
    {"min-content", uint8_t(DimensionKind::MinContent)},
    {"max-content", uint8_t(DimensionKind::MaxContent)},
    {"fit-content", uint8_t(DimensionKind::FitContent)},
});

DeclaredValue lpa(LengthPercentageAuto v) { return {ValueKind::LengthPercentageAuto, v}; }
DeclaredValue lp(LengthPercentage v) { return {ValueKind::LengthPercentage, v}; }

// "auto" or "N%" as a length-percentage-auto, or nothing.
std::optional<LengthPercentageAuto> auto_or_percent(std::string_view text) {
  if (text == "auto") return LengthPercentageAuto::automatic();
  if (std::optional<float> p = parse_percentage(text)) return LengthPercentageAuto::percent(*p);
  return std::nullopt;
}

// Reads one side of a sum, or a whole text without calc. A plain length carries its pixels, while
// an inset carries its code and 0 pixels, so the two sides can later be added without a special
// case.
EnvExpression operand(std::string_view text) {
  const css::InsetValue v = css::parse_inset_value(text);
  if (v.code == css::InsetCode::Invalid) return {EnvExpression::Form::Refused};
  if (v.code == css::InsetCode::Length) return {EnvExpression::Form::Plain, 0, v.length};
  return {EnvExpression::Form::Inset, uint8_t(v.code), 0.0f};
}

// An absent number is no factor, so callers can tell a word (no number) from a negative number (a
// number, but no factor).
bool is_flex_factor(std::optional<float> n) { return n && *n >= 0.0f; }

std::optional<int16_t> read_i16(std::string_view word) {
  size_t i = 0;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    i = 1;
  }
  // Nothing is left after the optional sign, so "", "+" and "-" are not numbers.
  if (i == word.size()) return std::nullopt;
  int32_t v = 0;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // The limit is one above the largest int16 so that "-32768" passes; "+32768" is caught after
    // the sign is applied. Checking at each digit also keeps `v` from overflowing: it is at most
    // 32768 before the next digit, so it reaches at most 327689.
    if (v > 32768) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 32767) return std::nullopt;
  return int16_t(v);
}

// A Number grid line: clamped to i16, truncated, 0 refused.
std::optional<GridLine> number_line(float n) {
  // Must come before the clamp: `fmax` ignores a NaN operand, which would turn NaN into line
  // -32768.
  if (std::isnan(n)) return std::nullopt;
  // The clamp makes the cast below defined for huge and infinite numbers. 1e9 becomes 32767, 2.9
  // becomes 2, and 0.5 truncates to 0 and is refused.
  const float clamped = std::fmin(std::fmax(n, -32768.0f), 32767.0f);
  const int16_t v = int16_t(clamped);
  if (v == 0) return std::nullopt;
  return GridLine{GridLineKind::Line, v, {}};
}

}  // namespace

// Accepts a single operand or calc() with exactly one sum of two operands, of which at most one
// may be an inset. For an inset plus a length of 8 the result has the inset's code and 8 pixels.
EnvExpression read_env_expression(std::string_view text) {
  using Form = EnvExpression::Form;
  // Leaves texts without env() to the caller's own reading of "auto" and percentages, which is why
  // this is a separate form and not a refusal.
  if (text.find("env(") == std::string_view::npos) return {Form::NotEnvironment};
  text = css::trim(text);
  if (!(css::starts_with(text, "calc(") && text.back() == ')')) return operand(text);
  // Drops the 5 characters of "calc(" and the closing bracket: of the 11 characters in "calc(a +
  // b)" the 5 of "a + b" remain. The test above ensures at least 6 characters, so the subtraction
  // cannot wrap.
  const std::string_view inside = text.substr(5, text.size() - 6);
  if (inside.empty()) return {Form::Refused};
  int depth = 0;
  size_t plus = std::string_view::npos;
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    // Only a plus outside all brackets splits the sum; one nested within an operand is left to
    // that operand's parser.
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    else if (c == '+' && depth == 0) {
      if (plus != std::string_view::npos) return {Form::Refused};
      plus = i;
    }
  }
  // A plus at either end has no operand on that side. Refusing it here also keeps the two
  // neighbour lookups below in range.
  if (plus == std::string_view::npos || plus == 0 || plus + 1 >= inside.size())
    return {Form::Refused};
  // CSS requires white space on both sides of a plus in calc(), so "a+b" is refused.
  if (!css::is_ascii_space(inside[plus - 1]) || !css::is_ascii_space(inside[plus + 1]))
    return {Form::Refused};
  const EnvExpression left = operand(css::trim(inside.substr(0, plus)));
  const EnvExpression right = operand(css::trim(inside.substr(plus + 1)));
  if (left.form == Form::Refused || right.form == Form::Refused) return {Form::Refused};
  // The result has room for one inset code, so a sum of two insets cannot be held.
  if (left.form == Form::Inset && right.form == Form::Inset) return {Form::Refused};
  // The inset side, if there is one, supplies form and code. Two plain lengths stay plain, and 4
  // and 6 give 10 pixels.
  EnvExpression out = left.form == Form::Inset ? left : right;
  out.pixels = left.pixels + right.pixels;
  return out;
}

// Splits the text into at most three tokens and tells factors from the basis by whether a token
// parses as a bare number. The basis is only picked out here; `read_flex_property` parses it and
// refuses the declaration if it is no valid size.
std::optional<FlexShorthand> read_flex_shorthand(std::string_view text) {
  std::string_view tokens[3];
  size_t count = 0;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view t) {
    // A fourth token stops the walk and fails the whole text, which also keeps the write below
    // inside the array.
    if (count == 3) return false;
    tokens[count++] = t;
    return true;
  });
  if (!ok || count == 0) return std::nullopt;
  std::optional<float> n[3];
  for (size_t i = 0; i < count; ++i) n[i] = css::parse_finite(tokens[i]);
  FlexShorthand out;
  auto basis = [&](std::string_view b) {
    out.basis = b;
    return true;
  };
  if (count == 1) {
    const std::string_view t = tokens[0];
    // The fields are grow, shrink, basis text and the zero-basis flag. An absent basis without the
    // flag becomes an automatic basis in `read_flex_property`.
    if (t == "initial") return FlexShorthand{0.0f, 1.0f, std::nullopt, false};
    if (t == "none") return FlexShorthand{0.0f, 0.0f, std::nullopt, false};
    if (t == "auto") return FlexShorthand{1.0f, 1.0f, std::nullopt, false};
    if (n[0]) {
      if (*n[0] < 0.0f) return std::nullopt;
      // A lone number is the grow factor with a basis of zero: "2" gives grow 2, shrink 1, basis
      // 0.
      return FlexShorthand{*n[0], 1.0f, std::nullopt, true};
    }
    // Any other single token is taken as the basis, with grow 1.
    out.grow = 1.0f;
    basis(t);
  } else if (count == 2) {
    // Two numbers are grow and shrink, so "2 3" gives grow 2, shrink 3 and a zero basis. With one
    // number and one word, the branches below take the word as basis in either order: "2 50%" and
    // "50% 2" mean the same. A negative number fits no branch.
    if (is_flex_factor(n[0]) && is_flex_factor(n[1])) {
      out = {*n[0], *n[1], std::nullopt, true};
    } else if (is_flex_factor(n[0]) && !n[1]) {
      out.grow = *n[0];
      basis(tokens[1]);
    } else if (!n[0] && is_flex_factor(n[1])) {
      out.grow = *n[1];
      basis(tokens[0]);
    } else {
      return std::nullopt;
    }
  } else {
    if (is_flex_factor(n[0]) && is_flex_factor(n[1])) {
      out.grow = *n[0];
      out.shrink = *n[1];
      // A bare number in third place can only be zero: "1 1 0" is read, "1 1 5" is refused because
      // it lacks a unit.
      if (n[2]) {
        if (*n[2] != 0.0f) return std::nullopt;
        out.zero_basis = true;
      } else {
        basis(tokens[2]);
      }
    } else if (!n[0] && is_flex_factor(n[1]) && is_flex_factor(n[2])) {
      // The basis may also come first: "50% 1 2" gives grow 1, shrink 2 and a basis of 50%.
      out.grow = *n[1];
      out.shrink = *n[2];
      basis(tokens[0]);
    } else {
      return std::nullopt;
    }
  }
  // Catches a negative basis such as "-10px" by its sign, before its unit is read; a flex basis
  // may not be negative.
  if (out.basis && !out.basis->empty() && out.basis->front() == '-') return std::nullopt;
  return out;
}

// Unlike `read_dimension`, this also reads lengths written as text, since within the shorthand a
// length can only arrive that way.
std::optional<Dimension> read_flex_basis(std::string_view text) {
  if (std::optional<float> p = parse_percentage(text)) return Dimension::percent(*p);
  if (std::optional<float> px = css::parse_length_number(text)) return Dimension::length(*px);
  if (std::optional<uint8_t> k = kDimensionWords.find(text)) return Dimension{DimensionKind(*k), 0.0f};
  return std::nullopt;
}

std::optional<float> read_aspect_ratio(std::string_view text) {
  text = css::trim(text);
  float ratio;
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::optional<float> a = css::parse_finite(css::trim(text.substr(0, slash)));
    std::optional<float> b = css::parse_finite(css::trim(text.substr(slash + 1)));
    if (!a || !b) return std::nullopt;
    // A zero divisor gives infinity or NaN here, which the check below refuses together with zero
    // and negative ratios. "16 / 9" gives about 1.78.
    ratio = *a / *b;
  } else {
    std::optional<float> v = css::parse_finite(text);
    if (!v) return std::nullopt;
    ratio = *v;
  }
  if (!std::isfinite(ratio) || !(ratio > 0.0f)) return std::nullopt;
  return ratio;
}

// Takes the words in any order, with at most one "span", one integer and one name. "span 2 foo"
// and "foo 2 span" both give a named span of 2.
std::optional<GridLine> read_grid_line(std::string_view text) {
  text = css::trim(text);
  if (text == "auto") return GridLine{};
  bool span = false;
  std::optional<int16_t> integer;
  std::optional<std::string_view> name;
  size_t words = 0;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view w) {
    if (++words > 3) return false;
    if (w == "span") {
      if (span) return false;
      span = true;
      return true;
    }
    if (std::optional<int16_t> v = read_i16(w)) {
      // Zero is never a valid line or span. Refusing it here also frees 0 to mean "no number
      // given" for named lines.
      if (integer || *v == 0) return false;
      integer = v;
      return true;
    }
    if (!w.empty() && (w[0] == '+' || w[0] == '-' || (w[0] >= '0' && w[0] <= '9')) &&
        !css::is_grid_ident(w))
      return false;
    if (name || !css::is_grid_ident(w)) return false;
    name = w;
    return true;
  });
  if (!ok || words == 0) return std::nullopt;
  if (!span) {
    // A name without a number is stored with 0; `read_grid_placement` relies on that to recognise
    // a bare name.
    if (name) return GridLine{GridLineKind::NamedLine, integer.value_or(0), std::string(*name)};
    if (integer) return GridLine{GridLineKind::Line, *integer, {}};
    return std::nullopt;
  }
  // Negative numbers count lines from the end, which makes sense for a line but not for a span.
  if (integer && *integer < 1) return std::nullopt;
  // A name without a count spans to the first such line: "span foo" is stored with 1. The word
  // "span" alone falls through and is refused.
  if (name) return GridLine{GridLineKind::NamedSpan, integer.value_or(1), std::string(*name)};
  if (integer) return GridLine{GridLineKind::Span, *integer, {}};
  return std::nullopt;
}

std::optional<uint8_t> read_grid_auto_flow(std::string_view text) {
  bool column = false, dense = false;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view w) {
    if (w == "row") return true;
    // The assignment is also the result: it sets the flag and returns true to continue the walk.
    if (w == "column") return column = true;
    if (w == "dense") return dense = true;
    return false;
  });
  if (!ok) return std::nullopt;
  // Column is bit 1 and dense is bit 2: "row" gives 0, "column" 1, "dense" 2 and "column dense" 3.
  return uint8_t((column ? 1 : 0) + (dense ? 2 : 0));
}

DeclaredValue read_dimension(const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Dimension, Dimension::automatic()};
  if (in.is_number()) return {ValueKind::Dimension, Dimension::length(in.number)};
  if (std::optional<uint8_t> k = kDimensionWords.find(in.text))
    return {ValueKind::Dimension, Dimension{DimensionKind(*k), 0.0f}};
  if (std::optional<float> p = parse_percentage(in.text))
    return {ValueKind::Dimension, Dimension::percent(*p)};
  return invalid();
}

// Null resets a minimum to 0, whereas `read_max_size_or_inset_property` resets to automatic.
DeclaredValue read_min_size(const StyleInput& in) {
  if (in.is_null()) return lpa(LengthPercentageAuto::length(0.0f));
  if (in.is_number()) return lpa(LengthPercentageAuto::length(in.number));
  if (std::optional<LengthPercentageAuto> v = auto_or_percent(in.text)) return lpa(*v);
  return invalid();
}

DeclaredValue read_gap(const StyleInput& in) {
  if (in.is_null()) return lp(LengthPercentage::length(0.0f));
  if (in.is_number()) return lp(LengthPercentage::length(in.number));
  if (std::optional<float> p = parse_percentage(in.text)) return lp(LengthPercentage::percent(*p));
  return invalid();
}

DeclaredValue read_optional_padding(const StyleInput& in) {
  using V = OptionalLengthPercentage;
  // Null gives the unset value; the leading 1 in the other results marks a value that is present,
  // so a padding of 0 stays distinct from none.
  if (in.is_null()) return {ValueKind::OptionalLengthPercentage, V{}};
  if (in.is_number())
    return {ValueKind::OptionalLengthPercentage, V{1, LengthPercentage::length(in.number)}};
  if (std::optional<float> p = parse_percentage(in.text))
    return {ValueKind::OptionalLengthPercentage, V{1, LengthPercentage::percent(*p)}};
  return invalid();
}

// Null enters neither branch and leaves both lines of the pair at their defaults. A number sets
// only the start line.
DeclaredValue read_grid_placement(const StyleInput& in) {
  GridPlacementPair pair;
  if (in.is_number()) {
    std::optional<GridLine> start = number_line(in.number);
    if (!start) return invalid();
    pair.start = std::move(*start);
  } else if (in.is_str()) {
    const size_t slash = in.text.find('/');
    // Without a slash the position is npos, and `substr` then takes the whole text as the start
    // line.
    std::optional<GridLine> start = read_grid_line(in.text.substr(0, slash));
    if (!start) return invalid();
    pair.start = std::move(*start);
    if (slash != std::string_view::npos) {
      std::optional<GridLine> end = read_grid_line(in.text.substr(slash + 1));
      if (!end) return invalid();
      // Both sides of a slash must read; an empty side such as in "2 /" refuses the whole text.
      pair.end = std::move(*end);
    } else if (pair.start.kind == GridLineKind::NamedLine && pair.start.number == 0) {
      // As in CSS, a bare name without an end line stands for both: "foo" acts as "foo / foo". A
      // numbered name such as "foo 2" does not, since its number is not 0.
      pair.end = pair.start;
    }
  }
  const ValueKind kind = ValueKind(uint16_t(pair.start.kind));
  return {kind, std::move(pair)};
}

DeclaredValue read_grid_template(const StyleInput& in) {
  using Ref = qel_util::Rc<SharedGridTemplate>;
  // Null is stored as an empty template, so later code finds the same payload type as for a parsed
  // one.
  if (in.is_null()) return {ValueKind::GridTemplate, Ref::make(css::GridTemplate{})};
  if (!in.is_str()) return invalid();
  std::optional<css::GridTemplate> t = css::parse_grid_template(in.text);
  if (!t) return invalid();
  return {ValueKind::GridTemplate, Ref::make(std::move(*t))};
}

DeclaredValue read_grid_auto_tracks(const StyleInput& in) {
  if (in.is_null()) return {ValueKind::GridAutoTracks, share_list<TrackSize>({})};
  if (!in.is_str()) return invalid();
  std::vector<TrackSize> tracks;
  // One token that is no track size ends the walk, and the tracks read so far are dropped with the
  // declaration.
  bool ok = css::for_each_top_level_token(in.text, [&](std::string_view t) {
    std::optional<TrackSize> s = css::parse_track_size(t);
    if (!s) return false;
    tracks.push_back(*s);
    return true;
  });
  if (!ok) return invalid();
  return {ValueKind::GridAutoTracks, share_list(std::move(tracks))};
}

// ---- readers by property ------------------------------------------------------

DeclaredValue read_dimension_property(PropertyId, const StyleInput& in) { return read_dimension(in); }

// The property id is left unnamed in these readers because the result does not depend on it; it
// keeps their signatures alike.
DeclaredValue read_min_size_property(PropertyId, const StyleInput& in) { return read_min_size(in); }

DeclaredValue read_max_size_or_inset_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return lpa(LengthPercentageAuto::automatic());
  if (in.is_number()) return lpa(LengthPercentageAuto::length(in.number));
  if (std::optional<LengthPercentageAuto> v = auto_or_percent(in.text)) return lpa(*v);
  return invalid();
}

// Null gives 0, not automatic. Text is first tried as an env() expression, and only one without
// env() is read as "auto" or a percentage, so a malformed env() is refused outright.
DeclaredValue read_margin_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return lpa(LengthPercentageAuto::length(0.0f));
  if (in.is_number()) return lpa(LengthPercentageAuto::length(in.number));
  const EnvExpression e = read_env_expression(in.text);
  switch (e.form) {
    case EnvExpression::Form::NotEnvironment:
      if (std::optional<LengthPercentageAuto> v = auto_or_percent(in.text)) return lpa(*v);
      return invalid();
    case EnvExpression::Form::Refused:
      return invalid();
    case EnvExpression::Form::Plain:
      return lpa(LengthPercentageAuto::length(e.pixels));
    case EnvExpression::Form::Inset:
      // The inset stays symbolic: its code is kept beside the pixels to add, since its size is not
      // known while reading.
      return {ValueKind::EnvLength, EnvLengthValue{e.pixels, e.inset}};
  }
  return invalid();
}

// Follows `read_margin_property`, but "auto" is not accepted and an env() expression with a
// negative pixel part is refused.
DeclaredValue read_padding_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return lp(LengthPercentage::length(0.0f));
  if (in.is_number()) return lp(LengthPercentage::length(in.number));
  const EnvExpression e = read_env_expression(in.text);
  switch (e.form) {
    case EnvExpression::Form::NotEnvironment:
      if (std::optional<float> p = parse_percentage(in.text)) return lp(LengthPercentage::percent(*p));
      return invalid();
    case EnvExpression::Form::Refused:
      return invalid();
    case EnvExpression::Form::Plain:
      if (e.pixels < 0.0f) return invalid();
      return lp(LengthPercentage::length(e.pixels));
    case EnvExpression::Form::Inset:
      // Tests only the pixels added to the inset: an inset plus -4 is refused even where the inset
      // itself would be larger than 4.
      if (e.pixels < 0.0f) return invalid();
      return {ValueKind::EnvLength, EnvLengthValue{e.pixels, e.inset}};
  }
  return invalid();
}

DeclaredValue read_gap_property(PropertyId, const StyleInput& in) { return read_gap(in); }

// Keeps "not set" apart from a length of 0 through the leading flag. No env() expression is parsed
// here, so such a text is refused.
DeclaredValue read_optional_margin_property(PropertyId, const StyleInput& in) {
  using V = OptionalLengthPercentageAuto;
  if (in.is_null()) return {ValueKind::OptionalLengthPercentageAuto, V{}};
  if (in.is_number())
    return {ValueKind::OptionalLengthPercentageAuto, V{1, LengthPercentageAuto::length(in.number)}};
  if (std::optional<LengthPercentageAuto> v = auto_or_percent(in.text))
    return {ValueKind::OptionalLengthPercentageAuto, V{1, *v}};
  return invalid();
}

DeclaredValue read_optional_padding_property(PropertyId, const StyleInput& in) {
  return read_optional_padding(in);
}

DeclaredValue read_flex_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Flex, FlexValue{0.0f, 0.0f, Dimension::automatic()}};
  if (in.is_number()) {
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative numbers.
    if (!(in.number >= 0.0f)) return invalid();
    // Matches the text form of a lone number: 2 and "2" both give grow 2, shrink 1 and basis 0.
    return {ValueKind::Flex, FlexValue{in.number, 1.0f, Dimension::length(0.0f)}};
  }
  std::optional<FlexShorthand> f = read_flex_shorthand(in.text);
  if (!f) return invalid();
  Dimension basis = Dimension::automatic();
  if (f->zero_basis) {
    basis = Dimension::length(0.0f);
  } else if (f->basis) {
    // The basis was only picked out by the shorthand reader, so an unknown word such as "1 1 foo"
    // is first noticed here.
    std::optional<Dimension> b = read_flex_basis(*f->basis);
    if (!b) return invalid();
    basis = *b;
  }
  return {ValueKind::Flex, FlexValue{f->grow, f->shrink, basis}};
}

DeclaredValue read_aspect_ratio_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::OptionalNumber, OptionalFloat{}};
  if (in.is_number()) return {ValueKind::OptionalNumber, OptionalFloat{1, in.number}};
  // "auto" gives the same unset ratio as null.
  if (css::trim(in.text) == "auto") return {ValueKind::OptionalNumber, OptionalFloat{}};
  std::optional<float> r = read_aspect_ratio(in.text);
  if (!r) return invalid();
  return {ValueKind::OptionalNumber, OptionalFloat{1, *r}};
}

DeclaredValue read_grid_line_property(PropertyId, const StyleInput& in) {
  // The default line is also what the text "auto" reads as.
  if (in.is_null()) return {ValueKind::GridLine, GridLine{}};
  std::optional<GridLine> line = in.is_number() ? number_line(in.number) : read_grid_line(in.text);
  if (!line) return invalid();
  return {ValueKind::GridLine, std::move(*line)};
}

DeclaredValue read_grid_placement_property(PropertyId, const StyleInput& in) {
  return read_grid_placement(in);
}

DeclaredValue read_grid_template_property(PropertyId, const StyleInput& in) {
  return read_grid_template(in);
}

DeclaredValue read_grid_auto_tracks_property(PropertyId, const StyleInput& in) {
  return read_grid_auto_tracks(in);
}

DeclaredValue read_grid_auto_flow_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::GridAutoFlow, Byte{0}};
  // Without this check a number would go on to the text reader, which expects words.
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = read_grid_auto_flow(in.text);
  if (!v) return invalid();
  return {ValueKind::GridAutoFlow, Byte{*v}};
}

}  // namespace qel_core::style
