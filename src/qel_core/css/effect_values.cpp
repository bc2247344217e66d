/*
 * Turns the texts of shadows, filter functions, position components and insets into small value
 * structs. Keywords are looked up in constant tables that yield numeric codes, numbers go to the
 * shared length, angle and percentage readers, and a drop-shadow filter hands its argument to
 * parse_shadow. Text that cannot be read gives an empty optional, except that insets report
 * InsetCode::Invalid and env_inset_name returns 255.
 */
#include "qel_core/css/effect_values.h"

#include <algorithm>

#include "qel_core/css/keyword.h"
#include "qel_core/css/values.h"

namespace qel_core::css {

namespace {


constexpr auto kFilterNames = keywords({
    {"blur", uint8_t(FilterKind::Blur)},
    {"brightness", uint8_t(FilterKind::Brightness)},
    {"contrast", uint8_t(FilterKind::Contrast)},
    {"grayscale", uint8_t(FilterKind::Grayscale)},
    {"hue-rotate", uint8_t(FilterKind::HueRotate)},
    {"invert", uint8_t(FilterKind::Invert)},
    {"opacity", uint8_t(FilterKind::Opacity)},
    {"saturate", uint8_t(FilterKind::Saturate)},
    {"sepia", uint8_t(FilterKind::Sepia)},
    {"drop-shadow", uint8_t(FilterKind::DropShadow)},
});

constexpr auto kPositionWords = keywords({
    {"left", uint8_t(PositionKind::Left)},
    {"right", uint8_t(PositionKind::Right)},
    {"top", uint8_t(PositionKind::Top)},
    {"bottom", uint8_t(PositionKind::Bottom)},
    {"center", uint8_t(PositionKind::Center)},
});

// parse_inset_value casts these numbers straight to InsetCode, so they have to agree with that
// enum, and 255 must stay free as the mark for an unknown name.
constexpr auto kInsetNames = keywords({
    {"safe-area-inset-top", 0},
    {"safe-area-inset-right", 1},
    {"safe-area-inset-bottom", 2},
    {"safe-area-inset-left", 3},
    {"keyboard-inset-height", 4},
});

}  // namespace

// Lengths get their meaning from their order among themselves, as x, y, blur, spread, while inset
// and at most one colour may stand anywhere between them: in "red 1px 2px" x is 1 and y is 2.
std::optional<Shadow> parse_shadow(std::string_view text) {
  Shadow s;
  float lengths[4];
  size_t count = 0;
  bool ok = for_each_top_level_token(text, [&](std::string_view token) {
    if (token == "inset") {
      s.inset = 1;
      return true;
    }
    if (std::optional<float> len = parse_length_number(token)) {
      if (count == 4) return false;
      lengths[count++] = *len;
      return true;
    }
    if (s.has_color) return false;
    std::optional<PackedColor> c = parse_color(token);
    if (!c) return false;
    s.color = *c;
    s.has_color = 1;
    return true;
  });
  // The array starts uninitialised, so count decides which entries may be read; x and y are
  // required, blur and spread optional.
  if (!ok || count < 2) return std::nullopt;
  s.x = lengths[0];
  s.y = lengths[1];
  if (count >= 3) s.blur = std::max(lengths[2], 0.0f);
  if (count == 4) s.spread = lengths[3];
  return s;
}

std::optional<FilterFunction> parse_filter_function(std::string_view token) {
  const size_t open = token.find('(');
  if (open == std::string_view::npos || token.empty() || token.back() != ')') return std::nullopt;
  std::optional<uint8_t> kind = kFilterNames.find(token.substr(0, open));
  if (!kind) return std::nullopt;
  // Both brackets are known to be present, so the length cannot wrap: blur(4px) has open = 4 and
  // size 9, which leaves the 3 bytes 4px.
  const std::string_view arg = trim(token.substr(open + 1, token.size() - open - 2));
  FilterFunction f;
  f.kind = FilterKind(*kind);
  switch (f.kind) {
    case FilterKind::Blur: {
      if (arg.empty()) break;
      std::optional<float> r = parse_length_number(arg);
      if (!r) return std::nullopt;
      f.amount = *r;
      break;
    }
    case FilterKind::Sepia:
    case FilterKind::Invert:
    case FilterKind::Opacity:
    case FilterKind::Grayscale: {
      // Without an argument the amount is 1. A given one is held to [0, 1], unlike in the
      // brightness group below, where values above 1 are kept.
      f.amount = 1.0f;
      if (arg.empty()) break;
      std::optional<float> v = parse_number_or_percentage(arg);
      if (!v) return std::nullopt;
      f.amount = std::clamp(*v, 0.0f, 1.0f);
      break;
    }
    case FilterKind::Brightness:
    case FilterKind::Contrast:
    case FilterKind::Saturate: {
      f.amount = 1.0f;
      if (arg.empty()) break;
      std::optional<float> v = parse_number_or_percentage(arg);
      if (!v) return std::nullopt;
      f.amount = *v;
      break;
    }
    case FilterKind::HueRotate: {
      if (arg.empty()) break;
      std::optional<float> deg = parse_angle(arg);
      if (!deg) return std::nullopt;
      f.amount = *deg * kDegreesToRadians;
      break;
    }
    case FilterKind::DropShadow: {
      std::optional<Shadow> s = parse_shadow(arg);
      if (!s) return std::nullopt;
      // For this kind amount holds the horizontal offset, not a strength.
      f.amount = s->x;
      f.y = s->y;
      f.blur = s->blur;
      f.color = s->color;
      f.has_color = s->has_color;
      break;
    }
  }
  return f;
}

std::optional<PositionComponent> parse_position_component(std::string_view text) {
  if (std::optional<uint8_t> word = kPositionWords.find(text))
    return PositionComponent{PositionKind(*word), 0.0f};
  text = trim(text);
  // The trailing % settles the kind, so a malformed percentage is refused without being tried as a
  // length.
  if (!text.empty() && text.back() == '%') {
    std::optional<float> p = parse_percentage(text);
    if (!p) return std::nullopt;
    return PositionComponent{PositionKind::Fraction, *p};
  }
  std::optional<float> px = parse_length_number(text);
  if (!px) return std::nullopt;
  return PositionComponent{PositionKind::Pixels, *px};
}

uint8_t env_inset_name(std::string_view name) { return kInsetNames.find(name).value_or(255); }

InsetValue parse_inset_value(std::string_view text) {
  if (starts_with(text, "env(") && text.size() >= 5 && text.back() == ')') {
    // Drops the 4 bytes of env( and the closing bracket. A known name wins and its fallback is not
    // even read; an unknown one takes the length after the comma, so env(x, 20px) gives 20.
    const std::string_view inside = text.substr(4, text.size() - 5);
    const size_t comma = inside.find(',');
    const std::string_view name = trim(inside.substr(0, comma));
    const uint8_t code = env_inset_name(name);
    if (code != 255) return InsetValue{InsetCode(code), 0.0f};
    if (comma != std::string_view::npos) {
      if (std::optional<float> px = parse_length_number(trim(inside.substr(comma + 1))))
        return InsetValue{InsetCode::Length, *px};
    }
    return InsetValue{InsetCode::Invalid, 0.0f};
  }
  if (std::optional<float> px = parse_length_number(text)) return InsetValue{InsetCode::Length, *px};
  return InsetValue{InsetCode::Invalid, 0.0f};
}

}  // namespace qel_core::css
