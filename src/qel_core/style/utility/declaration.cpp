/*
 * Decides whether two compiled declarations, or whole lists of them, are equal, and tells which
 * property a declaration sets. A comparison runs down from declarations_equal through item_equal
 * to value_equal and the list and geometry helpers. Items and visual values match kind and payload
 * alternative before reading a payload, which lets the later steps name the alternative they
 * expect. Several comparisons skip fields that the kind does not use, so they are looser than the
 * defaulted operators of the payload types.
 */
#include "qel_core/style/utility/declaration.h"

#include "qel_core/style/style_equality.h"

namespace qel_core::style::utility {

// Visual, text flow and current-colour visual items end in the default branch and name no
// property. std::get throws std::bad_variant_access when the payload is not the one the kind calls
// for, so the two must be set together, as the factories do.
std::optional<PropertyId> DeclarationItem::property_set() const {
  switch (kind) {
    case ItemKind::Property:
    case ItemKind::Default:
      return std::get<PropertyItem>(payload).property;
    case ItemKind::InlineEntry:
      if (const auto* d = std::get_if<DeclarationEntry>(&std::get<StyleValue>(payload))) {
        return d->property;
      }
      return std::nullopt;
    case ItemKind::Screen:
      return std::get<ScreenItem>(payload).property;
    case ItemKind::CurrentColorDefault:
    case ItemKind::CurrentColor:
      return std::get<ColorItem>(payload).property;
    case ItemKind::CharWidth:
      return std::get<CharWidthItem>(payload).property;
    case ItemKind::LightDarkProperty:
      return std::get<LightDarkPropertyItem>(payload).property;
    default:
      return std::nullopt;
  }
}

// Compares by position, so two different shadows in swapped order are unequal. has_color takes no
// part: shadows that differ only there are equal.
bool shadows_equal(std::span<const css::Shadow> a, std::span<const css::Shadow> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const css::Shadow& x = a[i];
    const css::Shadow& y = b[i];
    if (x.inset != y.inset || x.x != y.x || x.y != y.y || x.blur != y.blur ||
        x.spread != y.spread || x.color != y.color) {
      return false;
    }
  }
  return true;
}

// Leaves out inset and spread, which shadows_equal does compare: entries alike but for a spread of
// 4 and 5 are equal here and unequal there.
bool text_shadows_equal(std::span<const css::Shadow> a, std::span<const css::Shadow> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const css::Shadow& x = a[i];
    const css::Shadow& y = b[i];
    if (x.color != y.color || x.x != y.x || x.y != y.y || x.blur != y.blur) return false;
  }
  return true;
}

namespace {

// The y offset, blur and colour count only for a drop shadow. Two blurs of amount 2 are equal even
// if their colours are 0x11 and 0x22; two drop shadows with those colours are not.
bool filter_entry_equal(const css::FilterFunction& x, const css::FilterFunction& y) {
  if (x.kind != y.kind || x.amount != y.amount) return false;
  if (x.kind == css::FilterKind::DropShadow) {
    return x.y == y.y && x.blur == y.blur && x.color == y.color;
  }
  return true;
}

// A null list becomes an empty span, so it compares equal to a list of no items. The span points
// into the block that the reference holds and must not outlive it.
template <class T>
std::span<const T> items_of(const ListRef<T>& list) {
  if (!list) return {};
  return list->items;
}

}  // namespace

bool filters_equal(std::span<const css::FilterFunction> a, std::span<const css::FilterFunction> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!filter_entry_equal(a[i], b[i])) return false;
  }
  return true;
}

// Compares just the fields that the form uses. Two corner gradients (form 1) with angles 0.5 and
// 2.0 are equal; two linear ones (form 0) with those angles are not. The default branch takes the
// conic form and ignores both flags.
bool gradient_geometry_equal(const GradientGeometry& a, const GradientGeometry& b) {
  if (a.form != b.form) return false;
  switch (a.form) {
    case 0:
      return a.angle == b.angle;
    case 1:
      return a.flag_a == b.flag_a && a.flag_b == b.flag_b;
    case 2:
      return a.flag_a == b.flag_a && a.flag_b == b.flag_b && a.center_x == b.center_x &&
             a.center_y == b.center_y;
    default:
      return a.angle == b.angle && a.center_x == b.center_x && a.center_y == b.center_y;
  }
}

// Leaves target and slot to the caller. A blur of 1 on the element and a blur of 1 on the backdrop
// are equal here; value_equal tells them apart by target.
bool filter_function_equal(const FilterSlot& a, const FilterSlot& b) {
  return a.function == b.function && a.amount == b.amount;
}

bool value_equal(const VisualValue& a, const VisualValue& b) {
  if (a.kind != b.kind) return false;
  // The kind alone does not fix the alternative, since a VisualValue can be filled with any pair
  // of the two. Differing alternatives must end here, before a std::get below could throw.
  if (a.payload.index() != b.payload.index()) return false;
  using K = VisualKind;
  switch (a.kind) {
    case K::TransformNone:
    case K::TranslateNone:
    case K::ScaleNone:
    case K::RotateNone:
    case K::RingInset:
    case K::BackgroundNone:
    case K::TransitionNone:
      return true;
    case K::BoxShadowList:
    case K::InsetShadowList:
      return shadows_equal(items_of(std::get<ListRef<css::Shadow>>(a.payload)),
                           items_of(std::get<ListRef<css::Shadow>>(b.payload)));
    case K::TextShadowList:
      return text_shadows_equal(items_of(std::get<ListRef<css::Shadow>>(a.payload)),
                                items_of(std::get<ListRef<css::Shadow>>(b.payload)));
    case K::DropShadowList:
      return filters_equal(items_of(std::get<ListRef<css::FilterFunction>>(a.payload)),
                           items_of(std::get<ListRef<css::FilterFunction>>(b.payload)));
    case K::GradientGeometry:
    case K::GradientGeometryBracketed:
      return gradient_geometry_equal(std::get<GradientGeometry>(a.payload),
                                     std::get<GradientGeometry>(b.payload));
    case K::FilterFunction: {
      const auto& x = std::get<FilterSlot>(a.payload);
      const auto& y = std::get<FilterSlot>(b.payload);
      return x.target == y.target && x.slot == y.slot && filter_function_equal(x, y);
    }
    // The number counts only when both sides are present: absent with 1 and absent with 2 are
    // equal.
    case K::Perspective: {
      const auto& x = std::get<OptionalFloat>(a.payload);
      const auto& y = std::get<OptionalFloat>(b.payload);
      return x.present == y.present && (!x.present || x.value == y.value);
    }
    default:
      break;
  }
  // The remaining payloads are plain records of floats, colours and bytes:
  // their own operator== compares floats by value and the rest bit for bit.
  return a.payload == b.payload;
}

bool item_equal(const DeclarationItem& a, const DeclarationItem& b) {
  if (a.kind != b.kind || a.payload.index() != b.payload.index()) return false;
  switch (a.kind) {
    case ItemKind::Property:
    // The kind check above already keeps a default apart from an ordinary declaration of the same
    // property and value. UnsetTolerant lets two NaN plain numbers match, because such a number
    // may mean an unset value.
    case ItemKind::Default: {
      const auto& x = std::get<PropertyItem>(a.payload);
      const auto& y = std::get<PropertyItem>(b.payload);
      return x.property == y.property &&
             values_equal_deep(x.value, y.value, NanRule::UnsetTolerant);
    }
    case ItemKind::InlineEntry:
      return values_equal(std::get<StyleValue>(a.payload), std::get<StyleValue>(b.payload));
    case ItemKind::Visual:
      return value_equal(std::get<VisualValue>(a.payload), std::get<VisualValue>(b.payload));
    // Only the fields that the text flow kind uses are compared, so a leftover colour in a Wrap
    // makes no difference.
    case ItemKind::TextFlow: {
      const auto& x = std::get<TextFlow>(a.payload);
      const auto& y = std::get<TextFlow>(b.payload);
      if (x.kind != y.kind) return false;
      switch (x.kind) {
        case TextFlowKind::Wrap:
        case TextFlowKind::SpaceReverse:
          return x.flag == y.flag;
        case TextFlowKind::Pretty:
          return true;
        case TextFlowKind::CaretColor:
          return x.color == y.color;
        case TextFlowKind::ChildSpacing:
          return x.flag == y.flag && values_equal_deep(x.amount, y.amount, NanRule::UnsetTolerant);
      }
      return false;
    }
    case ItemKind::Screen: {
      const auto& x = std::get<ScreenItem>(a.payload);
      const auto& y = std::get<ScreenItem>(b.payload);
      return x.x_factor == y.x_factor && x.y_factor == y.y_factor && x.property == y.property;
    }
    // The factor is left out: it belongs to CurrentColor, whose case below compares it.
    case ItemKind::CurrentColorDefault:
      return std::get<ColorItem>(a.payload).property == std::get<ColorItem>(b.payload).property;
    case ItemKind::CurrentColor: {
      const auto& x = std::get<ColorItem>(a.payload);
      const auto& y = std::get<ColorItem>(b.payload);
      return x.factor == y.factor && x.property == y.property;
    }
    case ItemKind::CurrentColorVisual: {
      const auto& x = std::get<ColorVisualItem>(a.payload);
      const auto& y = std::get<ColorVisualItem>(b.payload);
      return x.factor == y.factor && x.target == y.target;
    }
    case ItemKind::CharWidth: {
      const auto& x = std::get<CharWidthItem>(a.payload);
      const auto& y = std::get<CharWidthItem>(b.payload);
      return x.factor == y.factor && x.property == y.property;
    }
    case ItemKind::LightDarkProperty: {
      const auto& x = std::get<LightDarkPropertyItem>(a.payload);
      const auto& y = std::get<LightDarkPropertyItem>(b.payload);
      return x.property == y.property && values_equal_deep(x.light, y.light, NanRule::UnsetTolerant) &&
             values_equal_deep(x.dark, y.dark, NanRule::UnsetTolerant);
    }
    case ItemKind::LightDarkVisual: {
      const auto& x = std::get<LightDarkVisualItem>(a.payload);
      const auto& y = std::get<LightDarkVisualItem>(b.payload);
      return value_equal(x.light, y.light) && value_equal(x.dark, y.dark);
    }
  }
  return false;
}

bool declarations_equal(std::span<const DeclarationItem> a, std::span<const DeclarationItem> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!item_equal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace qel_core::style::utility
