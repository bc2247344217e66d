/*
 * Each setter looks up the node's follow record through follow_state_mut and asks for a new one
 * only when it has something to store. Clearing a handle, target or timing therefore never creates
 * a record, but does overwrite an existing one.
 */
#include "qel_core/commands/follow.h"

#include "qel_core/tree/cull.h"

namespace qel_core::commands {

tree::FollowRecord* follow_state_mut(tree::ElementTree& tree, FollowState& state, std::uint32_t key, bool create) {
  tree::ElementNode& node = tree.element_mut(key);
  // Returning early keeps the key from being listed twice for one record.
  if (node.extra && node.extra->follow) return node.extra->follow.get();
  if (!create) return nullptr;
  tree::NodeExtra& extra = tree::node_extra_mut(node);
  extra.follow = std::make_unique<tree::FollowRecord>();
  // A follower moves with its target, not with its layout.
  tree::update_node_visibility(tree, key);
  state.list.push_back(key);
  if (node.layout && tree.is_displayed(key)) {
    tree.layout_tree().mark_dirty(*node.layout);
    tree.set_frame_needed(true);
  }
  return extra.follow.get();
}

void set_follow_handle(tree::ElementTree& tree, FollowState& state, std::uint32_t key, tree::NodeHandle handle) {
  tree::FollowRecord* record = follow_state_mut(tree, state, key, static_cast<bool>(handle));
  // Handles are compared by cell, so setting the same one again leaves the changed flag alone.
  if (!record || record->handle.get() == handle.get()) return;
  record->handle = std::move(handle);
  state.changed = true;
}

void set_follow_target(tree::ElementTree& tree, FollowState& state, std::uint32_t key, records::NodeId target,
                       std::uint32_t options) {
  tree::FollowRecord* record = follow_state_mut(tree, state, key, target != records::kNoNode);
  if (!record) return;
  record->target = target;
  record->target_options = options;
}

void set_follow_timing(tree::ElementTree& tree, FollowState& state, std::uint32_t key,
                       std::optional<messages::TransitionSpec> timing) {
  // The negated test also drops a NaN duration, which a test for duration <= 0 would let through.
  if (timing && !(timing->duration > 0)) timing.reset();
  tree::FollowRecord* record = follow_state_mut(tree, state, key, timing.has_value());
  if (record) record->timing = std::move(timing);
}

}  // namespace qel_core::commands
