/*
 * Finds the surface behind a window key and hands its engine the selected node ids.
 */
#include "qel_platform_windows/surface/selected_nodes.h"

#include <limits>
#include <vector>

#include "qel_core/messages/engine_event.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

void report_selected_nodes(std::uint64_t window_key, std::span<const std::uint64_t> ids) {
  const SurfaceRef surface = surface_for_window(window_key);
  if (!surface) return;
  std::vector<qel_core::records::NodeId> nodes;
  nodes.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    // 4294967295 still passes, while 4294967296 is dropped before the cast could narrow it to the
    // id of some other node.
    if (id <= std::numeric_limits<std::uint32_t>::max()) nodes.push_back(static_cast<qel_core::records::NodeId>(id));
  }
  send_engine_message(*surface, qel_core::messages::NodeList{std::move(nodes)});
}

}  // namespace qel_platform_windows::surface
