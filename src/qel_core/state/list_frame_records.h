// The records the frame update keeps for list rows, scroll anchoring, size
// estimates and culling between its phases (and, for estimates and
// culling, between frames).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qel_core/tree/cull.h"
#include "qel_core/records/node_id.h"
#include "qel_layout/style.h"

namespace qel_core::state {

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
  records::NodeId node_id = 0;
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

// A scroll view whose children the cull pass keeps near its visible area.
struct CullContainer {
  std::uint32_t key = 0;
  records::NodeId node_id = 0;
};

// What the cull pass keeps between its visits and frames (engine thread).
struct CullState {
  // Displayed subtrees known to lie wholly outside the far band, which the
  // pass does not enter until they come back into it. Emptied whenever the
  // pinned elements or the tree's generations change.
  std::unordered_set<std::uint32_t> skipped;
  // The pinned elements of the last visit (held by the UI thread, focused,
  // waiting for a reveal) and the generations they were taken at.
  std::vector<std::uint32_t> pinned;
  std::vector<std::uint32_t> last_pinned;
  std::uint64_t pinned_structure = ~std::uint64_t{0};
  std::uint64_t pinned_geometry = ~std::uint64_t{0};
  // The pinned elements and their ancestors: never unmounted.
  std::unordered_set<std::uint32_t> keep;
  // The child range indexes of wide elements, by element key (none: its
  // children cannot be indexed), valid while both generations stay. In an
  // index the mounted pair is the displayed range and the work pair the
  // range the last visit walked.
  std::unordered_map<std::uint32_t, std::optional<tree::AxisIndex>> indexes;
  std::uint64_t index_structure = ~std::uint64_t{0};
  std::uint64_t index_geometry = ~std::uint64_t{0};
  // Near-band re-mounts were refused by the frame's budget: the next frame
  // starts with the budget spent, and culls again.
  bool paced_pending = false;
  // Scratch of one visit, reused.
  struct Item {
    std::uint32_t key = 0;
    float slack_x = 0, slack_y = 0;
    // Set below an element that may become a skipped subtree.
    bool candidate = false;
    std::uint32_t candidate_key = 0;
  };
  std::vector<Item> stack;
  std::vector<std::uint32_t> subtree_scratch;
  std::unordered_map<std::uint32_t, bool> candidates;
  // The index ranges a visit walked, for the update after it.
  struct IndexVisit {
    std::uint32_t key = 0;
    std::array<std::pair<std::size_t, std::size_t>, 3> ranges{};
    std::uint8_t count = 0;
    std::size_t first = 0, end = 0;
  };
  std::vector<IndexVisit> index_visits;
};

}  // namespace qel_core::state
