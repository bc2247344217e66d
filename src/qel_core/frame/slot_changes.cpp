/*
 * Turns queued slot changes into script events, tree moves and a list of host rows.
 * `settle_slot_changes` takes the whole queue, and `settle_one` looks each slot up by scope and
 * name. The slot's state at that moment decides the outcome, not the change itself, so several
 * changes to one slot can end in a single event. A slot with providers shows the last of them, and
 * one without is erased. The rows gathered on the way are sorted at the end, which
 * `is_slot_host_row` relies on.
 */
#include "qel_core/frame/slot_changes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame {

namespace {

constexpr std::string_view kLogTarget = "qel_core::frame::slot_changes";

// The parent's NodeId of the element with `id`, none when the id maps to
// nothing or the element has no parent.
std::optional<records::NodeId> parent_id(const state::CoreState& core, records::NodeId id) {
  std::optional<std::uint32_t> key = core.dispatcher.key_of(id);
  if (!key) return std::nullopt;
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(*key)) qel_util::invariant_stop(layout::kInvalidKey);
  const std::uint32_t parent = tree.element(*key).parent;
  if (parent == layout::kNoNode) return std::nullopt;
  if (!tree.contains(parent)) qel_util::invariant_stop(layout::kInvalidKey);
  return tree.element(parent).id;
}

// Moves the element under `parent` (appended last) unless it is there.
void place_under(state::CoreState& core, records::NodeId child, records::NodeId parent) {
  // An element already under the right parent is skipped, since inserting it again would move it
  // behind its siblings.
  if (!core.dispatcher.key_of(child) || parent_id(core, child) == parent) return;
  if (!core.dispatcher.key_of(parent)) return;
  if (!core.dispatcher.apply_op({messages::InsertChild{0, records::kNoNode, parent, child}})) {
    QEL_WARN(kLogTarget, "the slot's element {} could not be placed under {}", child, parent);
  }
}

// The rows on the path up from a slot's top provider: each element whose
// parent is a list or a scroll view.
void note_host_rows(state::CoreState& core, records::NodeId provider) {
  const tree::ElementTree& tree = core.tree();
  std::optional<std::uint32_t> key = core.dispatcher.key_of(provider);
  // An unknown provider starts the walk at `kNoNode`, so it lists nothing. The walk goes on past
  // the first match, so nested lists give one row for each level.
  for (std::uint32_t k = key ? *key : layout::kNoNode; k != layout::kNoNode;) {
    if (!tree.contains(k)) qel_util::invariant_stop(layout::kInvalidKey);
    const std::uint32_t parent = tree.element(k).parent;
    if (parent == layout::kNoNode) break;
    if (!tree.contains(parent)) qel_util::invariant_stop(layout::kInvalidKey);
    const tree::NodeKind kind = tree.element(parent).node_kind;
    if (kind == tree::NodeKind::List || kind == tree::NodeKind::Scroll) core.slot_host_rows.push_back(k);
    k = parent;
  }
}

// Needs a change with a name, which the caller checks. A slot that an earlier change in the same
// queue erased is no longer found, and the change is dropped.
void settle_one(state::CoreState& core, const state::SlotChange& change) {
  state::SlotTable& table = core.slot_table;
  state::SlotKey key{change.scope, *change.name};
  auto at = table.slots.find(key);
  if (at == table.slots.end()) return;
  state::ProvidedSlot& slot = at->second;
  if (!slot.providers.empty()) {
    const records::NodeId top = slot.providers.back();
    auto offer = table.binding_hosts.find(top);
    if (offer == table.binding_hosts.end()) qel_util::invariant_stop(kNoProviderEntry);
    const state::SlotContentRef& content = offer->second.content;
    // Contents are the same only when both exist and `same_as` agrees.
    const bool same = slot.content && content && slot.content->same_as(*content);
    if (!same) {
      // Stored along with the event, so that a later change to this slot in the same queue finds
      // the content shown and sends nothing more.
      slot.content = content;
      core.script_events.push_back(
          {state::SlotContentChanged{slot.listener, slot.context, content, offer->second.extra, change.scope}});
    }
    // Done for equal content too, because the top provider may be another element offering the
    // same thing.
    if (slot.placed) place_under(core, slot.placed_id, top);
    note_host_rows(core, top);
    return;
  }
  // Moved out first, because erasing the entry ends the life of what `slot` refers to.
  state::ProvidedSlot removed = std::move(at->second);
  table.slots.erase(at);
  // The listener hears of a removal only if it was given content before.
  if (removed.content)
    core.script_events.push_back({state::SlotRemoved{removed.listener, removed.context, change.scope}});
  if (removed.placed && removed.home != records::kNoNode) place_under(core, removed.placed_id, removed.home);
}

}  // namespace

void settle_slot_changes(state::CoreState& core) {
  // Comes before the early return, so that a frame update without changes doesn't keep the rows of
  // the last one.
  core.slot_host_rows.clear();
  if (core.slot_table.changes.empty()) return;
  std::vector<state::SlotChange> changes = std::exchange(core.slot_table.changes, {});
  for (const state::SlotChange& change : changes) {
    if (!change.name) break;
    settle_one(core, change);
  }
  // Two changes to a slot whose top provider sits in row 7 push 7 twice. Sorting puts equal keys
  // side by side for `unique`, which leaves one.
  std::vector<std::uint32_t>& rows = core.slot_host_rows;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

bool is_slot_host_row(const state::CoreState& core, std::uint32_t key) {
  const std::vector<std::uint32_t>& rows = core.slot_host_rows;
  if (rows.size() == 1) return rows.front() == key;
  return std::binary_search(rows.begin(), rows.end(), key);
}

}  // namespace qel_core::frame
