// The core's overlay bookkeeping as node storage sees it: each overlay
// element's record (its anchor, its own layout node and where it is listed),
// the overlay lists and maps of the core, and the helpers that find an
// overlay's anchor and take an overlay out of every list when it goes away.
// Unordered lists remove by moving their last entry into the gap, and each
// record keeps its own position, so removals cost O(1).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "qel_core/core/layout_tree.h"
#include "qel_core/node_id/node_id.h"

namespace qel_core::core {
class ElementTree;
}

namespace qel_core::overlay {

inline constexpr std::uint32_t kNoFrameRequest = 0xFFFFFFFF;

// Anchor kinds: 0 the nearest laid-out ancestor; 1, 4 and 5 the element
// with the anchor id; 2 and 3 none.
struct OverlayRecord {
  std::uint32_t anchor_kind = 2;
  node_id::NodeId anchor_id = 0;
  core::NodeKey layout = 0;
  std::optional<std::uint32_t> first_index;
  std::optional<std::uint32_t> second_index;
  std::uint32_t ordered_index = 0;
  bool open = false;
  // Entered in the anchored-overlay map under `anchored_id` (when
  // `anchored`) and under `second_anchor_id`.
  bool anchored = false;
  node_id::NodeId anchored_id = 0;
  std::optional<node_id::NodeId> second_anchor_id;
  // Not kNoFrameRequest: removing the overlay asks for a frame.
  std::uint32_t frame_request = kNoFrameRequest;
};

// Kind 2: no host; an odd kind hosts a content element.
struct HostEntry {
  std::uint32_t kind = 2;
  node_id::NodeId content_id = 0;
  node_id::NodeId host_id = 0;
};

struct OverlayState {
  // The overlay record of each overlay element, by element key.
  std::map<std::uint32_t, OverlayRecord> records;
  std::map<std::uint32_t, HostEntry> hosts;
  std::map<node_id::NodeId, std::vector<std::uint32_t>> anchored;
  std::vector<std::uint32_t> open;
  std::uint32_t open_count = 0;
  std::vector<std::uint32_t> ordered;
  std::vector<std::uint32_t> first_indexed;
  std::vector<std::uint32_t> second_indexed;
  std::vector<std::uint32_t> further;
  bool frame_requested = false;
};

// What removing a host entry does to elements: the node commands' detach and
// removal.
class HostActions {
 public:
  virtual ~HostActions() = default;
  virtual void detach_node_by_key(std::uint32_t key) = 0;
  virtual void remove_element(node_id::NodeId id) = 0;
};

// Removes the host entry of `key`; an odd kind detaches its content element
// (when it has a parent) and removes the host element unless the host is the
// content itself; an even kind other than 2 removes the host element.
void remove_host_entry(OverlayState& state, const core::ElementTree& tree, std::uint32_t key,
                       HostActions& actions);

// Takes the overlay element `key` out of every overlay list and map, removes
// its overlay layout node from `layout` and forgets its record. An element
// without a record changes nothing.
void unregister(OverlayState& state, core::LayoutTree& layout, std::uint32_t key);

// Removes `key` from the list of `anchor_id` in the anchored-overlay map; an
// emptied list leaves the map.
void forget_anchored(OverlayState& state, node_id::NodeId anchor_id, std::uint32_t key);

// Unregisters the overlays of an element's subtree (the element included),
// as `unregister` does for each.
void unregister_subtree(OverlayState& state, core::ElementTree& tree, std::uint32_t key);

// The anchor element with `anchor_id` went away: every overlay entered under
// that id leaves its list, and its record no longer names the id as an
// anchor it is entered under. Answers whether any overlay was anchored to
// it, so the caller can run the overlay pass again.
bool forget_anchor(OverlayState& state, node_id::NodeId anchor_id);

// The element an overlay is anchored to, when there is one.
std::optional<std::uint32_t> anchor_key(const OverlayState& state, const core::ElementTree& tree,
                                        std::uint32_t key);

struct ElementAnchor {
  std::uint32_t kind = 0;
  std::uint32_t key = 0;
};
struct StoredAnchor {
  std::uint32_t kind = 0;
  node_id::NodeId id = 0;
  friend bool operator==(const StoredAnchor&, const StoredAnchor&) = default;
};
// An anchor to an element (kind 1) is stored by the element's id; other
// kinds keep `stored`.
StoredAnchor anchor_by_id(const core::ElementTree& tree, ElementAnchor anchor, StoredAnchor stored);

}  // namespace qel_core::overlay
