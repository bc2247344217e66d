#include "qel_core/frame/slot_changes.h"

#include <utility>
#include <vector>

#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace {

constexpr std::string_view kLogTarget = "qel_core::frame::slot_changes";

// The parent's NodeId of the element with `id`, none when the id maps to
// nothing or the element has no parent.
std::optional<node_id::NodeId> parent_id(const core::CoreState& core, node_id::NodeId id) {
  std::optional<std::uint32_t> key = core.dispatcher.key_of(id);
  if (!key) return std::nullopt;
  const core::ElementTree& tree = core.tree();
  if (!tree.contains(*key)) qel_util::invariant_stop(core::kInvalidKey);
  const std::uint32_t parent = tree.element(*key).parent;
  if (parent == core::kNoNode) return std::nullopt;
  if (!tree.contains(parent)) qel_util::invariant_stop(core::kInvalidKey);
  return tree.element(parent).id;
}

// Moves the element under `parent` (appended last) unless it is there.
void place_under(core::CoreState& core, node_id::NodeId child, node_id::NodeId parent) {
  if (!core.dispatcher.key_of(child) || parent_id(core, child) == parent) return;
  if (!core.dispatcher.key_of(parent)) return;
  if (!core.dispatcher.apply_op({op_record::InsertChild{0, node_id::kNoNode, parent, child}})) {
    QEL_WARN(kLogTarget, "the slot's element {} could not be placed under {}", child, parent);
  }
}

void settle_one(core::CoreState& core, const core::SlotChange& change) {
  core::SlotTable& table = core.slot_table;
  core::SlotKey key{change.scope, *change.name};
  auto at = table.slots.find(key);
  if (at == table.slots.end()) return;
  core::ProvidedSlot& slot = at->second;
  if (!slot.providers.empty()) {
    const node_id::NodeId top = slot.providers.back();
    auto offer = table.binding_hosts.find(top);
    if (offer == table.binding_hosts.end()) qel_util::invariant_stop(kNoProviderEntry);
    const core::SlotContentRef& content = offer->second.content;
    const bool same = slot.content && content && slot.content->same_as(*content);
    if (!same) {
      slot.content = content;
      core.script_events.push_back(
          {core::SlotContentChanged{slot.listener, slot.context, content, offer->second.extra, change.scope}});
    }
    if (slot.placed) place_under(core, slot.placed_id, top);
    return;
  }
  core::ProvidedSlot removed = std::move(at->second);
  table.slots.erase(at);
  if (removed.content) core.script_events.push_back({core::SlotRemoved{removed.listener, removed.context, change.scope}});
  if (removed.placed && removed.home != node_id::kNoNode) place_under(core, removed.placed_id, removed.home);
}

}  // namespace

void settle_slot_changes(core::CoreState& core) {
  if (core.slot_table.changes.empty()) return;
  std::vector<core::SlotChange> changes = std::exchange(core.slot_table.changes, {});
  for (const core::SlotChange& change : changes) {
    if (!change.name) break;
    settle_one(core, change);
  }
}

}  // namespace qel_core::frame
