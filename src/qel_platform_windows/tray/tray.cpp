#include "qel_platform_windows/tray/tray.h"

#include "os/tray/tray.h"
#include "os/tray/tray_values.h"
#include "os/window/icon.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::tray {

namespace {

void destroy(TrayIcon& icon) {
  if (icon.added) {
    // Failures are ignored: the window and its icons go anyway.
    (void)os::tray::notify_icon(os::tray::NIM_DELETE, {.hwnd = icon.owner, .id = kIconId});
    icon.added = false;
  }
  if (icon.icon_owned && icon.icon) (void)os::window::icon::destroy_icon(icon.icon);
  icon.tooltip.reset();
}

}  // namespace

std::optional<TrayIcon>& slot() {
  thread_local std::optional<TrayIcon> icon;
  return icon;
}

bool add(TrayIcon& icon) {
  os::tray::NotifyIconData data{.hwnd = icon.owner,
                                .id = kIconId,
                                .flags = os::tray::NIF_MESSAGE | os::tray::NIF_ICON | os::tray::NIF_TIP |
                                         os::tray::NIF_SHOWTIP,
                                .callback_message = window::MSG_TRAY_ICON,
                                .icon = icon.icon,
                                .tip = icon.tooltip ? *icon.tooltip : std::u16string()};
  icon.added = os::tray::notify_icon(os::tray::NIM_ADD, data);
  if (icon.added) {
    data.version = os::tray::NOTIFYICON_VERSION_4;
    (void)os::tray::notify_icon(os::tray::NIM_SETVERSION, data);
  }
  return icon.added;
}

void readd_for_window(os::window::Hwnd hwnd) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  icon->added = false;
  (void)add(*icon);
}

void remove_for_window(os::window::Hwnd hwnd) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  TrayIcon taken = std::move(*icon);
  icon.reset();
  destroy(taken);
}

}  // namespace qel_platform_windows::tray
