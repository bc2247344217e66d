// The definitions of DeclarationItem's factories, for the files that make
// declaration items. They are apart from declaration.h because each one
// builds the item's payload variant from one of its alternatives, and
// compiling those conversions costs more than the rest of that header, which
// most of the core's files include through the element tree.
#pragma once

#include <utility>

#include "qel_core/style/utility/declaration.h"

namespace qel_core::style::utility {

inline DeclarationItem DeclarationItem::property(PropertyId p, DeclaredValue v) {
  return {ItemKind::Property, PropertyItem{p, std::move(v)}};
}
inline DeclarationItem DeclarationItem::default_value(PropertyId p, DeclaredValue v) {
  return {ItemKind::Default, PropertyItem{p, std::move(v)}};
}
inline DeclarationItem DeclarationItem::inline_entry(StyleValue v) { return {ItemKind::InlineEntry, std::move(v)}; }
inline DeclarationItem DeclarationItem::visual(VisualKind k, VisualValue::Payload p) {
  return {ItemKind::Visual, VisualValue{k, std::move(p)}};
}
inline DeclarationItem DeclarationItem::text_flow(TextFlow f) { return {ItemKind::TextFlow, std::move(f)}; }
inline DeclarationItem DeclarationItem::screen(float x, float y, PropertyId p) {
  return {ItemKind::Screen, ScreenItem{x, y, p}};
}
inline DeclarationItem DeclarationItem::current_color_default(PropertyId p) {
  return {ItemKind::CurrentColorDefault, ColorItem{p, 1.0f}};
}
inline DeclarationItem DeclarationItem::current_color(PropertyId p, float factor) {
  return {ItemKind::CurrentColor, ColorItem{p, factor}};
}
inline DeclarationItem DeclarationItem::current_color_visual(ColorTarget t, float factor) {
  return {ItemKind::CurrentColorVisual, ColorVisualItem{t, factor}};
}
inline DeclarationItem DeclarationItem::char_width(float factor, PropertyId p) {
  return {ItemKind::CharWidth, CharWidthItem{factor, p}};
}
inline DeclarationItem DeclarationItem::light_dark_property(PropertyId p, DeclaredValue light, DeclaredValue dark) {
  return {ItemKind::LightDarkProperty, LightDarkPropertyItem{p, std::move(light), std::move(dark)}};
}
inline DeclarationItem DeclarationItem::light_dark_visual(VisualValue light, VisualValue dark) {
  return {ItemKind::LightDarkVisual, LightDarkVisualItem{std::move(light), std::move(dark)}};
}

}  // namespace qel_core::style::utility
