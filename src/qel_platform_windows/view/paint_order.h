// The order a view's children are painted in: their order in the view,
// except that a scroll view paints the children that are or hold the views
// it keeps stuck to its edge (sticky headers, list rows named as headers,
// a list's header cell) after the rest, as positioned boxes paint above
// the flow around them. Hit testing walks the same order from its end, so
// a stuck header takes the pointer over the rows that scroll under it.
#pragma once

#include <algorithm>

#include "qel_platform_windows/view/scroll_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// Whether `child` is or holds one of the views its scroll view `parent`
// keeps stuck.
inline bool stuck_in(const View& parent, const View& child) {
  return parent.scroll && std::ranges::find(parent.scroll->stuck_children, child.node_id) !=
                              parent.scroll->stuck_children.end();
}

// Calls `visit(child)` for each child in paint order.
template <typename Visit>
void for_each_child_painted(View& parent, Visit&& visit) {
  const bool sticks = parent.scroll && !parent.scroll->stuck_children.empty();
  for (const ViewRef& child : parent.children()) {
    if (!sticks || !stuck_in(parent, *child)) visit(*child);
  }
  if (!sticks) return;
  for (const ViewRef& child : parent.children()) {
    if (stuck_in(parent, *child)) visit(*child);
  }
}

// Calls `visit(child)` for each child, the topmost painted first, until a
// call answers true; answers whether one did.
template <typename Visit>
bool any_child_topmost_first(View& parent, Visit&& visit) {
  const auto& children = parent.children();
  const bool sticks = parent.scroll && !parent.scroll->stuck_children.empty();
  if (sticks) {
    for (std::size_t i = children.size(); i-- > 0;) {
      if (stuck_in(parent, *children[i]) && visit(*children[i])) return true;
    }
  }
  for (std::size_t i = children.size(); i-- > 0;) {
    if ((!sticks || !stuck_in(parent, *children[i])) && visit(*children[i])) return true;
  }
  return false;
}

}  // namespace qel_platform_windows::view
