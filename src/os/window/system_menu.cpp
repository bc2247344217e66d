// The system menu of a window.
#include <string_view>

#include "os/window/menu.h"
#include "os/window/menu_store.h"
#include "os/window/state.h"
#include "os/window/window.h"

namespace os::window {
namespace detail {
namespace {

// Views literals, which live as long as the program, so nothing here is allocated until a menu is
// built from it.
struct SystemMenuItem {
  uint32_t id;  // 0: a separator
  std::u16string_view text;
};
// The order here is the order in the menu, as get_system_menu copies the table from front to back.
constexpr SystemMenuItem kSystemMenuItems[] = {
    {SC_RESTORE, u"&Restore"},   {SC_MOVE, u"&Move"},         {SC_SIZE, u"&Size"}, {SC_MINIMIZE, u"Mi&nimize"},
    {SC_MAXIMIZE, u"Ma&ximize"}, {0, {}},                     {SC_CLOSE, u"&Close\tAlt+F4"},
};

// The sizing items follow the window's style and state; the close item is
// left as the caller set it.
void set_sizing_states_locked(MenuRecord& m, const Window& w) {
  const bool normal = w.state == ShowState::normal;
  const bool maximized = w.state == ShowState::maximized;
  const bool minimized = w.state == ShowState::minimized;
  for (MenuItemRecord& item : m.items) {
    // Submenus and separators are passed over before their id is looked at, since it names no
    // command there.
    if (item.submenu || item.type == menu::MFT_SEPARATOR) continue;
    bool enabled;
    switch (item.id) {
      case SC_RESTORE: enabled = !normal; break;
      case SC_MOVE: enabled = !maximized; break;
      // A maximized window with WS_THICKFRAME, WS_MINIMIZEBOX and WS_MAXIMIZEBOX ends with Restore
      // and Minimize enabled and Move, Size and Maximize grayed.
      case SC_SIZE: enabled = normal && (w.style & WS_THICKFRAME) != 0; break;
      case SC_MINIMIZE: enabled = !minimized && (w.style & WS_MINIMIZEBOX) != 0; break;
      case SC_MAXIMIZE: enabled = !maximized && (w.style & WS_MAXIMIZEBOX) != 0; break;
      // SC_CLOSE lands here, and so does an item under any other id; both keep their state.
      default: continue;
    }
    // Touches the grayed bit alone, so other state bits of the item survive.
    item.state = enabled ? item.state & ~menu::MFS_GRAYED : item.state | menu::MFS_GRAYED;
  }
}

}  // namespace

// Locks the store twice: once to learn the menu's window, once to write the item states. The
// thread and window checks run between the two, without the store's mutex.
void menu_refresh_system_states(Hmenu menu) {
  MenuStore& s = menu_store();
  Hwnd hwnd;
  {
    std::lock_guard lock(s.mutex);
    const MenuRecord* m = find_menu_locked(s, menu);
    if (m == nullptr || !m->system) return;
    hwnd = m->window;
  }
  // Only the window's own thread reads its state.
  if (get_window_thread_id(hwnd) != current_thread_id()) return;
  const Window* w = own(hwnd);
  if (w == nullptr) return;
  std::lock_guard lock(s.mutex);
  // Looked up again, because the menu may have been destroyed while the mutex was free.
  if (MenuRecord* m = find_menu_locked(s, menu)) set_sizing_states_locked(*m, *w);
}

// Only a close item that is present and grayed answers false. A window with no system menu made
// yet, or a menu whose close item is gone, counts as enabled.
bool menu_system_close_enabled(Hwnd hwnd) {
  MenuStore& s = menu_store();
  std::lock_guard lock(s.mutex);
  auto it = s.system_menus.find(hwnd.value);
  if (it == s.system_menus.end()) return true;
  const MenuRecord* m = find_menu_locked(s, it->second);
  if (m == nullptr) return true;
  for (const MenuItemRecord& item : m->items) {
    if (!item.submenu && item.type != menu::MFT_SEPARATOR && item.id == SC_CLOSE) {
      return (item.state & menu::MFS_GRAYED) == 0;
    }
  }
  return true;
}

void menu_track_system(Window& w, Point screen) {
  const Hmenu system = menu::get_system_menu(w.hwnd, false);
  if (!system) return;
  (void)run_menu_tracking(system, menu::TPM_RIGHTBUTTON, screen, w.hwnd, Hwnd{}, -1);
}

}  // namespace detail

namespace menu {

// The menu is built at the first call without revert and the same handle is answered afterwards.
// With revert the answer is an empty handle, whether or not there was a menu to destroy.
Hmenu get_system_menu(Hwnd hwnd, bool revert) {
  const detail::Window* w = detail::own(hwnd);
  if (w == nullptr || !w->top_level() || (w->style & WS_SYSMENU) == 0) return Hmenu{};
  detail::MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  auto it = s.system_menus.find(hwnd.value);
  if (it != s.system_menus.end()) {
    const Hmenu existing = it->second;
    if (!revert) return existing;
    detail::destroy_menu_locked(s, existing);
    return Hmenu{};
  }
  if (revert) return Hmenu{};
  auto record = std::make_unique<detail::MenuRecord>();
  record->popup = true;
  record->system = true;
  record->window = hwnd;
  for (const detail::SystemMenuItem& item : detail::kSystemMenuItems) {
    detail::MenuItemRecord r;
    if (item.id == 0) {
      r.type = MFT_SEPARATOR;
    } else {
      r.id = item.id;
      r.text = std::u16string(item.text);
    }
    record->items.push_back(std::move(r));
  }
  // States are set before the record enters the store, and the mutex is held from the lookup on,
  // so other threads find the menu and its window entry complete or not at all.
  detail::set_sizing_states_locked(*record, *w);
  const Hmenu menu{s.menus.insert(std::move(record))};
  s.system_menus[hwnd.value] = menu;
  return menu;
}

}  // namespace menu

}  // namespace os::window
