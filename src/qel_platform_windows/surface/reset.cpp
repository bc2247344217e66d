#include "qel_platform_windows/surface/reset.h"

#include <utility>
#include <vector>

#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/quit_request/quit_request.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/surface/resize_wait.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/view/motion_cache_link.h"

namespace qel_platform_windows::surface {

namespace {

// Asks for the reset again once the state in use is free.
void defer_reset(Surface& surface) {
  if (std::exchange(surface.reset_deferred, true)) return;
  if (!surface.dispatcher) return;
  // A failed post drops the closure unrun; the flag stays set.
  (void)run_loop::post_to(surface.dispatcher, [key = surface.key] { run_deferred_reset(key); });
}

void reset_view_tree(Surface& surface) {
  const view::ViewRef root = surface.root_view;
  if (root) {
    std::vector<view::ViewRef> children = root->children().to_vector();
    for (const view::ViewRef& child : children) view::remove_from_parent(*child);
  }
  mount::ViewTable views = std::exchange(surface.mount_table.borrow_mut()->views, {});
  // Out of the window now: each view's children go in one pass, then the
  // views themselves (a view whose parent is not in the table).
  for (auto& [node, v] : views) {
    if (v != root) view::remove_children(*v);
  }
  for (auto& [node, v] : views) {
    if (v != root) view::remove_from_parent(*v);
  }
  views.clear();
  if (!root) return;
  root->paint_props.reset();
  if (root->in_motion_cache) {
    if (view::MotionCacheLink* cache = view::thread_motion_cache()) cache->forget_view(*root);
  }
  surface.mount_table.borrow_mut()->views.emplace(qel_core::records::kRootNode, root);
}

// The window tables' per-window input records start empty; the image
// loads, the window key, the scale and the further windows' roots stay.
void reset_window_tables(Surface& surface) {
  mount::WindowTables old;
  {
    auto tables = surface.window_tables.borrow_mut();
    mount::WindowTables fresh;
    fresh.window_roots = tables->window_roots;
    fresh.image_loads = tables->image_loads;
    fresh.window_key = tables->window_key;
    fresh.surface_key = tables->surface_key;
    fresh.scale = tables->scale;
    fresh.drop_targets.registered = tables->drop_targets.registered;
    fresh.drop_targets.registered_windows = tables->drop_targets.registered_windows;
    old = std::exchange(*tables, std::move(fresh));
  }
}

}  // namespace

void reset_app_state(Surface& surface) {
  if (surface.mount_table.is_borrowed() || surface.window_tables.is_borrowed()) {
    defer_reset(surface);
    return;
  }
  surface.reset_deferred = false;

  // Engine side: the session-end hold, then the engine's handle before its
  // thread, then the surface event receiver.
  surface.session_end.hold_request = {};
  (void)quit_request::end_hold(surface);
  { std::optional<EngineHandle> handle = surface.engine_handle.take(); }
  if (std::optional<EngineThread> thread = surface.engine_thread.take()) stop_engine_thread(std::move(*thread));
  { std::optional<SurfaceEventReceiver> receiver = surface.event_receiver.take(); }

  // The further windows close before their views go.
  app_window::close_all_windows(surface);
  reset_view_tree(surface);
  reset_window_tables(surface);
  // The native views' hosts are detached before they go with their views.
  for (const auto& [node, host] : surface.native_hosts.take()) native::detach_component_host(*host);
  { view::ViewRef target = surface.pending_target.take(); }
  surface.frame_requested = false;
  surface.waiting_for_resized_frame = false;
  drop_first_frame_hold(surface);

  { std::vector<std::move_only_function<void()>> dropped = std::exchange(surface.deferred_callbacks, {}); }

  // The window's size and metrics as they are now, and a whole repaint.
  if (const os::window::Hwnd hwnd = surface.window_cell->get()) {
    on_main_window_resized(surface, hwnd);
  } else {
    publish_window_metrics(surface);
  }
  request_redraw_all(surface);
}

void run_deferred_reset(uint64_t key) {
  SurfaceRef surface = surface_for_window(key);
  if (!surface || !std::exchange(surface->reset_deferred, false)) return;
  reset_app_state(*surface);
}

}  // namespace qel_platform_windows::surface
