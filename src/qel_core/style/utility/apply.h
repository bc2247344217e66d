// Applying the declarations of a matching rule to a node: ordinary
// declarations go to the computed style; text-flow results (wrap, pretty
// wrapping, reversed spacing, child spacing, caret colour) to the
// restyle's side record; visual declarations, sizes relative to the screen
// and colours taken from the current colour to the accumulator, where they
// collect until the node's visual parts are built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/utility/declaration.h"

namespace qel_core::style::utility {

inline constexpr std::string_view kPartsForPartDecl = "parts allocated for part decl";
inline constexpr std::string_view kPartsForScreenDecl = "parts allocated for screen decl";

// Groups that a visual kind marks for rebuilding.
inline constexpr uint16_t kPartScreen = 0x001;
inline constexpr uint16_t kPartTransform = 0x002;
inline constexpr uint16_t kPartBoxShadow = 0x004;
inline constexpr uint16_t kPartGradient = 0x008;
inline constexpr uint16_t kPartFilter = 0x010;
inline constexpr uint16_t kPartBackdropFilter = 0x020;
inline constexpr uint16_t kPartFontVariant = 0x040;
inline constexpr uint16_t kPartTransition = 0x080;
inline constexpr uint16_t kPartAnimation = 0x100;
inline constexpr uint16_t kPartTextShadow = 0x200;

// The group of a visual kind (filter functions by their target).
uint16_t part_group(const VisualValue& v);

// The space a parent gives its children, per axis, and in which pass of
// the child's restyle it applies (0 before the classes, 1 inside them).
struct ChildSpacing {
  bool reverse_horizontal = false;
  bool reverse_vertical = false;
  uint8_t pass_horizontal = 1;
  uint8_t pass_vertical = 1;
  std::optional<DeclaredValue> horizontal;
  std::optional<DeclaredValue> vertical;
};
bool child_spacing_equal(const ChildSpacing& a, const ChildSpacing& b);

// The results of a restyle that are not style properties of the node.
struct StyleExtras {
  std::optional<bool> nowrap;
  std::optional<bool> pretty;
  ChildSpacing child_spacing;
  bool has_child_spacing = false;
  std::optional<css::PackedColor> caret_color;
  std::optional<css::PackedColor> placeholder_color;
  std::optional<css::PackedColor> selection_color;
  // Every text-shadow layer of the classes, colours resolved; the layer
  // with the largest blur is also the style's own text shadow.
  std::optional<std::vector<css::Shadow>> text_shadows;
};

struct ScreenSize {
  float x_factor = 0.0f;
  PropertyId property = PropertyId::Width;
  float y_factor = 0.0f;
};

// An animation preset as the transition record keeps it.
struct AnimationPreset {
  float duration = 0.0f;
  CubicBezierValue easing{0, 0, 0, 1};
  uint8_t state = 2;  // 2 none, 0 a preset
  uint8_t preset = 255;
};
AnimationPreset animation_preset(uint8_t preset);

// Where the visual and screen declarations of one rule application
// collect: one slot per visual kind (a later declaration replaces an
// earlier one), one filter slot per target and slot number.
class VisualPartsAccumulator {
 public:
  static constexpr size_t kKinds = 56;
  static constexpr size_t kFilterSlots = 9;

  VisualPartsAccumulator(css::PackedColor current_color, float ch_width)
      : current_color_(current_color), ch_width_(ch_width) {}

  void accumulate(const VisualValue& v);
  void add_screen(const ScreenItem& s) {
    screen_items_.push_back({s.x_factor, s.property, s.y_factor});
    set_parts_ |= kPartScreen;
  }
  // Forgets what was set (the important pass starts again).
  void clear_set_parts() {
    set_parts_ = 0;
    screen_items_.clear();
  }

  uint16_t set_parts() const { return set_parts_; }
  const std::optional<VisualValue>& slot(VisualKind k) const { return slots_[size_t(k)]; }
  const std::optional<FilterSlot>& filter(uint8_t target, uint8_t slot) const {
    return filters_[target][slot];
  }
  const std::vector<ScreenSize>& screen_items() const { return screen_items_; }
  std::optional<uint8_t> font_variant() const { return font_variant_; }
  const std::optional<AnimationPreset>& animation() const { return animation_; }
  css::PackedColor current_color() const { return current_color_; }
  float ch_width() const { return ch_width_; }

 private:
  std::array<std::optional<VisualValue>, kKinds> slots_;
  std::array<std::array<std::optional<FilterSlot>, kFilterSlots>, 2> filters_;
  std::vector<ScreenSize> screen_items_;
  std::optional<uint8_t> font_variant_;
  std::optional<AnimationPreset> animation_;
  uint16_t set_parts_ = 0;
  css::PackedColor current_color_;
  float ch_width_;
};

// The current colour with its alpha scaled by the factor clamped to
// [0, 1], rounded half away from zero.
css::PackedColor scaled_current_color(css::PackedColor current, float factor);

// Applies one declaration of a matching rule. Default declarations and
// current-colour defaults are left to the early pass of class resolution.
// A visual or screen item without an accumulator is a broken invariant.
void apply_declaration_item(const DeclarationItem& item, uint8_t dark, bool important,
                            css::PackedColor current_color, float ch_width, ComputedStyle& style,
                            StyleExtras& extras, VisualPartsAccumulator* accumulator);

// The early pass: a colour property follows the current colour.
void apply_current_color_default(ComputedStyle& style, PropertyId property,
                                 css::PackedColor current_color);

// The parent's child spacing for the given pass: the horizontal amount as
// the end-side margin (right in left-to-right, left in right-to-left, the
// other side when reversed) with the start side set to 0, the vertical
// amount as the bottom margin (top when reversed).
void apply_child_spacing(const ChildSpacing& spacing, ComputedStyle& style, uint8_t pass,
                         uint8_t direction);

}  // namespace qel_core::style::utility
