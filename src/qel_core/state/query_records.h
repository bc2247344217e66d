// The questions the script asks the core about elements, and the presses it
// hands over as a point: each is queued with a reply cell that the asking
// side waits on (`element::task::await_reply`), and a frame update phase
// answers it once layout and culling are done (frame/queries/). A core
// call queues them through its service requests (`core_call::QueryRequest`).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "qel_core/executor/task.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/time.h"

namespace qel_core::frame::queries {

// Where an element is: its frame in its parent (x, y, width, height) and
// its origin in window coordinates; `found` false when the element is
// gone, not mounted, not laid out or not below the root.
struct FrameAnswer {
  bool found = false;
  std::array<float, 4> frame{};
  std::array<float, 2> origin{};
  friend bool operator==(const FrameAnswer&, const FrameAnswer&) = default;
};

// Which item starts the row at a list's scroll position, and how far the
// position lies past that item's start.
struct ListPosition {
  bool found = false;
  std::uint32_t item = 0;
  float offset = 0;
  friend bool operator==(const ListPosition&, const ListPosition&) = default;
};

// One question about element `node`, answered in `reply`.
template <class T>
struct QueryEntry {
  node_id::NodeId node = 0;
  element::task::ReplyRef<T> reply;
};
using FrameQuery = QueryEntry<FrameAnswer>;
using ListPositionQuery = QueryEntry<ListPosition>;
// How long the element's transition takes, its delay included.
using TransitionQuery = QueryEntry<time::Duration>;
// The text the element's shown subtree holds, in tree order.
using TextQuery = QueryEntry<std::string>;

// A press at a point of a window: the position in window coordinates, the
// click count and modifiers the press carries, the window's root element
// and the cell that is told whether an element took the press (1) or not
// (0).
struct PressQuery {
  float x = 0;
  float y = 0;
  std::uint32_t click_count = 1;
  element_event::Modifiers modifiers;
  node_id::NodeId root = node_id::kRootNode;
  element::task::ReplyRef<std::uint8_t> reply;
};

}  // namespace qel_core::frame::queries

namespace qel_core::core_call {
// The service request that queues one question or press for the frame
// update.
struct QueryRequest {
  std::variant<frame::queries::FrameQuery, frame::queries::ListPositionQuery, frame::queries::TransitionQuery,
               frame::queries::TextQuery, frame::queries::PressQuery>
      query;
};
}  // namespace qel_core::core_call
