// Tracking popup menus: the modal loop, its scripted responder and end_menu.
#include <utility>
#include <vector>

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
thread_local int32_t t_bar_step = 0;

// What the person did with a menu the desktop backend showed.
struct DesktopAnswer {
  bool shown = false;
  bool quit = false;   // WM_QUIT came meanwhile
  uint32_t id = 0;     // the chosen item's, 0 for none
  int32_t bar_step = 0;
};

// A desktop backend's own menu: shown with the menu's items, the loop
// dispatching what is deliverable (the backend's events among it) until the
// person chose, dismissed or stepped along the bar, or end_menu or WM_QUIT
// ended it.
DesktopAnswer run_desktop_menu(Hmenu menu, Point point, Hwnd owner, bool bar_item) {
  std::vector<MenuItemView> views;
  std::vector<uint32_t> ids;
  {
    MenuStore& s = menu_store();
    std::lock_guard lock(s.mutex);
    const MenuRecord* m = find_menu_locked(s, menu);
    if (m == nullptr) return {};
    for (const MenuItemRecord& item : m->items) {
      views.push_back(MenuItemView{item.text, item.type == menu::MFT_SEPARATOR,
                                   (item.state & (menu::MF_GRAYED | menu::MF_DISABLED)) != 0,
                                   (item.state & menu::MF_CHECKED) != 0, static_cast<bool>(item.submenu),
                                   item.bitmap});
      ids.push_back(item.id);
    }
  }
  if (!backend().open_menu(std::move(views), point, owner, bar_item)) return {};
  DesktopAnswer answer{true};
  MenuTracking& t = t_menu_tracking;
  ThreadQueue& q = current_queue();
  for (;;) {
    // Reset before looking: a post after this point wakes the sleep.
    q.token.reset();
    if (pump_deliverable(&t.ended).quit) {
      answer.quit = true;
      break;
    }
    if (t.ended) break;
    const MenuProgress progress = backend().menu_progress();
    if (progress.outcome == MenuOutcome::chosen) {
      if (progress.index < ids.size()) answer.id = ids[progress.index];
      break;
    }
    if (progress.outcome == MenuOutcome::previous || progress.outcome == MenuOutcome::next) {
      answer.bar_step = progress.outcome == MenuOutcome::next ? 1 : -1;
      break;
    }
    if (progress.outcome == MenuOutcome::dismissed) break;
    backend().wait(next_timer_due(q), q.token);
  }
  backend().close_menu();
  return answer;
}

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

int32_t take_menu_bar_step() { return std::exchange(t_bar_step, 0); }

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
  t_bar_step = 0;
  const DesktopAnswer desktop = run_desktop_menu(menu, point, owner, static_cast<bool>(bar_window));
  const bool quit = desktop.shown ? desktop.quit : !run_menu_turns(response);
  const bool ended = t.ended;
  if (bar_window && !quit && !ended) t_bar_step = desktop.bar_step;
  t = MenuTracking{};
  if (Window* w = own(bar_window)) menu_invalidate_bar(*w);
  uint32_t chosen = 0;
  bool system = false;
  {
    std::lock_guard lock(s.mutex);
    const uint32_t asked = desktop.shown ? desktop.id
                           : response.kind == menu::testing::PopupResponse::Kind::choose ? response.id
                                                                                         : 0;
    if (asked != 0 && !ended && !quit && menu_can_choose_locked(s, menu, asked)) chosen = asked;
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
    s.bar_pictures.clear();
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
