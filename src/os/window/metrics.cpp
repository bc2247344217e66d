#include "os/window/metrics.h"

#include <atomic>

#include <array>
#include <utility>

#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {
namespace {

struct Metric {
  int index;
  int value;   // at 96 DPI
  bool scales;
};

constexpr std::array kMetrics{
    Metric{SM_CXSCREEN, 1920, false}, Metric{SM_CYSCREEN, 1080, false},  Metric{SM_CYCAPTION, 23, true},
    Metric{SM_CXBORDER, 1, true},     Metric{SM_CYBORDER, 1, true},      Metric{SM_CXDLGFRAME, 3, true},
    Metric{SM_CYDLGFRAME, 3, true},   Metric{SM_CXICON, 32, true},       Metric{SM_CYICON, 32, true},
    Metric{SM_CYMENU, 20, true},      Metric{SM_CXFRAME, 4, true},       Metric{SM_CYFRAME, 4, true},
    Metric{SM_CXMINTRACK, 136, true}, Metric{SM_CYMINTRACK, 39, true},   Metric{SM_CXDOUBLECLK, 4, true},
    Metric{SM_CYDOUBLECLK, 4, true},  Metric{SM_CXEDGE, 2, true},        Metric{SM_CYEDGE, 2, true},
    Metric{SM_CXSMICON, 16, true},    Metric{SM_CYSMICON, 16, true},     Metric{SM_CXMINIMIZED, 160, true},
    Metric{SM_CYMINIMIZED, 28, true}, Metric{SM_CXDRAG, 4, true},        Metric{SM_CYDRAG, 4, true},
    Metric{SM_CXPADDEDBORDER, 4, true},
};

constexpr Hmonitor kPrimary{1};
constexpr uint32_t kTaskbarHeight = 48;
constexpr double kRefreshHz = 60.0;

}  // namespace

int get_system_metrics_for_dpi(int index, uint32_t dpi) {
  for (const Metric& m : kMetrics) {
    if (m.index == index) return m.scales ? detail::scale_for_dpi(m.value, dpi) : m.value;
  }
  return 0;
}

int get_system_metrics(int index) { return get_system_metrics_for_dpi(index, USER_DEFAULT_SCREEN_DPI); }

Insets frame_insets(uint32_t style, uint32_t ex_style, bool menu, uint32_t dpi) {
  auto metric = [dpi](int index) { return get_system_metrics_for_dpi(index, dpi); };
  int32_t side = 0;
  if ((style & WS_THICKFRAME) != 0) {
    side = metric(SM_CXFRAME) + metric(SM_CXPADDEDBORDER);
  } else if ((style & WS_DLGFRAME) != 0) {
    side = metric(SM_CXDLGFRAME);
  } else if ((style & WS_BORDER) != 0) {
    side = metric(SM_CXBORDER);
  }
  if ((ex_style & WS_EX_CLIENTEDGE) != 0) side += metric(SM_CXEDGE);
  Insets insets{side, side, side, side};
  if ((style & WS_CAPTION) == WS_CAPTION) insets.top += metric(SM_CYCAPTION);
  if (menu) insets.top += metric(SM_CYMENU);
  return insets;
}

bool adjust_window_rect_for_dpi(Rect& rect, uint32_t style, bool menu, uint32_t ex_style, uint32_t dpi) {
  if (dpi == 0) return false;
  const Insets insets = frame_insets(style, ex_style, menu, dpi);
  rect.left -= insets.left;
  rect.top -= insets.top;
  rect.right += insets.right;
  rect.bottom += insets.bottom;
  return true;
}

namespace {
// The one monitor's DPI; tests set others.
std::atomic<uint32_t> g_monitor_dpi{USER_DEFAULT_SCREEN_DPI};
}  // namespace

uint32_t get_dpi_for_window(Hwnd hwnd) { return is_window(hwnd) ? g_monitor_dpi.load(std::memory_order_relaxed) : 0; }

namespace {
std::atomic<uint32_t> g_caret_blink_ms{530};
}  // namespace

uint32_t get_caret_blink_time() { return g_caret_blink_ms.load(std::memory_order_relaxed); }

namespace testing {
void set_caret_blink_time(uint32_t ms) { g_caret_blink_ms.store(ms, std::memory_order_relaxed); }
void set_monitor_dpi(uint32_t dpi) {
  g_monitor_dpi.store(dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi, std::memory_order_relaxed);
}
}  // namespace testing

Hmonitor primary_monitor() { return kPrimary; }

Hmonitor monitor_from_window(Hwnd hwnd, uint32_t flags) {
  if (!is_window(hwnd) && flags == MONITOR_DEFAULTTONULL) return Hmonitor{};
  return kPrimary;
}

Result<MonitorInfo> get_monitor_info(Hmonitor monitor) {
  if (monitor != kPrimary) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
  const int32_t w = get_system_metrics(SM_CXSCREEN);
  const int32_t h = get_system_metrics(SM_CYSCREEN);
  return MonitorInfo{Rect{0, 0, w, h}, Rect{0, 0, w, h - static_cast<int32_t>(kTaskbarHeight)}, MONITORINFOF_PRIMARY};
}

Result<uint32_t> get_dpi_for_monitor(Hmonitor monitor) {
  if (monitor != kPrimary) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
  return g_monitor_dpi.load(std::memory_order_relaxed);
}

double monitor_refresh_hz(Hmonitor) { return kRefreshHz; }

}  // namespace os::window
