// Applying one prop to a component element's prop record, the block that
// the binding pass diffs (`apply_binding`): the props the record keeps in
// fields of its own go there, every other prop into its entry list.
//
// Routed to fields (the roles of `apply_binding.h`): the interaction byte
// of kind 76 (flag f); kind 147's disabled flag (sub-kind 3 with a flag,
// flag a); and into the extras, made only when the value is not the
// field's empty state or the extras exist already, the state word (kind
// 95), the group name (kind 96, a text) and the data flags (kind 97, a
// text list). Of the accessibility group (kind 121): `accessible`
// (sub-kind 3, the extras' tri-state), the label (4, the first text), the
// hint and description (5 and 6, the extras' texts), the role (7, flag
// g), the state record (8, the nine state bytes) and the value (0 and 1
// with a record, 2 none; the extras' numbers record).
//
// Everything else is an entry: a named prop always, a fixed kind when it
// is one of the protocol's prop kinds (else the prop is refused, answering
// false, and nothing changes). An entry with an equal key is overwritten
// where it stands; otherwise the entry is appended.
#pragma once

#include <cstdint>

#include "qel_core/components/props/element_props.h"
#include "qel_core/messages/prop.h"

namespace qel_core::components::inline props {

// The sub-kinds of the props the record keeps in fields: of the
// accessibility group (kind 121) and the web view and video group's
// disabled flag (kind 147).
namespace field_sub {
inline constexpr uint8_t kValue = 0;
inline constexpr uint8_t kValueText = 1;
inline constexpr uint8_t kNoValue = 2;
inline constexpr uint8_t kAccessible = 3;
inline constexpr uint8_t kLabel = 4;
inline constexpr uint8_t kHint = 5;
inline constexpr uint8_t kDescription = 6;
inline constexpr uint8_t kRole = 7;
inline constexpr uint8_t kState = 8;
inline constexpr uint8_t kDisabled = 3;
// The accessibility value's numbers record: the mask of the values set.
inline constexpr uint32_t kMinSet = 1, kMaxSet = 2, kNowSet = 4;
}  // namespace field_sub

// Answers whether the record took the prop.
bool apply_host_prop(ElementProps& block, messages::PropValue value);

}  // namespace qel_core::components::props
