/*
 * Keeps the process's notification-area icons in one mutex-guarded list and answers calls against
 * it. notify_icon copies the caller's data into a TrayCall, applies it to the list under the lock
 * and records it whether or not it succeeded. An icon's index in the list is also its slot on
 * screen, so removing one shifts the later ones to the right. Window destruction removes a
 * window's icons through a watcher that the first notify_icon call registers. Code that posts
 * messages or asks about monitors first takes what it needs from the list and releases the mutex.
 */
#include "os/tray/tray.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "os/testing/recorder.h"
#include "os/tray/detail.h"
#include "os/tray/testing.h"
#include "os/tray/tray_values.h"
#include "os/window/icon.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/props.h"
#include "os/window/queue.h"
#include "os/window/registered_messages.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/watchers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_util/log.h"

namespace os::tray {
namespace {

constexpr char kLogTarget[] = "os::tray";

// The notification area: one for the process.
struct Area {
  std::mutex mutex;
  std::vector<testing::ShownIcon> icons;  // in the order added; guarded by mutex
  // Appended to, read and cleared without holding mutex.
  os::testing::Recorder<testing::TrayCall> calls;
};

Area& area() {
  // Never deleted, so the area stays usable for a window destroyed while the process is exiting.
  static auto* const a = new Area();
  return *a;
}

// Runs from the window destruction watcher and takes the area's mutex itself, so a caller must not
// already hold it.
void forget_window_icons(window::Hwnd hwnd) {
  Area& a = area();
  std::lock_guard lock(a.mutex);
  std::erase_if(a.icons, [&](const testing::ShownIcon& i) { return i.hwnd == hwnd; });
}

void watch_icon_windows() {
  static std::once_flag watching;
  // Registers once per process, however many threads make the first call together.
  std::call_once(watching, [] { window::watch_window_destruction(forget_window_icons); });
}

// The iterator is valid only while the caller holds the area's mutex and leaves the list
// unchanged.
std::vector<testing::ShownIcon>::iterator find_icon(std::vector<testing::ShownIcon>& icons, window::Hwnd hwnd, uint32_t id) {
  return std::ranges::find_if(icons, [&](const testing::ShownIcon& i) { return i.hwnd == hwnd && i.id == id; });
}

// The fields of `data` that its flags name.
void take_fields(testing::ShownIcon& icon, const NotifyIconData& data, const testing::TrayCall& call) {
  if ((data.flags & NIF_MESSAGE) != 0) icon.callback_message = data.callback_message;
  // A null or unusable icon handle leaves call.icon empty, so naming NIF_ICON with one clears the
  // picture kept so far.
  if ((data.flags & NIF_ICON) != 0) icon.icon = call.icon;
  if ((data.flags & NIF_TIP) != 0) icon.tip = call.tip;
  // Unlike the fields above, this is set on every add or modify: a modify that omits NIF_SHOWTIP
  // turns the tip off.
  icon.show_tip = (data.flags & NIF_SHOWTIP) != 0;
}

// Carries out one call on the area's icons (its mutex held).
bool apply_locked(std::vector<testing::ShownIcon>& icons, uint32_t message, const NotifyIconData& data,
                  const testing::TrayCall& call) {
  auto it = find_icon(icons, data.hwnd, data.id);
  switch (message) {
    case NIM_ADD: {
      if (it != icons.end() || !window::is_window(data.hwnd)) return false;
      // The version stays 0 even if data.version says 4; only a later NIM_SETVERSION changes it,
      // and until then presses use the older encoding.
      testing::ShownIcon icon{data.hwnd, data.id};
      take_fields(icon, data, call);
      icons.push_back(std::move(icon));
      return true;
    }
    case NIM_MODIFY:
      if (it == icons.end()) return false;
      take_fields(*it, data, call);
      return true;
    case NIM_DELETE:
      if (it == icons.end()) return false;
      icons.erase(it);
      return true;
    case NIM_SETVERSION:
      if (it == icons.end() || data.version > NOTIFYICON_VERSION_4) return false;
      it->version = data.version;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<testing::IconPixels> detail::pixels_of(window::Hicon icon) {
  if (!icon) return std::nullopt;
  auto image = window::icon::icon_image(icon);
  if (!image) return std::nullopt;
  return testing::IconPixels{image->width, image->height, std::move(image->pixels)};
}

bool notify_icon(uint32_t message, const NotifyIconData& data) {
  watch_icon_windows();
  testing::TrayCall call{message, data.hwnd, data.id, data.flags, data.callback_message};
  // Copying pixels and tip happens before the lock is taken, and from here on the caller's handle
  // is no longer needed.
  if ((data.flags & NIF_ICON) != 0) call.icon = detail::pixels_of(data.icon);
  if ((data.flags & NIF_TIP) != 0) call.tip = data.tip.substr(0, std::min(data.tip.size(), kMaxTipUnits));
  call.version = data.version;
  Area& a = area();
  // A refused call skips the list entirely but is still recorded below, with succeeded false.
  const bool refused = os::testing::any_armed() && os::testing::take_fault(kFaultNotifyIcon, std::to_string(message));
  if (!refused) {
    std::lock_guard lock(a.mutex);
    call.succeeded = apply_locked(a.icons, message, data, call);
  }
  a.calls.append(call);
  // The area is this layer's own list: no desktop shows what it holds,
  // which the first icon added tells once.
  static std::atomic<bool> told{false};
  // The exchange comes last in the condition, so failed calls and other messages do not use up the
  // single log line.
  if (call.succeeded && message == NIM_ADD && !told.exchange(true)) QEL_INFO(kLogTarget, "{}", kNotShownLine);
  return call.succeeded;
}

HrResult<window::Rect> notify_icon_rect(window::Hwnd hwnd, uint32_t id) {
  size_t slot = 0;
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    auto it = find_icon(a.icons, hwnd, id);
    if (it == a.icons.end()) return hr_error(E_FAIL);
    // The index outlives the lock, where the iterator would not.
    slot = static_cast<size_t>(it - a.icons.begin());
  }
  auto info = window::get_monitor_info(window::primary_monitor());
  if (!info) return hr_error(E_FAIL);
  const uint32_t dpi = window::get_dpi_for_monitor(window::primary_monitor()).value_or(96);
  const int32_t side = window::get_system_metrics_for_dpi(window::SM_CXSMICON, dpi) + 8;
  // The strip the work area leaves at the bottom, else the monitor's last row of slots.
  const window::Rect& m = info->monitor;
  const int32_t strip_top = info->work.bottom < m.bottom ? info->work.bottom : m.bottom - side;
  // Centres the slot in the strip. With a monitor bottom of 1080, a work bottom of 1032 and a side
  // of 24, top is 1032 + (48 - 24) / 2 = 1044. A strip thinner than the slot gives a negative
  // difference, which max turns into 0, so the slot starts at the strip's top.
  const int32_t top = strip_top + std::max(0, (m.bottom - strip_top - side) / 2);
  const int32_t right = m.right - static_cast<int32_t>(slot) * side;
  return window::Rect{right - side, top, right, top + side};
}

std::vector<testing::TrayCall> testing::tray_calls() { return area().calls.snapshot(); }

std::vector<testing::ShownIcon> testing::icons() {
  Area& a = area();
  std::lock_guard lock(a.mutex);
  return a.icons;
}

bool testing::click(window::Hwnd hwnd, uint32_t id, uint32_t event, window::Point anchor) {
  ShownIcon icon;
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    auto it = find_icon(a.icons, hwnd, id);
    if (it == a.icons.end() || it->callback_message == 0) return false;
    // A copy, so the message is posted without the mutex and with values that belong together.
    icon = *it;
  }
  if (icon.version >= NOTIFYICON_VERSION_4) {
    // The cast keeps the low 32 bits, so no sign extension from a negative y reaches wParam. The
    // point (-5, 1050) becomes 0x041AFFFB.
    const window::WParam at = static_cast<uint32_t>(window::make_lparam(anchor.x, anchor.y));
    return window::post_message(hwnd, icon.callback_message, at, window::make_lparam(static_cast<int32_t>(event), static_cast<int32_t>(id)))
        .has_value();
  }
  return window::post_message(hwnd, icon.callback_message, id, static_cast<window::LParam>(event)).has_value();
}

void testing::restart_shell() {
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    // The list is emptied before the message goes out: an owner that answers by adding its icon
    // again would be refused with NIM_ADD if the old entry were still there. The recorded calls
    // are kept.
    a.icons.clear();
  }
  const uint32_t created = window::register_window_message(kTaskbarCreated);
  window::enum_windows([created](window::Hwnd hwnd) {
    (void)window::post_message(hwnd, created, 0, 0);
    // Continues the enumeration even when a post failed, so one window cannot keep the message
    // from the rest.
    return true;
  });
  window::recreate_taskbar_buttons();
}

void testing::reset_for_testing() {
  Area& a = area();
  {
    std::lock_guard lock(a.mutex);
    a.icons.clear();
  }
  a.calls.clear();
  detail::clear_taskbar_calls();
}

}  // namespace os::tray
