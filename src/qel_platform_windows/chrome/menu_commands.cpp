#include "qel_platform_windows/chrome/menu_commands.h"

#include <algorithm>
#include <optional>

#include "os/window/keyboard.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/services/menu.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/chrome/frame.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/keys/key_actions.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/menu/native_menu.h"
#include "qel_platform_windows/quit_request/quit_request.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/send_key.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "qel_platform_windows/window_state/modes.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::chrome {

namespace w = os::window;
namespace rec = qel_core::records;

namespace {

constexpr std::uint8_t kRoleHide = 1;

// The key an editing role types with Ctrl.
std::optional<std::uint32_t> edit_key(std::uint8_t role) {
  switch (role) {
    case menu::kRoleUndo: return 'Z';
    case menu::kRoleRedo: return 'Y';
    case menu::kRoleCut: return 'X';
    case menu::kRoleCopy: return 'C';
    case menu::kRolePaste: return 'V';
    case menu::kRoleSelectAll: return 'A';
    default: return std::nullopt;
  }
}

// The window id the key dispatch names `hwnd` by: 1 for the main window,
// else the further window's id; none for a window that is not the
// application's.
std::optional<rec::NodeId> window_id_of(surface::Surface& surface, w::Hwnd hwnd) {
  if (hwnd && hwnd == surface.window_cell->get()) return rec::kRootNode;
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return std::nullopt;
  if (data->kind == app_window::WindowKind::Main) return rec::kRootNode;
  return data->window_id;
}

w::Hwnd hwnd_of(surface::Surface& surface, rec::NodeId window) {
  if (window == rec::kRootNode) return surface.window_cell->get();
  const app_window::AppWindowRef record = app_window::window_record_by_id(surface, window);
  return record ? record->hwnd : w::Hwnd{};
}

// Whether the view still lies in a tree that one of the surface's windows
// shows.
bool shown_by_a_window(surface::Surface& surface, view::View& v) {
  view::View* top = &v;
  while (top->parent() != nullptr) top = top->parent();
  if (top == surface.root_view.get()) return true;
  return top->node_id != rec::kRootNode && app_window::window_record_by_id(surface, top->node_id) != nullptr;
}

// The editing role's key, typed into the window: Ctrl held and nothing
// else, no repeat, not a system key, from no window message, without a
// message time. The thread's key state holds Ctrl alone meanwhile, so
// what reads the state sees the key as the record says.
void type_edit_key(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t vk) {
  const std::optional<rec::NodeId> window = window_id_of(surface, hwnd);
  if (!window) return;
  keys::KeyRecord record;
  record.present = 0;
  record.time = 0;
  record.modifiers = keys::kCtrlBit;
  record.virtual_key = static_cast<std::int32_t>(vk);
  record.scan_code = static_cast<std::uint8_t>(w::map_virtual_key(vk, w::MAPVK_VK_TO_VSC));
  record.down = true;
  const text_input::HeldModifiers held({.control = true});
  (void)input::dispatch_key(surface, *window, record);
}

// The quit role: an embedded application (no main window of its own, or
// a child window) closes its main window; one that decides about quitting
// is asked; any other quits now.
void quit(surface::Surface& surface) {
  const w::Hwnd main = surface.window_cell->get();
  if (!main || window_state::is_child_window(main)) {
    if (main) app_window::request_close(main);
    return;
  }
  if (quit_request::ask_for_quit(surface)) return;
  app_window::quit_now(surface);
}

}  // namespace

void on_menu_command(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t command) {
  std::optional<menu::MenuCommand> entry;
  if (surface.menus) {
    const auto& bars = surface.menus->bars;
    if (auto it = std::ranges::find(bars, hwnd, &menu::MenuBar::hwnd); it != bars.end()) {
      entry = it->commands.lookup(command);
    }
  }
  if (entry) perform_menu_item(surface, hwnd, entry->command, entry->role);
}

void perform_menu_item(surface::Surface& surface, w::Hwnd hwnd, std::uint32_t item_id, std::uint8_t role,
                       const view::ViewRef& view) {
  switch (role) {
    case kRoleHide:
    case menu::kRoleMinimize: (void)w::show_window(hwnd, w::SW_MINIMIZE); break;
    case menu::kRoleQuit: quit(surface); break;
    case menu::kRoleZoom:
      if (!is_fullscreen(hwnd) && app_window::can_toggle_zoom(hwnd)) {
        (void)w::show_window(hwnd, w::is_zoomed(hwnd) ? w::SW_RESTORE : w::SW_SHOWMAXIMIZED);
      }
      break;
    case menu::kRoleToggleFullScreen:
      if (window_state::can_toggle_full_screen(hwnd)) window_state::toggle_full_screen(hwnd);
      break;
    case menu::kRoleClose: app_window::request_close(hwnd); break;
    case menu::kRoleCopy:
    case menu::kRoleSelectAll:
      if (view && shown_by_a_window(surface, *view)) {
        if (role == menu::kRoleCopy) {
          (void)selectable_view::copy_selection(surface.key, *view);
        } else {
          selectable_view::select_all(surface.key, *view);
        }
        break;
      }
      [[fallthrough]];
    case menu::kRoleUndo:
    case menu::kRoleRedo:
    case menu::kRoleCut:
    case menu::kRolePaste: type_edit_key(surface, hwnd, *edit_key(role)); break;
    default: break;
  }
  menu::send_item_event(item_id, surface);
}

void refresh_menu_icons(surface::Surface& surface, w::Hwnd hwnd) {
  if (!surface.menus || !surface.menus->effective || !menu::uses_icons(*surface.menus->effective)) return;
  if (std::ranges::find(surface.menus->bars, hwnd, &menu::MenuBar::hwnd) == surface.menus->bars.end()) return;
  menu::install_menu_bar(surface, hwnd);
}

bool perform_accelerator(surface::Surface& surface, rec::NodeId window, const keys::KeyRecord& record) {
  if (!record.down || !surface.menus || !surface.menus->effective) return false;
  const std::optional<qel_core::input::Keystroke> stroke = keys::keystroke_of(record);
  if (!stroke) return false;
  // The item is a copy: performing it may replace the menu.
  const std::optional<qel_core::services::Entry> item =
      qel_core::services::find_shortcut(*surface.menus->effective, *stroke);
  if (!item) return false;
  if (item->role == menu::kRoleHideOthers || item->role == menu::kRoleShowAll) {
    menu::warn_role_left_out(item->role);
    return false;
  }
  const w::Hwnd hwnd = hwnd_of(surface, window);
  if (!hwnd) return false;
  if (item->role == menu::kRoleToggleFullScreen && !window_state::can_toggle_full_screen(hwnd)) return false;
  perform_menu_item(surface, hwnd, item->command, item->role);
  return true;
}

}  // namespace qel_platform_windows::chrome
