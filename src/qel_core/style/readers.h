// The per-property value readers that parse_declaration dispatches to. Each
// takes the property and its input and returns the property's declared
// value or the failure result. Internal to the style module: callers go
// through parse_declaration.
#pragma once

#include "qel_core/style/declared_value.h"

namespace qel_core::style {

using Reader = DeclaredValue (*)(PropertyId, const StyleInput&);

// Box, flex and grid (box_values.cpp).
DeclaredValue read_dimension_property(PropertyId, const StyleInput&);
// Each reader has exactly the Reader signature, so that its address converts to that pointer type.
// A reader that needs more must get it from the property or the input.
DeclaredValue read_min_size_property(PropertyId, const StyleInput&);
DeclaredValue read_max_size_or_inset_property(PropertyId, const StyleInput&);
DeclaredValue read_margin_property(PropertyId, const StyleInput&);
DeclaredValue read_padding_property(PropertyId, const StyleInput&);
// Numbers in a text may be out of range: the robustness test can hand any property "1e39", which
// is more than a float holds, and still expects a value or InvalidValue.
DeclaredValue read_gap_property(PropertyId, const StyleInput&);
DeclaredValue read_optional_margin_property(PropertyId, const StyleInput&);
DeclaredValue read_optional_padding_property(PropertyId, const StyleInput&);
DeclaredValue read_flex_property(PropertyId, const StyleInput&);
DeclaredValue read_aspect_ratio_property(PropertyId, const StyleInput&);
DeclaredValue read_grid_line_property(PropertyId, const StyleInput&);
DeclaredValue read_grid_placement_property(PropertyId, const StyleInput&);
// Functions may be left open. The robustness test joins pieces such as "repeat(" and "minmax(" at
// random, so the text can end straight after the bracket.
DeclaredValue read_grid_template_property(PropertyId, const StyleInput&);
DeclaredValue read_grid_auto_tracks_property(PropertyId, const StyleInput&);
DeclaredValue read_grid_auto_flow_property(PropertyId, const StyleInput&);

// Text and font (text_values.cpp).
DeclaredValue read_font_size_property(PropertyId, const StyleInput&);
DeclaredValue read_font_weight_property(PropertyId, const StyleInput&);
DeclaredValue read_line_height_property(PropertyId, const StyleInput&);
DeclaredValue read_spacing_property(PropertyId, const StyleInput&);
// Quotes may be unclosed and the bytes may be broken UTF-8, such as a lone 0xC3 at the end of the
// text, so no reader can count on a following byte.
DeclaredValue read_font_family_property(PropertyId, const StyleInput&);
DeclaredValue read_font_feature_settings_property(PropertyId, const StyleInput&);
DeclaredValue read_font_variant_property(PropertyId, const StyleInput&);
DeclaredValue read_text_shadow_property(PropertyId, const StyleInput&);
DeclaredValue read_text_decoration_line_property(PropertyId, const StyleInput&);
DeclaredValue read_vertical_align_property(PropertyId, const StyleInput&);

// Paint, effects and motion (paint_values.cpp).
DeclaredValue read_paint_property(PropertyId, const StyleInput&);
DeclaredValue read_dash_array_property(PropertyId, const StyleInput&);
// By way of parse_value, a shadow's currentcolor arrives already replaced: "0 1px 2px
// currentcolor" is read as "0 1px 2px #000000ff". The same holds for text shadows, images and
// filters.
DeclaredValue read_box_shadows_property(PropertyId, const StyleInput&);
DeclaredValue read_images_property(PropertyId, const StyleInput&);
DeclaredValue read_filters_property(PropertyId, const StyleInput&);
DeclaredValue read_clip_path_property(PropertyId, const StyleInput&);
DeclaredValue read_glass_effect_property(PropertyId, const StyleInput&);
DeclaredValue read_blend_mode_property(PropertyId, const StyleInput&);
DeclaredValue read_cursor_property(PropertyId, const StyleInput&);
DeclaredValue read_transition_property_property(PropertyId, const StyleInput&);
DeclaredValue read_duration_property(PropertyId, const StyleInput&);
DeclaredValue read_timing_function_property(PropertyId, const StyleInput&);
DeclaredValue read_object_position_property(PropertyId, const StyleInput&);
DeclaredValue read_transform_origin_property(PropertyId, const StyleInput&);

// Transforms (transform_property.cpp).
DeclaredValue read_transform_list_property(PropertyId, const StyleInput&);

// The one failure form for readers: the robustness test expects InvalidValue from every refusal,
// so a reader that returned another error would fail it. It is inline because several source files
// include this header.
inline DeclaredValue invalid() { return DeclaredValue::failure(StyleError::InvalidValue); }

}  // namespace qel_core::style
