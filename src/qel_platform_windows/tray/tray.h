// The UI thread's tray icon: one notification-area icon per thread, owned
// by the main window that shows it.
//
// The slot is empty until the application shows an icon. When the shell
// starts again ("TaskbarCreated") every icon is gone: the owner's icon is
// marked not added and added again. When its window is destroyed the icon
// is taken out of the slot, deleted from the notification area and its
// image destroyed when the record owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/window/types.h"
#include "qel_platform_windows/image/cache.h"
#include "qel_platform_windows/image/load.h"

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
  // The load of the icon's image while it runs: released (its completion
  // and progress entries removed from the thread's tables) when it ends or
  // the icon goes.
  std::optional<image::ImageHandle> pending_load;
  // The icon shows the image its load gave.
  bool icon_ready = false;
  // That image, kept while the icon shows it, and its kind.
  std::shared_ptr<image::ImageFrame> image;
  image::NaturalSize::Kind image_kind = image::NaturalSize::Kind::pixels;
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

inline constexpr std::string_view kLogTarget = "qel_platform_windows::tray";
inline constexpr const char* kIconLoadFailed = "tray icon {}";

// The end of the load of the icon's image, run on the UI thread by the
// load's completion: `done` is set whatever the outcome. A failure is
// logged ("tray icon {}" with its message) and changes nothing else. A
// loaded image is dropped when the thread shows no icon any more;
// otherwise the icon's pending load is released, the icon becomes ready
// and shows the image (the notification area is told when the icon is in
// it).
void icon_loaded(const std::shared_ptr<std::atomic<bool>>& done, image::ImageResult result);

}  // namespace qel_platform_windows::tray
