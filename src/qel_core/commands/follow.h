// Follow records and shared element names: the two props that make a node
// take part in positioning or transitions spanning several nodes.
//
// A follow record hangs off the node's NodeExtra (at most one per node) and
// lives until the node goes; the follow list keeps the keys of the nodes
// that were given one, in the order the records were made. Shared names
// live in the core's shared-name table (shared::SharedNameTable).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/shared_elements.h"

namespace qel_core::commands {

struct FollowState {
  // Keys of the nodes that were given a follow record, in making order.
  std::vector<std::uint32_t> list;
  // A follow handle changed since the frame update last looked.
  bool changed = false;
};

// The node's follow record; with `create` one is made (and the node listed,
// its layout marked when it is displayed) when it has none.
tree::FollowRecord* follow_state_mut(tree::ElementTree& tree, FollowState& state, std::uint32_t key, bool create);
// A handle equal to the stored one (the same cell) changes nothing; a none
// handle on a node without a record does nothing.
void set_follow_handle(tree::ElementTree& tree, FollowState& state, std::uint32_t key, tree::NodeHandle handle);
// The target's id (records::kNoNode for none) and its options, stored as
// given once the node has a record.
void set_follow_target(tree::ElementTree& tree, FollowState& state, std::uint32_t key, records::NodeId target,
                       std::uint32_t options);

// How a move from one target to another animates: a timing whose duration
// is not positive (or none) makes the follower jump. A timing is kept on a
// record made for it, so it holds whatever order the follow props come in.
void set_follow_timing(tree::ElementTree& tree, FollowState& state, std::uint32_t key,
                       std::optional<messages::TransitionSpec> timing);

// The shared-name table belongs to the shared-element bookkeeping of the
// core (shared/shared_elements.h), which also forgets removed elements.
using tree::SharedKind;
using tree::SharedNameEntry;
using tree::SharedNameTable;

}  // namespace qel_core::commands
