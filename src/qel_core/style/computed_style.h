// ComputedStyle: the values that a node's classes, style objects and
// component defaults have set so far, and apply_declaration, its writer.
//
// The record is plain data apart from a few owned lists (grid tracks,
// current-colour source texts) and two atomically counted shared blocks:
// the paint lists (SharedStyleRef) and the dash list. Both may travel to
// the UI thread with the node's paint data, so neither is ever shared through
// the non-atomic count that declarations use: the dash list is copied into an
// atomically counted block when it is applied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/style/declared_value.h"
#include "qel_core/style/shared_style.h"

namespace qel_core::style {

enum class ApplyResult : uint8_t { Applied = 0, NotAccepted = 1 };

// A dash list that may be read on the UI thread.
using DashListRef = std::shared_ptr<const std::vector<float>>;

// Sides: 0 top, 1 right, 2 bottom, 3 left.
inline constexpr uint8_t kNoEnvInset = 0xFF;

struct TransitionRecord {
  uint8_t timing_kind = 2;  // 2: cubic curve; otherwise the spring's kind
  SpringValue spring;
  float duration = 0.0f;
  float delay = 0.0f;
  CubicBezierValue curve{0.25f, 0.1f, 0.25f, 1.0f};
  uint8_t property = 0xFF;
  friend bool operator==(const TransitionRecord&, const TransitionRecord&) = default;
};

struct AnimationRecord {
  OptionalIndex iteration_count;  // absent: infinite
  OptionalFloat frame_rate;
  float duration = 1000.0f;
  float delay = 0.0f;
  CubicBezierValue timing{0.0f, 0.0f, 1.0f, 1.0f};
  uint8_t name = 0xFF;
  friend bool operator==(const AnimationRecord&, const AnimationRecord&) = default;
};

struct CurrentColorText {
  PropertyId property = PropertyId::Display;
  std::string text;
  friend bool operator==(const CurrentColorText&, const CurrentColorText&) = default;
};

// Rectangles of the layout group hold left, right, top, bottom.
template <class T>
struct Rect {
  T left, right, top, bottom;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ComputedStyle {
  // Layout group.
  uint8_t display = 0;
  uint8_t box_sizing = 0;
  uint8_t flex_direction = 0;
  uint8_t flex_wrap = 0;
  uint8_t grid_auto_flow = 0;
  PositionKind position = PositionKind::Relative;
  bool position_fixed = false;
  bool position_sticky = false;
  Dimension flex_basis, width, height;
  LengthPercentageAuto min_width, min_height, max_width, max_height;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  uint16_t justify_content = 0, align_content = 0, align_self = 0, justify_self = 0;
  ItemAlignmentValue align_items, justify_items;
  OptionalFloat aspect_ratio;
  Rect<LengthPercentageAuto> inset;
  Rect<LengthPercentageAuto> margin;
  Rect<LengthPercentage> padding;
  Rect<LengthPercentage> border;
  LengthPercentage gap_width, gap_height;  // column gap, row gap
  style::GridTemplate grid_template_columns, grid_template_rows;
  std::vector<TrackSize> grid_auto_columns, grid_auto_rows;
  GridPlacementPair grid_column, grid_row;

  // Logical edges, as declared.
  OptionalLengthPercentageAuto margin_start, margin_end, start, end;
  OptionalLengthPercentage padding_start, padding_end;
  OptionalFloat border_start_width, border_end_width;
  ColorValue border_start_color, border_end_color;
  OptionalFloat border_top_start_radius, border_top_end_radius, border_bottom_end_radius,
      border_bottom_start_radius;

  // Borders and outline.
  std::array<float, 4> border_widths_specified{0, 0, 0, 0};
  std::array<float, 4> border_widths{0, 0, 0, 0};
  OptionalFloat border_start_width_specified, border_end_width_specified;
  bool border_style_none = false;
  uint8_t border_style = 0;
  std::array<uint32_t, 4> border_colors{0x000000FFu, 0x000000FFu, 0x000000FFu, 0x000000FFu};
  float border_radius = 0.0f;
  OptionalFloat border_top_left_radius, border_top_right_radius, border_bottom_right_radius,
      border_bottom_left_radius;
  uint8_t border_curve = 0;
  float outline_width_specified = 0.0f;
  bool outline_style_none = false;
  float outline_width = 0.0f;
  uint32_t outline_color = 0x000000FFu;
  float outline_offset = 0.0f;
  uint8_t outline_style = 0;

  // Paint.
  uint32_t background_color = 0;
  float opacity = 1.0f;
  int32_t z_index = 0;
  ColorValue tint_color, accent_color, glass_tint_color;
  GlassEffectValue glass_effect;
  uint8_t mix_blend_mode = 0, visibility = 0, backface_visibility = 0, overflow = 0, cursor = 0,
          object_fit = 0, user_select = 0;
  // 0 auto, 1 none, 2 box-none, 3 box-only; 255 while no declaration sets
  // it (the element takes its parent's).
  uint8_t pointer_events = 255;
  ObjectPositionValue object_position;
  SharedStyleRef paint;
  uint64_t shadow_current_color_mask = 0;
  uint64_t filter_current_color_mask = 0;
  PaintValue fill, stroke;
  OptionalFloat stroke_width;
  DashListRef stroke_dasharray;

  // Transforms: four runs (translate, rotate, scale, transform) in one
  // fixed array.
  static constexpr size_t kMaxTransformSteps = 16;
  std::array<style::TransformStep, kMaxTransformSteps> transform_steps{};
  std::array<uint8_t, 4> transform_runs{0, 0, 0, 0};
  std::vector<uint64_t> transform_refs;
  TransformOriginValue transform_origin;
  // The depth in pixels at which the element's children are seen when they
  // rotate about x or y (a `perspective-*` class); none: they are drawn flat.
  std::optional<float> perspective;

  std::optional<TransitionRecord> transition;

  std::optional<float> pending_duration, pending_delay;
  std::optional<CubicBezierValue> pending_timing;
  std::optional<OptionalIndex> pending_iteration_count;
  std::optional<OptionalFloat> pending_frame_rate;
  std::optional<AnimationRecord> animation;

  // Text.
  ColorValue color;
  RelativeLength font_size, letter_spacing, text_indent;
  std::optional<float> line_height_pixels, line_height_multiplier, line_height_factor;
  FontWeightValue font_weight;
  OptionalIndex font_family, font_feature_settings;
  uint8_t font_style = 0;
  FontVariantValue font_variant;
  uint8_t font_smoothing = 0;
  TextDecorationLineValue text_decoration_line;
  uint8_t text_decoration_style = 0;
  OptionalFloat text_decoration_thickness, text_underline_offset;
  ColorValue text_decoration_color;
  uint8_t writing_direction = 0;
  OptionalFloat text_align_vertical;
  uint8_t text_transform = 0;
  TextAlignValue text_align;
  uint8_t direction = 0;
  uint8_t vertical_align = 0;
  OptionalIndex number_of_lines;
  uint8_t text_overflow = 0;
  std::optional<uint32_t> text_shadow_color;
  std::optional<std::array<float, 2>> text_shadow_offset;
  std::optional<float> text_shadow_blur;
  bool text_shadow_current_color = false;
  ColorValue placeholder_color, selection_color, caret_color;

  // Bookkeeping.
  std::vector<CurrentColorText> current_color_texts;
  uint16_t current_color_mask = 0;
  std::array<uint8_t, 4> margin_env_insets{kNoEnvInset, kNoEnvInset, kNoEnvInset, kNoEnvInset};
  std::array<uint8_t, 4> padding_env_insets{kNoEnvInset, kNoEnvInset, kNoEnvInset, kNoEnvInset};

  size_t transform_step_count() const {
    return size_t(transform_runs[0]) + transform_runs[1] + transform_runs[2] + transform_runs[3];
  }
};

// A record with the system's defaults: every property at its reset value,
// then display flex, flex direction column, position relative, opacity 1,
// border style solid, z-index 0, a transparent background and an opaque
// black outline colour. Built once; later calls copy it.
ComputedStyle make_computed_style();

// Writes one declaration. The value is only read; lists the style keeps are
// copied or shared through atomically counted blocks.
ApplyResult apply_declaration(ComputedStyle& style, PropertyId property,
                              const DeclaredValue& value);

// Writes a ready colour into a colour property and clears its
// current-colour bits; other properties are left unchanged.
void set_color(ComputedStyle& style, PropertyId property, uint32_t color);

// Bits of current_color_mask for a colour property; 0 for the others.
uint16_t current_color_bits(PropertyId property);

}  // namespace qel_core::style
