// The records the frame update keeps for list rows, scroll anchoring, size
// estimates and culling between its phases (and, for estimates and
// culling, between frames).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "qel_core/tree/cull.h"
#include "qel_core/records/node_id.h"
#include "qel_layout/style.h"

namespace qel_core::core {

// A scrolled vertical scroll view's anchor, from the capture before layout
// to the adjustment after the list row layout: the first element in view
// and its offset from the top of the view's content before layout.
struct ScrollAnchor {
  std::uint32_t scroll_view = 0;
  std::uint32_t anchor = 0;
  float anchor_offset = 0;
  friend bool operator==(const ScrollAnchor&, const ScrollAnchor&) = default;
};

// An element whose size is estimated from its laid-out siblings. The
// previous size is the style size the last estimate replaced (valid with
// `has_previous`): an estimate that returns to it is not applied again.
struct SizeEstimate {
  std::uint32_t key = 0;
  node_id::NodeId node_id = 0;
  bool has_previous = false;
  qel_layout::Length previous_width;
  qel_layout::Length previous_height;
};

// The sibling average of one parent, computed once per frame.
struct SiblingAverage {
  std::uint32_t parent = 0;
  bool found = false;
  float width = 0;
  float height = 0;
};

// A scroll view whose children the cull pass keeps near its visible area,
// with the culling axis index of its children (rebuilt by every pass into
// the same storage).
struct CullContainer {
  std::uint32_t key = 0;
  node_id::NodeId node_id = 0;
  layout::cull::AxisIndex index;
};

}  // namespace qel_core::core
