// Tracking popup menus: the modal loop, its scripted responder and end_menu.
#include "os/window/menu.h"
#include "os/window/menu_store.h"
#include "os/window/backend.h"
#include "os/window/queue.h"
#include "os/window/state.h"

namespace os::window {
namespace detail {
namespace {

// The calling thread's tracking: one at a time.
struct MenuTracking {
  bool active = false;
  bool ended = false;  // by end_menu
  Hwnd bar_window;     // the window whose bar item's submenu is tracked
  int32_t bar_item = -1;
};
thread_local MenuTracking t_menu_tracking;

// The loop's dispatching, as the response says; false when WM_QUIT ended it.
bool run_menu_turns(const menu::testing::PopupResponse& response) {
  MenuTracking& t = t_menu_tracking;
  if (response.kind == menu::testing::PopupResponse::Kind::wait_for_end_menu) {
    ThreadQueue& q = current_queue();
    while (!t.ended) {
      // Reset before looking: a post after this point wakes the sleep.
      q.token.reset();
      if (pump_deliverable(&t.ended).quit) return false;
      if (t.ended) break;
      backend().wait(next_timer_due(q), q.token);
    }
    return true;
  }
  for (uint32_t turn = 0; turn < response.turns && !t.ended; ++turn) {
    if (pump_deliverable(&t.ended).quit) return false;
  }
  return true;
}

}  // namespace

int32_t menu_bar_tracked_item(Hwnd hwnd) {
  const MenuTracking& t = t_menu_tracking;
  return t.active && t.bar_window == hwnd ? t.bar_item : -1;
}

Result<uint32_t> run_menu_tracking(Hmenu menu, uint32_t flags, Point point, Hwnd owner, Hwnd bar_window,
                                   int32_t bar_item) {
  MenuTracking& t = t_menu_tracking;
  if (t.active) return std::unexpected(Win32Error{ERROR_POPUP_ALREADY_ACTIVE});
  if (own(owner) == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  MenuStore& s = menu_store();
  menu::testing::PopupResponse response;
  {
    std::lock_guard lock(s.mutex);
    if (find_menu_locked(s, menu) == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_MENU_HANDLE});
    response = s.responder;
  }
  menu_refresh_system_states(menu);
  t = MenuTracking{true, false, bar_window, bar_item};
  // The bar shows the tracked item selected while the loop runs.
  if (Window* w = own(bar_window)) menu_invalidate_bar(*w);
  const bool quit = !run_menu_turns(response);
  const bool ended = t.ended;
  t = MenuTracking{};
  if (Window* w = own(bar_window)) menu_invalidate_bar(*w);
  uint32_t chosen = 0;
  bool system = false;
  {
    std::lock_guard lock(s.mutex);
    if (response.kind == menu::testing::PopupResponse::Kind::choose && !ended && !quit &&
        menu_can_choose_locked(s, menu, response.id)) {
      chosen = response.id;
    }
    system = in_system_menu_locked(s, menu);
    s.popups.push_back(menu::testing::PopupRecord{menu, flags, point, owner, chosen});
  }
  if (chosen != 0 && (flags & (menu::TPM_RETURNCMD | menu::TPM_NONOTIFY)) == 0) {
    // A failed post (the owner went, a full queue) loses the choice, as a
    // person's click would be lost.
    if (system) (void)post_message(owner, WM_SYSCOMMAND, chosen, make_lparam(point.x, point.y));
    else (void)post_message(owner, WM_COMMAND, chosen & 0xFFFF, 0);
  }
  return (flags & menu::TPM_RETURNCMD) != 0 ? chosen : 1u;
}

void reset_menus() {
  MenuStore& s = menu_store();
  {
    std::lock_guard lock(s.mutex);
    s.menus.clear();
    s.system_menus.clear();
    s.responder = {};
    s.popups.clear();
    s.bar_draws.clear();
  }
  t_menu_tracking = MenuTracking{};
}

}  // namespace detail

namespace menu {

Result<uint32_t> track_popup_menu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) {
  if (auto code = detail::menu_handle_fault(kFaultTrackPopupMenu, owner.value)) {
    return std::unexpected(Win32Error{*code});
  }
  return detail::run_menu_tracking(menu, flags, Point{x, y}, owner, Hwnd{}, -1);
}

bool end_menu() {
  detail::MenuTracking& t = detail::t_menu_tracking;
  if (!t.active) return false;
  t.ended = true;
  detail::current_queue().token.wake();
  return true;
}

namespace testing {

void set_popup_responder(const PopupResponse& response) {
  detail::MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  s.responder = response;
}

std::vector<PopupRecord> popup_records() {
  detail::MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  return s.popups;
}

std::vector<Hwnd> menu_bar_draws() {
  detail::MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  return s.bar_draws;
}

}  // namespace testing

}  // namespace menu

}  // namespace os::window
