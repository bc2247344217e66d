// Background and gradient utilities.
#include "qel_core/css/current_color.h"
#include "qel_core/style/paint_values.h"
#include "qel_core/style/parse_value.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"
#include "qel_util/log.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;

constexpr std::string_view kLogTarget = "qel_core::style::utility";
// The placeholders take the value as written in the class and then the decoded text.
constexpr std::string_view kInvalidGradient = "invalid gradient in class `bg-{}`: {}";

// The angle is resolved in degrees and stored in radians, with the sign applied after conversion.
// A leading bracket in the raw value selects the bracketed kind, so a later reader can tell the
// two spellings apart.
std::optional<Declarations> geometry(std::string_view value, bool negative, uint8_t form) {
  std::optional<float> degrees = resolve_angle(value);
  if (!degrees) return std::nullopt;
  float angle = *degrees * kRadiansPerDegree;
  if (negative) angle = -angle;
  GradientGeometry g;
  g.form = form;
  g.angle = angle;
  VisualKind kind =
      value.starts_with('[') ? VisualKind::GradientGeometryBracketed : VisualKind::GradientGeometry;
  return visual_declaration(kind, g);
}

// The order of the attempts decides what a value means: one that reads as a position never reaches
// the colour readers. Current colour stays a factor, to be resolved when the item is applied,
// while other colours are looked up in the theme now.
std::optional<Declarations> stop(const UtilityTheme& theme, std::string_view value,
                                 VisualKind position, VisualKind color, ColorTarget target) {
  if (std::optional<float> p = resolve_stop_position(value))
    return visual_declaration(position, *p);
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color_visual(target, *f));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    // The second member records whether the colour was written as a plain arbitrary value.
    return visual_declaration(color, StopColor{*c, uint8_t(is_plain_arbitrary_colour(value))});
  }
  return std::nullopt;
}

}  // namespace

QEL_UTILITY_HANDLER(bg_linear) { return geometry(value, negative, 0); }
QEL_UTILITY_HANDLER(bg_conic) { return geometry(value, negative, 3); }

// Bracketed gradients come first, then current colour, colour expressions and resolved colours.
// Bracketed text that cannot be decoded or holds no "gradient(" falls through to the colour
// readers, but a gradient that fails to parse ends the handler with no declaration.
QEL_UTILITY_HANDLER(bg) {
  if (is_bracketed_value(value)) {
    DecodeBuffer buf;
    std::optional<std::string_view> inner = arbitrary_value(value, buf);
    if (inner) {
      std::string_view t = *inner;
      // The prefix is six characters long, so the size test admits exactly the texts that can hold
      // it.
      if (t.size() > 5 && t.starts_with("image:")) t.remove_prefix(6);
      if (t.find("gradient(") != std::string_view::npos) {
        // Opaque black stands in for the current colour during this check only. The declaration
        // below is parsed from t, where the current colour is still in place.
        std::string checked = css::replace_current_color(t, 0x000000FFu);
        if (!read_images(checked)) {
          QEL_WARN(kLogTarget, kInvalidGradient, value, t);
          return std::nullopt;
        }
        DeclaredValue v = parse_value(P::BackgroundImage, StyleInput::str(t));
        if (!v.ok()) return std::nullopt;
        return single_item(
            DeclarationItem::inline_entry(DeclarationEntry{P::BackgroundImage, std::move(v)}));
      }
    }
  }
  if (std::optional<float> f = current_colour_value(value)) {
    return single_item(DeclarationItem::current_color(P::BackgroundColor, *f));
  }
  if (std::optional<std::string> expr = colour_expression(value)) {
    std::optional<DeclarationItem> item = accepted_text_declaration(P::BackgroundColor, *expr);
    // A refused expression ends here and is not tried again as a resolved colour.
    if (!item) return std::nullopt;
    return single_item(std::move(*item));
  }
  if (std::optional<css::PackedColor> c = resolve_colour(theme, value)) {
    return single_item(DeclarationItem::property(
        P::BackgroundColor, DeclaredValue(ValueKind::Color, ColorValue{1, *c})));
  }
  return std::nullopt;
}

QEL_UTILITY_HANDLER(gradient_from) {
  return stop(theme, value, VisualKind::GradientFromPosition, VisualKind::GradientFromColor,
              ColorTarget::GradientFrom);
}
QEL_UTILITY_HANDLER(gradient_via) {
  return stop(theme, value, VisualKind::GradientViaPosition, VisualKind::GradientViaColor,
              ColorTarget::GradientVia);
}
QEL_UTILITY_HANDLER(gradient_to) {
  return stop(theme, value, VisualKind::GradientToPosition, VisualKind::GradientToColor,
              ColorTarget::GradientTo);
}

}  // namespace qel_core::style::utility
