// The prop slot operations and the typed prop updates, once per value type.
//
// Every component prop lives in a `PropSlot` (prop.h). For a value type T
// the family gives:
//
//   value_eq<T>            the equality every node of T's props carries
//                          (custom equality): both boxes of T compare by
//                          T's ==; neither of T counts as equal; exactly one
//                          of T as unequal. Floating-point numbers compare
//                          as IEEE values (NaN never equal, so a NaN write
//                          always notifies).
//   binding_compute<T>     the compute closure of a memo that follows a
//                          binding: each run stores the binding's result in
//                          the memo's own cell.
//   assign<T>              a plain value or a binding arrives for the slot;
//                          answers whether the slot got a new node or a
//                          different value was written.
//   set_from_prop<T>       a new props record's slot is taken over.
//   to_signal<T>           the element is being made: the slot becomes its
//                          own signal (a binding's memo is followed by an
//                          effect that copies each new value into it).
//   update_from_props<T>   the set-prop handler's entry: a boxed value
//                          (checked against T's identity, moved out when
//                          held only here, else copied), or none (the
//                          default applies).
//
// An equal value writes nothing and wakes nobody; an unshared cell is
// overwritten in place, so a plain prop's repeated writes allocate nothing.
// A stale slot handle fails with "a prop read or written after its owner
// was disposed" (silently while the runtime tears down). Engine thread
// only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_util/error.h"
#include "qel_util/log.h"

namespace qel_core::messages {

// ---------------------------------------------------------------------------
// The family

template <class T>
bool value_eq(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value) {
  auto pair = downcast_pair<T>(old_value, new_value);
  if (pair) return *pair->first == *pair->second;
  return pair.error() == DowncastMiss::Both;
}

template <class T>
reactive::ComputeRef binding_compute(BindingRef<T> binding) {
  return reactive::make_typed_memo<T>([binding = std::move(binding)] { return binding->compute(); });
}

template <class T>
std::expected<bool, reactive::Failure> assign(PropSlot& slot, PropInput<T> input) {
  namespace r = reactive;
  if (auto* binding = std::get_if<BindingRef<T>>(&input)) {
    if (slot.kind == PropSlot::Kind::Made) {
      QEL_ERROR(r::kScriptLogTarget, "{}", kLateBindingMessage);
      return false;
    }
    // The node the slot pointed at stays with its owner.
    r::ReactiveHandle memo = r::create_memo_here(binding_compute<T>(std::move(*binding)), value_eq<T>);
    slot = {memo.index, memo.generation, PropSlot::Kind::FollowsBinding};
    return true;
  }
  T& value = std::get<T>(input);
  if constexpr (std::is_same_v<T, ChildrenMarker>) value.value &= 1;
  if (slot.kind == PropSlot::Kind::FollowsBinding) {
    r::ReactiveHandle own = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, value_eq<T>);
    slot = {own.index, own.generation, PropSlot::Kind::OwnSignal};
    return true;
  }
  auto current = r::get_ref<T>(slot.handle(), kPropWord, false);
  if (!current) return std::unexpected(std::move(current.error()));
  if (**current == value) return false;
  r::Done done = r::write_typed<T>(slot.handle(), std::move(value), kPropWord);
  if (!done) return std::unexpected(std::move(done.error()));
  return true;
}

template <class T>
std::expected<void, reactive::Failure> set_from_prop(PropSlot& slot, const PropSlot& from) {
  if (from.kind != PropSlot::Kind::OwnSignal) {
    if (from.handle() != slot.handle()) slot = from;
    return {};
  }
  auto value = reactive::get<T>(from.handle(), kPropWord, false);
  if (!value) return std::unexpected(std::move(value.error()));
  auto changed = assign<T>(slot, PropInput<T>(std::move(*value)));
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

// The follow effect's run: the memo's value, read with tracking, written
// into the own signal. A memo that is gone leaves the signal as it is.
template <class T>
reactive::Done follow(reactive::ReactiveHandle destination, reactive::ReactiveHandle source) {
  namespace r = reactive;
  if (!r::current_runtime().alive(source)) return {};
  auto value = r::get<T>(source, kPropWord, true);
  if (!value) return std::unexpected(std::move(value.error()));
  return r::write_typed<T>(destination, std::move(*value), kPropWord);
}

template <class T>
std::expected<PropSlot, reactive::Failure> to_signal(const PropSlot& slot) {
  namespace r = reactive;
  switch (slot.kind) {
    case PropSlot::Kind::OwnSignal:
      return PropSlot{slot.index, slot.generation, PropSlot::Kind::Made};
    case PropSlot::Kind::Made:
      return slot;
    case PropSlot::Kind::FollowsBinding:
      break;
  }
  const r::ReactiveHandle memo = slot.handle();
  auto value = r::get<T>(memo, kPropWord, false);
  if (!value) return std::unexpected(std::move(value.error()));
  const r::ReactiveHandle own =
      r::create_signal(r::make_value<T>(std::move(*value)), r::Equality::Custom, value_eq<T>);
  // Owned by the build's owner, disposed with it.
  r::create_typed_effect(r::NodeKind::RenderEffect, [own, memo] { return follow<T>(own, memo); });
  return PropSlot{own.index, own.generation, PropSlot::Kind::Made};
}

// The result of an update: whether the slot changed, or the refusal.
using UpdateResult = qel_util::Result<bool>;

// `default_value` is called for a value of T when no value is given.
template <class T, class Default>
UpdateResult update_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                               const Default& default_value) {
  namespace r = reactive;
  std::optional<T> input;
  if (!value) {
    input = default_value();
  } else if (T* held = r::value_as<T>(value)) {
    // Moved out when the update holds the box alone, copied otherwise.
    if (value.use_count() == 1) {
      input = std::move(*held);
    } else {
      input = *held;
    }
    value.reset();
  } else {
    value.reset();
    return qel_util::fail("`{}`{}", name, kWrongTypeSuffix);
  }
  std::expected<bool, r::Failure> changed = assign<T>(slot, PropInput<T>(std::move(*input)));
  if (!changed) return std::unexpected(qel_util::Error{r::panic_message(changed.error())});
  return *changed;
}

// ---------------------------------------------------------------------------
// The members the components call, by value type

inline UpdateResult update_bool_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                           const std::function<bool()>& default_value) {
  return update_from_props<bool>(slot, std::move(value), name, default_value);
}
inline UpdateResult update_count_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                            const std::function<uint32_t()>& default_value) {
  return update_from_props<uint32_t>(slot, std::move(value), name, default_value);
}
inline UpdateResult update_f32_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                          const std::function<float()>& default_value) {
  return update_from_props<float>(slot, std::move(value), name, default_value);
}
inline UpdateResult update_number_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                             const std::function<double()>& default_value) {
  return update_from_props<double>(slot, std::move(value), name, default_value);
}
// Text props give none when no value is given.
UpdateResult update_text_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name);
// The Accordion's `value`: the empty list when none is given.
UpdateResult update_text_list_from_props(PropSlot& slot, reactive::ValueRef value);
// The style props: the empty style when no value is given.
UpdateResult update_style_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name);
// The Slider's `value` (none when no value is given) and `defaultValue`
// (the single value 0).
UpdateResult update_slider_value_from_props(PropSlot& slot, reactive::ValueRef value);
UpdateResult update_default_value_from_props(PropSlot& slot, reactive::ValueRef value);
// `open` and `expanded`: none when no value is given.
UpdateResult update_open_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name);
// `axis`: the handler passes the default.
UpdateResult update_axis_from_props(PropSlot& slot, reactive::ValueRef value, Axis default_axis);
// AvatarGroup's `total`: none when no value is given.
UpdateResult update_total_from_props(PropSlot& slot, reactive::ValueRef value);
// The list of items: the empty list when none is given.
UpdateResult update_items_from_props(PropSlot& slot, reactive::ValueRef value);

// The further members, by the prop they serve. Where a member takes a
// default, the component's handler passes it; the others fix theirs (named
// beside each).
UpdateResult update_item_style_from_props(PropSlot& slot, reactive::ValueRef value);     // the empty style
UpdateResult update_item_value_from_props(PropSlot& slot, reactive::ValueRef value);     // the empty text
UpdateResult update_detents_from_props(PropSlot& slot, reactive::ValueRef value);        // the empty list
UpdateResult update_detent_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name);  // none
UpdateResult update_render_item_from_props(PropSlot& slot, reactive::ValueRef value);    // none
UpdateResult update_render_thumb_from_props(PropSlot& slot, reactive::ValueRef value);   // none
UpdateResult update_described_by_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name);  // none
UpdateResult update_avatar_source_from_props(PropSlot& slot, reactive::ValueRef value);  // none
UpdateResult update_spring_from_props(PropSlot& slot, reactive::ValueRef value, const SpringConfig& default_spring);
UpdateResult update_role_from_props(PropSlot& slot, reactive::ValueRef value, AccessibilityRole default_role);
UpdateResult update_optional_axis_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name);  // none
UpdateResult update_hit_slop_from_props(PropSlot& slot, reactive::ValueRef value, HitSlop default_slop);
UpdateResult update_align_from_props(PropSlot& slot, reactive::ValueRef value, Align default_align);
UpdateResult update_placement_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                                         Placement default_placement);
UpdateResult update_open_with_from_props(PropSlot& slot, reactive::ValueRef value);  // "system"
UpdateResult update_scale_from_props(PropSlot& slot, reactive::ValueRef value);      // "linear"
UpdateResult update_mode_from_props(PropSlot& slot, reactive::ValueRef value);       // "scrolling"
UpdateResult update_motion_from_props(PropSlot& slot, reactive::ValueRef value);     // idle 2000, the rest 0
UpdateResult update_scroll_from_props(PropSlot& slot, reactive::ValueRef value);     // none
UpdateResult update_progress_value_from_props(PropSlot& slot, reactive::ValueRef value);  // 0

inline constexpr std::string_view kValuePropName = "value";
inline constexpr std::string_view kAxisPropName = "axis";
inline constexpr std::string_view kDefaultValuePropName = "defaultValue";
inline constexpr std::string_view kTotalPropName = "total";

}  // namespace qel_core::messages
