/*
 * Reads the texts of translate, rotate, scale and transform into one flat list of steps.
 * read_transform_property deals with null and number input itself and passes text to the given
 * reader, which splits it into tokens or function arguments and hands each to translate_step,
 * angle_step or factor_step. Those append one step per value, so a composite such as scale(2, 3)
 * becomes two steps in written order. A failure can leave earlier steps in the list, which is why
 * the driver fills a local list and discards it when the reader returns false.
 */
#include "qel_core/style/transform_values.h"

#include "qel_core/css/values.h"
#include "qel_core/style/declared_value.h"
#include "qel_core/style/translate.h"

namespace qel_core::transform {

namespace {

// "N%" as a fraction step, or a length in pixels.
bool translate_step(std::string_view t, StepKind px_kind, TransformList& out) {
  // px_kind doubles as the axis number, since TranslateX is 0 and TranslateY is 1. The kind that
  // comes back may be the fraction kind of the same axis instead.
  const auto [kind, value] = parse_translate(static_cast<uint8_t>(px_kind), t);
  if (kind == kInvalidTranslate) return false;
  out.push_back({value, static_cast<StepKind>(kind), std::nullopt});
  return true;
}

bool angle_step(std::string_view t, StepKind kind, TransformList& out) {
  std::optional<float> deg = css::parse_angle(t);
  if (!deg) return false;
  out.push_back({*deg, kind, std::nullopt});
  return true;
}

bool factor_step(std::string_view t, StepKind kind, TransformList& out) {
  std::optional<float> v = css::parse_number_or_percentage(t);
  if (!v) return false;
  out.push_back({*v, kind, std::nullopt});
  return true;
}

// Up to `max` white-space separated tokens; the count, or nothing for more.
template <size_t max>
std::optional<size_t> tokens(std::string_view text, std::string_view (&out)[max]) {
  size_t n = 0;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view t) {
    // A token beyond the last slot stops the walk and fails the whole text, so that surplus values
    // are refused and not silently cut off.
    if (n == max) return false;
    out[n++] = t;
    return true;
  });
  if (!ok) return std::nullopt;
  return n;
}

// Splits the arguments at commas, then matches the name exactly, including case. Each branch
// checks the argument count before it reads past a[0].
bool one_function(std::string_view name, std::string_view args, TransformList& out) {
  std::string_view a[3];
  size_t n = 0;
  size_t start = 0;
  while (true) {
    const size_t at = args.find(',', start);
    // Tested before the store, so a fourth argument is refused and never written past the array.
    // Empty args still count as one empty argument, which means a[0] is always set.
    if (n == 3) return false;
    a[n++] = css::trim(args.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (name == "translate") {
    if (n > 2) return false;
    if (!translate_step(a[0], StepKind::TranslateX, out)) return false;
    // A missing second value adds no step, which amounts to a y offset of 0.
    return n == 1 || translate_step(a[1], StepKind::TranslateY, out);
  }
  if (name == "translateX")
    return n == 1 && translate_step(a[0], StepKind::TranslateX, out);
  if (name == "translateY")
    return n == 1 && translate_step(a[0], StepKind::TranslateY, out);
  if (name == "scale") {
    if (n == 1) return factor_step(a[0], StepKind::Scale, out);
    // One factor stays a single Scale step; two become ScaleX followed by ScaleY.
    return n == 2 && factor_step(a[0], StepKind::ScaleX, out) && factor_step(a[1], StepKind::ScaleY, out);
  }
  if (name == "scaleX") return n == 1 && factor_step(a[0], StepKind::ScaleX, out);
  if (name == "scaleY") return n == 1 && factor_step(a[0], StepKind::ScaleY, out);
  if (name == "rotate" || name == "rotateZ") return n == 1 && angle_step(a[0], StepKind::RotateZ, out);
  if (name == "rotateX") return n == 1 && angle_step(a[0], StepKind::RotateX, out);
  if (name == "rotateY") return n == 1 && angle_step(a[0], StepKind::RotateY, out);
  if (name == "skew") {
    if (n > 2 || !angle_step(a[0], StepKind::SkewX, out)) return false;
    return n == 1 || angle_step(a[1], StepKind::SkewY, out);
  }
  if (name == "skewX") return n == 1 && angle_step(a[0], StepKind::SkewX, out);
  if (name == "skewY") return n == 1 && angle_step(a[0], StepKind::SkewY, out);
  if (name == "perspective") {
    if (n != 1) return false;
    std::optional<float> px = css::parse_length_number(a[0]);
    if (!px) return false;
    out.push_back({*px, StepKind::Perspective, std::nullopt});
    return true;
  }
  return false;
}

}  // namespace

bool read_translate(std::string_view text, TransformList& out) {
  text = css::trim(text);
  // "none" succeeds and leaves the list as it was.
  if (text == "none") return true;
  std::string_view t[2];
  std::optional<size_t> n = tokens(text, t);
  // Empty text has no tokens and is refused here, whereas read_transform_functions accepts it as
  // an empty list.
  if (!n || *n == 0) return false;
  if (!translate_step(t[0], StepKind::TranslateX, out)) return false;
  return *n == 1 || translate_step(t[1], StepKind::TranslateY, out);
}

bool read_rotate(std::string_view text, TransformList& out) {
  text = css::trim(text);
  if (text == "none") return true;
  std::string_view t[2];
  std::optional<size_t> n = tokens(text, t);
  if (!n || *n == 0) return false;
  if (*n == 1) return angle_step(t[0], StepKind::RotateZ, out);
  // With two tokens the axis comes first: "x 45deg" gives RotateX 45, while "45deg x" matches no
  // axis and is refused.
  if (t[0] == "x") return angle_step(t[1], StepKind::RotateX, out);
  if (t[0] == "y") return angle_step(t[1], StepKind::RotateY, out);
  if (t[0] == "z") return angle_step(t[1], StepKind::RotateZ, out);
  return false;
}

bool read_scale(std::string_view text, TransformList& out) {
  text = css::trim(text);
  if (text == "none") return true;
  std::string_view t[2];
  std::optional<size_t> n = tokens(text, t);
  if (!n || *n == 0) return false;
  if (*n == 1) return factor_step(t[0], StepKind::Scale, out);
  return factor_step(t[0], StepKind::ScaleX, out) && factor_step(t[1], StepKind::ScaleY, out);
}

// Takes one function off the front per pass: "rotate(10deg) scale(2)" yields RotateZ 10, and the
// rest, "scale(2)", yields Scale 2. Each pass removes at least a pair of brackets, so the loop
// ends. A comma between functions becomes part of the next name, which then matches nothing.
bool read_transform_functions(std::string_view text, TransformList& out) {
  text = css::trim(text);
  if (text.empty() || text == "none") return true;
  while (!text.empty()) {
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return false;
    const size_t close = text.find(')', open);
    if (close == std::string_view::npos) return false;
    const std::string_view args = text.substr(open + 1, close - open - 1);
    // Arguments cannot hold brackets of their own.
    if (args.find('(') != std::string_view::npos) return false;
    if (!one_function(css::trim(text.substr(0, open)), args, out)) return false;
    text = css::trim(text.substr(close + 1));
  }
  return true;
}

std::optional<TransformList> read_transform_property(const style::StyleInput& input,
                                                     StepReader reader,
                                                     std::optional<StepKind> number_kind) {
  TransformList steps;
  // A present but empty list, in contrast to the nullopt that marks refused input.
  if (input.is_null()) return steps;
  if (input.is_number()) {
    if (!number_kind) return std::nullopt;
    steps.push_back({input.number, *number_kind, std::nullopt});
    return steps;
  }
  if (!reader(input.text, steps)) return std::nullopt;
  return steps;
}

// axis must be 0 or 1, because it is both returned as the pixel kind and added to
// TranslateXFraction. "50%" with axis 1 gives kind 12, TranslateYFraction, and value 0.5; a length
// with axis 1 gives kind 1 and its pixels.
std::pair<uint8_t, float> parse_translate(uint8_t axis, std::string_view text) {
  const std::string_view t = css::trim(text);
  if (!t.empty() && t.back() == '%') {
    // The second trim allows white space between the number and the percent sign.
    const std::optional<float> n = css::parse_finite(css::trim(t.substr(0, t.size() - 1)));
    if (!n) return {kInvalidTranslate, 0};
    return {static_cast<uint8_t>(static_cast<uint8_t>(StepKind::TranslateXFraction) + axis), *n / 100};
  }
  const std::optional<float> px = css::parse_length_number(t);
  if (!px) return {kInvalidTranslate, 0};
  return {axis, *px};
}

}  // namespace qel_core::transform
