// The root bindings the pressable controls share (Button, Checkbox,
// Toggle, Switch): each writes one part of the root element's props from
// the control's prop signals and runs again when a signal it read changes.
//
//   bind_entry            one prop entry computed from tracked reads;
//   bind_disabled         the element's disabled flag follows a boolean;
//   bind_role             the role follows a role prop, a fixed role when
//                         the prop is unset;
//   bind_accessibility_state  the accessibility state record;
//   bind_hint             the accessibility hint follows a text prop;
//   bind_state_style      a state style (selected, checked ...) follows a
//                         style prop;
//   bind_hit_slop         the enlarged hit area follows the insets prop;
//   in_style_group        the element is a style group for the classes
//                         inside it;
//   queue_event           one event of a component instance for the
//                         script, with or without a payload.
//
// Reads of a disposed slot fail with the reactive runtime's dead-handle
// error, which the binding hands back. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/prop.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_util/json.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::pressable {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;

// Role indices the controls fall back on.
inline constexpr uint8_t kRoleButton = 1;
inline constexpr uint8_t kRoleHeader = 10;
inline constexpr uint8_t kRoleCheckbox = 13;
inline constexpr uint8_t kRoleProgressbar = 18;
inline constexpr uint8_t kRoleSwitch = 23;
inline constexpr uint8_t kRoleTab = 24;
inline constexpr uint8_t kRoleTablist = 25;
inline constexpr uint8_t kRoleToolbar = 27;
inline constexpr uint8_t kRoleGroup = 37;
inline constexpr uint8_t kRoleRegion = 38;

// The accessibility group's sub-kinds the controls write.
inline constexpr uint8_t kHintSubKind = 5;
inline constexpr uint8_t kDescriptionSubKind = 6;
inline constexpr uint8_t kRoleSubKind = 7;
inline constexpr uint8_t kStateSubKind = 8;
inline constexpr uint8_t kAccessibleSubKind = 3;
inline constexpr uint8_t kElementsHiddenSubKind = 10;
inline constexpr uint8_t kLevelSubKind = 14;
// The element-record group's disabled flag.
inline constexpr uint8_t kDisabledSubKind = 3;

// The handle of the component's prop of that name; a name its row lacks is
// a broken invariant.
r::ReactiveHandle prop_handle(const registry::TableComponent& component, std::string_view name);

using EntryCompute = std::function<std::expected<m::PropValue, r::Failure>()>;
c::ElementBuilder bind_entry(c::ElementBuilder builder, EntryCompute compute);

// A boolean read tracked from a signal or memo.
std::expected<bool, r::Failure> read_bool(r::ReactiveHandle handle);
// A prop slot's value, read tracked.
template <class T>
std::expected<T, r::Failure> read_prop(r::ReactiveHandle handle, bool tracked = true) {
  auto value = r::get_ref<T>(handle, m::kPropWord, tracked);
  if (!value) return std::unexpected(std::move(value.error()));
  return **value;
}

c::ElementBuilder bind_disabled(c::ElementBuilder builder, r::ReactiveHandle disabled);
c::ElementBuilder bind_role(c::ElementBuilder builder, r::ReactiveHandle role, uint8_t fallback);
// A role the control always has.
c::ElementBuilder fixed_role(c::ElementBuilder builder, uint8_t role);
// A failure while a view is built is a broken invariant: it stops the
// thread with its message.
[[noreturn]] void stop(const r::Failure& failure);
using StateCompute = std::function<std::expected<m::AccessibilityState, r::Failure>()>;
c::ElementBuilder bind_accessibility_state(c::ElementBuilder builder, StateCompute compute);
c::ElementBuilder bind_hint(c::ElementBuilder builder, r::ReactiveHandle hint);
// An accessibility text (the hint, the description ...) follows a text prop.
c::ElementBuilder bind_accessibility_text(c::ElementBuilder builder, r::ReactiveHandle text_prop, uint8_t sub_kind);
// `kind` is the state style's prop kind (SelectedStyle, CheckedStyle ...).
c::ElementBuilder bind_state_style(c::ElementBuilder builder, r::ReactiveHandle style, m::PropKind kind);
c::ElementBuilder bind_hit_slop(c::ElementBuilder builder, r::ReactiveHandle hit_slop);

// The accessibility orientation: 0 vertical, 1 horizontal, 2 none.
inline constexpr uint8_t kOrientationSubKind = m::kOrientationSubKind;
c::ElementBuilder fixed_orientation(c::ElementBuilder builder, uint8_t axis);

// Makes the element a style group named `name` ("" for an unnamed one):
// the `group-…:` classes of what lies inside it follow its states. It
// takes the place of the element's own style rules.
c::ElementBuilder in_style_group(c::ElementBuilder builder, std::string_view name);

// `accessibilityElementsHidden` while the boolean `shown` is false.
c::ElementBuilder bind_elements_hidden(c::ElementBuilder builder, r::ReactiveHandle shown);

// A new element reference (an `executor::ElementRef` signal, node 0 until
// an element takes it), and the element that takes it: its extras carry
// the reference, whose node id the element fills when it is made.
r::ReactiveHandle new_node_ref();
c::ElementBuilder attach_node_ref(c::ElementBuilder builder, r::ReactiveHandle ref);

// The four insets as the hit-slop entry carries them: top, right, bottom,
// left, little-endian 32-bit floats.
std::vector<uint8_t> hit_slop_bytes(const m::HitSlop& insets);

// A child that exists while `condition` holds, built anew by `build` each
// time it turns true.
c::ElementBuilder child_while(std::function<std::expected<bool, r::Failure>()> condition,
                              std::function<c::ElementBuilder()> build);

// The root with the content of the component's `children` slot appended.
c::ElementBuilder with_children(c::ElementBuilder root, const registry::TableComponent& component);

// Queues `name` for instance `instance`; `data` null for no payload.
void queue_event(uint32_t instance, std::string_view name, qel_util::JsonValue data);

// The element's handler of `event_kind` calls `handler` under the owner
// current now.
void on_element_event(c::ElementBuilder& builder, qel_core::records::EventKind event_kind,
                      std::function<void()> handler);

}  // namespace qel_base::pressable
