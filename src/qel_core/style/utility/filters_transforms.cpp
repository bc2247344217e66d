// Filter and transform utilities: every handler emits visual declarations,
// which class resolution composes into the filter lists and the transform
// properties whatever the class order.
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using css::FilterKind;
using V = VisualKind;


// Wraps one resolved amount in a FilterSlot. The target byte says whether it belongs to the
// element's filters or the backdrop's, and the slot number is fixed by the calling handler, with
// no two kinds sharing a number within one target. An unreadable value answers nullopt, so the
// prefix lookup can try its next row. The amount is passed on exactly as resolve_filter_amount
// gives it.
std::optional<Declarations> amount_filter(std::string_view value, FilterKind kind, uint8_t target,
                                          uint8_t slot) {
  std::optional<float> a = resolve_filter_amount(value);
  if (!a) return std::nullopt;
  return visual_declaration(V::FilterFunction, FilterSlot{kind, *a, target, slot});
}

// Hue rotation is stored in radians, unlike the transform angles of angle_of, which stay in
// degrees: 90 degrees becomes about 1.571, or -1.571 with the negative flag. It holds slot 4 for
// both targets, so the slot is not a parameter here.
std::optional<Declarations> hue_filter(std::string_view value, bool negative, uint8_t target) {
  std::optional<float> degrees = resolve_angle(value);
  if (!degrees) return std::nullopt;
  float a = *degrees * kRadiansPerDegree;
  if (negative) a = -a;
  return visual_declaration(V::FilterFunction, FilterSlot{FilterKind::HueRotate, a, target, 4});
}

// Resolves the value once and repeats it for each kind in the list, so both axes of `translate`
// get the same UnitValue. classify_translate decides first whether the value is a fraction or a
// length, since the two are stored under different units.
std::optional<Declarations> translate_of(const UtilityTheme& theme, std::string_view value,
                                         bool negative, std::initializer_list<V> kinds) {
  TranslateKind k = classify_translate(theme, value, negative);
  if (k == TranslateKind::Invalid) return std::nullopt;
  UnitValue v;
  // Unit 1 marks a proportion, with 1.0 for the whole: "full" gives 1.0, "1/2" gives 0.5, and the
  // negative flag turns them into -1.0 and -0.5.
  if (k == TranslateKind::Fraction) {
    v.unit = 1;
    if (value == "full") {
      v.value = negative ? -1.0f : 1.0f;
    } else if (value.find('/') != std::string_view::npos && !value.starts_with('[')) {
      // The result is dereferenced without a check of its own, so this relies on
      // classify_translate answering Fraction only for slash values that resolve_fraction can
      // read. Bracketed values are kept out because a slash inside brackets is not this plain
      // form.
      float f = *resolve_fraction(value);
      v.value = negative ? -f : f;
    } else {
      // The negative flag goes into resolve_spacing here, so the result must not be negated again
      // as the two branches above do.
      v.value = resolve_spacing(theme, value, negative, false).value;
    }
  } else {
    v.unit = 0;
    v.value = resolve_spacing(theme, value, negative, false).value;
  }
  Declarations d;
  d.reserve(kinds.size());
  for (V kind : kinds) d.push_back(DeclarationItem::visual(kind, v));
  return d;
}

// Shared by the rotations and skews. The sign is applied after parsing, so 45 with the negative
// flag is stored as -45 degrees, and the one angle is repeated for each kind in the list.
std::optional<Declarations> angle_of(std::string_view value, bool negative,
                                     std::initializer_list<V> kinds) {
  std::optional<float> degrees = resolve_angle(value);
  if (!degrees) return std::nullopt;
  float a = negative ? -*degrees : *degrees;
  Declarations d;
  d.reserve(kinds.size());
  for (V kind : kinds) d.push_back(DeclarationItem::visual(kind, a));
  return d;
}

// Same shape as angle_of, but the number is a scale factor; the negative flag gives a factor below
// zero, which mirrors the axis.
std::optional<Declarations> scale_of(std::string_view value, bool negative,
                                     std::initializer_list<V> kinds) {
  std::optional<float> s = resolve_scale(value);
  if (!s) return std::nullopt;
  float f = negative ? -*s : *s;
  Declarations d;
  d.reserve(kinds.size());
  for (V kind : kinds) d.push_back(DeclarationItem::visual(kind, f));
  return d;
}

// Short names for the two filter targets, to keep the one-line handlers below readable.
constexpr uint8_t E = kElementFilter;
constexpr uint8_t B = kBackdropFilter;

}  // namespace

// Blur needs the theme as well as the value, so it bypasses amount_filter. The last argument
// chooses the target: true for the backdrop, false for the element.
QEL_UTILITY_HANDLER(backdrop_blur) { return blur_declaration(theme, value, true); }
QEL_UTILITY_HANDLER(backdrop_brightness) {
  return amount_filter(value, FilterKind::Brightness, B, 1);
}
QEL_UTILITY_HANDLER(backdrop_contrast) { return amount_filter(value, FilterKind::Contrast, B, 2); }
QEL_UTILITY_HANDLER(backdrop_grayscale) {
  return amount_filter(value, FilterKind::Grayscale, B, 3);
}
QEL_UTILITY_HANDLER(backdrop_hue_rotate) { return hue_filter(value, negative, B); }
QEL_UTILITY_HANDLER(backdrop_invert) { return amount_filter(value, FilterKind::Invert, B, 5); }
QEL_UTILITY_HANDLER(backdrop_opacity) {
  // Not clamped, unlike the opacity utility.
  std::optional<float> o = resolve_opacity(value);
  // Uses resolve_opacity in place of resolve_filter_amount, which is why it builds its FilterSlot
  // by hand.
  if (!o) return std::nullopt;
  return visual_declaration(V::FilterFunction, FilterSlot{FilterKind::Opacity, *o, B, 6});
}
// Opacity occupies slot 6 in the backdrop numbering, so saturate and sepia sit at 7 and 8 here but
// at 6 and 7 for the element, which has no opacity handler in this group. Take care not to copy a
// slot number from one target to the other.
QEL_UTILITY_HANDLER(backdrop_saturate) { return amount_filter(value, FilterKind::Saturate, B, 7); }
QEL_UTILITY_HANDLER(backdrop_sepia) { return amount_filter(value, FilterKind::Sepia, B, 8); }
QEL_UTILITY_HANDLER(blur) { return blur_declaration(theme, value, false); }
QEL_UTILITY_HANDLER(brightness) { return amount_filter(value, FilterKind::Brightness, E, 1); }
QEL_UTILITY_HANDLER(contrast) { return amount_filter(value, FilterKind::Contrast, E, 2); }
QEL_UTILITY_HANDLER(grayscale) { return amount_filter(value, FilterKind::Grayscale, E, 3); }
QEL_UTILITY_HANDLER(hue_rotate) { return hue_filter(value, negative, E); }
QEL_UTILITY_HANDLER(invert) { return amount_filter(value, FilterKind::Invert, E, 5); }
QEL_UTILITY_HANDLER(saturate) { return amount_filter(value, FilterKind::Saturate, E, 6); }
QEL_UTILITY_HANDLER(sepia) { return amount_filter(value, FilterKind::Sepia, E, 7); }

// Tries the readings of the value in a fixed order: none, shadow, current colour, then colour. A
// name that is both a theme shadow and a theme colour is therefore taken as the shadow.
QEL_UTILITY_HANDLER(drop_shadow) {
  // The built-in "none" declares an empty list. A theme that defines its own "none" key skips this
  // branch and has that entry resolved as a shadow below.
  if (value == "none" && !find_key(theme.drop_shadow, "none")) {
    return visual_declaration(V::DropShadowList, share_list(std::vector<css::FilterFunction>{}));
  }
  if (std::optional<ShadowList> s = resolve_shadow(theme.drop_shadow, value, false)) {
    Declarations d;
    // The opacity travels as a second declaration, and only when the value gave one; without it no
    // opacity is declared at all.
    d.reserve(s->opacity_given ? 2 : 1);
    d.push_back(DeclarationItem::visual(V::DropShadowList, drop_shadow_filters(s->layers)));
    if (s->opacity_given) d.push_back(DeclarationItem::visual(V::DropShadowOpacity, s->opacity));
    return d;
  }
  // A colour alone declares no shadow layers, only the colour to apply to them, so it can be
  // combined with a shadow from another class.
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color_visual(ColorTarget::DropShadow, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return visual_declaration(V::DropShadowColor, *c);
  }
  return std::nullopt;
}

QEL_UTILITY_HANDLER(translate_x) { return translate_of(theme, value, negative, {V::TranslateX}); }
QEL_UTILITY_HANDLER(translate_y) { return translate_of(theme, value, negative, {V::TranslateY}); }
// Emits one declaration for each axis, so a class that sets a single axis can still replace just
// that half.
QEL_UTILITY_HANDLER(translate) {
  return translate_of(theme, value, negative, {V::TranslateX, V::TranslateY});
}
QEL_UTILITY_HANDLER(rotate_x) { return angle_of(value, negative, {V::RotateX}); }
QEL_UTILITY_HANDLER(rotate_y) { return angle_of(value, negative, {V::RotateY}); }
QEL_UTILITY_HANDLER(rotate_z) { return angle_of(value, negative, {V::RotateZ}); }
// Has a visual kind of its own and does not share the one that rotate_z sets.
QEL_UTILITY_HANDLER(rotate) { return angle_of(value, negative, {V::Rotate}); }
QEL_UTILITY_HANDLER(scale_x) { return scale_of(value, negative, {V::ScaleX}); }
QEL_UTILITY_HANDLER(scale_y) { return scale_of(value, negative, {V::ScaleY}); }
QEL_UTILITY_HANDLER(scale) { return scale_of(value, negative, {V::ScaleX, V::ScaleY}); }
QEL_UTILITY_HANDLER(skew_x) { return angle_of(value, negative, {V::SkewX}); }
QEL_UTILITY_HANDLER(skew_y) { return angle_of(value, negative, {V::SkewY}); }
QEL_UTILITY_HANDLER(skew) { return angle_of(value, negative, {V::SkewX, V::SkewY}); }

}  // namespace qel_core::style::utility
