/*
 * Keeps at most one notification-area icon per thread and turns clicks on it into engine events or
 * a popup menu. set_tray stores the description in the thread's slot and shows the icon at once
 * with the picture it has, while a named image loads; icon_loaded then renders that image and
 * shows it in place. The shell sends its messages to the owner window, where on_tray_message
 * decodes them. The handlers that take a window do nothing unless it owns the icon, and the slot
 * is per thread, so all calls must come from the thread that set the tray.
 */
#include "qel_platform_windows/tray/tray.h"

#include <algorithm>
#include <cstring>

#include "os/registry/registry_values.h"
#include "os/tray/tray.h"
#include "os/tray/tray_values.h"
#include "os/utf.h"
#include "os/window/icon.h"
#include "os/window/links.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/app/start_hooks.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/menu/native_menu.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/shell/registry_values.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/log.h"

namespace qel_platform_windows::tray {

namespace {

namespace w = os::window;
namespace rec = qel_core::records;

constexpr uint32_t kDefaultDpi = 96;
constexpr uint32_t kExecutableIcon = 1;
constexpr uint32_t kWhiteInk = 0x00FFFFFF;
constexpr uint32_t kBlackInk = 0x00000000;
constexpr uint32_t kContextMenu = 0x007B;  // WM_CONTEXTMENU

void destroy(TrayIcon& icon) {
  if (icon.added) {
    // Failures are ignored: the window and its icons go anyway.
    (void)os::tray::notify_icon(os::tray::NIM_DELETE, {.hwnd = icon.owner, .id = kIconId});
    icon.added = false;
  }
  // Only icons built by make_tray_icon are owned; the window's own icon is borrowed and must not
  // be destroyed here.
  if (icon.icon_owned && icon.icon) (void)w::icon::destroy_icon(icon.icon);
  icon.icon_owned = false;
  icon.pending_load.reset();
}

// The default icon, or a null one.
w::Hicon window_icon(w::Hwnd hwnd) { return default_icon(hwnd).value_or(w::Hicon{}); }

// The ink of template icons: white unless the taskbar is light.
uint32_t template_ink() {
  auto value = shell::read_value(kPersonalizeKey, kSystemUsesLightTheme, os::registry::RRF_RT_REG_DWORD);
  // A missing or short value counts as a dark taskbar; the size check also keeps the copy below
  // inside the data.
  if (!value || !*value || (*value)->size() < 4) return kWhiteInk;
  uint32_t light = 0;
  std::memcpy(&light, (*value)->data(), sizeof light);
  return light == 0 ? kWhiteInk : kBlackInk;
}

// The tray's menu at a screen point over the main window.
void pop_up_menu(surface::Surface& surface, const TrayIcon& icon, w::Point anchor) {
  if (!icon.description.menu) return;
  const w::Hwnd main = surface.window_cell->get();
  if (!main) return;
  // The menu position is relative to the main window and in unscaled units: a client point of
  // (300, 150) at scale 1.5 becomes (200, 100).
  const w::Point client = w::screen_to_client(main, anchor);
  *surface.pending_target.borrow_mut() = view::ViewRef();
  const float scale = surface.main_scale > 0 ? surface.main_scale : 1;
  menu::queue_popup(surface, main,
                    menu::PendingPopup{.items = icon.description.menu,
                                       .position = std::array{client.x / scale, client.y / scale}});
}

}  // namespace

std::optional<w::Hicon> default_icon(w::Hwnd hwnd) {
  if (const w::Hicon own = w::icon::executable_icon(kExecutableIcon)) return own;
  const auto answer = w::send_message(hwnd, w::WM_GETICON, w::ICON_SMALL, 0);
  if (const w::Hicon small{static_cast<uint64_t>(answer)}) return small;
  return std::nullopt;
}

namespace {

// Finds the monitor holding the icon's top-left corner and converts from device pixels to that
// screen's units. With a monitor starting at 1920, scale 1.5 and screen x 1280, an icon at 3360
// gives 1280 + 1440 / 1.5 = 2240. None when the shell gives no rectangle or no monitor contains
// the corner; the click event then goes out without bounds.
std::optional<rec::RectF> icon_bounds(w::Hwnd hwnd) {
  auto rect = os::tray::notify_icon_rect(hwnd, kIconId);
  if (!rect) return std::nullopt;
  screens::CacheRef cache;
  for (const screens::ScreenEntry& screen : cache.entries()) {
    const w::Rect& m = screen.monitor_rect;
    // Right and bottom edges are exclusive, so a corner on the border of two adjoining monitors
    // matches just one.
    if (rect->left < m.left || rect->top < m.top || rect->left >= m.right || rect->top >= m.bottom) continue;
    const float scale = screen.scale > 0 ? screen.scale : 1;
    return rec::RectF{screen.screen.bounds.x + (rect->left - m.left) / scale,
                      screen.screen.bounds.y + (rect->top - m.top) / scale, (rect->right - rect->left) / scale,
                      (rect->bottom - rect->top) / scale};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TrayIcon>& slot() {
  thread_local std::optional<TrayIcon> icon;
  return icon;
}

// The description's text wins, then the app identity's display name, then the owner window's
// title. An identity with an empty name still ends the search.
std::u16string tooltip_of(const TrayIcon& icon) {
  std::u16string tip;
  if (!icon.description.tooltip.empty()) {
    tip = os::utf16_lossy(icon.description.tooltip);
  } else if (const auto& identity = app::notification_identity()) {
    tip = os::utf16_lossy(identity->display_name);
  } else if (icon.owner) {
    tip = w::get_window_text(icon.owner);
  }
  if (tip.size() > os::tray::kMaxTipUnits) tip.resize(os::tray::kMaxTipUnits);
  return tip;
}

bool show_tray_icon(TrayIcon& icon) {
  os::tray::NotifyIconData data{.hwnd = icon.owner,
                                .id = kIconId,
                                .flags = os::tray::NIF_MESSAGE | os::tray::NIF_ICON | os::tray::NIF_TIP |
                                         os::tray::NIF_SHOWTIP,
                                .callback_message = window::MSG_TRAY_ICON,
                                .icon = icon.icon,
                                .tip = tooltip_of(icon)};
  // A failed modify falls through to a fresh add, so an icon the shell has dropped comes back.
  if (icon.added && os::tray::notify_icon(os::tray::NIM_MODIFY, data)) return true;
  icon.added = os::tray::notify_icon(os::tray::NIM_ADD, data);
  if (icon.added) {
    // The version belongs to the added icon, so it is set after every add. on_tray_message relies
    // on version 4's layout: event in the low word of lparam, anchor in wparam. Under that version
    // the standard tooltip also needs NIF_SHOWTIP.
    data.version = os::tray::NOTIFYICON_VERSION_4;
    (void)os::tray::notify_icon(os::tray::NIM_SETVERSION, data);
  }
  return icon.added;
}

std::vector<uint8_t> tray_pixels(const view::IconImage& image, uint32_t side, bool template_icon) {
  return menu::icon_pixels(image.bgra, image.width, image.height, side, template_icon, true,
                           template_icon ? template_ink() : kWhiteInk);
}

uint32_t tray_side(w::Hwnd hwnd) {
  uint32_t dpi = hwnd ? w::get_dpi_for_window(hwnd) : 0;
  if (dpi == 0) dpi = kDefaultDpi;
  // At least 1, so a failed metric can't ask for an icon with no pixels.
  return static_cast<uint32_t>(std::max(1, w::get_system_metrics_for_dpi(w::SM_CXSMICON, dpi)));
}

void make_tray_icon(TrayIcon& icon, uint32_t side) {
  if (!icon.image) return;
  // The icons of this layer take premultiplied pixels, as the image holds
  // them; the image's alpha masks the icon.
  w::icon::IconImage pixels{side, side, tray_pixels(*icon.image, side, icon.description.template_icon)};
  // Each mask row is rounded up to whole bytes: a side of 20 takes 3 bytes a row, 60 in all.
  const w::icon::Mask mask{side, side, std::vector<uint8_t>(((side + 7) / 8) * side, 0)};
  // The new icon is made before the old one is destroyed, so on failure the current picture and
  // its ownership stay as they were.
  auto made = w::icon::create_icon(pixels, mask);
  if (!made) {
    QEL_WARN(kLogTarget, "{}", kCannotMakeIcon);
    return;
  }
  if (icon.icon_owned && icon.icon) (void)w::icon::destroy_icon(icon.icon);
  icon.icon = *made;
  icon.icon_owned = true;
  (void)show_tray_icon(icon);
}

void set_tray(surface::Surface& surface, const qel_core::messages::WindowCommand& request) {
  if (request.removes_tray()) return set_tray(surface, std::nullopt);
  TrayDescription description;
  description.menu = request.menu;
  // The title has no place beside an icon of the notification area.
  if (request.tray) {
    description.tooltip = request.tray->tooltip;
    description.click_id = request.tray->click;
  }
  if (request.icon && !request.icon->empty()) description.icon = *request.icon;
  set_tray(surface, std::move(description));
}

void set_tray(surface::Surface& surface, std::optional<TrayDescription> description) {
  std::optional<TrayIcon>& current = slot();
  // The slot is emptied before the shell is called, so code reached during destroy finds no icon.
  const auto remove = [&current] {
    if (!current) return;
    TrayIcon taken = std::move(*current);
    current.reset();
    destroy(taken);
  };
  // Removal comes before the window checks and so works without a main window.
  if (!description) return remove();
  const w::Hwnd main = surface.window_cell->get();
  if (!main) return;
  w::Hwnd owner = w::get_ancestor(main, w::GA_ROOT);
  if (!owner) owner = main;
  // The shell knows an icon by its window and id, so a new owner needs a new icon.
  if (current && current->owner != owner) remove();
  if (!current) current = TrayIcon{.owner = owner, .icon = window_icon(owner)};
  TrayIcon& icon = *current;
  icon.description = std::move(*description);
  if (!icon.description.icon) {
    // Back to the window's own icon.
    if (icon.icon_owned && icon.icon) (void)w::icon::destroy_icon(icon.icon);
    icon.icon = window_icon(owner);
    icon.icon_owned = false;
    icon.pending_load.reset();
    // Forgetting the source lets the same one load again if it is set later.
    icon.loaded_source.reset();
    icon.image.reset();
    icon.icon_ready = false;
  } else if (icon.loaded_source != icon.description.icon) {
    // Recorded before loading, so setting the same source again starts no second load, even after
    // a failure. The previous picture stays until the new one arrives.
    icon.loaded_source = icon.description.icon;
    icon.icon_ready = false;
    icon.pending_load.reset();
    if (surface.image_loads) {
      // load_icon may call back before it returns. The flag then keeps an already finished load
      // from being stored as pending; the slot is tested again because it may have changed
      // meanwhile.
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::shared_ptr<void> load = surface.image_loads->load_icon(
          *icon.description.icon, tray_side(owner),
          [done](std::variant<view::IconImage, std::string> result) { icon_loaded(done, std::move(result)); });
      // A cached image has been shown already.
      if (!done->load() && current) current->pending_load = std::move(load);
    }
  }
  if (current) (void)show_tray_icon(*current);
}

void on_tray_message(surface::Surface& surface, w::Hwnd hwnd, w::WParam wparam, w::LParam lparam) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  const uint32_t event = static_cast<uint32_t>(lparam) & 0xFFFF;
  // Coordinates are signed, as monitors left of or above the primary one have negative ones:
  // 0xFF38 is -200.
  const w::Point anchor{static_cast<int16_t>(wparam & 0xFFFF), static_cast<int16_t>((wparam >> 16) & 0xFFFF)};
  const bool select = event == os::tray::NIN_SELECT || event == os::tray::NIN_KEYSELECT;
  // A click id takes precedence over the menu on selection; with an id of 0 selection opens the
  // menu, as the context-menu event does in either case.
  if (select && icon->description.click_id != 0) {
    rec::FieldList fields;
    fields.fields.push_back({"id", static_cast<double>(icon->description.click_id)});
    if (const auto bounds = icon_bounds(hwnd)) fields.fields.push_back({"bounds", *bounds});
    surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::Menu, std::move(fields));
    return;
  }
  if (select || event == kContextMenu) pop_up_menu(surface, *icon, anchor);
}

void readd_for_window(w::Hwnd hwnd) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  // Clearing the flag skips the modify attempt and forces an add, which also sets the version
  // again.
  icon->added = false;
  (void)show_tray_icon(*icon);
}

void dpi_changed(w::Hwnd hwnd) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  // Renders the kept image anew at the new size, without reloading; an icon with no image is left
  // alone.
  make_tray_icon(*icon, tray_side(hwnd));
}

void icon_loaded(const std::shared_ptr<std::atomic<bool>>& done, std::variant<view::IconImage, std::string> result) {
  // Set before any return, so set_tray sees failed loads as finished too.
  if (done) done->store(true);
  if (const auto* failure = std::get_if<std::string>(&result)) {
    QEL_WARN(kLogTarget, kIconLoadFailed, *failure);
    return;
  }
  // The tray may have been removed while the image loaded; the result is then dropped.
  std::optional<TrayIcon>& icon = slot();
  if (!icon) return;
  // Released outside the record.
  std::shared_ptr<void> finished = std::exchange(icon->pending_load, nullptr);
  icon->icon_ready = true;
  icon->image = std::move(std::get<view::IconImage>(result));
  make_tray_icon(*icon, tray_side(icon->owner));
}

void remove_for_window(w::Hwnd hwnd) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  TrayIcon taken = std::move(*icon);
  icon.reset();
  destroy(taken);
}

}  // namespace qel_platform_windows::tray
