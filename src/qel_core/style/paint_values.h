// Paint, effect and motion values: vector paints, dash arrays, shadow, image
// and filter lists, clip insets, the glass effect, blend modes, cursors,
// object and transform origins, and the transition and animation settings.
//
// Lists are built in a growable buffer and then moved into one
// reference-counted block, so that copies of the declaration, the computed
// style and the shared paint record share them.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/style/declared_value.h"

namespace qel_core::style {

// Transition property groups.
inline constexpr uint8_t kTransitionColors = 1;
inline constexpr uint8_t kTransitionOpacity = 2;
inline constexpr uint8_t kTransitionTransform = 4;
inline constexpr uint8_t kTransitionShadows = 8;
inline constexpr uint8_t kTransitionBorder = 16;
inline constexpr uint8_t kTransitionClipPath = 32;
inline constexpr uint8_t kTransitionMask = 64;
inline constexpr uint8_t kTransitionFilter = 128;
inline constexpr uint8_t kTransitionAll = 0xFF;

DeclaredValue read_paint(const StyleInput& input);
DeclaredValue read_dash_array(const StyleInput& input);
std::optional<std::vector<css::Shadow>> read_box_shadows(std::string_view text);
std::optional<std::vector<css::Gradient>> read_images(std::string_view text);
std::optional<std::vector<css::FilterFunction>> read_filters(std::string_view text);
// The filter list with every record in the form the shared paint record
// keeps (no has-colour flag).
std::optional<std::vector<css::FilterFunction>> read_backdrop_filters(std::string_view text);
std::optional<ClipPathValue> read_clip_path(std::string_view text);
std::optional<GlassEffectValue> read_glass_effect(std::string_view text);
std::optional<uint8_t> read_blend_mode(std::string_view text);
std::optional<uint8_t> read_cursor(std::string_view text);
std::optional<uint8_t> read_transition_property(std::string_view text);
std::optional<float> read_duration(std::string_view text);
std::optional<CubicBezierValue> read_timing_function(std::string_view text);
// Nothing when the text is not spring(...); a refused spring is the inner
// nothing.
std::optional<std::optional<SpringValue>> read_spring(std::string_view text);
std::optional<ObjectPositionValue> read_object_position(std::string_view text);
std::optional<TransformOriginValue> read_transform_origin(std::string_view text);

}  // namespace qel_core::style
