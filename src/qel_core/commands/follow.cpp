#include "qel_core/commands/follow.h"

namespace qel_core::commands {

core::FollowRecord* follow_state_mut(core::ElementTree& tree, FollowState& state, std::uint32_t key,
                                     bool create) {
  core::ElementNode& node = tree.element_mut(key);
  if (node.extra && node.extra->follow) return node.extra->follow.get();
  if (!create) return nullptr;
  core::NodeExtra& extra = core::node_extra_mut(node);
  extra.follow = std::make_unique<core::FollowRecord>();
  state.list.push_back(key);
  if (node.layout && tree.is_displayed(key)) {
    tree.layout_tree().mark_dirty(*node.layout);
    tree.set_frame_needed(true);
  }
  return extra.follow.get();
}

void set_follow_handle(core::ElementTree& tree, FollowState& state, std::uint32_t key, core::NodeHandle handle) {
  core::FollowRecord* record = follow_state_mut(tree, state, key, static_cast<bool>(handle));
  if (!record || record->handle.get() == handle.get()) return;
  record->handle = std::move(handle);
  state.changed = true;
}

void set_follow_target(core::ElementTree& tree, FollowState& state, std::uint32_t key, node_id::NodeId target,
                       std::uint32_t options) {
  core::FollowRecord* record = follow_state_mut(tree, state, key, target != node_id::kNoNode);
  if (!record) return;
  record->target = target;
  record->target_options = options;
}

}  // namespace qel_core::commands
