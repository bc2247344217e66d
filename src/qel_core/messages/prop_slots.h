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
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/style/style_value.h"
#include "qel_util/error.h"
#include "qel_util/log.h"

namespace qel_core::messages {

// ---------------------------------------------------------------------------
// Prop value types

// An optional text, static or shared; equal when both are none or both
// hold the same bytes.
using PropText = std::optional<ItemText>;
// A list of texts, equal when pairwise equal.
using PlainTextList = std::vector<ItemText>;
// An optional count.
using OptionalCount = std::optional<uint32_t>;

// A style prop: static texts, shared parts (each a block with one further
// word), optional shared style rules and optional shared declarations. A
// style decoded from a script object fills the declarations only. Equal
// when the declarations, the rules and the static texts are equal and the
// shared parts are the same blocks (identity, never contents).
struct StylePart {
  std::shared_ptr<const void> block;
  uint64_t word = 0;
};
struct StyleProp {
  std::vector<std::string_view> static_texts;
  std::vector<StylePart> shared_parts;
  std::shared_ptr<const style::StyleEntries> rules;
  std::shared_ptr<const style::StyleEntries> entries;
  // Neither shared parts nor rules: only the declarations follow the prop.
  bool is_static() const { return shared_parts.empty() && (!rules || rules->empty()); }
  friend bool operator==(const StyleProp& a, const StyleProp& b);
};

// The value of every component's `children` prop: whether it has children
// (only the lowest bit is kept).
struct ChildrenMarker {
  uint8_t value = 0;
  friend bool operator==(const ChildrenMarker&, const ChildrenMarker&) = default;
};

// A slider's value: one number, or a range of two. Equal when of the same
// form with equal numbers.
struct SliderValue {
  bool range = false;
  double first = 0;
  double second = 0;  // a range's end
  friend bool operator==(const SliderValue& a, const SliderValue& b) {
    return a.range == b.range && a.first == b.first && (!a.range || a.second == b.second);
  }
};
using OptionalSliderValue = std::optional<SliderValue>;

enum class Axis : uint8_t { Vertical = 0, Horizontal = 1 };
enum class OptionalBool : uint8_t { False = 0, True = 1, None = 2 };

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

template <class T>
UpdateResult update_from_props(PropSlot& slot, reactive::ValueRef value, std::string_view name,
                               const std::function<T()>& default_value) {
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

inline constexpr std::string_view kValuePropName = "value";
inline constexpr std::string_view kAxisPropName = "axis";
inline constexpr std::string_view kDefaultValuePropName = "defaultValue";
inline constexpr std::string_view kTotalPropName = "total";

}  // namespace qel_core::messages
