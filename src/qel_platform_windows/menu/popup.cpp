#include "qel_platform_windows/menu/popup.h"

#include <algorithm>
#include <cmath>

#include "os/window/input.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/monitors.h"
#include "os/window/window.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::menu {

namespace w = os::window;
namespace wm = os::window::menu;

namespace {

constexpr std::string_view kLogTarget = "qel_platform_windows::menu";

}  // namespace

std::string popup_label(const PopupItem& item, const std::unordered_map<std::uint8_t, std::string>& roles) {
  if (item.role < qel_core::i18n::kMenuRoleCount) {
    return std::string(qel_core::i18n::role_label(roles, static_cast<qel_core::i18n::MenuRole>(item.role)));
  }
  return item.label;
}

bool show_popup(surface::Surface& surface, std::vector<PopupItem> items,
                std::optional<std::array<float, 2>> position) {
  const w::Hwnd owner = surface.window_cell->get();
  if (!owner || items.empty()) return false;
  auto made = wm::create_popup_menu();
  if (!made) {
    QEL_WARN(kLogTarget, "the popup menu cannot be made: {}", os::system_message(made.error()));
    return false;
  }
  const os::Hmenu menu = *made;
  const qel_core::i18n::RoleLabelOverrides& roles = role_labels(surface);
  // Item i has the command id i + 1 (0 is "nothing chosen").
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PopupItem& item = items[i];
    if (item.separator) {
      (void)wm::append_menu(menu, wm::MF_SEPARATOR, 0);
      continue;
    }
    const std::u16string label = qel_util::utf::utf8_to_utf16_lossy(popup_label(item, roles));
    (void)wm::append_menu(menu, wm::MF_STRING | (item.enabled ? wm::MF_ENABLED : wm::MF_GRAYED), i + 1, label);
  }
  const w::Point at = position ? client_point_on_screen(owner, *position) : w::get_cursor_pos();
  auto tracked = wm::track_popup_menu(menu, wm::TPM_RETURNCMD | wm::TPM_NONOTIFY | wm::TPM_RIGHTBUTTON, at.x, at.y,
                                      owner);
  (void)wm::destroy_menu(menu);
  if (!tracked) {
    QEL_WARN(kLogTarget, "the popup menu cannot be shown: {}", os::system_message(tracked.error()));
    return false;
  }
  const std::uint32_t chosen = *tracked;
  if (chosen == 0 || chosen > items.size()) return false;
  PopupItem& item = items[chosen - 1];
  if (item.separator || !item.enabled) return false;
  if (item.action) item.action();
  return true;
}

}  // namespace qel_platform_windows::menu
