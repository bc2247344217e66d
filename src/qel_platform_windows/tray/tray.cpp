#include "qel_platform_windows/tray/tray.h"

#include "os/tray/tray.h"
#include "os/tray/tray_values.h"
#include "os/window/icon.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/log.h"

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

// An icon of the frame's pixels (premultiplied BGRA, rows top-down); the
// image's alpha masks it.
os::Result<os::window::Hicon> icon_of(const image::ImageFrame& frame) {
  const os::window::icon::IconImage image{frame.width, frame.height, frame.pixels};
  const os::window::icon::Mask mask{frame.width, frame.height,
                                    std::vector<uint8_t>(((frame.width + 7) / 8) * frame.height, 0)};
  return os::window::icon::create_icon(image, mask);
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

void icon_loaded(const std::shared_ptr<std::atomic<bool>>& done, image::ImageResult result) {
  if (done) done->store(true);
  if (const auto* failure = std::get_if<std::string>(&result)) {
    QEL_WARN(kLogTarget, kIconLoadFailed, *failure);
    return;
  }
  auto& hit = std::get<image::CacheHit>(result);
  std::optional<TrayIcon>& icon = slot();
  if (!icon || !hit.frame) return;
  // Released outside the record: the handle's entries go with it.
  std::optional<image::ImageHandle> finished = std::exchange(icon->pending_load, std::nullopt);
  icon->icon_ready = true;
  auto made = icon_of(*hit.frame);
  if (!made) {
    QEL_WARN(kLogTarget, kIconLoadFailed, os::system_message(made.error()));
    return;
  }
  if (icon->icon_owned && icon->icon) (void)os::window::icon::destroy_icon(icon->icon);
  icon->icon = *made;
  icon->icon_owned = true;
  icon->image = hit.frame;
  icon->image_kind = hit.natural_size.kind;
  if (icon->added) {
    (void)os::tray::notify_icon(os::tray::NIM_MODIFY,
                                {.hwnd = icon->owner, .id = kIconId, .flags = os::tray::NIF_ICON, .icon = icon->icon});
  }
}

void remove_for_window(os::window::Hwnd hwnd) {
  std::optional<TrayIcon>& icon = slot();
  if (!icon || icon->owner != hwnd) return;
  TrayIcon taken = std::move(*icon);
  icon.reset();
  destroy(taken);
}

}  // namespace qel_platform_windows::tray
