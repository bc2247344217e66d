// Pointer queries: a component asks, through a core call, which cursor the
// element tree shows at the pointer, and the frame update's first phase
// answers it while it keeps the hovered elements of the window up to date
// (frame/pointer.h). The request travels as a service request of the call;
// carrying it out queues the query in `CoreState::pointer_queries`.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/executor/task.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"

namespace qel_core::core {

// The pointer as the platform last saw it over a window.
struct PointerState {
  element_event::PointF page_position;  // window coordinates
  float pressure = 0;
  float tilt_x = 0;
  float tilt_y = 0;
  std::uint8_t pressed_button = element_event::kNoButton;
  std::uint8_t button = element_event::kNoButton;
  std::uint8_t pointer_type = 0;  // 0 mouse, 1 pen, 2 touch
  element_event::Modifiers modifiers;
  friend bool operator==(const PointerState&, const PointerState&) = default;
};

// An element under the point, with the point in its own box.
struct PointerHit {
  std::uint32_t key = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const PointerHit&, const PointerHit&) = default;
};

// The answer cell: the `cursor` style value under the pointer, 0 unset.
using PointerReply = element::task::ReplyRef<std::uint8_t>;

// One query: the pointer (none when it left the window: nothing is hit and
// every hovered element of the window is left), the element the hit test
// starts at (the window's root) and the cell the answer goes to.
struct PointerQuery {
  std::optional<PointerState> pointer;
  node_id::NodeId root = node_id::kRootNode;
  PointerReply reply;
};

}  // namespace qel_core::core

namespace qel_core::core_call {
// The service request that queues a pointer query.
struct PointerQueryRequest {
  core::PointerQuery query;
};
}  // namespace qel_core::core_call
