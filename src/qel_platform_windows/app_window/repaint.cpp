/*
 * Connects a secondary window's view tree to its painting through a hook that does not keep the
 * window's record alive. Requests gather as damage, and `invalidated` holds back further paint
 * requests while one is outstanding.
 */
#include "qel_platform_windows/app_window/repaint.h"

#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/render/window_frame.h"

namespace qel_platform_windows::app_window {

void install_app_window_repaint_hook(view::View& root, const std::shared_ptr<AppWindow>& window) {
  std::weak_ptr<AppWindow> weak = window;
  window->render->pending.root_id = root.node_id;
  auto hook = view::RepaintHookRef::make([weak](const view::RepaintRequest& request) {
    const std::shared_ptr<AppWindow> held = weak.lock();
    // Collecting comes before the drawable check, so damage of a hidden window is recorded too.
    if (!held || !held->render || !render::collect_repaint(*held->render, request)) return;
    if (!is_drawable(held->hwnd) || held->render->invalidated) return;
    held->render->invalidated = true;
    os::window::invalidate_rect(held->hwnd, nullptr, false);
  });
  view::set_repaint_hook(root, std::move(hook));
}

}  // namespace qel_platform_windows::app_window
