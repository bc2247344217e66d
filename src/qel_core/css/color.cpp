/*
 * Reads CSS colour text into packed RGBA and mixes colours in several colour spaces. parse_color
 * picks a reader by the form of the text: hex digits, a function or a name. The function readers
 * split their arguments with parse_color_arguments, compute channels from 0 to 1 and pack them;
 * color-mix instead calls back into parse_color for its two colours. Mixing runs through to_space,
 * mix_in_space and from_space, whereas mix_packed_rgba works on the bytes directly. Text that does
 * not read gives an empty result. The only state is a nesting counter per thread.
 */
#include "qel_core/css/color.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qel_core/css/values.h"

namespace qel_core::css {

namespace {

constexpr float kRadiansToDegrees = 57.29578f;

// Takes the digits after the number sign, in the lengths 3, 4, 6 and 8; other lengths or a
// character that is no hex digit give nothing.
std::optional<PackedColor> parse_hex(std::string_view digits) {
  const size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  uint32_t v[8];
  for (size_t i = 0; i < n; ++i) {
    const int d = hex_digit_value(digits[i]);
    if (d < 0) return std::nullopt;
    v[i] = uint32_t(d);
  }
  if (n <= 4) {
    // Multiplying by 17 doubles a digit: 8 becomes 136, which is 0x88. So f80 reads as 0xFF8800FF,
    // with full alpha when no fourth digit is given.
    const uint32_t a = n == 4 ? v[3] * 17 : 255;
    return (v[0] * 17 << 24) | (v[1] * 17 << 16) | (v[2] * 17 << 8) | a;
  }
  uint32_t out = 0;
  for (size_t i = 0; i < n; ++i) out = (out << 4) | v[i];
  // Six digits fill only the low 24 bits, so they move up to make room for an opaque alpha: 112233
  // becomes 0x112233FF.
  if (n == 6) out = (out << 8) | 0xFF;
  return out;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Remainder with the dividend's sign, moved into [0, 360).
float wrap_degrees(float h) {
  float r = std::fmod(h, 360.0f);
  if (r < 0.0f) r += 360.0f;
  return r;
}

// Channels run from 0 to 1; values outside are limited by channel_byte, so callers need not clamp
// them first.
PackedColor pack(float r, float g, float b, float a) {
  return pack_rgba(channel_byte(r), channel_byte(g), channel_byte(b), channel_byte(a));
}

// Expects the hue in degrees and not negative, as fmod would otherwise leave k below 0, and s and
// l from 0 to 1.
Rgb hsl_to_rgb(float h, float s, float l) {
  // https://www.w3.org/TR/css-color-4/#hsl-to-rgb
  const float a = s * std::min(l, 1.0f - l);
  // One curve serves all three channels at different offsets. For hue 120, s 1 and l 0.5, k is 4,
  // 0 and 8, which gives 0, 1 and 0: pure green.
  auto f = [&](float n) {
    const float k = std::fmod(n + h / 30.0f, 12.0f);
    return l - a * std::max(-1.0f, std::min({k - 3.0f, 9.0f - k, 1.0f}));
  };
  return {f(0.0f), f(8.0f), f(4.0f)};
}

// Turns linear light into an sRGB channel. The straight piece near black also takes values at or
// below 0, which keeps them away from pow.
float srgb_encode(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// Inverse of srgb_encode; its limit is the other one carried over, 12.92 * 0.0031308 = 0.04045.
float srgb_decode(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  return std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// Up to `max` pieces of text split at runs of Unicode white space; nothing
// when there are more.
template <size_t max>
std::optional<size_t> split_words(std::string_view text, std::array<std::string_view, max>& out) {
  size_t count = 0;
  bool ok = for_each_top_level_token(text, [&](std::string_view word) {
    // One word too many fails the whole split, so callers never work on a shortened list.
    if (count == max) return false;
    out[count++] = word;
    return true;
  });
  if (!ok) return std::nullopt;
  return count;
}

// The components are views into the argument text, so they are valid only as long as that text is.
struct ColorArguments {
  std::array<std::string_view, 3> components;
  float alpha = 1.0f;
};

// Splits by commas when there are any and by white space otherwise. Alpha may follow a slash or be
// the fourth piece, so "1 2 3 / 0.5" and "1, 2, 3, 0.5" give the same result.
std::optional<ColorArguments> parse_color_arguments(std::string_view args) {
  std::string_view components = args;
  std::optional<std::string_view> alpha_text;
  if (size_t slash = args.find('/'); slash != std::string_view::npos) {
    alpha_text = trim(args.substr(slash + 1));
    components = args.substr(0, slash);
  }
  std::array<std::string_view, 4> pieces;
  size_t count = 0;
  if (components.find(',') != std::string_view::npos) {
    size_t start = 0;
    while (true) {
      const size_t at = components.find(',', start);
      // Tested before the write, so a fifth piece is refused instead of landing past the end of
      // the array. Empty pieces between commas are kept and left to the number readers.
      if (count == 4) return std::nullopt;
      pieces[count++] = trim(components.substr(
          start, at == std::string_view::npos ? std::string_view::npos : at - start));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
  } else {
    std::optional<size_t> n = split_words(components, pieces);
    if (!n) return std::nullopt;
    count = *n;
  }
  ColorArguments out;
  if (count == 4) {
    // A fourth piece together with a slash would give alpha twice.
    if (alpha_text) return std::nullopt;
    alpha_text = pieces[3];
  } else if (count != 3) {
    return std::nullopt;
  }
  out.components = {pieces[0], pieces[1], pieces[2]};
  if (alpha_text) {
    std::optional<float> a = parse_number_or_percentage(*alpha_text);
    if (!a) return std::nullopt;
    // An alpha outside the range is limited, not refused: 1.5 counts as 1.
    out.alpha = clamp01(*a);
  }
  return out;
}

// Each component is read by its own form, so percentages and numbers may be mixed: "100% 51 0"
// gives 1, 51 / 255 = 0.2 and 0. Values beyond the range, such as 300, are accepted and limited
// when packed.
std::optional<PackedColor> parse_rgb_function(std::string_view args) {
  std::optional<ColorArguments> a = parse_color_arguments(args);
  if (!a) return std::nullopt;
  float rgb[3];
  for (int i = 0; i < 3; ++i) {
    std::string_view piece = a->components[size_t(i)];
    if (!piece.empty() && piece.back() == '%') {
      std::optional<float> p = parse_percentage(piece);
      if (!p) return std::nullopt;
      rgb[i] = *p;
    } else {
      std::optional<float> v = parse_finite(piece);
      if (!v) return std::nullopt;
      rgb[i] = *v / 255.0f;
    }
  }
  return pack(rgb[0], rgb[1], rgb[2], a->alpha);
}

// An angle is tried first; a plain number is then taken as degrees.
std::optional<float> read_hue(std::string_view text) {
  if (std::optional<float> angle = parse_angle(text)) return angle;
  return parse_finite(trim(text));
}

std::optional<PackedColor> parse_hsl_function(std::string_view args) {
  std::optional<ColorArguments> a = parse_color_arguments(args);
  if (!a) return std::nullopt;
  std::optional<float> hue = read_hue(a->components[0]);
  if (!hue) return std::nullopt;
  // hsl_to_rgb needs a hue that is not negative: -90 becomes 270.
  const float h = wrap_degrees(*hue);
  float sl[2];
  for (int i = 0; i < 2; ++i) {
    std::string_view piece = a->components[size_t(i + 1)];
    // The percent sign is optional here: 50 and 50% both end up as 0.5.
    if (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
    std::optional<float> v = parse_finite(trim(piece));
    if (!v) return std::nullopt;
    sl[i] = clamp01(*v / 100.0f);
  }
  Rgb rgb = hsl_to_rgb(h, sl[0], sl[1]);
  return pack(rgb.r, rgb.g, rgb.b, a->alpha);
}

// A component that may be a percentage of `full`.
std::optional<float> read_scaled(std::string_view piece, float full) {
  if (!piece.empty() && piece.back() == '%') {
    std::optional<float> p = parse_percentage(piece);
    if (!p) return std::nullopt;
    return *p * full;
  }
  return parse_finite(piece);
}

// Both forms share lightness and alpha. With polar set, the second and third components are chroma
// and hue and are turned into the two axes; otherwise they are the axes themselves.
std::optional<PackedColor> parse_oklab_function(std::string_view args, bool polar) {
  std::optional<ColorArguments> a = parse_color_arguments(args);
  if (!a) return std::nullopt;
  std::optional<float> l = read_scaled(a->components[0], 1.0f);
  // A percentage is relative to 0.4, so 50% means 0.2, while a plain number is used as it stands.
  std::optional<float> x = read_scaled(a->components[1], 0.4f);
  if (!l || !x) return std::nullopt;
  float ok_a, ok_b;
  if (polar) {
    // Any hue text that does not read (the word none among them) is 0.
    const float h = read_hue(a->components[2]).value_or(0.0f) * kDegreesToRadians;
    ok_a = *x * std::cos(h);
    ok_b = *x * std::sin(h);
  } else {
    std::optional<float> y = read_scaled(a->components[2], 0.4f);
    // Unlike a hue, an axis that does not read fails the whole colour.
    if (!y) return std::nullopt;
    ok_a = *x;
    ok_b = *y;
  }
  Rgb rgb = oklab_to_srgb(*l, ok_a, ok_b);
  return pack(rgb.r, rgb.g, rgb.b, a->alpha);
}

// An empty weight means that none was written, which is different from 0%: the other component
// then decides it.
struct MixComponent {
  PackedColor color;
  std::optional<float> weight;
};

// Percentages outside 0 to 100 are refused, not limited, and the result is a fraction.
std::optional<float> read_mix_percentage(std::string_view token) {
  if (token.empty() || token.back() != '%') return std::nullopt;
  std::optional<float> p = parse_finite(trim(token.substr(0, token.size() - 1)));
  if (!p || *p < 0.0f || *p > 100.0f) return std::nullopt;
  return *p / 100.0f;
}

// Accepts a colour alone or with a percentage on either side, so "red 30%" and "30% red" are
// equal. Its call to parse_color is where a nested color-mix comes in.
std::optional<MixComponent> parse_mix_component(std::string_view piece) {
  std::array<std::string_view, 2> tokens;
  size_t count = 0;
  bool ok = for_each_top_level_token(piece, [&](std::string_view t) {
    if (count == 2) return false;
    tokens[count++] = t;
    return true;
  });
  if (!ok || count == 0) return std::nullopt;
  if (count == 1) {
    std::optional<PackedColor> c = parse_color(tokens[0]);
    if (!c) return std::nullopt;
    return MixComponent{*c, std::nullopt};
  }
  std::string_view color_text = tokens[0];
  std::string_view percent_text = tokens[1];
  if (!tokens[0].empty() && tokens[0].back() == '%') std::swap(color_text, percent_text);
  std::optional<float> weight = read_mix_percentage(percent_text);
  if (!weight) return std::nullopt;
  std::optional<PackedColor> c = parse_color(color_text);
  if (!c) return std::nullopt;
  return MixComponent{*c, weight};
}

// color-mix() nests colours inside colours; the nesting is bounded so that a
// hostile text cannot run the reader out of stack.
constexpr int kMaxMixNesting = 16;
// Kept per thread because each thread has its own stack to protect.
thread_local int t_mix_depth = 0;

// The destructor lowers the count on every way out of parse_color_mix, early returns included. A
// copy would lower it a second time without having raised it, so copying is deleted.
struct MixDepthGuard {
  MixDepthGuard() { ++t_mix_depth; }
  ~MixDepthGuard() { --t_mix_depth; }
  MixDepthGuard(const MixDepthGuard&) = delete;
  MixDepthGuard& operator=(const MixDepthGuard&) = delete;
};

std::optional<PackedColor> parse_color_mix(std::string_view args) {
  MixDepthGuard nesting;
  // The guard has already counted this call, so the outermost one sees 1; 16 levels are read and
  // the next one is refused.
  if (t_mix_depth > kMaxMixNesting) return std::nullopt;
  // Exactly three pieces at depth 0, without building a list.
  std::array<std::string_view, 3> pieces;
  size_t count = 0;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= args.size(); ++i) {
    // One step past the end acts as a comma, so the last piece is closed by the same branch as the
    // others.
    const char c = i < args.size() ? args[i] : ',';
    // Commas inside brackets belong to a nested colour such as rgb(1, 2, 3) and must not split it.
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    else if (c == ',' && (depth == 0 || i == args.size())) {
      if (count == 3) return std::nullopt;
      pieces[count++] = trim(args.substr(start, i - start));
      start = i + 1;
    }
  }
  if (count != 3) return std::nullopt;
  std::optional<InterpolationMethod> method = parse_interpolation_method(pieces[0]);
  if (!method) return std::nullopt;
  std::optional<MixComponent> first = parse_mix_component(pieces[1]);
  std::optional<MixComponent> second = parse_mix_component(pieces[2]);
  if (!first || !second) return std::nullopt;
  float p1, p2;
  // One given weight fixes the other: 30% leaves 70% for its partner. Only when both are written
  // can the sum differ from 1.
  if (!first->weight && !second->weight) {
    p1 = p2 = 0.5f;
  } else if (!second->weight) {
    p1 = *first->weight;
    p2 = 1.0f - p1;
  } else if (!first->weight) {
    p2 = *second->weight;
    p1 = 1.0f - p2;
  } else {
    p1 = *first->weight;
    p2 = *second->weight;
  }
  const float sum = p1 + p2;
  // Two weights of 0% have no meaningful mix and would divide by zero below.
  if (!(sum > 0.0f)) return std::nullopt;
  const SpaceColor a = to_space(first->color, method->space);
  const SpaceColor b = to_space(second->color, method->space);
  // The weights are scaled to add up to 1. For 20% and 20% the sum is 0.4: each colour has half a
  // share, and the alpha is multiplied by 0.4. A sum above 1 leaves the alpha as mixed.
  const SpaceColor mixed = mix_in_space(a, b, p1 / sum, method->space, method->hue);
  return from_space(mixed, std::min(sum, 1.0f) * mixed.alpha, method->space);
}

}  // namespace

uint8_t channel_byte(float v) {
  // NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(v)) v = 0.0f;
  // Rounds to the nearest step: 0.5 is 127.5 and becomes 128.
  const float scaled = std::round(clamp01(v) * 255.0f);
  return uint8_t(std::clamp(scaled, 0.0f, 255.0f));
}

// Letter case does not matter in names of functions or colours, and white space around the text is
// ignored.
std::optional<PackedColor> parse_color(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') return parse_hex(text.substr(1));
  if (size_t open = text.find('('); open != std::string_view::npos) {
    if (text.back() != ')') return std::nullopt;
    const std::string_view name = trim(text.substr(0, open));
    // The closing bracket has to be the last character, so the arguments are what lies between:
    // "rgb(1 2 3)" has 10 characters with the bracket at 3, which leaves 5. Nested brackets stay
    // in them.
    const std::string_view args = text.substr(open + 1, text.size() - open - 2);
    if (equals_ignoring_ascii_case(name, "rgb") || equals_ignoring_ascii_case(name, "rgba"))
      return parse_rgb_function(args);
    if (equals_ignoring_ascii_case(name, "hsl") || equals_ignoring_ascii_case(name, "hsla"))
      return parse_hsl_function(args);
    if (equals_ignoring_ascii_case(name, "oklab")) return parse_oklab_function(args, false);
    if (equals_ignoring_ascii_case(name, "oklch")) return parse_oklab_function(args, true);
    if (equals_ignoring_ascii_case(name, "color-mix")) return parse_color_mix(args);
    return std::nullopt;
  }
  // Named colours: the longest name has 20 letters.
  char lower[24];
  // Protects the buffer; a longer text cannot match a name anyway.
  if (text.size() > sizeof lower) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    lower[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  }
  const std::string_view name(lower, text.size());
  if (name == "transparent") return kTransparent;
  // The binary search relies on NAMED_COLORS being sorted by lower-case name. It finds the first
  // entry not below the name, so equality still has to be tested.
  auto it = std::lower_bound(NAMED_COLORS.begin(), NAMED_COLORS.end(), name,
                             [](const NamedColor& e, std::string_view n) { return e.name < n; });
  if (it == NAMED_COLORS.end() || it->name != name) return std::nullopt;
  return it->color;
}

// Looks only at the start of the text and does not check that it is a colour: whatever lacks one
// of the listed prefixes, even empty text, counts as legacy.
bool is_legacy_color_syntax(std::string_view text) {
  text = trim(text);
  // 10 characters hold the longest prefix, "color-mix(".
  char lower[10];
  const size_t n = std::min(text.size(), sizeof lower);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    lower[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  }
  const std::string_view head(lower, n);
  for (std::string_view prefix : {"oklch(", "oklab(", "lab(", "lch(", "color(", "color-mix("})
    if (starts_with(head, prefix)) return false;
  return true;
}

// Reads "in oklab" or, with a hue method, "in oklch longer hue"; one or three words are refused.
std::optional<InterpolationMethod> parse_interpolation_method(std::string_view text) {
  std::array<std::string_view, 4> words;
  std::optional<size_t> count = split_words(text, words);
  if (!count || (*count != 2 && *count != 4)) return std::nullopt;
  if (!equals_ignoring_ascii_case(words[0], "in")) return std::nullopt;
  InterpolationMethod m;
  const std::string_view space = words[1];
  // The xyz names share the linear space, because a linear change of coordinates does not alter a
  // weighted average.
  if (equals_ignoring_ascii_case(space, "srgb")) m.space = ColorSpace::Srgb;
  else if (equals_ignoring_ascii_case(space, "srgb-linear") ||
           equals_ignoring_ascii_case(space, "xyz") ||
           equals_ignoring_ascii_case(space, "xyz-d50") ||
           equals_ignoring_ascii_case(space, "xyz-d65"))
    m.space = ColorSpace::Linear;
  else if (equals_ignoring_ascii_case(space, "oklab")) m.space = ColorSpace::Oklab;
  else if (equals_ignoring_ascii_case(space, "oklch")) m.space = ColorSpace::Oklch;
  else if (equals_ignoring_ascii_case(space, "hsl")) m.space = ColorSpace::Hsl;
  else return std::nullopt;
  if (*count == 4) {
    // A hue method makes sense only where a component is a hue.
    if (m.space != ColorSpace::Oklch && m.space != ColorSpace::Hsl) return std::nullopt;
    const std::string_view method = words[2];
    if (equals_ignoring_ascii_case(method, "shorter")) m.hue = HueMethod::Shorter;
    else if (equals_ignoring_ascii_case(method, "longer")) m.hue = HueMethod::Longer;
    else if (equals_ignoring_ascii_case(method, "increasing")) m.hue = HueMethod::Increasing;
    else if (equals_ignoring_ascii_case(method, "decreasing")) m.hue = HueMethod::Decreasing;
    else return std::nullopt;
    if (!equals_ignoring_ascii_case(words[3], "hue")) return std::nullopt;
  }
  return m;
}

// Returns encoded sRGB. Colours outside its range are cut channel by channel before encoding, so
// the result stays within 0 to 1.
Rgb oklab_to_srgb(float L, float a, float b) {
  // https://bottosson.github.io/posts/oklab/ (published matrices).
  float l = L + 0.39633778f * a + 0.21580376f * b;
  float m = L - 0.105561346f * a - 0.06385417f * b;
  float s = L - 0.08948418f * a - 1.2914855f * b;
  // Undoes the cube roots taken in to_space.
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  const float r = 4.0767417f * l - 3.3077116f * m + 0.23096994f * s;
  const float g = -1.268438f * l + 2.6097574f * m - 0.34131938f * s;
  const float bl = -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s;
  return {srgb_encode(clamp01(r)), srgb_encode(clamp01(g)), srgb_encode(clamp01(bl))};
}

// The meaning of c depends on the space: red, green, blue for Srgb and Linear; lightness and two
// axes for Oklab; lightness, chroma, hue for Oklch; hue, saturation, lightness for Hsl. Hues are
// in degrees. mix_in_space and from_space rely on this order.
SpaceColor to_space(PackedColor color, ColorSpace space) {
  const float r = red_of(color) / 255.0f;
  const float g = green_of(color) / 255.0f;
  const float b = blue_of(color) / 255.0f;
  SpaceColor out;
  out.alpha = alpha_of(color) / 255.0f;
  switch (space) {
    case ColorSpace::Srgb:
      out.c = {r, g, b};
      break;
    case ColorSpace::Linear:
      out.c = {srgb_decode(r), srgb_decode(g), srgb_decode(b)};
      break;
    case ColorSpace::Oklab:
    case ColorSpace::Oklch: {
      const float lr = srgb_decode(r), lg = srgb_decode(g), lb = srgb_decode(b);
      const float l = std::cbrt(0.41222146f * lr + 0.53633255f * lg + 0.051445995f * lb);
      const float m = std::cbrt(0.2119035f * lr + 0.6806995f * lg + 0.10739696f * lb);
      const float s = std::cbrt(0.08830246f * lr + 0.28171885f * lg + 0.6299787f * lb);
      const float L = 0.21045426f * l + 0.7936178f * m - 0.004072047f * s;
      const float A = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
      const float B = 0.025904037f * l + 0.78277177f * m - 0.80867577f * s;
      if (space == ColorSpace::Oklab) {
        out.c = {L, A, B};
      } else {
        const float C = std::hypot(A, B);
        out.c = {L, C, wrap_degrees(std::atan2(B, A) * kRadiansToDegrees)};
        // Near grey the angle is only rounding noise, so the hue is marked for mix_in_space to
        // replace.
        out.hue_missing = C < 0.0001f;
      }
      break;
    }
    case ColorSpace::Hsl: {
      const float max = std::max({r, g, b});
      const float min = std::min({r, g, b});
      const float l = (max + min) / 2.0f;
      float s = 0.0f;
      // Black and white would divide by zero; their saturation stays 0.
      if (l != 0.0f && l != 1.0f)
        s = l < 0.5f ? (max - min) / (2.0f * l) : (max - min) / (2.0f - 2.0f * l);
      float h = 0.0f;
      if (max != min) {
        const float d = max - min;
        // The largest channel picks the sector of the colour wheel. For pure blue it is (0 + 4) *
        // 60 = 240. With red largest and blue above green the value is negative, and adding 6
        // moves it round to the end of the wheel.
        if (max == r) {
          h = (g - b) / d;
          if (h < 0.0f) h += 6.0f;
          h *= 60.0f;
        } else if (max == g) {
          h = ((b - r) / d + 2.0f) * 60.0f;
        } else {
          h = ((r - g) / d + 4.0f) * 60.0f;
        }
      }
      out.c = {h, s, l};
      out.hue_missing = s < 0.0001f;
      break;
    }
  }
  return out;
}

// Here t is the share of the first colour: 1 gives the first and 0 the second, the reverse of
// mix_packed_rgba. Both colours must come from to_space with the same space.
SpaceColor mix_in_space(const SpaceColor& first, const SpaceColor& second, float t,
                        ColorSpace space, HueMethod method) {
  SpaceColor out;
  const float a1 = first.alpha, a2 = second.alpha;
  const float A = a1 * t + a2 * (1.0f - t);
  out.alpha = A;
  const int hue_index = space == ColorSpace::Hsl ? 0 : space == ColorSpace::Oklch ? 2 : -1;
  for (int i = 0; i < 3; ++i) {
    if (i == hue_index) continue;
    const float c1 = first.c[size_t(i)], c2 = second.c[size_t(i)];
    // Components are weighted by alpha, so a transparent colour does not tint the mix: opaque red
    // with a fully transparent colour at 0.5 stays red at alpha 0.5. When both are transparent, a
    // plain average avoids dividing by zero.
    out.c[size_t(i)] = A > 0.0f ? (c1 * a1 * t + c2 * a2 * (1.0f - t)) / A
                                : c1 * t + c2 * (1.0f - t);
  }
  if (hue_index >= 0) {
    float h1 = first.c[size_t(hue_index)], h2 = second.c[size_t(hue_index)];
    // A grey takes over the hue of the other colour, so the mix does not drift through unrelated
    // hues.
    if (first.hue_missing && !second.hue_missing) h1 = h2;
    else if (second.hue_missing && !first.hue_missing) h2 = h1;
    // https://www.w3.org/TR/css-color-4/#hue-interpolation
    const float delta = h2 - h1;
    // Each method adds a full turn to one end so that a straight mix goes the wanted way. For 350
    // and 10, Shorter makes the second 370, and halfway is 360, wrapped to 0. For 10 and 50,
    // Longer makes the first 370, and halfway is 210.
    switch (method) {
      case HueMethod::Shorter:
      case HueMethod::Unspecified:
        if (delta > 180.0f) h1 += 360.0f;
        else if (delta < -180.0f) h2 += 360.0f;
        break;
      case HueMethod::Longer:
        if (delta > 0.0f && delta < 180.0f) h1 += 360.0f;
        else if (delta > -180.0f && delta <= 0.0f) h2 += 360.0f;
        break;
      case HueMethod::Increasing:
        if (h2 < h1) h2 += 360.0f;
        break;
      case HueMethod::Decreasing:
        if (h1 < h2) h1 += 360.0f;
        break;
    }
    out.c[size_t(hue_index)] = wrap_degrees(h1 * t + h2 * (1.0f - t));
    out.hue_missing = first.hue_missing && second.hue_missing;
  }
  return out;
}

// Uses the alpha argument and ignores color.alpha, which lets parse_color_mix pass a scaled one.
PackedColor from_space(const SpaceColor& color, float alpha, ColorSpace space) {
  switch (space) {
    case ColorSpace::Srgb:
      return pack(color.c[0], color.c[1], color.c[2], alpha);
    case ColorSpace::Linear:
      return pack(srgb_encode(clamp01(color.c[0])), srgb_encode(clamp01(color.c[1])),
                  srgb_encode(clamp01(color.c[2])), alpha);
    case ColorSpace::Oklab: {
      Rgb rgb = oklab_to_srgb(color.c[0], color.c[1], color.c[2]);
      return pack(rgb.r, rgb.g, rgb.b, alpha);
    }
    case ColorSpace::Oklch: {
      const float h = color.c[2] * kDegreesToRadians;
      Rgb rgb = oklab_to_srgb(color.c[0], color.c[1] * std::cos(h), color.c[1] * std::sin(h));
      return pack(rgb.r, rgb.g, rgb.b, alpha);
    }
    case ColorSpace::Hsl: {
      Rgb rgb = hsl_to_rgb(color.c[0], color.c[1], color.c[2]);
      return pack(rgb.r, rgb.g, rgb.b, alpha);
    }
  }
  // Reached only for a value that is none of the enumerators.
  return kTransparent;
}

// Blends the stored sRGB bytes without converting to linear light; t is limited to 0 through 1 and
// runs from the first colour to the second.
PackedColor mix_packed_rgba(PackedColor from, PackedColor to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float a0 = float(alpha_of(from)), a1 = float(alpha_of(to));
  const float alpha = a0 + (a1 - a0) * t;
  auto byte = [](float v) { return uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); };
  // With no alpha there is no colour to recover, and the division below would be by zero.
  if (!(alpha > 0.0f)) return pack_rgba(0, 0, 0, byte(alpha));
  auto channel = [&](uint8_t c0, uint8_t c1) {
    // Channels are blended multiplied by alpha and divided back. Halfway from opaque red to
    // transparent black, the alpha is 127.5 and red is 32512.5 / 127.5 = 255, so red keeps its
    // full strength while fading.
    const float p0 = float(c0) * a0, p1 = float(c1) * a1;
    return byte((p0 + (p1 - p0) * t) / alpha);
  };
  return pack_rgba(channel(red_of(from), red_of(to)), channel(green_of(from), green_of(to)),
                   channel(blue_of(from), blue_of(to)), byte(alpha));
}

}  // namespace qel_core::css
