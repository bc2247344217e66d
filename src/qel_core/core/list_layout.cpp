/*
 * Passes a list's laid-out size to the window pass and reports its content size only when that
 * differs from the size last sent.
 */
#include "qel_core/core/list_layout.h"

#include <cmath>

namespace qel_core::core {

namespace vu = view_update;

bool layout_list(CoreState& core, std::uint32_t key, commands::ListState& list, bool force) {
  const ElementTree& tree = core.tree();
  if (!tree.contains(key)) return false;
  const ElementNode& node = tree.element(key);
  const float width = node.frame[2], height = node.frame[3];
  const float main = list.axis == 0 ? height : width;
  const float cross = list.axis == 0 ? width : height;
  // NaN compares unequal to everything, so it would count as a resize on every call.
  if (std::isnan(main)) return false;
  const bool resized = main != list.viewport;
  if (!force && !list.dirty && !resized) return false;
  list.viewport = main;
  list::update_window(list, list.window, true, false, list.pass);
  if (!list.pass.bindings.empty()) core.dispatcher.queue_list(node.id);

  const float extent = list.content_extent().first;
  if (extent != list.sent_extent || cross != list.sent_cross) {
    list.sent_extent = extent;
    list.sent_cross = cross;
    // On axis 0 the list runs downwards, so the cross size is the width and the extent the height.
    vu::SetContentSize size{node.id, list.axis == 0 ? cross : extent, list.axis == 0 ? extent : cross};
    core.view_updates().emplace_back(size);
  }
  return true;
}

void layout_lists(CoreState& core, bool force) {
  for (auto& [key, state] : core.dispatcher.lists()) layout_list(core, key, *state, force);
}

}  // namespace qel_core::core
