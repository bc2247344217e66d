/*
 * Thins the queue of view updates with positions noted while the queue grows, and mounts text
 * blocks for pending reveals. A recorded position is a plain index into the queue, so it holds
 * only while earlier entries are neither removed nor reordered. Compaction uses the positions once
 * and then discards them. The reveal pass is separate: it reads the queued commands and changes
 * the tree through mount_chain.
 */
#include "qel_core/frame/view_update_compaction.h"

#include <optional>

#include "qel_core/frame/lists/cull.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::frame {

namespace {

namespace vu = records;

// The element whose view the update creates or inserts; none for others.
std::optional<records::NodeId> superseded_element(const vu::ViewUpdate& u) {
  if (const auto* create = u.get_if<vu::CreateView>()) return create->node;
  if (const auto* insert = u.get_if<vu::InsertView>()) return insert->child;
  return std::nullopt;
}

}  // namespace

void record_view_position(state::CoreState& core, records::NodeId id) {
  if (!core.view_update_index) core.view_update_index.emplace();
  // A later call for the same element replaces its position. With three updates queued the
  // position is 3: indexes 0 to 2 lie before it, and the next update queued stands at it.
  core.view_update_index->positions.insert_or_assign(id, static_cast<std::uint32_t>(core.view_updates().size()));
}

std::size_t drop_superseded(std::vector<vu::ViewUpdate>& updates, const state::ViewUpdateIndex& index) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    if (std::optional<records::NodeId> element = superseded_element(updates[i])) {
      auto recorded = index.positions.find(*element);
      // Compares the index before compaction, since positions were recorded against the full
      // queue; kept would lag behind after the first drop.
      if (recorded != index.positions.end() && recorded->second > i) continue;
    }
    // Skips moving an update onto itself while nothing has been dropped yet.
    if (kept != i) updates[kept] = std::move(updates[i]);
    ++kept;
  }
  const std::size_t dropped = updates.size() - kept;
  updates.erase(updates.begin() + static_cast<std::ptrdiff_t>(kept), updates.end());
  return dropped;
}

void compact_view_updates(state::CoreState& core) {
  if (!core.view_update_index) return;
  if (!core.view_update_index->positions.empty()) (void)drop_superseded(core.view_updates(), *core.view_update_index);
  // Reset even when it holds no positions: old indexes would point at the wrong updates of a later
  // queue.
  core.view_update_index.reset();
}

void attach_revealed_text(state::CoreState& core) {
  // Walks over a copy of the targets: mounting queues no requests, but it
  // must not hold a reference into the queue while the tree changes.
  std::vector<records::NodeId> targets;
  for (const messages::ViewCommand& command : core.dispatcher.view_commands()) {
    if (command.kind == messages::ViewCommandKind::Reveal) targets.push_back(command.node);
  }
  tree::ElementTree& tree = core.tree();
  for (records::NodeId id : targets) {
    const std::optional<std::uint32_t> start = tree.find(id);
    if (!start) continue;
    for (std::uint32_t at = *start; at != layout::kNoNode;) {
      const tree::ElementNode& n = tree.element(at);
      const std::uint32_t parent = n.parent;
      // A text element is passed over even when it is itself inline, so nested text leads on to
      // the block around it.
      if (!n.layout || !n.inline_text || n.node_kind == tree::NodeKind::Text) {
        at = parent;
        continue;
      }
      // The nearest ancestor that is not laid out inside a text block.
      std::uint32_t host = parent;
      while (host != layout::kNoNode && tree.element(host).inline_text) host = tree.element(host).parent;
      if (host != layout::kNoNode && tree.element(host).node_kind == tree::NodeKind::Text) {
        if (!tree.element(host).mounted) (void)lists::mount_chain(core, host);
        // Ends this target's walk even if the host was already mounted.
        break;
      }
      at = parent;
    }
  }
}

}  // namespace qel_core::frame
