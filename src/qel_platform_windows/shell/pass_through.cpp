#include "qel_platform_windows/shell/pass_through.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "os/window/input.h"
#include "os/window/keyboard.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::shell {

namespace w = os::window;

namespace {

struct PassThroughEntry {
  std::weak_ptr<surface::Surface> surface;
  w::Hwnd window;
  bool tested = false;
  std::int32_t cursor_x = 0, cursor_y = 0;
  std::uint64_t generation = 0;
  std::uint32_t window_id = 1;
  // An overlay's popup window: it takes the mouse only over its content.
  bool overlay = false;
};

struct PassThroughState {
  qel_js::borrow::BorrowCell<std::vector<PassThroughEntry>> registry;
  std::uint64_t generation = 0;
  std::uintptr_t timer = 0;
};

PassThroughState& state() {
  thread_local PassThroughState s;
  return s;
}

bool button_held() {
  for (const std::uint32_t vk : {w::VK_LBUTTON, w::VK_RBUTTON, w::VK_MBUTTON, w::VK_XBUTTON1, w::VK_XBUTTON2}) {
    if (w::get_async_key_state(static_cast<int>(vk)) < 0) return true;
  }
  return false;
}

// The root view and the scale of the entry's window.
std::pair<view::ViewRef, float> root_of(surface::Surface& surface, w::Hwnd window, std::uint32_t window_id) {
  if (window_id == 1) return {surface.root_view, render::window_scale(window)};
  return {app_window::window_by_id(surface, window_id), render::window_scale(window)};
}

// An overlay's window takes the mouse while the cursor is over its
// content; one that takes it again hears a move at once, so that it reacts
// before the next real mouse message.
void update_overlay(const PassThroughEntry& copy, w::Point cursor) {
  const surface::SurfaceRef surface = copy.surface.lock();
  if (!surface || !w::is_window(copy.window)) return;
  const bool hit = popup::overlay_hit(*surface, copy.window, cursor);
  const auto ex = static_cast<std::uint32_t>(w::get_window_long(copy.window, w::GWL_EXSTYLE));
  const std::uint32_t wanted = hit ? ex & ~w::WS_EX_TRANSPARENT : ex | w::WS_EX_TRANSPARENT;
  if (wanted == ex) return;
  (void)w::set_window_long(copy.window, w::GWL_EXSTYLE, wanted);
  if (hit) {
    const w::Point client = w::screen_to_client(copy.window, cursor);
    (void)w::post_message(copy.window, w::WM_MOUSEMOVE, 0, w::make_lparam(client.x, client.y));
  }
}

void update_one(const PassThroughEntry& copy, w::Point cursor, std::uint64_t generation) {
  if (copy.overlay) {
    update_overlay(copy, cursor);
    return;
  }
  const surface::SurfaceRef surface = copy.surface.lock();
  if (!surface || !surface::is_showing(copy.window)) return;
  const auto [root, scale] = root_of(*surface, copy.window, copy.window_id);
  if (!root) return;
  const w::Point client = w::screen_to_client(copy.window, cursor);
  {
    auto registry = state().registry.borrow_mut();
    auto it = std::find_if(registry->begin(), registry->end(),
                           [&](const PassThroughEntry& e) { return e.window == copy.window; });
    if (it == registry->end()) return;
    const bool same = it->tested && it->cursor_x == client.x && it->cursor_y == client.y && it->generation == generation;
    it->tested = true;
    it->cursor_x = client.x;
    it->cursor_y = client.y;
    it->generation = generation;
    if (same) return;
  }
  const view::HitResult hit =
      view::hit_test(*root, static_cast<float>(client.x) / scale, static_cast<float>(client.y) / scale, true);
  const bool transparent = !hit.view || (!hit.content && hit.view->node_id == root->node_id);
  const auto ex = static_cast<std::uint32_t>(w::get_window_long(copy.window, w::GWL_EXSTYLE));
  const std::uint32_t wanted = transparent ? ex | w::WS_EX_TRANSPARENT : ex & ~w::WS_EX_TRANSPARENT;
  if (wanted != ex) (void)w::set_window_long(copy.window, w::GWL_EXSTYLE, wanted);
}

}  // namespace

void register_pass_through(const surface::SurfaceRef& surface, w::Hwnd window, std::uint32_t window_id) {
  {
    auto registry = state().registry.borrow_mut();
    std::erase_if(*registry, [window](const PassThroughEntry& e) { return e.window == window; });
    registry->push_back({surface, window, false, 0, 0, 0, window_id});
  }
  raise_pass_through_generation();
  refresh_pass_through_timer();
  if (surface::is_showing(window)) update_pass_through(window);
}

void register_overlay_pass_through(w::Hwnd popup, const std::weak_ptr<surface::Surface>& surface) {
  {
    auto registry = state().registry.borrow_mut();
    std::erase_if(*registry, [popup](const PassThroughEntry& e) { return e.window == popup; });
    PassThroughEntry entry;
    entry.surface = surface;
    entry.window = popup;
    entry.overlay = true;
    registry->push_back(std::move(entry));
  }
  refresh_pass_through_timer();
  update_pass_through(popup);
}

void unregister_pass_through(w::Hwnd window) {
  std::vector<PassThroughEntry> removed;
  {
    auto registry = state().registry.borrow_mut();
    auto keep = std::stable_partition(registry->begin(), registry->end(),
                                      [window](const PassThroughEntry& e) { return e.window != window; });
    removed.assign(std::make_move_iterator(keep), std::make_move_iterator(registry->end()));
    registry->erase(keep, registry->end());
  }
  removed.clear();
  refresh_pass_through_timer();
}

void refresh_pass_through_timer() {
  PassThroughState& s = state();
  bool any = false;
  {
    auto registry = s.registry.borrow();
    // Overlays are polled while they exist, other windows while on screen.
    any = std::any_of(registry->begin(), registry->end(),
                      [](const PassThroughEntry& e) { return e.overlay || surface::is_showing(e.window); });
  }
  if (any && s.timer == 0) {
    if (auto timer = w::set_timer(w::Hwnd{}, 0, kPassThroughMs, pass_through_timer_proc)) s.timer = *timer;
  } else if (!any && s.timer != 0) {
    (void)w::kill_timer(w::Hwnd{}, std::exchange(s.timer, 0));
  }
}

void raise_pass_through_generation() { ++state().generation; }

void update_pass_through(std::optional<w::Hwnd> window) {
  if (state().registry.borrow()->empty() || button_held()) return;
  const w::Point cursor = w::get_cursor_pos();
  const std::uint64_t generation = state().generation;
  std::vector<PassThroughEntry> work;
  {
    auto registry = state().registry.borrow();
    for (const PassThroughEntry& e : *registry) {
      if (!window || e.window == *window) work.push_back(e);
    }
  }
  for (const PassThroughEntry& copy : work) update_one(copy, cursor, generation);
}

void pass_through_timer_proc(w::Hwnd, std::uint32_t, std::uintptr_t, std::uint32_t) {
  update_pass_through();
  refresh_pass_through_timer();
}

std::size_t pass_through_count() { return state().registry.borrow()->size(); }
std::size_t overlay_pass_through_count() {
  auto registry = state().registry.borrow();
  return static_cast<std::size_t>(
      std::count_if(registry->begin(), registry->end(), [](const PassThroughEntry& e) { return e.overlay; }));
}
bool pass_through_timer_running() { return state().timer != 0; }

void reset_pass_through_for_testing() {
  PassThroughState& s = state();
  s.registry.borrow_mut()->clear();
  s.generation = 0;
  if (s.timer != 0) (void)w::kill_timer(w::Hwnd{}, std::exchange(s.timer, 0));
}

}  // namespace qel_platform_windows::shell
