// The popup element: the overlay element (element kind 16) that holds a
// popup's content, equipped with the phase's class, style and closing flag
// (option 15), the four placement options from the component's props
// (6 placement, 7 align, 8 offset, 9 margin), and handlers for the
// overlay's position reports ("onPosition") and presses outside it
// ("onPressOutside"). Every binding is a reactive binding of the builder:
// it runs again when what it read changes and replaces its entry in place.
// Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "qel_base/popup/presence.h"
#include "qel_base/popup/state.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/records/element_event.h"

namespace qel_base::popup {

namespace c = qel_core::components;

// Overlay option sub-kinds.
inline constexpr uint8_t kOptionAnchor = 0;  // none: the element it sits in
inline constexpr uint8_t kOptionPlacement = 6;
inline constexpr uint8_t kOptionAlign = 7;
inline constexpr uint8_t kOptionOffset = 8;
inline constexpr uint8_t kOptionMargin = 9;
inline constexpr uint8_t kOptionShowDelay = 10;  // seconds
inline constexpr uint8_t kOptionShown = 11;
inline constexpr uint8_t kOptionTrigger = 13;
inline constexpr uint8_t kOptionPassesPresses = 14;
inline constexpr uint8_t kOptionClosing = 15;

// The anchor options beside `kOptionAnchor`: a node the script named and a
// trigger element.
inline constexpr uint8_t kOptionAnchorNode = 1;
inline constexpr uint8_t kOptionAnchorTrigger = 4;

// One overlay option entry.
qel_core::messages::PropValue overlay_option(uint8_t sub_kind, qel_core::messages::PropPayload payload);

// The node id an element's reference cell (a node id, or an element
// reference) holds once its element is mounted; 0 before.
qel_core::records::NodeId mounted_node(const qel_core::reactive::ValueRef& cell);
// The anchor option of an overlay hanging from a trigger: the trigger's
// node once it is mounted, else none (the element the overlay sits in).
qel_core::messages::PropValue trigger_anchor(const qel_core::reactive::ValueRef& trigger);

// What an overlay reports after placing itself.
struct PopupPosition {
  uint8_t side = 1;  // 0 top, 1 bottom, 2 left, 3 right
  std::array<float, 4> bounds{};
  std::array<float, 2> available{};
  friend bool operator==(const PopupPosition&, const PopupPosition&) = default;
};
// None when the payload carries no text `placement`; an unknown text is
// the bottom side, a missing or mistyped `bounds` or `available` zero.
std::optional<PopupPosition> decode_position(const qel_core::records::EventPayload& payload);
// The press position under `pagePosition`, zero when absent.
qel_core::records::PointF decode_press_outside(const qel_core::records::EventPayload& payload);

// A binding that writes into the element's prop record.
using PropsWrite = std::function<r::Done(c::ElementProps&)>;
c::ElementBuilder bind_props(c::ElementBuilder builder, PropsWrite write);

// An overlay element builder.
c::ElementBuilder popup_element();

c::ElementBuilder attach_presence(c::ElementBuilder builder, const PopupPresence& presence);
c::ElementBuilder bind_placement(c::ElementBuilder builder, r::ReactiveHandle placement);
c::ElementBuilder bind_align(c::ElementBuilder builder, r::ReactiveHandle align);
c::ElementBuilder bind_offset(c::ElementBuilder builder, r::ReactiveHandle offset);
c::ElementBuilder bind_margin(c::ElementBuilder builder, r::ReactiveHandle margin);

// A handler of `event_kind` that hands the payload on, under the owner
// current now.
void on_payload_event(c::ElementBuilder& builder, uint8_t event_kind,
                      std::function<void(const qel_core::records::EventPayload&)> handler);
c::ElementBuilder on_position(c::ElementBuilder builder, std::function<void(const PopupPosition&)> callback);
c::ElementBuilder on_press_outside(c::ElementBuilder builder,
                                   std::function<void(qel_core::records::PointF)> callback);

// The trigger's accessibility state: it controls a popup, and is expanded
// while the popup is open (read with tracking).
c::ElementBuilder trigger_accessibility(c::ElementBuilder builder, const PopupState& state);

// Queues "position" for `instance`: {placement, bounds {origin {x, y},
// size {width, height}}, available {width, height}}.
void queue_position(uint32_t instance, const PopupPosition& at);

// Hides an enclosing control group from what is built after it under the
// current owner; nothing without one.
void isolate_group_context();

}  // namespace qel_base::popup
