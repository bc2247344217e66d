// Outline, ring, shadow, opacity and blend utilities.
#include <algorithm>
#include <cmath>

#include "qel_core/style/paint_values.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;

// Spacing names such as a bare 4 stop at the bracket test. A bracketed value must then resolve to
// the pixel form: outline-[3px] gives 3, while the percentage in outline-[50%] has no pixel count
// and gives nothing.
std::optional<float> bracketed_pixels(const UtilityTheme& theme, std::string_view value) {
  if (!is_bracketed_value(value)) return std::nullopt;
  SpacingValue s = resolve_spacing(theme, value, false, false);
  if (s.form != SpacingValue::Form::Pixels) return std::nullopt;
  return s.value;
}

// The order settles what an ambiguous value means: a plain integer is a width, then a bracketed
// length is, and what is left is tried as a colour. Width and colour are stored under separate
// visual kinds, so ring-2 and ring-blue-500 can stand side by side.
std::optional<Declarations> ring_of(const UtilityTheme& theme, std::string_view value,
                                    VisualKind width, VisualKind color, ColorTarget target) {
  if (std::optional<float> w = integer_value(value)) return visual_declaration(width, *w);
  if (is_bracketed_value(value)) {
    DecodeBuffer buf;
    if (std::optional<std::string_view> inner = arbitrary_value(value, buf)) {
      std::string_view t = *inner;
      // The hint is 7 characters long; without it [length:3px] reads as 3px. A bracketed text that
      // is no length, such as [#f00], falls through to the colour steps.
      if (t.starts_with("length:")) t.remove_prefix(7);
      if (std::optional<float> len = resolve_length(theme, t)) {
        return visual_declaration(width, *len);
      }
    }
  }
  // The current colour is not known here, so the item keeps the target and the fraction (1 for a
  // bare current) instead of a packed colour.
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color_visual(target, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return visual_declaration(color, *c);
  }
  return std::nullopt;
}

// Shadow values are tried before colours. shadow-md/20 yields the layer list and then the opacity
// 0.2, in that order, whereas shadow-red-500 sets the colour alone.
std::optional<Declarations> shadow_of(const UtilityTheme& theme, const Scale<ShadowLayers>& table,
                                      std::string_view value, bool inset, VisualKind list,
                                      VisualKind color, VisualKind opacity, ColorTarget target) {
  if (std::optional<ShadowList> s = resolve_shadow(table, value, inset)) {
    Declarations d;
    d.reserve(s->opacity_given ? 2 : 1);
    // Only the layers are moved out of s; its opacity fields are still read below.
    d.push_back(DeclarationItem::visual(list, share_list(std::move(s->layers))));
    if (s->opacity_given) d.push_back(DeclarationItem::visual(opacity, s->opacity));
    return d;
  }
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color_visual(target, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return visual_declaration(color, *c);
  }
  return std::nullopt;
}

}  // namespace

QEL_UTILITY_HANDLER(outline_offset) {
  std::optional<float> n = integer_value(value);
  if (!n) n = bracketed_pixels(theme, value);
  if (!n) return std::nullopt;
  return single_item(property_declaration(P::OutlineOffset, negative ? -*n : *n));
}

QEL_UTILITY_HANDLER(outline) {
  if (std::optional<float> w = integer_value(value)) return outline_declarations(*w);
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color(P::OutlineColor, *f));
  }
  // An expression the property refuses ends the match here; the packed colour and the width are
  // not tried after it.
  if (std::optional<std::string> expr = colour_expression(value)) {
    std::optional<DeclarationItem> item = accepted_text_declaration(P::OutlineColor, *expr);
    if (!item) return std::nullopt;
    return single_item(std::move(*item));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(DeclarationItem::property(
        P::OutlineColor, DeclaredValue(ValueKind::Color, ColorValue{1, *c})));
  }
  // Bracketed widths come last, after the colour readings have failed.
  if (std::optional<float> px = bracketed_pixels(theme, value)) return outline_declarations(*px);
  return std::nullopt;
}

QEL_UTILITY_HANDLER(inset_ring) {
  return ring_of(theme, value, VisualKind::InsetRingWidth, VisualKind::InsetRingColor,
                 ColorTarget::InsetRing);
}
QEL_UTILITY_HANDLER(ring_offset) {
  return ring_of(theme, value, VisualKind::RingOffsetWidth, VisualKind::RingOffsetColor,
                 ColorTarget::RingOffset);
}
QEL_UTILITY_HANDLER(ring) {
  return ring_of(theme, value, VisualKind::RingWidth, VisualKind::RingColor, ColorTarget::Ring);
}

// The inset scale and its own four targets keep this shadow apart from the box shadow, so an
// element can carry both.
QEL_UTILITY_HANDLER(inset_shadow) {
  return shadow_of(theme, theme.inset_shadow, value, true, VisualKind::InsetShadowList,
                   VisualKind::InsetShadowColor, VisualKind::InsetShadowOpacity,
                   ColorTarget::InsetShadow);
}
QEL_UTILITY_HANDLER(shadow) {
  return shadow_of(theme, theme.shadow, value, false, VisualKind::BoxShadowList,
                   VisualKind::BoxShadowColor, VisualKind::BoxShadowOpacity,
                   ColorTarget::BoxShadow);
}

QEL_UTILITY_HANDLER(opacity) {
  std::optional<float> o = resolve_opacity(value);
  if (!o) return std::nullopt;
  // std::clamp passes NaN through, because its comparisons with NaN are false, so NaN is turned
  // into 0 first. opacity-150 resolves to 1.5 and is stored as 1.
  float v = std::isnan(*o) ? 0.0f : std::clamp(*o, 0.0f, 1.0f);
  return single_item(property_declaration(P::Opacity, v));
}

QEL_UTILITY_HANDLER(mix_blend) {
  std::optional<uint8_t> mode = read_blend_mode(value);
  if (!mode) return std::nullopt;
  return single_item(
      DeclarationItem::property(P::MixBlendMode, DeclaredValue(ValueKind::BlendMode, Byte{*mode})));
}

}  // namespace qel_core::style::utility
