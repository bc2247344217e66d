#include "qel_core/frame/view_update_compaction.h"

#include <optional>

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
  core.view_update_index->positions.insert_or_assign(id, static_cast<std::uint32_t>(core.view_updates().size()));
}

std::size_t drop_superseded(std::vector<vu::ViewUpdate>& updates, const state::ViewUpdateIndex& index) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    if (std::optional<records::NodeId> element = superseded_element(updates[i])) {
      auto recorded = index.positions.find(*element);
      if (recorded != index.positions.end() && recorded->second > i) continue;
    }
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
  core.view_update_index.reset();
}

}  // namespace qel_core::frame
