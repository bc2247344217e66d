/*
 * Routes declaration items by their kind: properties go straight into the computed style,
 * text-flow results into the extras, and visual and screen items into a VisualPartsAccumulator.
 * The accumulator keeps the latest value per visual kind or filter slot, and a bit mask of the
 * groups that were touched. Items that depend on context are resolved on the way, from the current
 * colour, the dark flag and the character width passed in. Later items overwrite or clear earlier
 * ones, so the caller's order decides the result. Current-colour defaults and child spacing have
 * their own entry points because they belong to separate passes.
 */
#include "qel_core/style/utility/apply.h"

#include <cmath>

#include "qel_core/style/parse_value.h"
#include "qel_core/style/style_equality.h"
#include "qel_util/panic.h"

namespace qel_core::style::utility {

// The bounds are the numeric values of VisualKind, so adding or reordering a kind means moving
// them too. Kind 20, for example, falls in 17 to 29 and gives kPartBoxShadow. A kind outside the
// ranges gives 0 and marks no group.
uint16_t part_group(const VisualValue& v) {
  uint32_t k = uint32_t(v.kind);
  if (k >= 2 && k <= 16) return kPartTransform;
  if (k >= 17 && k <= 29) return kPartBoxShadow;
  if (k >= 30 && k <= 38) return kPartGradient;
  if (k == uint32_t(VisualKind::FilterFunction)) {
    // get_if lets a payload of another type fall back to kPartFilter instead of throwing.
    const FilterSlot* f = std::get_if<FilterSlot>(&v.payload);
    return f && f->target == kBackdropFilter ? kPartBackdropFilter : kPartFilter;
  }
  if (k == uint32_t(VisualKind::FilterClear)) {
    const uint8_t* t = std::get_if<uint8_t>(&v.payload);
    return t && *t == kBackdropFilter ? kPartBackdropFilter : kPartFilter;
  }
  if (k >= 41 && k <= 43) return kPartFilter;
  if (k == 44) return kPartFontVariant;
  if (k >= 45 && k <= 50) return kPartTransition;
  if (k == 51 || k == 52) return kPartAnimation;
  if (k >= 53 && k <= 55) return kPartTextShadow;
  return 0;
}

// A preset above 3, such as 255, takes entry 0 and yields duration 0, state 2 and preset 255.
// Preset 2 reads index 3: duration 2000 and the curve (0.4, 0, 0.6, 1).
AnimationPreset animation_preset(uint8_t preset) {
  // Indexed by preset + 1, none first.
  static constexpr float kDuration[] = {0, 1000, 1000, 2000, 1000};
  static constexpr float kX1[] = {0, 0, 0, 0.4f, 0.8f};
  static constexpr float kX2[] = {0, 1, 0.2f, 0.6f, 1};
  size_t i = preset <= 3 ? size_t(preset) + 1 : 0;
  AnimationPreset a;
  a.duration = kDuration[i];
  a.easing = CubicBezierValue{kX1[i], 0.0f, kX2[i], 1.0f};
  a.state = i == 0 ? 2 : 0;
  a.preset = i == 0 ? 255 : preset;
  return a;
}

void VisualPartsAccumulator::accumulate(const VisualValue& v) {
  using K = VisualKind;
  // The group is marked before anything is cleared, so a "none" kind also leaves its bit set and
  // its part counts as touched.
  set_parts_ |= part_group(v);
  // Empties slots only; the bits in set_parts_ stay.
  auto clear = [&](std::initializer_list<K> kinds) {
    for (K k : kinds) slots_[size_t(k)].reset();
  };
  switch (v.kind) {
    case K::FilterFunction: {
      const FilterSlot& f = std::get<FilterSlot>(v.payload);
      // Targets run from 0 to 1 and slots from 0 to 8. The test must come before the indexing
      // below, which does no bounds check of its own.
      if (f.target > 1 || f.slot >= kFilterSlots) {
        qel_util::invariant_stop("filter slot out of range");
      }
      filters_[f.target][f.slot] = f;
      return;
    }
    case K::FilterClear: {
      uint8_t target = std::get<uint8_t>(v.payload) == kBackdropFilter ? 1 : 0;
      for (auto& s : filters_[target]) s.reset();
      // The drop shadow list lives in a visual slot, not in filters_, so clearing the element
      // filters has to empty it separately. Clearing the backdrop leaves it alone.
      if (target == kElementFilter) clear({K::DropShadowList});
      return;
    }
    case K::FontVariant: {
      const FontVariantFlags& f = std::get<FontVariantFlags>(v.payload);
      // The first flags are stored as they come. Later ones remove their clear bits from the old
      // value and then add their set bits, so a bit in both ends up set.
      font_variant_ = font_variant_ ? uint8_t(f.set | (*font_variant_ & ~f.clear)) : f.set;
      return;
    }
    case K::AnimationPreset:
      // This case returns early, so it fills the raw slot itself to keep slot() and animation() in
      // step.
      animation_ = animation_preset(std::get<uint8_t>(v.payload));
      slots_[size_t(v.kind)] = v;
      return;
    // The "none" kinds drop what the same rule application set before.
    case K::TransformNone:
      // The narrower none kinds are dropped as well, and TransformNone then takes its own slot
      // after the switch. A scale set afterwards fills ScaleX without emptying TransformNone, so a
      // reader can find both.
      clear({K::TranslateX, K::TranslateY, K::Rotate, K::RotateX, K::RotateY, K::RotateZ, K::ScaleX,
             K::ScaleY, K::SkewX, K::SkewY, K::TranslateNone, K::ScaleNone, K::RotateNone});
      break;
    case K::TranslateNone:
      clear({K::TranslateX, K::TranslateY});
      break;
    case K::ScaleNone:
      clear({K::ScaleX, K::ScaleY});
      break;
    case K::RotateNone:
      // Only the plain Rotate slot goes; RotateX, RotateY and RotateZ stay until a TransformNone.
      clear({K::Rotate});
      break;
    case K::TransitionNone:
      clear({K::TransitionGroups, K::TransitionDuration, K::TransitionDelay, K::Easing,
             K::SpringEasing});
      break;
    case K::TransitionGroups:
      // Naming groups cancels an earlier none. A duration or delay alone does not.
      clear({K::TransitionNone});
      break;
    default:
      break;
  }
  slots_[size_t(v.kind)] = v;
}

css::PackedColor scaled_current_color(css::PackedColor current, float factor) {
  float f = std::isnan(factor) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, factor));
  float a = std::round(f * float(current & 0xFF));
  uint32_t alpha = a <= 0 ? 0 : (a >= 255 ? 255 : uint32_t(a));
  return (current & 0xFFFFFF00u) | alpha;
}

void apply_current_color_default(ComputedStyle& style, PropertyId property,
                                 css::PackedColor current_color) {
  using P = PropertyId;
  // A property outside this list, Color among them, is left untouched.
  switch (property) {
    case P::OutlineColor:
    case P::BorderStartColor:
    case P::BorderEndColor:
    case P::BackgroundColor:
    case P::BorderColor:
    case P::BorderTopColor:
    case P::BorderRightColor:
    case P::BorderBottomColor:
    case P::BorderLeftColor:
    case P::TintColor:
    case P::TextDecorationColor:
    case P::CaretColor:
      set_color(style, property, current_color);
      break;
    default:
      break;
  }
}

namespace {

// Caret is listed only to complete the switch: apply_declaration_item stores a caret colour in the
// extras and returns before it asks for a kind.
VisualKind color_kind(ColorTarget t) {
  switch (t) {
    case ColorTarget::BoxShadow:
      return VisualKind::BoxShadowColor;
    case ColorTarget::InsetShadow:
      return VisualKind::InsetShadowColor;
    case ColorTarget::TextShadow:
      return VisualKind::TextShadowColor;
    case ColorTarget::DropShadow:
      return VisualKind::DropShadowColor;
    case ColorTarget::Ring:
      return VisualKind::RingColor;
    case ColorTarget::InsetRing:
      return VisualKind::InsetRingColor;
    case ColorTarget::RingOffset:
      return VisualKind::RingOffsetColor;
    case ColorTarget::GradientFrom:
      return VisualKind::GradientFromColor;
    case ColorTarget::GradientVia:
      return VisualKind::GradientViaColor;
    case ColorTarget::GradientTo:
    case ColorTarget::Caret:
      break;
  }
  return VisualKind::GradientToColor;
}

}  // namespace

// The unnamed flag has no influence here. The accumulator may be null as long as no item needs it;
// visual and screen items stop the program with a message in that case.
void apply_declaration_item(const DeclarationItem& item, uint8_t dark, bool,
                            css::PackedColor current_color, float ch_width, ComputedStyle& style,
                            StyleExtras& extras, VisualPartsAccumulator* accumulator) {
  switch (item.kind) {
    case ItemKind::Property: {
      const PropertyItem& p = std::get<PropertyItem>(item.payload);
      apply_declaration(style, p.property, p.value);
      return;
    }
    case ItemKind::Default:
    case ItemKind::CurrentColorDefault:
      return;
    case ItemKind::InlineEntry:
      apply_entry(style, std::get<StyleValue>(item.payload));
      return;
    case ItemKind::Visual:
      if (!accumulator) qel_util::invariant_stop(kPartsForPartDecl);
      accumulator->accumulate(std::get<VisualValue>(item.payload));
      return;
    case ItemKind::Screen:
      if (!accumulator) qel_util::invariant_stop(kPartsForScreenDecl);
      accumulator->add_screen(std::get<ScreenItem>(item.payload));
      return;
    case ItemKind::CurrentColor: {
      const ColorItem& c = std::get<ColorItem>(item.payload);
      set_color(style, c.property, scaled_current_color(current_color, c.factor));
      return;
    }
    case ItemKind::CurrentColorVisual: {
      const ColorVisualItem& c = std::get<ColorVisualItem>(item.payload);
      css::PackedColor color = scaled_current_color(current_color, c.factor);
      // Handled ahead of the accumulator check, so a current-colour caret works with a null
      // accumulator.
      if (c.target == ColorTarget::Caret) {
        extras.caret_color = color;
        return;
      }
      if (!accumulator) qel_util::invariant_stop(kPartsForPartDecl);
      VisualKind kind = color_kind(c.target);
      // Gradient stops carry a StopColor payload and the other targets a bare PackedColor. Readers
      // fetch the payload by type, so the two must not be mixed.
      bool stop = c.target == ColorTarget::GradientFrom || c.target == ColorTarget::GradientVia ||
                  c.target == ColorTarget::GradientTo;
      if (stop) {
        accumulator->accumulate(VisualValue{kind, StopColor{color, 1}});
      } else {
        accumulator->accumulate(VisualValue{kind, color});
      }
      return;
    }
    case ItemKind::TextFlow: {
      const TextFlow& f = std::get<TextFlow>(item.payload);
      switch (f.kind) {
        case TextFlowKind::Wrap:
          extras.nowrap = f.flag != 0;
          // Wrap also resets pretty, so a truncate after text-pretty leaves pretty false. Pretty
          // does not touch nowrap.
          extras.pretty = false;
          break;
        case TextFlowKind::Pretty:
          extras.pretty = true;
          break;
        case TextFlowKind::SpaceReverse:
          // Set even when only the direction is reversed, so the amounts can still be empty when
          // this flag is true.
          extras.has_child_spacing = true;
          if (f.flag == kHorizontal) {
            extras.child_spacing.reverse_horizontal = true;
          } else {
            extras.child_spacing.reverse_vertical = true;
          }
          break;
        case TextFlowKind::ChildSpacing:
          extras.has_child_spacing = true;
          if (f.flag == kHorizontal) {
            extras.child_spacing.horizontal = f.amount;
          } else {
            extras.child_spacing.vertical = f.amount;
          }
          break;
        case TextFlowKind::CaretColor:
          extras.caret_color = f.color;
          break;
      }
      return;
    }
    case ItemKind::LightDarkProperty: {
      const LightDarkPropertyItem& p = std::get<LightDarkPropertyItem>(item.payload);
      apply_declaration(style, p.property, dark != 0 ? p.dark : p.light);
      return;
    }
    case ItemKind::LightDarkVisual: {
      if (!accumulator) qel_util::invariant_stop(kPartsForPartDecl);
      const LightDarkVisualItem& v = std::get<LightDarkVisualItem>(item.payload);
      accumulator->accumulate(dark != 0 ? v.dark : v.light);
      return;
    }
    case ItemKind::CharWidth: {
      const CharWidthItem& c = std::get<CharWidthItem>(item.payload);
      // The width becomes a plain number here: factor 65 with a character width of 8 gives 520. If
      // the parser refuses it, the property keeps its earlier value.
      DeclaredValue v = parse_value(c.property, StyleInput::num(c.factor * ch_width));
      if (v.ok()) apply_declaration(style, c.property, v);
      return;
    }
  }
}

bool child_spacing_equal(const ChildSpacing& a, const ChildSpacing& b) {
  auto same = [](const std::optional<DeclaredValue>& x, const std::optional<DeclaredValue>& y) {
    // Two empty amounts are equal and an empty one differs from a set one; only two set amounts
    // reach the deep comparison.
    if (x.has_value() != y.has_value()) return false;
    return !x || values_equal_deep(*x, *y, NanRule::UnsetTolerant);
  };
  return a.reverse_horizontal == b.reverse_horizontal && a.reverse_vertical == b.reverse_vertical &&
         a.pass_horizontal == b.pass_horizontal && a.pass_vertical == b.pass_vertical &&
         same(a.horizontal, b.horizontal) && same(a.vertical, b.vertical);
}

void apply_child_spacing(const ChildSpacing& spacing, ComputedStyle& style, uint8_t pass,
                         uint8_t direction) {
  using P = PropertyId;
  // One parsed zero serves the vertical margins too.
  DeclaredValue zero_margin = parse_value(P::MarginLeft, StyleInput::num(0.0f));
  // The axes are tested separately, since they may belong to different passes. An axis with no
  // amount or another pass keeps both its margins instead of having one zeroed.
  if (spacing.horizontal && spacing.pass_horizontal == pass) {
    bool rtl = direction == 1;
    P start = rtl ? P::MarginRight : P::MarginLeft;
    P end = rtl ? P::MarginLeft : P::MarginRight;
    // Reversal comes after direction, so the two cancel out: right-to-left and reversed puts the
    // amount on the right margin again.
    if (spacing.reverse_horizontal) std::swap(start, end);
    apply_declaration(style, start, zero_margin);
    apply_declaration(style, end, *spacing.horizontal);
  }
  if (spacing.vertical && spacing.pass_vertical == pass) {
    P start = P::MarginTop;
    P end = P::MarginBottom;
    if (spacing.reverse_vertical) std::swap(start, end);
    apply_declaration(style, start, zero_margin);
    apply_declaration(style, end, *spacing.vertical);
  }
}

}  // namespace qel_core::style::utility
