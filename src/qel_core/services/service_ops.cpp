/*
 * Answers host-name and ownership questions from the core's tables and the element tree. Switching
 * a name off updates the tables first and asks for layout last, while the ownership lookups only
 * read.
 */
#include "qel_core/services/service_ops.h"

namespace qel_core::core {

void reattach_node(CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  if (!n.layout) return;
  core.tree().layout_tree().mark_dirty(*n.layout);
  core.layout_needed = true;
}

}  // namespace qel_core::core

namespace qel_core::core::components::inline services {

std::vector<node_id::NodeId> node_ids_of(const CoreState& core, std::span<const std::uint32_t> keys) {
  std::vector<node_id::NodeId> ids;
  ids.reserve(keys.size());
  for (std::uint32_t k : keys) ids.push_back(core.tree().element(k).id);
  return ids;
}

void deactivate_host_name(CoreState& core, node_id::NodeId id, bool remove) {
  SharedText name;
  // The shared text is taken before the erase, because the lookup by name below still needs it
  // once the iterator is invalid.
  if (auto it = core.host_name_of.find(id); it != core.host_name_of.end()) {
    name = it->second;
    if (remove) core.host_name_of.erase(it);
  }
  if (name) {
    if (auto entry = core.host_names.find(*name); entry != core.host_names.end()) {
      // Another node may have taken the name over; the entry is cleared only by the node it points
      // at.
      if (entry->second.active && entry->second.node == id) entry->second.active = false;
    }
  }
  if (remove) return;
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return;
  if (core.tree().element(*key).parent != kNoNode) reattach_node(core, *key);
}

std::pair<bool, std::uint32_t> resolve_owner(const CoreState& core, std::uint32_t key) {
  if (core.owner_of.empty()) return {false, kNoNode};
  // The walk starts at the key itself, so its own entry wins over one on an ancestor.
  for (std::uint32_t at = key; at != kNoNode; at = core.tree().element(at).parent) {
    if (auto it = core.owner_of.find(at); it != core.owner_of.end()) return {true, it->second};
  }
  return {false, kNoNode};
}

bool key_belongs_to(const CoreState& core, std::uint32_t owner, std::uint32_t key) {
  if (key == owner || core.always_accepted.contains(key)) return true;
  if (auto it = core.owner_of.find(key); it != core.owner_of.end() && it->second == owner) return true;
  // Example: 3 is owned by 2 and 6 is a child of 3. 6 has no entry, the walk reaches 3 and yields
  // 2.
  const auto [found, resolved] = resolve_owner(core, key);
  return found && resolved == owner;
}

}  // namespace qel_core::core::components::services
