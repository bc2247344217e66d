// System metrics, the frame arithmetic of window styles, DPI and monitors.
//
// Metrics are the 96-DPI values scaled by dpi / 96, each rounded to the
// nearest pixel (halves away from zero) before they are added up. The frame
// of a style: a caption (WS_CAPTION) adds SM_CYCAPTION on top; a sizing
// frame (WS_THICKFRAME) SM_CXFRAME + SM_CXPADDEDBORDER on every side; a
// dialog frame without it SM_CXDLGFRAME; a plain border SM_CXBORDER;
// WS_EX_CLIENTEDGE SM_CXEDGE; a menu bar SM_CYMENU on top.
//
// The desktop has one monitor: 1920 × 1080 at 96 DPI and 60 Hz, its work
// area 48 pixels shorter (the taskbar at the bottom).
#pragma once

#include <cstdint>

#include "os/status.h"
#include "os/window/types.h"

namespace os::window {

int get_system_metrics_for_dpi(int index, uint32_t dpi);
int get_system_metrics(int index);

// Grows a client rectangle to the window rectangle of that style.
bool adjust_window_rect_for_dpi(Rect& rect, uint32_t style, bool menu, uint32_t ex_style, uint32_t dpi);

// The DPI of the window's monitor (every window's, here: 96); 0 for a
// handle that is not a window.
uint32_t get_dpi_for_window(Hwnd hwnd);

// The caret's blink period in ms: 530 unless set; 0 or INFINITE (0xFFFFFFFF)
// means the caret does not blink.
uint32_t get_caret_blink_time();

namespace testing {
// The monitor's DPI (0: back to 96); windows answer it from then on.
void set_monitor_dpi(uint32_t dpi);
void set_caret_blink_time(uint32_t ms);
}  // namespace testing

struct MonitorInfo {
  Rect monitor;
  Rect work;
  uint32_t flags = 0;  // MONITORINFOF_PRIMARY
};
inline constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
inline constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;
Hmonitor primary_monitor();
Hmonitor monitor_from_window(Hwnd hwnd, uint32_t flags);
// ERROR_INVALID_HANDLE for a handle that is not a monitor.
Result<MonitorInfo> get_monitor_info(Hmonitor monitor);
Result<uint32_t> get_dpi_for_monitor(Hmonitor monitor);
double monitor_refresh_hz(Hmonitor monitor);

// The frame thicknesses of a style at a DPI: what adjust_window_rect_for_dpi
// adds on each side.
struct Insets {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};
Insets frame_insets(uint32_t style, uint32_t ex_style, bool menu, uint32_t dpi);

}  // namespace os::window
