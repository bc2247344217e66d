// The small builders that the utility handlers share to make declaration
// lists: one property declaration from a number or a text, the lists of
// borders and outlines, radius and blur declarations, shared shadow lists,
// and the check that refuses a negative value on a property that cannot be
// negative, which the dispatch applies to every functional utility.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "qel_core/style/utility/declaration.h"
#include "qel_core/style/utility/theme.h"

namespace qel_core::style::utility {

// A number or a text for the property, through the property's parser; a
// rejected value is stored as the null value, which resets the property.
DeclarationItem property_declaration(PropertyId property, float number);
DeclarationItem text_declaration(PropertyId property, std::string_view text);
// The same, nothing when the parser rejects the value.
std::optional<DeclarationItem> accepted_text_declaration(PropertyId property,
                                                         std::string_view text);
Declarations single_item(DeclarationItem item);
Declarations visual_declaration(VisualKind kind, VisualValue::Payload payload = {});

// Each width property = pixels, then a current-colour default for
// borderColor.
Declarations border_width_declarations(std::span<const PropertyId> widths, float pixels);
// outlineWidth = pixels, a default solid outlineStyle, a current-colour
// default for outlineColor.
Declarations outline_declarations(float pixels);
// outlineStyle = word, a default outlineWidth of 3, a current-colour
// default for outlineColor.
Declarations outline_style_declarations(std::string_view word);
std::optional<Declarations> radius_declarations(const UtilityTheme& theme, std::string_view text,
                                                std::span<const PropertyId> corners);
std::optional<Declarations> blur_declaration(const UtilityTheme& theme, std::string_view text,
                                             bool backdrop);

ListRef<css::Shadow> share_layers(std::span<const css::Shadow> layers);
ListRef<css::Shadow> empty_shared_list();
// One drop-shadow filter entry per layer (offsets, blur and colour).
ListRef<css::FilterFunction> drop_shadow_filters(std::span<const css::Shadow> layers);

// The list unchanged, or nothing when it sets a property that cannot be
// negative to a negative number.
std::optional<Declarations> reject_negative(Declarations list);

}  // namespace qel_core::style::utility
