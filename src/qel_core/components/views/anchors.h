// Anchor upkeep of a view's regions: each dynamic region, nested list and
// named slot of a view inserts its content before an anchor. When a node
// of the view is replaced or goes away, the anchors of the regions placed
// just before it still name it and must move to the reference the caller
// gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::core::views {

inline constexpr std::string_view kPositionOutOfRange = "range end index out of range for slice";

// Insert before the node with `id` (kind 1), before the first node of the
// nested list `id` (kind 2).
struct Anchor {
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};
inline constexpr std::uint32_t kBeforeNode = 1;
inline constexpr std::uint32_t kBeforeList = 2;

// Item kinds of a view.
inline constexpr std::uint32_t kItemRegion = 2;
inline constexpr std::uint32_t kItemList = 7;
inline constexpr std::uint32_t kItemNoNodeA = 8;
inline constexpr std::uint32_t kItemSlot = 9;
inline constexpr std::uint32_t kItemNoNodeB = 10;

struct ViewItem {
  std::uint32_t kind = 0;
  // Kind 7: the nested list's id.
  std::uint32_t list_id = 0;
  // Kind 9: the slot's name.
  std::string slot_name;
  // Node items: the node placed, 0 for none.
  node_id::NodeId node = 0;
};

struct NamedSlot {
  std::string name;
  // Modes 1 and 3 follow node changes.
  std::uint32_t mode = 0;
  Anchor anchor;
};

// What a view keeps of its own dynamic region and its named slots.
struct ViewAnchors {
  // Modes 1 and 3 follow node changes.
  std::uint32_t region_mode = 0;
  Anchor region_anchor;
  std::uint32_t region_nodes = 0;
  std::vector<NamedSlot> slots;
};

// The anchors of the nested lists, by list id.
using ListAnchorTable = std::unordered_map<std::uint32_t, Anchor>;

// Moves every anchor {1, old_id} that the regions before `position` hold
// to `replacement`: the scan goes from item position - 1 down to the first
// item that places a node. A position past `items` stops the thread.
void retarget_anchors(ListAnchorTable& lists, std::span<const ViewItem> items, std::size_t position,
                      node_id::NodeId old_id, Anchor replacement, ViewAnchors& view);

}  // namespace qel_core::core::views
