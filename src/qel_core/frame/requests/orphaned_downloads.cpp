#include "qel_core/frame/requests/orphaned_downloads.h"

#include <algorithm>
#include <utility>

#include "qel_core/state/core_state.h"
#include "qel_core/records/event_kind.h"

namespace qel_core::frame::requests {

namespace {

using event_kind::EventKind;

bool listens_for_downloads(const core::CoreState& core, node_id::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return false;
  const core::ListenerSet& listeners = core.tree().element(*key).listeners;
  return listeners.has(event_kind::to_byte(EventKind::Download)) ||
         listeners.has(event_kind::to_byte(EventKind::DownloadPending));
}

qel_util::JsonValue end_payload(const downloads::DownloadAction& action) {
  qel_util::json::JsonObject fields;
  fields.emplace("id", qel_util::JsonValue(action.id));
  fields.emplace("reason", qel_util::JsonValue(action.reason));
  fields.emplace("message", qel_util::JsonValue(action.message));
  return qel_util::JsonValue(std::move(fields));
}

}  // namespace

void apply_download_actions(core::CoreState& core, std::vector<downloads::DownloadAction> actions) {
  for (downloads::DownloadAction& action : actions) {
    if (action.decision) std::exchange(action.decision, nullptr)(action.message);
    const std::optional<std::uint32_t> key = core.tree().find(action.node);
    if (!key || !core.tree().element(*key).listeners.has(event_kind::to_byte(EventKind::DownloadEnd))) continue;
    core.script_events.push_back(
        {element_event::ElementEvent{element_event::Json{end_payload(action)}, action.node, EventKind::DownloadEnd}});
  }
}

void end_orphaned_downloads(core::CoreState& core) {
  if (core.downloads.downloads.empty()) return;
  std::vector<node_id::NodeId> orphaned;
  for (const downloads::Download& download : core.downloads.downloads) {
    if (download.state >= downloads::kEnded || listens_for_downloads(core, download.node)) continue;
    if (orphaned.empty()) orphaned.reserve(4);
    orphaned.push_back(download.node);
  }
  if (orphaned.empty()) return;
  // Each element once, however many downloads it has, in id order.
  std::sort(orphaned.begin(), orphaned.end());
  orphaned.erase(std::unique(orphaned.begin(), orphaned.end()), orphaned.end());
  for (node_id::NodeId node : orphaned) {
    apply_download_actions(
        core, downloads::end_element_downloads(core.downloads, node, kListenerRemovedReason, kListenerRemoved));
  }
}

}  // namespace qel_core::frame::requests
