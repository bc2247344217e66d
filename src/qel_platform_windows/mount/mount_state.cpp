/*
 * Makes and registers window roots, and finds a view's window by climbing to its topmost parent.
 */
#include "qel_platform_windows/mount/mount_state.h"

#include <algorithm>

namespace qel_platform_windows::mount {

bool is_window_root(const WindowTables& tables, NodeId node) {
  return std::ranges::find(tables.window_roots, node) != tables.window_roots.end();
}

NodeId window_id_of(const WindowTables& tables, const view::View& view) {
  const view::View* top = &view;
  while (top->parent() != nullptr) top = top->parent();
  // The main window's root is not listed in window_roots, so its views and detached ones both take
  // the fallback, 1.
  return is_window_root(tables, top->node_id) ? top->node_id : qel_core::records::kRootNode;
}

view::ViewRef make_window_root(MountState& state, WindowTables& tables, NodeId window, view::RepaintHookRef hook) {
  view::ViewRef root = view::new_view(window, view::ViewKind::Plain);
  view::set_repaint_hook(*root, std::move(hook));
  state.views.insert_or_assign(window, root);
  // Registering the same window again replaces its view but must not list its id twice.
  if (window != qel_core::records::kRootNode && !is_window_root(tables, window)) tables.window_roots.push_back(window);
  return root;
}

}  // namespace qel_platform_windows::mount
