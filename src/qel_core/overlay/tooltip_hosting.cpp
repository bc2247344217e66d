/*
 * Works through two lists the tooltip commands leave behind, both named by host. Hosts waiting for
 * placement have the key of their overlay queued in the tree's dirty roots; pending hosts get one
 * attempt to insert their wanted element into the overlay, and a success queues that overlay too.
 * Both lists are empty afterwards.
 */
#include "qel_core/overlay/tooltip_hosting.h"

#include <utility>
#include <vector>

#include "qel_core/commands/tooltip.h"
#include "qel_util/log.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

void host_tooltip_elements(state::CoreState& core) {
  commands::TooltipState& tooltips = core.dispatcher.tooltips();
  tree::OverlayState& overlays = core.tree().overlays();
  for (records::NodeId host : tooltips.hosts_to_place) {
    const auto entry = tooltips.table.find(host);
    if (entry == tooltips.table.end()) continue;
    if (const std::optional<std::uint32_t> key = core.dispatcher.key_of(entry->second.overlay)) {
      overlays.dirty_roots.push_back(*key);
    }
  }
  tooltips.hosts_to_place.clear();
  if (tooltips.pending.empty()) return;
  // Taking the list first leaves `pending` empty whatever the loop does, so a host that is skipped
  // or fails comes up again only if something queues it anew.
  const std::vector<records::NodeId> pending = std::exchange(tooltips.pending, {});
  for (records::NodeId host : pending) {
    const auto found = tooltips.table.find(host);
    if (found == tooltips.table.end()) continue;
    commands::TooltipEntry& entry = found->second;
    if (entry.state == commands::kTooltipShown || entry.wanted == 0) continue;
    const std::optional<std::uint32_t> overlay = core.dispatcher.key_of(entry.overlay);
    if (!overlay || !overlays.records.contains(*overlay)) continue;
    // Cleared before the insert, so a failed move leaves nothing wanted; the skips above keep the
    // id.
    const records::NodeId element = std::exchange(entry.wanted, 0);
    if (commands::OpResult r = core.dispatcher.insert_child(entry.overlay, element, std::nullopt); r) {
      entry.state = commands::kTooltipShown;
      entry.element = element;
      overlays.dirty_roots.push_back(*overlay);
    } else {
      QEL_ERROR(kOverlayLogTarget, "{}{}", commands::kTooltipNotShown, commands::to_string(r.error()));
    }
  }
}

}  // namespace qel_core::overlay
