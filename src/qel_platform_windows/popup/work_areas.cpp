/*
 * Tells the engine which part of the monitor each visible window can use, measured from that
 * window's client origin. Each report is compared with the list kept in the surface, so only new,
 * changed and vanished areas are sent. windows_changed is the entry that also brings the overlay
 * windows up to date.
 */
#include "qel_platform_windows/popup/work_areas.h"

#include <algorithm>
#include <vector>

#include "os/window/monitors.h"
#include "os/window/window.h"
#include "qel_core/messages/engine_event.h"
#include "qel_platform_windows/popup/overlay_windows.h"

namespace qel_platform_windows::popup {

namespace w = os::window;

namespace {

void send_area(surface::Surface& surface, std::uint32_t window_id, bool present, const WorkAreaEntry& area) {
  qel_core::messages::ExternalAnchorArea event;
  event.window = window_id;
  event.present = present;
  // The event takes a position and a size, while the entry holds edges. A withdrawn area keeps the
  // event's default.
  if (present) event.area = {area.left, area.top, area.right - area.left, area.bottom - area.top};
  surface::send_engine_message(surface, qel_core::messages::EngineEvent{event});
}

bool same_area(const WorkAreaEntry& a, const WorkAreaEntry& b) {
  return a.window_id == b.window_id && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void report_work_areas(surface::Surface& surface) {
  const std::vector<VisibleWindow> windows = visible_window_roots(surface);
  std::vector<WorkAreaEntry> old = surface.work_areas.take();
  std::vector<WorkAreaEntry> now;
  now.reserve(windows.size());
  for (const VisibleWindow& window : windows) {
    const float scale = owner_scale(window.hwnd);
    const auto info = w::get_monitor_info(w::monitor_from_window(window.hwnd, w::MONITOR_DEFAULTTONEAREST));
    // A window without monitor information is left out of `now`, so an area reported for it
    // earlier is withdrawn below.
    if (!info) continue;
    const w::Point origin = w::client_to_screen(window.hwnd, w::Point{0, 0});
    // With the client origin at x 300, a work area from 0 to 1920 and scale 1.5, left is -200 and
    // right is 1080. Moving the window therefore changes its area even on the same monitor.
    WorkAreaEntry entry{window.hwnd, window.window_id, static_cast<float>(info->work.left - origin.x) / scale,
                        static_cast<float>(info->work.top - origin.y) / scale,
                        static_cast<float>(info->work.right - origin.x) / scale,
                        static_cast<float>(info->work.bottom - origin.y) / scale};
    now.push_back(entry);
    const bool unchanged =
        std::any_of(old.begin(), old.end(), [&](const WorkAreaEntry& o) { return same_area(o, entry); });
    if (!unchanged) send_area(surface, entry.window_id, true, entry);
  }
  for (const WorkAreaEntry& gone : old) {
    // Compared by id alone: a window whose area only changed has been sent its new one above and
    // must not be withdrawn.
    const bool kept = std::any_of(now.begin(), now.end(), [&](const WorkAreaEntry& e) { return e.window_id == gone.window_id; });
    if (!kept) send_area(surface, gone.window_id, false, gone);
  }
  // Without an engine nothing was told: the areas are reported again once
  // one listens, changed or not.
  const bool linked = surface.engine_handle.borrow()->has_value();
  *surface.work_areas.borrow_mut() = linked ? std::move(now) : std::vector<WorkAreaEntry>{};
}

void windows_changed(surface::Surface& surface) {
  // Reports are held back during a size or move loop, where each step would shift the area; the
  // overlay windows still follow.
  if (!surface.in_size_move) report_work_areas(surface);
  sync_overlay_windows(surface);
}

}  // namespace qel_platform_windows::popup
