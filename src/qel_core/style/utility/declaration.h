// DeclarationItem: one declaration of a compiled utility rule, as the
// utility handlers build it and as a compiled rule holds it in its shared,
// immutable declaration list; and VisualValue, the payload of a visual
// declaration, a part of the node's visual style (transform steps, shadows
// and rings, gradients, filters, transitions) that class resolution
// composes after all of a node's declarations are applied.
//
// Every item is a kind number and a small payload. Shadow and filter lists
// inside visual values are shared, immutable, non-atomically counted blocks
// (the declared-value ListRef), so copying a rule copies no list.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "qel_core/css/color.h"
#include "qel_core/css/effect_values.h"
#include "qel_core/style/declared_value.h"
#include "qel_core/style/style_value.h"

namespace qel_core::style::utility {

enum class ItemKind : uint16_t {
  Property = 73,             // property id and value
  Default = 74,              // applied before every ordinary declaration
  InlineEntry = 75,          // an inline style entry
  Visual = 76,               // a visual value
  TextFlow = 77,             // wrap, pretty, space reverse, child spacing, caret colour
  Screen = 78,               // a size relative to the viewport
  CurrentColorDefault = 81,  // follows the current colour unless declared
  CurrentColor = 82,         // the current colour with a scaled alpha
  CurrentColorVisual = 83,   // a visual colour from the current colour
  CharWidth = 84,            // a factor times the character width
  LightDarkProperty = 85,    // a property with one value per colour scheme
  LightDarkVisual = 86,      // a visual value per colour scheme
};

// Visual kinds; each has one slot in the accumulator of a rule application,
// and marks one group for rebuilding.
enum class VisualKind : uint32_t {
  TranslateX = 2,  // unit code (0 pixels, 1 fraction) and value
  TranslateY = 3,
  Rotate = 4,  // degrees
  RotateX = 5,
  RotateY = 6,
  RotateZ = 7,
  ScaleX = 8,  // factor
  ScaleY = 9,
  SkewX = 10,  // degrees
  SkewY = 11,
  Perspective = 12,  // optional pixels
  TransformNone = 13,
  TranslateNone = 14,
  ScaleNone = 15,
  RotateNone = 16,
  BoxShadowList = 17,
  BoxShadowColor = 18,
  BoxShadowOpacity = 19,
  InsetShadowList = 20,
  InsetShadowColor = 21,
  InsetShadowOpacity = 22,
  RingWidth = 23,
  RingInset = 24,
  RingColor = 25,
  RingOffsetWidth = 26,
  RingOffsetColor = 27,
  InsetRingWidth = 28,
  InsetRingColor = 29,
  GradientGeometry = 30,           // from a plain angle or a keyword
  GradientGeometryBracketed = 31,  // from a bracketed angle
  BackgroundNone = 32,
  GradientFromColor = 33,  // colour and plain-syntax flag
  GradientViaColor = 34,
  GradientToColor = 35,
  GradientFromPosition = 36,  // fraction
  GradientViaPosition = 37,
  GradientToPosition = 38,
  FilterFunction = 39,  // code, amount, target, slot
  FilterClear = 40,     // target
  DropShadowList = 41,
  DropShadowColor = 42,
  DropShadowOpacity = 43,
  FontVariant = 44,       // set and clear bytes
  TransitionGroups = 45,  // byte mask
  TransitionDuration = 46,
  Easing = 47,  // cubic curve
  SpringEasing = 48,
  TransitionDelay = 49,
  TransitionNone = 50,
  AnimationPreset = 51,  // 0 spin, 1 ping, 2 pulse, 3 bounce, 255 none
  TextShadowList = 53,
  TextShadowColor = 54,
  TextShadowOpacity = 55,
};

// Targets of filter functions.
inline constexpr uint8_t kElementFilter = 0;
inline constexpr uint8_t kBackdropFilter = 1;

struct UnitValue {
  uint32_t unit = 0;  // 0 pixels, 1 fraction of the element's size
  float value = 0.0f;
  friend bool operator==(const UnitValue&, const UnitValue&) = default;
};

// Gradient geometry: form 0 linear at an angle, 1 linear towards a corner,
// 2 radial, 3 conic.
struct GradientGeometry {
  uint8_t form = 0;
  uint8_t flag_a = 0;  // corner: right; radial: extent code
  uint8_t flag_b = 0;  // corner: bottom; radial: shape code
  float angle = 0.0f;  // radians: linear angle, conic start angle
  float center_x = 0.5f;
  float center_y = 0.5f;
  friend bool operator==(const GradientGeometry&, const GradientGeometry&) = default;
};

struct StopColor {
  css::PackedColor color = 0;
  uint8_t plain = 0;  // 1: a bracketed colour in a plain syntax
  friend bool operator==(const StopColor&, const StopColor&) = default;
};

struct FilterSlot {
  css::FilterKind function = css::FilterKind::Blur;
  float amount = 0.0f;
  uint8_t target = kElementFilter;
  uint8_t slot = 0;
  friend bool operator==(const FilterSlot&, const FilterSlot&) = default;
};

struct FontVariantFlags {
  uint8_t set = 0;
  uint8_t clear = 0;
  friend bool operator==(const FontVariantFlags&, const FontVariantFlags&) = default;
};

struct Spring {
  float a = 0, b = 0, c = 1;
  friend bool operator==(const Spring&, const Spring&) = default;
};

struct VisualValue {
  using Payload = std::variant<std::monostate, float, css::PackedColor, UnitValue, OptionalFloat,
                               ListRef<css::Shadow>, GradientGeometry, StopColor, FilterSlot,
                               ListRef<css::FilterFunction>, uint8_t, FontVariantFlags,
                               CubicBezierValue, Spring>;
  VisualKind kind = VisualKind::TransformNone;
  Payload payload;
};

enum class TextFlowKind : uint8_t {
  Wrap = 0,  // no-wrap flag; also turns pretty wrapping off
  Pretty = 1,
  SpaceReverse = 2,  // axis
  ChildSpacing = 3,  // axis and amount
  CaretColor = 4,
};

inline constexpr uint8_t kHorizontal = 0;
inline constexpr uint8_t kVertical = 1;

struct TextFlow {
  TextFlowKind kind = TextFlowKind::Wrap;
  uint8_t flag = 0;            // Wrap: no-wrap; SpaceReverse, ChildSpacing: axis
  DeclaredValue amount;        // ChildSpacing: a margin value
  css::PackedColor color = 0;  // CaretColor
};

struct PropertyItem {
  PropertyId property = PropertyId::Display;
  DeclaredValue value;
};

struct ScreenItem {
  float x_factor = 0.0f;
  float y_factor = 0.0f;
  PropertyId property = PropertyId::Width;
};

struct ColorItem {
  PropertyId property = PropertyId::Color;
  float factor = 1.0f;  // CurrentColor only
};

// Targets of current-colour visuals.
enum class ColorTarget : uint8_t {
  BoxShadow = 0,
  InsetShadow = 1,
  TextShadow = 2,
  DropShadow = 3,
  Ring = 4,
  InsetRing = 5,
  RingOffset = 6,
  GradientFrom = 7,
  GradientVia = 8,
  GradientTo = 9,
  Caret = 10,
};

struct ColorVisualItem {
  ColorTarget target = ColorTarget::BoxShadow;
  float factor = 1.0f;
};

struct CharWidthItem {
  float factor = 0.0f;
  PropertyId property = PropertyId::MaxWidth;
};

// A declaration whose value depends on the colour scheme: class resolution
// applies the light one, or the dark one while the environment is dark, so
// one compiled rule serves both schemes.
struct LightDarkPropertyItem {
  PropertyId property = PropertyId::Color;
  DeclaredValue light, dark;
};
struct LightDarkVisualItem {
  VisualValue light, dark;
};

struct DeclarationItem {
  using Payload = std::variant<PropertyItem, StyleValue, VisualValue, TextFlow, ScreenItem,
                               ColorItem, ColorVisualItem, CharWidthItem, LightDarkPropertyItem,
                               LightDarkVisualItem>;
  ItemKind kind = ItemKind::Property;
  Payload payload;

  // The factories; their definitions are in declaration_items.h, which the
  // files that make items include.
  static inline DeclarationItem property(PropertyId p, DeclaredValue v);
  static inline DeclarationItem default_value(PropertyId p, DeclaredValue v);
  static inline DeclarationItem inline_entry(StyleValue v);
  static inline DeclarationItem visual(VisualKind k, VisualValue::Payload p = {});
  static inline DeclarationItem text_flow(TextFlow f);
  static inline DeclarationItem screen(float x, float y, PropertyId p);
  static inline DeclarationItem current_color_default(PropertyId p);
  static inline DeclarationItem current_color(PropertyId p, float factor);
  static inline DeclarationItem current_color_visual(ColorTarget t, float factor);
  static inline DeclarationItem char_width(float factor, PropertyId p);
  static inline DeclarationItem light_dark_property(PropertyId p, DeclaredValue light, DeclaredValue dark);
  static inline DeclarationItem light_dark_visual(VisualValue light, VisualValue dark);

  const PropertyItem* as_property() const { return std::get_if<PropertyItem>(&payload); }
  const VisualValue* as_visual() const { return std::get_if<VisualValue>(&payload); }
  // The property a declaration of this item sets, when it sets one.
  std::optional<PropertyId> property_set() const;
};

using Declarations = std::vector<DeclarationItem>;

// ---- equality -----------------------------------------------------------

// Floats compare by value (NaN never equal); colours, codes and bytes bit
// for bit; lists length first, then item by item. Nothing allocates and the
// comparison stops at the first difference.
bool declarations_equal(std::span<const DeclarationItem> a, std::span<const DeclarationItem> b);
bool item_equal(const DeclarationItem& a, const DeclarationItem& b);
bool value_equal(const VisualValue& a, const VisualValue& b);
bool shadows_equal(std::span<const css::Shadow> a, std::span<const css::Shadow> b);
bool filters_equal(std::span<const css::FilterFunction> a, std::span<const css::FilterFunction> b);
bool text_shadows_equal(std::span<const css::Shadow> a, std::span<const css::Shadow> b);
bool gradient_geometry_equal(const GradientGeometry& a, const GradientGeometry& b);
bool filter_function_equal(const FilterSlot& a, const FilterSlot& b);

}  // namespace qel_core::style::utility
