/*
 * Scans the core's download list, gives each orphaned entry a reason, then stops downloads node by
 * node. The pairs of node and reason are collected first, so the list is not being walked while
 * `discard_downloads` runs.
 */
#include "qel_core/frame/requests/orphaned_downloads.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/events/downloads/coordinator.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::requests {

namespace {

using records::EventKind;

// Why the node's downloads must stop, or none.
std::optional<net::EndReason> orphan_reason(const state::CoreState& core, const net::Download& download) {
  const auto state = static_cast<net::DownloadState>(download.state);
  // Compares by state order: a Started download (3) can still be stopped, while one at Publishing
  // (4) or later is left alone.
  if (state >= net::DownloadState::Publishing) return std::nullopt;
  const std::optional<std::uint32_t> key = core.tree().find(download.node);
  // Tested before `asked`, so a missing element ends even downloads no listener was asked about;
  // the key is also needed below.
  if (!key) return net::EndReason::Teardown;
  if (!download.asked) return std::nullopt;
  if (core.tree().element(*key).listeners().has(records::to_byte(EventKind::DownloadPending))) return std::nullopt;
  return net::EndReason::NoListener;
}

}  // namespace

void end_orphaned_downloads(state::CoreState& core) {
  if (core.downloads.downloads.empty()) return;
  std::vector<std::pair<records::NodeId, net::EndReason>> orphaned;
  for (const net::Download& download : core.downloads.downloads) {
    if (std::optional<net::EndReason> reason = orphan_reason(core, download)) {
      orphaned.emplace_back(download.node, *reason);
    }
  }
  if (orphaned.empty()) return;
  std::sort(orphaned.begin(), orphaned.end());
  // Sorting put equal nodes side by side: two entries (6, NoListener) become one.
  orphaned.erase(std::unique(orphaned.begin(), orphaned.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 orphaned.end());
  for (const auto& [node, reason] : orphaned) {
    events::downloads::discard_downloads(core, node, reason,
                                         reason == net::EndReason::Teardown ? net::kNotMounted : net::kListenerRemoved);
  }
}

}  // namespace qel_core::frame::requests
