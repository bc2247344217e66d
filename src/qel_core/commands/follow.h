// Follow records and shared element names: the two props that make a node
// take part in positioning or transitions spanning several nodes.
//
// A follow record hangs off the node's NodeExtra (at most one per node) and
// lives until the node goes; the follow list keeps the keys of the nodes
// that were given one, in the order the records were made. Shared names
// (`sharedElement`, kind 0; `sharedBounds`, kind 1) live in a table keyed by
// element key; every change of a node's name is appended to the change list
// for the transition step of the frame update.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/core/element_tree.h"

namespace qel_core::commands {

struct FollowState {
  // Keys of the nodes that were given a follow record, in making order.
  std::vector<std::uint32_t> list;
  // A follow handle changed since the frame update last looked.
  bool changed = false;
};

// The node's follow record; with `create` one is made (and the node listed,
// its layout marked when it is displayed) when it has none.
core::FollowRecord* follow_state_mut(core::ElementTree& tree, FollowState& state, std::uint32_t key,
                                     bool create);
// A handle equal to the stored one (the same cell) changes nothing; a none
// handle on a node without a record does nothing.
void set_follow_handle(core::ElementTree& tree, FollowState& state, std::uint32_t key, core::NodeHandle handle);
// The target's id (node_id::kNoNode for none) and its options, stored as
// given once the node has a record.
void set_follow_target(core::ElementTree& tree, FollowState& state, std::uint32_t key, node_id::NodeId target,
                       std::uint32_t options);

enum class SharedKind : std::uint8_t { Element = 0, Bounds = 1 };

struct SharedNameEntry {
  std::uint32_t key = core::kNoNode;
  // Set by the transition step; -1 while it has not taken the entry.
  std::int32_t transition = -1;
  core::SharedText name;
  SharedKind kind = SharedKind::Element;
};

class SharedNameTable {
 public:
  // A name sets or replaces the node's name; none clears it, but only when
  // the entry is of the same kind.
  void set_shared_name(std::uint32_t key, node_id::NodeId id, core::SharedText name, SharedKind kind);
  // Forgets a released node.
  void remove(std::uint32_t key) { entries_.erase(key); }

  const SharedNameEntry* find(std::uint32_t key) const;
  SharedNameEntry* find_mut(std::uint32_t key);
  std::size_t size() const { return entries_.size(); }
  // (element key, node id) of nodes whose name changed, in change order.
  const std::vector<std::pair<std::uint32_t, node_id::NodeId>>& changes() const { return changes_; }
  std::vector<std::pair<std::uint32_t, node_id::NodeId>> take_changes() { return std::exchange(changes_, {}); }

 private:
  std::unordered_map<std::uint32_t, SharedNameEntry> entries_;
  std::vector<std::pair<std::uint32_t, node_id::NodeId>> changes_;
};

}  // namespace qel_core::commands
