/*
 * Sorts each input into one of four outcomes: unset for null, the currentcolor keyword, a text
 * kept together with its placeholder parse, or whatever parse_declaration answers. Two property
 * switches pick the branch, and the substituted texts also go through parse_declaration, so both
 * routes accept the same grammar.
 */
#include "qel_core/style/parse_value.h"

#include "qel_core/css/current_color.h"
#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {

bool is_current_color_keyword_property(PropertyId id) {
  switch (id) {
    case PropertyId::OutlineColor:
    case PropertyId::BorderStartColor:
    case PropertyId::BorderEndColor:
    case PropertyId::BackgroundColor:
    case PropertyId::BorderColor:
    case PropertyId::BorderTopColor:
    case PropertyId::BorderRightColor:
    case PropertyId::BorderBottomColor:
    case PropertyId::BorderLeftColor:
    case PropertyId::TintColor:
    case PropertyId::Color:
    case PropertyId::TextDecorationColor:
    case PropertyId::CaretColor:
      return true;
    default:
      return false;
  }
}

namespace {

// The list-valued properties whose text may mention currentcolor.
bool is_list_text_property(PropertyId id) {
  switch (id) {
    case PropertyId::BoxShadow:
    case PropertyId::BackgroundImage:
    case PropertyId::Filter:
    case PropertyId::BackdropFilter:
    case PropertyId::MaskImage:
    case PropertyId::TextShadow:
      return true;
    default:
      return false;
  }
}

DeclaredValue current_color_text(PropertyId property, std::string_view text) {
  // For a border colour, "color-mix(in srgb, currentcolor, red)" is parsed with #000000ff in place
  // of the word and holds 0x800000FF.
  const std::string substituted = css::replace_current_color(text, kCurrentColorPlaceholder);
  DeclaredValue parsed = parse_declaration(property, StyleInput::str(substituted));
  // A refused text is returned as the plain failure, so a CurrentColorText holds an accepted
  // value.
  if (!parsed.ok()) return parsed;
  return {ValueKind::CurrentColorText, CurrentColorTextValue(std::string(text), std::move(parsed))};
}

}  // namespace

bool is_current_color_text_property(PropertyId id) {
  // Color is left out, so a function that mentions currentcolor there reaches parse_declaration
  // unsubstituted and is refused.
  return is_list_text_property(id) || (is_current_color_keyword_property(id) && id != PropertyId::Color);
}

DeclaredValue parse_value(PropertyId property, const StyleInput& input) {
  if (input.is_null()) return DeclaredValue::unset();
  if (!input.is_str()) return parse_declaration(property, input);
  const std::string_view text = input.text;
  if (css::is_current_color(text)) {
    if (is_current_color_keyword_property(property)) return {ValueKind::CurrentColor, Empty{}};
    // A list property has no keyword form: a box shadow of just "currentcolor" becomes
    // "#000000ff", which is refused for lack of offsets.
    if (is_list_text_property(property)) return current_color_text(property, text);
    return parse_declaration(property, input);
  }
  if (is_current_color_text_property(property)) {
    size_t cursor = 0;
    if (css::find_current_color(text, cursor)) return current_color_text(property, text);
  }
  return parse_declaration(property, input);
}

}  // namespace qel_core::style
