// parse_value: the front door through which style objects, utility classes,
// component styles and class resolution turn an input into a declared
// value. It handles null (the Unset declaration) and the two forms of
// currentcolor itself and hands everything else to parse_declaration:
//
// - a colour property whose whole value is currentcolor becomes the
//   CurrentColor declaration;
// - a larger value that mentions currentcolor is parsed once with opaque
//   black in its place, and keeps its source text (CurrentColorText) so that
//   it can be parsed again with the node's real text colour.
#pragma once

#include "qel_core/style/declared_value.h"

namespace qel_core::style {

// The placeholder colour, written as "#000000ff" in the substituted text.
inline constexpr css::PackedColor kCurrentColorPlaceholder = 0x000000FFu;

// Whether a whole value of currentcolor gives the CurrentColor declaration.
bool is_current_color_keyword_property(PropertyId id);
// Whether a value mentioning currentcolor is kept as CurrentColorText.
bool is_current_color_text_property(PropertyId id);

// Allocates only for the CurrentColorText form.
DeclaredValue parse_value(PropertyId property, const StyleInput& input);

}  // namespace qel_core::style
