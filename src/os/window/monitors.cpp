// The monitor list, the lookups of a window's, a rectangle's and a point's
// monitor, and the DPI that windows take from their monitor.
#include "os/window/monitors.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "os/window/geometry.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {

using namespace detail;

namespace {

constexpr int32_t kDefaultMonitorWidth = 1920;
constexpr int32_t kDefaultMonitorHeight = 1080;
constexpr int32_t kDefaultTaskbarHeight = 48;
constexpr uint32_t kDefaultRefreshHz = 60;
// The device name is a monitor's identity: install() keeps handles by it, and enum_display_device
// and current_display_mode search by it.
constexpr char16_t kDefaultDeviceName[] = u"\\\\.\\DISPLAY1";
// The monitor device interface class's GUID ends the interface name.
constexpr char16_t kDefaultInterfaceName[] =
    u"\\\\?\\DISPLAY#QEL0001#1&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
constexpr char16_t kDefaultDisplayName[] = u"Generic PnP Monitor";
// enum_display_device's monitor: the device name and this, its hardware id.
constexpr std::u16string_view kMonitorSuffix = u"\\Monitor0";
constexpr char16_t kMonitorHardwareId[] = u"MONITOR\\Default_Monitor";

constexpr Rect kDefaultMonitorRect{0, 0, kDefaultMonitorWidth, kDefaultMonitorHeight};
constexpr Rect kDefaultWorkRect{0, 0, kDefaultMonitorWidth, kDefaultMonitorHeight - kDefaultTaskbarHeight};

// Right and bottom are exclusive, so a point becomes a rectangle one pixel wide and high. With no
// area it could never intersect a monitor in pick().
Rect monitor_point_rect(Point p) { return Rect{p.x, p.y, p.x + 1, p.y + 1}; }

struct MonitorEntry {
  Hmonitor handle;
  MonitorDescription description;
};

// The list under its own mutex, taken after the desktop's when both are
// held. Lookups walk it without allocating.
struct MonitorList {
  std::mutex mutex;
  std::vector<MonitorEntry> entries;
  // Starts at 1 because a zero handle stands for no monitor. Numbers go up only, until
  // reset_monitors starts them again: if DISPLAY2 had handle 2 and is removed, it comes back as 3.
  uint64_t next_handle = 1;

  MonitorList() { install(default_monitors()); }

  // Keeps the handle of a device name that stays; marks one primary.
  void install(std::vector<MonitorDescription> list) {
    // Built beside the old entries, which are still needed to look up the handles to keep.
    std::vector<MonitorEntry> next;
    next.reserve(list.size());
    // The list's size serves as "none found yet". The first description flagged primary wins and
    // the flags of later ones are cleared. With no flag the first monitor becomes primary, and an
    // empty list simply leaves no entries.
    size_t primary = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].primary && primary == list.size()) primary = i;
    }
    if (primary == list.size()) primary = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      MonitorDescription& d = list[i];
      d.primary = i == primary;
      Hmonitor handle;
      for (const MonitorEntry& old : entries) {
        // A handle already given out in this pass is not given again, so two descriptions with one
        // device name still get different handles.
        const bool taken = std::ranges::any_of(next, [&](const MonitorEntry& e) { return e.handle == old.handle; });
        if (!taken && old.description.device_name == d.device_name) handle = old.handle;
      }
      if (!handle) handle = Hmonitor{next_handle++};
      next.push_back(MonitorEntry{handle, std::move(d)});
    }
    entries = std::move(next);
  }

  // The result points into entries, so it may be used only while the mutex is held; the next
  // install() replaces the vector.
  const MonitorEntry* find(Hmonitor handle) const {
    for (const MonitorEntry& e : entries) {
      if (e.handle == handle) return &e;
    }
    return nullptr;
  }

  // Null only for an empty list, since install() marks exactly one entry.
  const MonitorEntry* primary() const {
    for (const MonitorEntry& e : entries) {
      if (e.description.primary) return &e;
    }
    return nullptr;
  }

  const MonitorEntry* find_device(std::u16string_view name) const {
    for (const MonitorEntry& e : entries) {
      if (e.description.device_name == name) return &e;
    }
    return nullptr;
  }

  // The monitor with the largest intersection (the first of equals); else
  // by the flags.
  const MonitorEntry* pick(const Rect& rect, uint32_t flags) const {
    // An empty rectangle stands for its top-left point.
    const Rect r = rect.empty() ? monitor_point_rect(Point{rect.left, rect.top}) : rect;
    const MonitorEntry* best = nullptr;
    // Starting at 0 with a strict comparison means that a monitor which only touches the rectangle
    // does not count, and that the first of two equal overlaps stays.
    int64_t best_area = 0;
    for (const MonitorEntry& e : entries) {
      const int64_t a = intersection_area(r, e.description.monitor);
      if (a > best_area) best = &e, best_area = a;
    }
    if (best != nullptr) return best;
    return fallback(r, flags);
  }

  // Reached when no monitor intersects the rectangle. Flags other than the two tested here give
  // null, which is what MONITOR_DEFAULTTONULL relies on.
  const MonitorEntry* fallback(const Rect& r, uint32_t flags) const {
    if (flags == MONITOR_DEFAULTTOPRIMARY) return primary();
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    const MonitorEntry* nearest = nullptr;
    int64_t best = 0;
    for (const MonitorEntry& e : entries) {
      const int64_t d = distance_squared(r, e.description.monitor);
      // The null test lets the first monitor in whatever its distance; after that only a strictly
      // nearer one replaces it.
      if (nearest == nullptr || d < best) nearest = &e, best = d;
    }
    return nearest;
  }

  static int64_t intersection_area(const Rect& a, const Rect& b) {
    // Widened before subtracting, as two int32 coordinates can lie further apart than an int32
    // holds. Both sides are tested for being positive because two negative ones, for rectangles
    // apart in both directions, would multiply to a positive area.
    const int64_t w = static_cast<int64_t>(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t h = static_cast<int64_t>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
  }

  // Between the nearest pixels of two rectangles.
  static int64_t distance_squared(const Rect& r, const Rect& m) {
    // The + 1 is there because right and bottom are exclusive. A rectangle ending at 200 and a
    // monitor starting at 300 are 300 - 200 + 1 = 101 apart, from pixel 199 to pixel 300. Where
    // they overlap along an axis, the 0 wins.
    const int64_t dx = std::max<int64_t>(
        {0, static_cast<int64_t>(m.left) - r.right + 1, static_cast<int64_t>(r.left) - m.right + 1});
    const int64_t dy = std::max<int64_t>(
        {0, static_cast<int64_t>(m.top) - r.bottom + 1, static_cast<int64_t>(r.top) - m.bottom + 1});
    // The square orders distances as the root would, so none is taken.
    return dx * dx + dy * dy;
  }
};

MonitorList& monitor_list() {
  static auto* const list = new MonitorList();
  return *list;
}

// The areas of a monitor of the list; the default monitor's for none.
MonitorAreas monitor_areas_of(const MonitorEntry* e) {
  // Happens when the list is empty. Callers still get usable areas and a DPI, with a null handle.
  if (e == nullptr) return MonitorAreas{Hmonitor{}, kDefaultMonitorRect, kDefaultWorkRect, USER_DEFAULT_SCREEN_DPI};
  const MonitorDescription& d = e->description;
  return MonitorAreas{e->handle, d.monitor, d.work, d.dpi};
}

// The top-level window a window's parents lead to (the window itself for
// a top-level one).
const Window* monitor_top_level_of(const Window* w) {
  // If own() finds no window for a parent, the walk stops and the last window reached counts as
  // the top.
  while (w != nullptr && w->parent) {
    const Window* parent = own(w->parent);
    if (parent == nullptr) break;
    w = parent;
  }
  return w;
}

// The rectangle that decides a window's monitor; false for no window (or a
// message-only one).
bool window_rect_for_monitor(Hwnd hwnd, Rect& out) {
  const Window* w = monitor_top_level_of(own(hwnd));
  if (w == nullptr || w->message_only) return false;
  // A minimized window is judged by the place it will be restored to, not by where it is now.
  out = w->state == ShowState::minimized ? w->restore_rect : screen_rect_of(*w);
  return true;
}

// WM_DPICHANGED's suggested rectangle: the client area scaled to the new
// DPI with that DPI's frame around it, at (x, y).
Rect suggested_rect(const Window& w, uint32_t from, uint32_t to, int32_t x, int32_t y) {
  // Adding half the divisor rounds to the nearest pixel: 101 from 96 to 144 DPI is (14544 + 48) /
  // 96 = 152. The product is 64-bit so that it cannot overflow, and the divisor is at least 1 in
  // case the old DPI is 0.
  auto scale = [&](int32_t v) {
    return static_cast<int32_t>((static_cast<int64_t>(v) * to + from / 2) / std::max<uint32_t>(from, 1));
  };
  // The frame is worked out afresh at the new DPI because its metrics round one by one. An 800 ×
  // 600 client under WS_OVERLAPPEDWINDOW without a menu, going from 96 to 144, gives 1200 + 24 =
  // 1224 by 900 + 47 + 12 = 959.
  const Insets frame = frame_insets(w.style, w.ex_style, static_cast<bool>(w.menu) && w.top_level(), to);
  return Rect{x, y, x + scale(w.client.width()) + frame.left + frame.right,
              y + scale(w.client.height()) + frame.top + frame.bottom};
}

// Gives the window the DPI and tells it; false when it is gone afterwards.
bool change_window_dpi(Window& w, uint32_t dpi, int32_t x, int32_t y) {
  // Copied first because the procedure may destroy the window; after the call, w must not be
  // touched.
  const Hwnd hwnd = w.hwnd;
  // Must come before set_window_dpi, since it scales from the DPI the window still has. The
  // rectangle lives on this stack frame, so its address in lParam is good only during the call.
  Rect suggested = suggested_rect(w, w.dpi, dpi, x, y);
  // Stored before the message goes out, so a procedure that asks for its window's DPI already gets
  // the new one.
  set_window_dpi(w, dpi);
  // Both words of wParam carry the DPI: 144 is sent as 0x00900090.
  call_proc(w, WM_DPICHANGED, static_cast<WParam>(dpi) | (static_cast<WParam>(dpi) << 16),
            reinterpret_cast<LParam>(&suggested));
  return own(hwnd) != nullptr;
}

// The calling thread's top-level windows take their monitors' DPI.
void apply_monitor_dpis(ThreadQueue& q) {
  // Handles are collected first because the procedures called below may create or destroy windows.
  // Each is looked up again before use and skipped if it is gone.
  std::vector<Hwnd> windows;
  for (const Window* w : q.windows) {
    // Children are left out here; they get the DPI from their top-level window through
    // set_window_dpi.
    if (w->top_level() && !w->destroyed) windows.push_back(w->hwnd);
  }
  for (Hwnd h : windows) {
    Window* w = own(h);
    if (w == nullptr) continue;
    const Rect r = w->state == ShowState::minimized ? w->restore_rect : w->rect;
    // The window's own DPI is the fallback, so an empty monitor list changes nothing.
    const uint32_t dpi = dpi_for_rect(r, w->dpi);
    if (dpi == w->dpi) continue;
    // Compared after the message to tell whether the procedure repositioned the window itself.
    const uint32_t serial = w->position_serial;
    if (!change_window_dpi(*w, dpi, w->rect.left, w->rect.top) || (w = own(h)) == nullptr) continue;
    // A procedure that left the window where it was still gets the frame
    // of the new DPI around its client area.
    if (w->position_serial == serial) {
      position(*w, Hwnd{}, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
  }
}

// Tells every top-level window of the new size first, then applies the DPI on this thread, then
// once on each other thread that has a window in the list.
void broadcast_display_change(Rect primary) {
  std::vector<std::pair<Hwnd, const ThreadQueue*>> windows;
  {
    std::lock_guard lock(desktop().mutex);
    // The queue pointers are kept only to tell threads apart; they are compared but not followed
    // once the lock is released.
    for (const ZEntry& e : desktop().z_order) windows.emplace_back(e.hwnd, e.queue);
  }
  const LParam size = make_lparam(primary.width(), primary.height());
  for (const auto& [h, q] : windows) (void)send_notify_message(h, WM_DISPLAYCHANGE, kDisplayBitsPerPixel, size);
  ThreadQueue& me = current_queue();
  apply_monitor_dpis(me);
  // The calling thread is already done, so it is entered from the start. With windows of threads
  // A, A and B and a call from A, only B gets a send_call.
  std::vector<const ThreadQueue*> told{&me};
  for (const auto& [h, q] : windows) {
    if (std::ranges::find(told, q) != told.end()) continue;
    told.push_back(q);
    (void)send_call(h, [](void*) { apply_monitor_dpis(current_queue()); }, nullptr);
  }
}

}  // namespace

std::vector<MonitorDescription> default_monitors() {
  return {MonitorDescription{kDefaultDeviceName, kDefaultInterfaceName, kDefaultDisplayName, kDefaultMonitorRect,
                             kDefaultWorkRect, USER_DEFAULT_SCREEN_DPI, kDefaultRefreshHz, true}};
}

std::vector<MonitorDescription> current_monitors() {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  std::vector<MonitorDescription> out;
  for (const MonitorEntry& e : list.entries) out.push_back(e.description);
  return out;
}

// The list's lock must be dropped before the broadcast. Procedures called there may look up
// monitors and would wait for this mutex forever, and the broadcast takes the desktop's mutex,
// which has to come before the list's.
void set_monitors(std::vector<MonitorDescription> monitors) {
  Rect primary;
  {
    MonitorList& list = monitor_list();
    std::lock_guard lock(list.mutex);
    list.install(std::move(monitors));
    if (const MonitorEntry* p = list.primary()) primary = p->description.monitor;
  }
  broadcast_display_change(primary);
}

void enum_display_monitors(const std::function<bool(Hmonitor)>& visit) {
  // The visitor runs without the lock, so it may call get_monitor_info and the like. It sees the
  // monitors as they were at the start; returning false ends the walk.
  std::vector<Hmonitor> handles;
  {
    MonitorList& list = monitor_list();
    std::lock_guard lock(list.mutex);
    for (const MonitorEntry& e : list.entries) handles.push_back(e.handle);
  }
  for (Hmonitor h : handles) {
    if (!visit(h)) return;
  }
}

Hmonitor primary_monitor() {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* p = list.primary();
  return p != nullptr ? p->handle : Hmonitor{};
}

Hmonitor monitor_from_rect(const Rect& rect, uint32_t flags) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.pick(rect, flags);
  return e != nullptr ? e->handle : Hmonitor{};
}

Hmonitor monitor_from_point(Point point, uint32_t flags) { return monitor_from_rect(monitor_point_rect(point), flags); }

Hmonitor monitor_from_window(Hwnd hwnd, uint32_t flags) {
  Rect r;
  if (window_rect_for_monitor(hwnd, r)) return monitor_from_rect(r, flags);
  // With no window, or a message-only one, there is no rectangle to measure, so the
  // nearest-monitor flag gives the primary monitor as well.
  if (flags == MONITOR_DEFAULTTONULL) return Hmonitor{};
  return primary_monitor();
}

Result<MonitorInfo> get_monitor_info(Hmonitor monitor) {
  // Lets a test make this call fail for one monitor, named by its handle in hex, such as "0x1".
  // The text is formatted only when some fault is armed.
  if (os::testing::any_armed()) {
    char buffer[24];
    const auto hex = fmt::format_to_n(buffer, sizeof buffer, "0x{:x}", monitor.value);
    if (auto code = os::testing::take_fault(kFaultGetMonitorInfo, std::string_view(buffer, hex.size))) {
      return std::unexpected(Win32Error{*code});
    }
  }
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.find(monitor);
  if (e == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
  const MonitorDescription& d = e->description;
  return MonitorInfo{d.monitor, d.work, d.primary ? MONITORINFOF_PRIMARY : 0u, d.device_name};
}

Result<uint32_t> get_dpi_for_monitor(Hmonitor monitor) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.find(monitor);
  if (e == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
  return e->description.dpi;
}

// An unknown handle gives 0.0 instead of an error, so a caller must check before dividing by it.
double monitor_refresh_hz(Hmonitor monitor) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.find(monitor);
  return e != nullptr ? static_cast<double>(e->description.refresh_hz) : 0.0;
}

Result<DisplayDevice> enum_display_device(std::u16string_view device, bool interface_name) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.find_device(device);
  if (e == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  const MonitorDescription& d = e->description;
  DisplayDevice out;
  // For the default monitor this gives \\.\DISPLAY1\Monitor0.
  out.device_name = d.device_name + std::u16string(kMonitorSuffix);
  out.device_string = d.display_name;
  out.device_id = interface_name ? d.interface_name : std::u16string(kMonitorHardwareId);
  out.state_flags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
  return out;
}

Result<DisplayMode> current_display_mode(std::u16string_view device) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.find_device(device);
  if (e == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  const MonitorDescription& d = e->description;
  // Clamped before the cast: a width of -1 would otherwise turn into 4294967295.
  return DisplayMode{static_cast<uint32_t>(std::max(d.monitor.width(), 0)),
                     static_cast<uint32_t>(std::max(d.monitor.height(), 0)), kDisplayBitsPerPixel, d.refresh_hz,
                     Point{d.monitor.left, d.monitor.top}};
}

uint32_t get_dpi_for_window(Hwnd hwnd) {
  // find_locked expects the desktop's mutex to be held. The DPI itself is atomic because
  // set_window_dpi stores it without that lock.
  std::lock_guard lock(desktop().mutex);
  const Window* w = find_locked(hwnd);
  return w != nullptr ? w->dpi.load(std::memory_order_relaxed) : 0;
}

namespace testing {
// Changes the primary monitor alone, with 0 meaning 96, and goes through set_monitors so that
// windows get the same messages as for a real change.
void set_monitor_dpi(uint32_t dpi) {
  std::vector<MonitorDescription> monitors = current_monitors();
  for (MonitorDescription& m : monitors) {
    if (m.primary) m.dpi = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
  }
  set_monitors(std::move(monitors));
}
}  // namespace testing

namespace detail {

MonitorAreas monitor_areas_for_rect(const Rect& screen) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  return monitor_areas_of(list.pick(screen, MONITOR_DEFAULTTONEAREST));
}

MonitorAreas primary_monitor_areas() {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  return monitor_areas_of(list.primary());
}

Rect virtual_screen() {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  if (list.entries.empty()) return kDefaultMonitorRect;
  // Starts from a real monitor, not an empty rectangle, which would pull the origin into the
  // union. Monitors at -1280 to 0 and 0 to 1920 span -1280 to 1920.
  Rect all = list.entries.front().description.monitor;
  for (const MonitorEntry& e : list.entries) {
    const Rect& m = e.description.monitor;
    all = Rect{std::min(all.left, m.left), std::min(all.top, m.top), std::max(all.right, m.right),
               std::max(all.bottom, m.bottom)};
  }
  return all;
}

MonitorAreas monitor_areas_for_window(const Window& w) {
  const Window* top = monitor_top_level_of(&w);
  return monitor_areas_for_rect(top->state == ShowState::minimized ? top->restore_rect : screen_rect_of(*top));
}

uint32_t dpi_for_rect(const Rect& screen, uint32_t fallback) {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  const MonitorEntry* e = list.pick(screen, MONITOR_DEFAULTTONEAREST);
  return e != nullptr ? e->description.dpi : fallback;
}

// Gives the DPI to the window and everything below it, without sending any message.
void set_window_dpi(Window& w, uint32_t dpi) {
  w.dpi.store(dpi, std::memory_order_relaxed);
  for (Hwnd child : w.children) {
    Window* c;
    {
      // Held only for the lookup: the recursive call takes the same mutex for the child's own
      // children.
      std::lock_guard lock(desktop().mutex);
      c = find_locked(child);
    }
    if (c != nullptr) set_window_dpi(*c, dpi);
  }
}

// Returns false only if the window was destroyed while handling WM_DPICHANGED, and then w must not
// be used. `changed` reports that the message was sent, so the procedure may have moved or resized
// the window. Children and minimized windows keep their DPI here.
bool follow_monitor_dpi(Window& w, const Rect& target, bool& changed) {
  changed = false;
  if (!w.top_level() || w.state == ShowState::minimized) return true;
  const uint32_t dpi = dpi_for_rect(target, w.dpi);
  if (dpi == w.dpi) return true;
  changed = true;
  return change_window_dpi(w, dpi, target.left, target.top);
}

void reset_monitors() {
  MonitorList& list = monitor_list();
  std::lock_guard lock(list.mutex);
  // Cleared before install() so that the default monitor does not inherit the handle of an entry
  // with its device name; it gets 1 again. No window is told of the reset.
  list.entries.clear();
  list.next_handle = 1;
  list.install(default_monitors());
}

}  // namespace detail

}  // namespace os::window
