/*
 * Turns the text, number or null given for a paint, effect or motion property into a typed value.
 * Keyword tables map names to small numbers, text readers parse one grammar each and return an
 * empty optional on bad text, and the property readers at the end wrap them. A property reader
 * answers null with the property's reset value, refuses unusable input with invalid(), and tags a
 * good result with its ValueKind. List readers are all or nothing: one bad layer or token refuses
 * the whole value. The functions keep no state between calls; they share only the constant tables.
 */
#include "qel_core/style/paint_values.h"

#include <cmath>

#include "qel_core/css/keyword.h"
#include "qel_core/css/values.h"
#include "qel_core/style/readers.h"

namespace qel_core::style {

namespace {

using css::keywords;

// The numbers are what the BlendMode value stores, so renumbering a name changes the meaning of
// the byte for whoever reads it. Matching is exact in case: "Normal" is not found.
constexpr auto kBlendModes = keywords({
    {"normal", 0}, {"multiply", 1}, {"screen", 2}, {"overlay", 3}, {"darken", 4},
    {"lighten", 5}, {"color-dodge", 6}, {"color-burn", 7}, {"hard-light", 8},
    {"soft-light", 9}, {"difference", 10}, {"exclusion", 11}, {"hue", 12},
    {"saturation", 13}, {"color", 14}, {"luminosity", 15}, {"plus-darker", 16},
    {"plus-lighter", 17}});

// Several names share one number where they are not told apart: default, alias, copy, cell and
// context-menu all give 1, and move and all-scroll both give 8. The number therefore cannot be
// turned back into the name that was written.
constexpr auto kCursors = keywords({
    {"auto", 0}, {"default", 1}, {"alias", 1}, {"copy", 1}, {"cell", 1}, {"context-menu", 1},
    {"pointer", 2}, {"text", 3}, {"vertical-text", 3}, {"wait", 4}, {"progress", 5},
    {"help", 6}, {"crosshair", 7}, {"move", 8}, {"all-scroll", 8}, {"grab", 9},
    {"grabbing", 10}, {"not-allowed", 11}, {"no-drop", 11}, {"zoom-in", 12},
    {"zoom-out", 13}, {"col-resize", 14}, {"row-resize", 15}, {"none", 16},
    {"nwse-resize", 17}, {"nesw-resize", 18}, {"ew-resize", 19}, {"ns-resize", 20},
    {"n-resize", 21}, {"e-resize", 22}, {"s-resize", 23}, {"w-resize", 24},
    {"ne-resize", 25}, {"nw-resize", 26}, {"se-resize", 27}, {"sw-resize", 28}});

// Maps each property name to the bit of its transition group, with camelCase and hyphenated
// spellings side by side. Names mapped to 0, such as "display", are accepted but add no group,
// whereas a name absent from the table makes the whole list invalid.
constexpr auto kTransitionNames = keywords({
    {"all", kTransitionAll},
    {"color", kTransitionColors}, {"colors", kTransitionColors}, {"fill", kTransitionColors},
    {"stroke", kTransitionColors}, {"borderColor", kTransitionColors},
    {"border-color", kTransitionColors}, {"outline-color", kTransitionColors},
    {"backgroundColor", kTransitionColors}, {"background-color", kTransitionColors},
    {"text-decoration-color", kTransitionColors}, {"--tw-gradient-from", kTransitionColors},
    {"--tw-gradient-via", kTransitionColors}, {"--tw-gradient-to", kTransitionColors},
    {"opacity", kTransitionOpacity},
    {"transform", kTransitionTransform}, {"translate", kTransitionTransform},
    {"rotate", kTransitionTransform}, {"scale", kTransitionTransform},
    {"shadow", kTransitionShadows}, {"boxShadow", kTransitionShadows},
    {"box-shadow", kTransitionShadows},
    {"borderWidth", kTransitionBorder}, {"border-width", kTransitionBorder},
    {"borderRadius", kTransitionBorder}, {"border-radius", kTransitionBorder},
    {"clipPath", kTransitionClipPath}, {"clip-path", kTransitionClipPath},
    {"mask", kTransitionMask}, {"maskImage", kTransitionMask}, {"mask-image", kTransitionMask},
    {"-webkit-mask-image", kTransitionMask},
    {"filter", kTransitionFilter},
    {"none", 0}, {"display", 0}, {"overlay", 0}, {"visibility", 0}, {"pointer-events", 0},
    {"backdrop-filter", 0}, {"content-visibility", 0}});

// Timing keywords: index into kCurves.
constexpr auto kTimingNames = keywords({
    {"ease", 0}, {"linear", 1}, {"ease-in", 2}, {"ease-out", 3}, {"ease-in-out", 4}});
// Rows must stay in the order of the indices in kTimingNames: "ease-out" is 3 and so picks {0, 0,
// 0.58, 1}. Row 0, ease, also serves as the value for a null timing function.
constexpr CubicBezierValue kCurves[] = {
    {0.25f, 0.1f, 0.25f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {0.42f, 0.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.58f, 1.0f}, {0.42f, 0.0f, 0.58f, 1.0f}};

// The fraction that puts an origin at the far end of its axis, used for "right" and "bottom".
constexpr float kFullAxis = 1.0f;

// Spreads one to four values over four places as CSS does for box sides
// (https://www.w3.org/TR/css-backgrounds-3/#the-border-radius for corners).
template <class T>
void spread_four(const T* v, size_t n, T out[4]) {
  // n must be 1 to 4. The default branch reads four entries whatever n is, so callers have to
  // reject an empty list first.
  switch (n) {
    case 1: out[0] = out[1] = out[2] = out[3] = v[0]; break;
    // Two values alternate: 10px 20% becomes 10px, 20%, 10px, 20%.
    case 2: out[0] = out[2] = v[0]; out[1] = out[3] = v[1]; break;
    // With three values the second serves both places 1 and 3, so 1 2 3 becomes 1 2 3 2.
    case 3: out[0] = v[0]; out[1] = out[3] = v[1]; out[2] = v[2]; break;
    default: for (size_t i = 0; i < 4; ++i) out[i] = v[i]; break;
  }
}

// Takes the vector by value so that a caller can move its buffer in. An empty list must name T, as
// in shared<float>({}), because a bare {} gives the compiler nothing to deduce it from.
template <class T>
ListRef<T> shared(std::vector<T> items) {
  return share_list(std::move(items));
}

// Left and right fix the x axis and top and bottom the y axis. Center belongs to neither group,
// since it is valid on both.
bool is_horizontal(css::PositionKind k) {
  return k == css::PositionKind::Left || k == css::PositionKind::Right;
}
bool is_vertical(css::PositionKind k) {
  return k == css::PositionKind::Top || k == css::PositionKind::Bottom;
}
// True for the kinds that carry a number in value; the keyword kinds are handled by their kind
// alone.
bool is_offset(css::PositionKind k) {
  return k == css::PositionKind::Pixels || k == css::PositionKind::Fraction;
}

// The first member is the unit flag, 1 for a fraction and 0 for pixels, and the last is from_end.
// 25% gives {1, 0.25, 0} and 10px gives {0, 10, 0}. The caller sets from_end afterwards when the
// offset is measured from the right or bottom.
PositionAxis axis_of_offset(const css::PositionComponent& c) {
  return {uint8_t(c.kind == css::PositionKind::Fraction ? 1 : 0), c.value, 0};
}

// One component on one axis of a two-token position.
std::optional<PositionAxis> axis_value(const css::PositionComponent& c, bool horizontal) {
  using K = css::PositionKind;
  // Center and plain offsets mean the same on both axes, so they are settled before the axis is
  // looked at.
  if (c.kind == K::Center) return PositionAxis{1, 0.5f, 0};
  if (is_offset(c.kind)) return axis_of_offset(c);
  if (horizontal) {
    if (c.kind == K::Left) return PositionAxis{1, 0.0f, 0};
    if (c.kind == K::Right) return PositionAxis{1, 1.0f, 0};
  } else {
    if (c.kind == K::Top) return PositionAxis{1, 0.0f, 0};
    if (c.kind == K::Bottom) return PositionAxis{1, 1.0f, 0};
  }
  // An edge keyword of the other axis ends here, which is how "left left" fails: the second left
  // is asked for a y value.
  return std::nullopt;
}

// "N%" or a number with an optional "px".
std::optional<OriginAxis> origin_offset(std::string_view t) {
  // Percentages come back as fractions, so "25%" gives {1, 0.25}. Other text is read as pixels
  // below.
  if (std::optional<float> p = css::parse_percentage(t)) return OriginAxis{1, *p};
  // After the suffix is cut the rest must be a plain number: "10px" leaves "10", while "1rem"
  // keeps its unit and is refused.
  if (css::ends_with(t, "px")) t.remove_suffix(2);
  std::optional<float> px = css::parse_finite(t);
  if (!px) return std::nullopt;
  return OriginAxis{0, *px};
}

}  // namespace

// The keywords are compared without regard to case, unlike the blend mode and cursor names, and
// before the text is tried as a colour. Null and "inherit" give the same default PaintValue, while
// "none" is a form of its own, so an explicit "none" stays distinct from an inherited paint.
DeclaredValue read_paint(const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Paint, PaintValue{}};
  if (!in.is_str()) return invalid();
  const std::string_view t = css::trim(in.text);
  if (css::equals_ignoring_ascii_case(t, "currentcolor"))
    return {ValueKind::Paint, PaintValue{PaintForm::CurrentColor, 0}};
  if (css::equals_ignoring_ascii_case(t, "inherit")) return {ValueKind::Paint, PaintValue{}};
  if (css::equals_ignoring_ascii_case(t, "none"))
    return {ValueKind::Paint, PaintValue{PaintForm::None, 0}};
  std::optional<css::PackedColor> c = css::parse_color(t);
  if (!c) return invalid();
  return {ValueKind::Paint, PaintValue{PaintForm::Color, *c}};
}

// An empty list stands for no dashes. Null, "none", the number 0 and a list of zeros all end up as
// that one form, so later code need not test for zero-length patterns.
DeclaredValue read_dash_array(const StyleInput& in) {
  if (in.is_null()) return {ValueKind::DashArray, shared<float>({})};
  if (in.is_number()) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, is
    // refused along with negative numbers.
    if (!(in.number >= 0.0f)) return invalid();
    if (in.number == 0.0f) return {ValueKind::DashArray, shared<float>({})};
    // The inner braces build a list with one element: the number 3 gives the single dash length
    // {3}.
    return {ValueKind::DashArray, shared<float>({in.number})};
  }
  const std::string_view t = css::trim(in.text);
  if (css::equals_ignoring_ascii_case(t, "none")) return {ValueKind::DashArray, shared<float>({})};
  std::optional<std::vector<float>> list = css::parse_length_list(t);
  if (!list) return invalid();
  // Only a list made entirely of zeros is emptied. "0 0" becomes empty, while "0 4" keeps both
  // entries because the 4 turns all_zero false.
  bool all_zero = true;
  for (float v : *list) all_zero = all_zero && v == 0.0f;
  if (all_zero) list->clear();
  return {ValueKind::DashArray, shared(std::move(*list))};
}

// An empty result and no result differ: blank text or "none" gives an empty list, which clears the
// shadows, while std::nullopt marks text that could not be read.
std::optional<std::vector<css::Shadow>> read_box_shadows(std::string_view text) {
  text = css::trim(text);
  std::vector<css::Shadow> out;
  if (text.empty() || text == "none") return out;
  // The split is on top-level commas, so commas inside a function such as rgb(...) stay within
  // their layer.
  for (std::string_view layer : css::split_top_level_commas(text)) {
    std::optional<css::Shadow> s = css::parse_shadow(layer);
    // One unreadable layer drops the layers already collected, so a partly valid list is never
    // returned.
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

// Works like read_box_shadows, but the layers must be gradients; anything parse_gradient refuses,
// such as url(a.png), refuses the list.
std::optional<std::vector<css::Gradient>> read_images(std::string_view text) {
  text = css::trim(text);
  std::vector<css::Gradient> out;
  if (text.empty() || text == "none") return out;
  for (std::string_view layer : css::split_top_level_commas(text)) {
    std::optional<css::Gradient> g = css::parse_gradient(layer);
    if (!g) return std::nullopt;
    out.push_back(std::move(*g));
  }
  return out;
}

std::optional<std::vector<css::FilterFunction>> read_filters(std::string_view text) {
  text = css::trim(text);
  std::vector<css::FilterFunction> out;
  if (text.empty() || text == "none") return out;
  // Filters are separated by white space and not commas, and a function with its arguments counts
  // as one token: "blur(2px) drop-shadow(1px 1px)" gives two. Returning false from the callback
  // makes the walk report failure in ok.
  bool ok = css::for_each_top_level_token(text, [&](std::string_view token) {
    std::optional<css::FilterFunction> f = css::parse_filter_function(token);
    if (!f) return false;
    out.push_back(*f);
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<css::FilterFunction>> read_backdrop_filters(std::string_view text) {
  std::optional<std::vector<css::FilterFunction>> list = read_filters(text);
  if (!list) return std::nullopt;
  // The stored form has no has-colour flag; it reads as set.
  for (css::FilterFunction& f : *list) f.has_color = 1;
  return list;
}

// Accepts "none" and inset(...) with one to four offsets, optionally followed by "round" and one
// to four radii. "none" returns the default value, whereas a parsed inset sets present to 1.
std::optional<ClipPathValue> read_clip_path(std::string_view text) {
  text = css::trim(text);
  if (text == "none") return ClipPathValue{};
  if (!css::starts_with(text, "inset(") || text.back() != ')') return std::nullopt;
  ClipOffset offsets[4];
  float radii[4];
  size_t n_offsets = 0, n_radii = 0;
  bool round = false;
  // "inset(" is 6 characters and the closing bracket is 1, hence the start at 6 and the length of
  // size minus 7. For "inset()" that leaves an empty string, which the offset count rejects later.
  bool ok = css::for_each_top_level_token(text.substr(6, text.size() - 7), [&](std::string_view t) {
    // The word switches the callback from offsets to radii once. A second "round" goes to the
    // radius branch and must parse as a length there.
    if (!round && t == "round") {
      // Radii need at least one offset before them, so "inset(round 2px)" is refused.
      if (n_offsets == 0) return false;
      round = true;
      return true;
    }
    if (!round) {
      // Checked before the write, since offsets has room for four; a fifth token refuses the
      // shape.
      if (n_offsets == 4) return false;
      // Percentages are tried first and stored with unit 1 as a fraction, so 20% is {1, 0.2}.
      // Lengths are stored with unit 0.
      if (std::optional<float> p = css::parse_percentage(t)) {
        offsets[n_offsets++] = {1, *p};
        return true;
      }
      std::optional<float> px = css::parse_length_number(t);
      if (!px) return false;
      offsets[n_offsets++] = {0, *px};
      return true;
    }
    if (n_radii == 4) return false;
    std::optional<float> r = css::parse_length_number(t);
    // Offsets may be negative but radii may not.
    if (!r || *r < 0.0f) return false;
    radii[n_radii++] = *r;
    return true;
  });
  // Catches what the token walk cannot see until its end: no offsets at all, or "round" with
  // nothing after it. It also keeps a count of zero away from spread_four.
  if (!ok || n_offsets == 0 || (round && n_radii == 0)) return std::nullopt;
  ClipPathValue v;
  v.present = 1;
  spread_four(offsets, n_offsets, v.offsets);
  // Without "round" the radii keep the defaults of ClipPathValue.
  if (n_radii > 0) {
    // Corners: two values go top-left and bottom-right, then top-right and
    // bottom-left; three go top-left, top-right and bottom-left, bottom-right.
    float c[4];
    spread_four(radii, n_radii, c);
    if (n_radii == 3) {
      c[0] = radii[0];
      c[1] = c[3] = radii[1];
      c[2] = radii[2];
    }
    for (int i = 0; i < 4; ++i) v.radii[i] = c[i];
  }
  return v;
}

// The grammar is one variant word, then optionally "interactive". words counts tokens so that each
// is judged by its place: "regular interactive" gives variant 1 with the flag set.
std::optional<GlassEffectValue> read_glass_effect(std::string_view text) {
  GlassEffectValue v;
  size_t words = 0;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view w) {
    ++words;
    if (words == 1) {
      if (w == "regular") v.variant = 1;
      else if (w == "clear") v.variant = 2;
      else if (w == "none") v.variant = 0;
      else return false;
      return true;
    }
    // The flag is allowed only as the second word and only after a real variant, so "none
    // interactive" and a repeated "interactive" are both refused.
    if (words == 2 && v.variant != 0 && w == "interactive") {
      v.interactive = 1;
      return true;
    }
    return false;
  });
  if (!ok || words == 0) return std::nullopt;
  return v;
}

// The text goes to the table as it stands, without trimming.
std::optional<uint8_t> read_blend_mode(std::string_view text) { return kBlendModes.find(text); }
std::optional<uint8_t> read_cursor(std::string_view text) { return kCursors.find(text); }

// Combines the group bits of a comma-separated list: "opacity, transform" gives 2 | 4 = 6.
// Repeated names or names of the same group change nothing, because the bits are joined with OR.
std::optional<uint8_t> read_transition_property(std::string_view text) {
  uint8_t bits = 0;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(',', start);
    const std::string_view piece = css::trim(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    // An empty piece is looked up like the rest and not found, so a trailing comma as in
    // "opacity," refuses the list.
    std::optional<uint8_t> b = kTransitionNames.find(piece);
    if (!b) return std::nullopt;
    bits |= *b;
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return bits;
}

// Returns milliseconds. A bare number is taken as milliseconds already, so "200", "200ms" and
// "0.2s" all give 200.
std::optional<float> read_duration(std::string_view text) {
  text = css::trim(text);
  std::optional<float> ms;
  // Must be tested before "s", because "200ms" ends in "s" too and would leave "200m" to be
  // parsed.
  if (css::ends_with(text, "ms")) {
    ms = css::parse_finite(css::trim(text.substr(0, text.size() - 2)));
  } else if (css::ends_with(text, "s")) {
    std::optional<float> s = css::parse_finite(css::trim(text.substr(0, text.size() - 1)));
    if (s) ms = *s * 1000.0f;
  } else {
    ms = css::parse_finite(text);
  }
  // The number was finite when parsed, but multiplying seconds by 1000 can overflow a float to
  // infinity, so the product is checked again.
  if (!ms || !std::isfinite(*ms)) return std::nullopt;
  // Negative times are raised to 0 and not refused: "-5s" gives 0.
  return std::fmax(*ms, 0.0f);
}

// A named curve comes from kCurves; otherwise the text must be cubic-bezier(...) with exactly four
// numbers.
std::optional<CubicBezierValue> read_timing_function(std::string_view text) {
  text = css::trim(text);
  if (std::optional<uint8_t> k = kTimingNames.find(text)) return kCurves[*k];
  if (css::starts_with(text, "cubic-bezier(") && text.back() == ')') {
    float n[4];
    // "cubic-bezier(" is 13 characters, and together with the closing bracket 14 are dropped.
    if (css::collect_numbers(text.substr(13, text.size() - 14), n) != 4) return std::nullopt;
    return CubicBezierValue{n[0], n[1], n[2], n[3]};
  }
  return std::nullopt;
}

// The outer optional says whether the text is a spring at all, the inner one whether its numbers
// are usable. The caller needs both to know whether to try the curve reader or to stop.
std::optional<std::optional<SpringValue>> read_spring(std::string_view text) {
  text = css::trim(text);
  if (!css::starts_with(text, "spring(") || text.back() != ')') return std::nullopt;
  float n[3];
  std::optional<size_t> count = css::parse_number_list(text.substr(7, text.size() - 8), ',', n);
  // The typed empty optional matters: returning std::nullopt would empty the outer level and
  // report "not a spring". At least two numbers are required.
  if (!count || *count < 2) return std::optional<SpringValue>{};
  for (size_t i = 0; i < *count; ++i)
    if (!(n[i] > 0.0f)) return std::optional<SpringValue>{};
  // A missing third number defaults to 1, so "spring(170, 26)" gives {170, 26, 1}.
  return std::optional<SpringValue>{SpringValue{n[0], n[1], *count == 3 ? n[2] : 1.0f}};
}

// Reads one, two or four components. One fixes its own axis and centres the other, two give one
// value per axis, and four are two pairs of an edge and an offset from it.
std::optional<ObjectPositionValue> read_object_position(std::string_view text) {
  using K = css::PositionKind;
  css::PositionComponent c[4];
  size_t n = 0;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view t) {
    if (n == 4) return false;
    std::optional<css::PositionComponent> p = css::parse_position_component(t);
    if (!p) return false;
    c[n++] = *p;
    return true;
  });
  // Three components are refused, since the four-part form below needs whole pairs.
  if (!ok || n == 0 || n == 3) return std::nullopt;
  ObjectPositionValue v;
  const PositionAxis half{1, 0.5f, 0};
  if (n == 1) {
    switch (c[0].kind) {
      case K::Left: return ObjectPositionValue{{1, 0.0f, 0}, half};
      case K::Right: return ObjectPositionValue{{1, 1.0f, 0}, half};
      case K::Top: return ObjectPositionValue{half, {1, 0.0f, 0}};
      case K::Bottom: return ObjectPositionValue{half, {1, 1.0f, 0}};
      case K::Center: return ObjectPositionValue{half, half};
      // A lone offset belongs to x, so "10px" gives x = 10 pixels and y centred.
      default: return ObjectPositionValue{axis_of_offset(c[0]), half};
    }
  }
  if (n == 2) {
    css::PositionComponent h = c[0], w = c[1];
    // Two edge keywords may come in either order. "bottom right" is swapped so that right is read
    // for x and bottom for y.
    if (is_vertical(c[0].kind) && is_horizontal(c[1].kind)) std::swap(h, w);
    std::optional<PositionAxis> x = axis_value(h, true);
    std::optional<PositionAxis> y = axis_value(w, false);
    if (!x || !y) return std::nullopt;
    return ObjectPositionValue{*x, *y};
  }
  bool have_x = false, have_y = false;
  // Each step takes an edge at i and its offset at i + 1. "bottom 10px right 20%" fills y first,
  // then x.
  for (size_t i = 0; i < 4; i += 2) {
    const K edge = c[i].kind;
    if (!is_offset(c[i + 1].kind) || !(is_horizontal(edge) || is_vertical(edge))) return std::nullopt;
    PositionAxis a = axis_of_offset(c[i + 1]);
    // Right and bottom offsets are kept as written and flagged, not converted: "right 20%" stays
    // 0.2 with from_end 1.
    a.from_end = edge == K::Right || edge == K::Bottom;
    if (is_horizontal(edge)) {
      // Each axis may be named once. As there are exactly two pairs, refusing repeats also
      // guarantees that both x and y are set on return.
      if (have_x) return std::nullopt;
      have_x = true;
      v.x = a;
    } else {
      if (have_y) return std::nullopt;
      have_y = true;
      v.y = a;
    }
  }
  return v;
}

// Takes one or two axis tokens and an optional third for depth. An axis that no token names keeps
// its default from TransformOriginValue.
std::optional<TransformOriginValue> read_transform_origin(std::string_view text) {
  std::string_view tokens[3];
  size_t n = 0;
  bool ok = css::for_each_top_level_token(text, [&](std::string_view t) {
    if (n == 3) return false;
    tokens[n++] = t;
    return true;
  });
  if (!ok || n == 0) return std::nullopt;
  TransformOriginValue v;
  bool x_set = false, y_set = false;
  // Keywords place themselves first; the other tokens fill what is left.
  const size_t axis_tokens = n < 2 ? n : 2;
  // This pass runs first so that a keyword claims its axis wherever it stands. In "10px left" the
  // x axis is taken by left, which leaves y for 10px.
  for (size_t i = 0; i < axis_tokens; ++i) {
    const std::string_view t = tokens[i];
    if (t == "left" || t == "right") {
      if (x_set) return std::nullopt;
      v.x = {1, t == "left" ? 0.0f : kFullAxis};
      x_set = true;
    } else if (t == "top" || t == "bottom") {
      if (y_set) return std::nullopt;
      v.y = {1, t == "top" ? 0.0f : kFullAxis};
      y_set = true;
    }
  }
  for (size_t i = 0; i < axis_tokens; ++i) {
    const std::string_view t = tokens[i];
    if (t == "left" || t == "right" || t == "top" || t == "bottom") continue;
    // "center" is not tied to an axis, so it waits for this pass and takes a free one as one half.
    OriginAxis a{1, 0.5f};
    if (t != "center") {
      std::optional<OriginAxis> o = origin_offset(t);
      if (!o) return std::nullopt;
      a = *o;
    }
    // x is filled before y: "25% 75%" gives x 0.25 and y 0.75, while "left 10px" sends 10px to y.
    if (!x_set) {
      v.x = a;
      x_set = true;
    } else if (!y_set) {
      v.y = a;
      y_set = true;
    } else {
      return std::nullopt;
    }
  }
  // Depth takes only a number with an optional "px"; a percentage such as "3%" does not parse and
  // refuses the whole origin.
  if (n == 3) {
    std::string_view z = tokens[2];
    if (css::ends_with(z, "px")) z.remove_suffix(2);
    std::optional<float> px = css::parse_finite(z);
    if (!px) return std::nullopt;
    v.z = *px;
  }
  return v;
}

// ---- readers by property ------------------------------------------------------

DeclaredValue read_paint_property(PropertyId, const StyleInput& in) { return read_paint(in); }
DeclaredValue read_dash_array_property(PropertyId, const StyleInput& in) { return read_dash_array(in); }

// An unreadable value becomes invalid() and never an empty list, because an empty list is the
// valid result of null and "none".
DeclaredValue read_box_shadows_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::BoxShadows, shared<css::Shadow>({})};
  if (!in.is_str()) return invalid();
  std::optional<std::vector<css::Shadow>> list = read_box_shadows(in.text);
  if (!list) return invalid();
  return {ValueKind::BoxShadows, shared(std::move(*list))};
}

DeclaredValue read_images_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Images, shared<css::Gradient>({})};
  if (!in.is_str()) return invalid();
  std::optional<std::vector<css::Gradient>> list = read_images(in.text);
  if (!list) return invalid();
  return {ValueKind::Images, shared(std::move(*list))};
}

// One reader serves two properties. The id decides whether the records get the backdrop form, in
// which has_color is set to 1.
DeclaredValue read_filters_property(PropertyId id, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Filters, shared<css::FilterFunction>({})};
  if (!in.is_str()) return invalid();
  std::optional<std::vector<css::FilterFunction>> list =
      id == PropertyId::BackdropFilter ? read_backdrop_filters(in.text) : read_filters(in.text);
  if (!list) return invalid();
  return {ValueKind::Filters, shared(std::move(*list))};
}

DeclaredValue read_clip_path_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::ClipPath, ClipPathValue{}};
  if (!in.is_str()) return invalid();
  std::optional<ClipPathValue> v = read_clip_path(in.text);
  if (!v) return invalid();
  return {ValueKind::ClipPath, *v};
}

DeclaredValue read_glass_effect_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::GlassEffect, GlassEffectValue{}};
  if (!in.is_str()) return invalid();
  std::optional<GlassEffectValue> v = read_glass_effect(in.text);
  if (!v) return invalid();
  return {ValueKind::GlassEffect, *v};
}

// Null gives 0, the number of "normal" in kBlendModes.
DeclaredValue read_blend_mode_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::BlendMode, Byte{0}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = read_blend_mode(in.text);
  if (!v) return invalid();
  return {ValueKind::BlendMode, Byte{*v}};
}

// Null gives 0, which is "auto" in kCursors.
DeclaredValue read_cursor_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Cursor, Byte{0}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = read_cursor(in.text);
  if (!v) return invalid();
  return {ValueKind::Cursor, Byte{*v}};
}

// Null selects all groups, not none; to get an empty set the text has to say "none".
DeclaredValue read_transition_property_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::TransitionProperty, Byte{kTransitionAll}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = read_transition_property(in.text);
  if (!v) return invalid();
  return {ValueKind::TransitionProperty, Byte{*v}};
}

DeclaredValue read_duration_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::Duration, Number{0.0f}};
  // Numbers are already milliseconds. fmax returns its other argument when one is NaN, so both NaN
  // and negative numbers give 0.
  if (in.is_number()) return {ValueKind::Duration, Number{std::fmax(in.number, 0.0f)}};
  std::optional<float> ms = read_duration(in.text);
  if (!ms) return invalid();
  return {ValueKind::Duration, Number{*ms}};
}

// Null resets both the transition and the animation property to the ease curve.
DeclaredValue read_timing_function_property(PropertyId id, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::CubicBezier, kCurves[0]};
  if (!in.is_str()) return invalid();
  // Springs exist for transitions only. For the animation property the text goes straight to the
  // curve reader, which does not know spring(...).
  if (id == PropertyId::TransitionTimingFunction) {
    if (std::optional<std::optional<SpringValue>> spring = read_spring(in.text)) {
      // A spring with unusable numbers is refused here and is not tried as a curve.
      if (!*spring) return invalid();
      return {ValueKind::Spring, **spring};
    }
  }
  std::optional<CubicBezierValue> curve = read_timing_function(in.text);
  if (!curve) return invalid();
  return {ValueKind::CubicBezier, *curve};
}

DeclaredValue read_object_position_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::ObjectPosition, ObjectPositionValue{}};
  if (!in.is_str()) return invalid();
  std::optional<ObjectPositionValue> v = read_object_position(in.text);
  if (!v) return invalid();
  return {ValueKind::ObjectPosition, *v};
}

// Null gives the default TransformOriginValue, the same defaults that a one-token origin leaves on
// the axis it does not name.
DeclaredValue read_transform_origin_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::TransformOrigin, TransformOriginValue{}};
  if (!in.is_str()) return invalid();
  std::optional<TransformOriginValue> v = read_transform_origin(in.text);
  if (!v) return invalid();
  return {ValueKind::TransformOrigin, *v};
}

}  // namespace qel_core::style
