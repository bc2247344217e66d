// The records the watch step's commit steps work from: what tree changes
// leave for them during a turn (`CommitMarks`, kept by the element tree),
// and the shared-element transitions that are running (kept by the core
// state).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/records/node_id.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/records/view_update.h"

namespace qel_core::tree {

// A request that the next layout changes around an element be animated:
// its timing (none: the covered changes jump), the element, whether only
// the element's own subtree is animated, how the views it covers that
// appear come in and how those that go away leave (none: at once).
struct LayoutAnimationRequest {
  std::optional<messages::TransitionSpec> timing;
  records::NodeId target = 0;
  bool self_only = false;
  std::optional<messages::TransitionSpec> create;
  std::optional<messages::TransitionSpec> remove;
};

// An element taken out of its parent while layout animations wait: the
// removal's view update names only the element, the request covers it by
// the place it left.
struct DetachedChild {
  records::NodeId child = 0;
  records::NodeId parent = 0;
};

// What tree changes leave for the commit steps, read and cleared by them.
struct CommitMarks {
  // Layout animations waiting for this watch step; while any wait, the
  // elements whose frame changed and the parents whose children changed
  // are collected.
  std::vector<LayoutAnimationRequest> layout_animations;
  std::vector<std::uint32_t> moved_elements;
  std::vector<std::uint32_t> moved_parents;
  std::vector<DetachedChild> detached_children;
  // Shader elements whose picture depends on other content (kept by the
  // shader props), and the elements attached while any exists.
  std::unordered_set<records::NodeId> dependent_shaders;
  std::vector<records::NodeId> newly_attached;
  // Updates the node commands made that go before the frame's own.
  std::vector<records::ViewUpdate> pre_frame_updates;
  // Raised by insertions and mounting: overlays read their preceding
  // element again; by those and by frame changes: the traversal order is
  // sent again.
  bool overlay_flow_dirty = false;
  bool traversal_order_dirty = false;
  // Raised when a modal is mounted: the overlay pass looks at the modals
  // again, and one that shows becomes a focus candidate.
  bool modal_mounted = false;
  // Raised when class resolution showed or hid an element (display none)
  // while modals are registered: a modal below it may have to leave its
  // parent's view or come back.
  bool modal_display_changed = false;
  // Elements whose style changed what they let their children occupy (the
  // clip of their overflow) with no frame moving: the frame update's
  // content bounds step works their extent out again, and their
  // ancestors' while it changes.
  std::vector<std::uint32_t> bounds_dirty;
};

// An element raised above its siblings by running transitions: its
// stacking order before the first raised it, and how many raise it.
struct RaisedElement {
  std::int32_t saved_order = 0;
  std::uint32_t count = 0;
};

// A running shared-element transition: its end timer (dropping the handle
// cancels it), the elements it raised, the views whose release it holds
// back until it ends, and its timing.
struct ActiveTransition {
  executor::TaskHandle timer;
  std::vector<records::NodeId> raised;
  std::vector<records::NodeId> withheld;
  messages::TransitionSpec timing;
};

struct RunningTransitions {
  std::unordered_map<records::NodeId, RaisedElement> raised;
  std::unordered_map<records::NodeId, ActiveTransition> active;
};

}  // namespace qel_core::tree
