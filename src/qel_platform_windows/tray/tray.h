// The UI thread's tray icon: one notification-area icon per thread, owned
// by the main window that shows it.
//
// The slot is empty until the application shows an icon. When the shell
// starts again ("TaskbarCreated") every icon is gone: the owner's icon is
// marked not added and added again. When its window is destroyed the icon
// is taken out of the slot, deleted from the notification area and its
// image destroyed when the record owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/window/types.h"

namespace qel_platform_windows::tray {

// The id of the thread's icon in the notification area.
inline constexpr uint32_t kIconId = 1;

struct TrayIcon {
  os::window::Hwnd owner;
  // In the notification area now.
  bool added = false;
  os::window::Hicon icon;
  // The record made the image and destroys it.
  bool icon_owned = false;
  std::shared_ptr<const std::u16string> tooltip;
};

// The thread's icon; none while the application shows none.
std::optional<TrayIcon>& slot();

// Adds the icon to the notification area (its message, image and tooltip,
// version 4 callbacks); answers whether the area took it.
bool add(TrayIcon& icon);

// "TaskbarCreated" on `hwnd`: the icon it owns is added again.
void readd_for_window(os::window::Hwnd hwnd);

// The teardown of `hwnd`: the icon it owns leaves the slot and the area.
void remove_for_window(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::tray
