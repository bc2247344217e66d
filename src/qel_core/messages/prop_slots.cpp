/*
 * Ties the generic `update_from_props<T>` to concrete prop types, supplying a value type, a name
 * for the refusal text and a default, and defines when two style props are equal. An update hands
 * on its slot and its boxed value: a null box picks the default, a box of another type is refused,
 * and an accepted value goes to `assign<T>`, which compares it with T's `==` before writing to a
 * signal. The style comparison therefore decides whether a style update wakes the slot's readers.
 * Nothing is kept between calls except the default makers, which are built once.
 */
#include "qel_core/messages/prop_slots.h"

#include "qel_core/style/style_equality.h"

namespace qel_core::messages {

namespace {

// Compares by content and order, with null counted as length 0, so null and an empty list are
// equal. A caller that must tell those two apart has to check presence first.
bool entry_lists_equal(const std::shared_ptr<const style::StyleEntries>& a,
                       const std::shared_ptr<const style::StyleEntries>& b) {
  // Covers two nulls, and a list shared by both sides, which is equal without a look at its
  // entries.
  if (a == b) return true;
  const size_t a_count = a ? a->size() : 0;
  const size_t b_count = b ? b->size() : 0;
  if (a_count != b_count) return false;
  // Equal counts above zero mean both pointers are set; with a count of zero the body, and so the
  // dereference, is never reached.
  for (size_t i = 0; i < a_count; ++i) {
    if (!style::values_equal((*a)[i], (*b)[i])) return false;
  }
  return true;
}

}  // namespace

// Returning true makes `assign<StyleProp>` drop the write, so a field missing from this comparison
// could change without its readers being told.
bool operator==(const StyleProp& a, const StyleProp& b) {
  // One list of declarations present and the other absent is a change.
  if (static_cast<bool>(a.entries) != static_cast<bool>(b.entries)) return false;
  if (!entry_lists_equal(a.entries, b.entries)) return false;
  // An absent list of rules counts as empty.
  if (!entry_lists_equal(a.rules, b.rules)) return false;
  if (a.static_texts != b.static_texts) return false;
  if (a.shared_parts.size() != b.shared_parts.size()) return false;
  // Shared parts match by position and by `block` alone. The sizes are equal by now, so one index
  // is valid for both lists.
  for (size_t i = 0; i < a.shared_parts.size(); ++i) {
    if (a.shared_parts[i].block != b.shared_parts[i].block) return false;
  }
  return true;
}

namespace {

// A default that is the type's empty or none value.
template <class T>
const std::function<T()>& empty_default() {
  // One maker exists per T, built on the first call and kept until exit, so the returned reference
  // outlives the update using it.
  static const std::function<T()> make = [] { return T(); };
  return make;
}

}  // namespace

UpdateResult update_text_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_from_props<PropText>(slot, std::move(value), name, empty_default<PropText>());
}

UpdateResult update_text_list_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<PlainTextList>(slot, std::move(value), kValuePropName, empty_default<PlainTextList>());
}

UpdateResult update_style_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_from_props<StyleProp>(slot, std::move(value), name, empty_default<StyleProp>());
}

// The slot's type is the optional one, so a box holding a bare `SliderValue` does not match and is
// refused.
UpdateResult update_slider_value_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<OptionalSliderValue>(slot, std::move(value), kValuePropName,
                                                empty_default<OptionalSliderValue>());
}

UpdateResult update_default_value_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<SliderValue>(slot, std::move(value), kDefaultValuePropName, empty_default<SliderValue>());
}

UpdateResult update_open_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  // `None` is named outright, so the default does not lean on what `OptionalBool()` would give.
  static const std::function<OptionalBool()> none = [] { return OptionalBool::None; };
  return update_from_props<OptionalBool>(slot, std::move(value), name, none);
}

UpdateResult update_axis_from_props(PropSlot& slot, reactive::ValueRef value, Axis default_axis) {
  return update_from_props<Axis>(slot, std::move(value), kAxisPropName, [default_axis] { return default_axis; });
}

UpdateResult update_total_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<OptionalCount>(slot, std::move(value), kTotalPropName, empty_default<OptionalCount>());
}

UpdateResult update_items_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<ItemList>(slot, std::move(value), kItemsPropName, empty_default<ItemList>());
}

namespace {

// A member whose default is the given value.
template <class T>
UpdateResult update_or(PropSlot& slot, reactive::ValueRef value, std::string_view name, T fallback) {
  // Capturing `fallback` by reference holds because `update_from_props` calls the lambda before it
  // returns and keeps no copy of it.
  return update_from_props<T>(slot, std::move(value), name, [&fallback] { return fallback; });
}

}  // namespace

// Callers of `update_or` spell out T, since `{}` or `std::nullopt` could not deduce it; the
// argument then converts to T.
UpdateResult update_item_style_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<ItemStyle>(slot, std::move(value), "itemStyle", {});
}
UpdateResult update_item_value_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<PlainText>(slot, std::move(value), kValuePropName, PlainText::from_static(""));
}
UpdateResult update_detents_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<DetentList>(slot, std::move(value), "detents", {});
}
UpdateResult update_detent_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_or<OptionalDetent>(slot, std::move(value), name, std::nullopt);
}
UpdateResult update_render_item_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<RenderItemCallback>(slot, std::move(value), "renderItem", {});
}
UpdateResult update_render_thumb_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<RenderThumbCallback>(slot, std::move(value), "renderThumb", {});
}
UpdateResult update_described_by_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_or<PropNodeRef>(slot, std::move(value), name, {});
}
UpdateResult update_avatar_source_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<AvatarSource>(slot, std::move(value), "src", std::nullopt);
}
UpdateResult update_spring_from_props(PropSlot& slot, reactive::ValueRef value, const SpringConfig& default_spring) {
  return update_or<SpringConfig>(slot, std::move(value), "revealSpring", default_spring);
}
UpdateResult update_role_from_props(PropSlot& slot, reactive::ValueRef value, AccessibilityRole default_role) {
  return update_or<AccessibilityRole>(slot, std::move(value), "role", default_role);
}
UpdateResult update_optional_axis_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name) {
  return update_or<OptionalAxis>(slot, std::move(value), name, OptionalAxis::None);
}
UpdateResult update_hit_slop_from_props(PropSlot& slot, reactive::ValueRef value, HitSlop default_slop) {
  return update_or<HitSlop>(slot, std::move(value), "hitSlop", default_slop);
}
UpdateResult update_align_from_props(PropSlot& slot, reactive::ValueRef value, Align default_align) {
  return update_or<Align>(slot, std::move(value), "align", default_align);
}
// The name comes from the caller because one value type serves several props. It shapes only the
// refusal, such as "`side`: a value of another type", and does not select the slot.
UpdateResult update_placement_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                         Placement default_placement) {
  return update_or<Placement>(slot, std::move(value), name, default_placement);
}
UpdateResult update_open_with_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<OpenWith>(slot, std::move(value), "openWith", OpenWith::System);
}
UpdateResult update_scale_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<SliderScale>(slot, std::move(value), "scale", SliderScale::Linear);
}
UpdateResult update_mode_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<ScrollbarMode>(slot, std::move(value), "mode", ScrollbarMode::Scrolling);
}
// `{}` takes the defaults declared in the type, which are idle 2000 and the rest 0.
UpdateResult update_motion_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<ScrollbarMotion>(slot, std::move(value), "motion", {});
}
UpdateResult update_scroll_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<ScrollTarget>(slot, std::move(value), "scroll", {});
}
// `ProgressValue` is a type of its own, so a box holding a plain float is refused, not converted.
UpdateResult update_progress_value_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_or<ProgressValue>(slot, std::move(value), kValuePropName, {});
}

}  // namespace qel_core::messages
