#include "qel_core/commands/follow.h"

#include "qel_core/commands/value_copy.h"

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

const SharedNameEntry* SharedNameTable::find(std::uint32_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

SharedNameEntry* SharedNameTable::find_mut(std::uint32_t key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void SharedNameTable::set_shared_name(std::uint32_t key, node_id::NodeId id, core::SharedText name,
                                      SharedKind kind) {
  if (name) {
    SharedNameEntry& entry = entries_.try_emplace(key, SharedNameEntry{.key = key}).first->second;
    entry.kind = kind;
    if (shared_texts_equal(entry.name, name)) return;
    entry.name = std::move(name);
    changes_.emplace_back(key, id);
    return;
  }
  // Clearing one kind leaves a name of the other kind alone.
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.kind != kind) return;
  it->second.name.reset();
  it->second.kind = SharedKind::Element;
  if (it->second.transition == -1) entries_.erase(it);
}

}  // namespace qel_core::commands
