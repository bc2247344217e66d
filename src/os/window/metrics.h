// System metrics, the frame arithmetic of window styles, DPI and monitors.
//
// Metrics are the 96-DPI values scaled by dpi / 96, each rounded to the
// nearest pixel (halves away from zero) before they are added up. The frame
// of a style: a caption (WS_CAPTION) adds SM_CYCAPTION on top; a sizing
// frame (WS_THICKFRAME) SM_CXFRAME + SM_CXPADDEDBORDER on every side; a
// dialog frame without it SM_CXDLGFRAME; a plain border SM_CXBORDER;
// WS_EX_CLIENTEDGE SM_CXEDGE; a menu bar SM_CYMENU on top.
//
// The monitors and their DPI: os/window/monitors.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/status.h"
#include "os/window/monitors.h"
#include "os/window/types.h"

namespace os::window {

int get_system_metrics_for_dpi(int index, uint32_t dpi);
int get_system_metrics(int index);

// Grows a client rectangle to the window rectangle of that style.
bool adjust_window_rect_for_dpi(Rect& rect, uint32_t style, bool menu, uint32_t ex_style, uint32_t dpi);

// The caret's blink period in ms: 530 unless set; 0 or INFINITE (0xFFFFFFFF)
// means the caret does not blink.
uint32_t get_caret_blink_time();

// System values, settable, with these defaults: the double-click time 500
// ms (its rectangle SM_CXDOUBLECLK × SM_CYDOUBLECLK, 4 × 4), the drag
// rectangle SM_CXDRAG × SM_CYDRAG 4 × 4, icons 32 and 16 (SM_CXICON,
// SM_CXSMICON), the mouse buttons not swapped (SM_SWAPBUTTON 0), wheel
// scroll lines 3, client-area animation on, no screen
// reader, font smoothing on with ClearType, COLOR_HIGHLIGHT 0x00D77800 and
// COLOR_HIGHLIGHTTEXT 0x00FFFFFF (0x00BBGGRR; other colours 0), and the
// non-client fonts: the face fontconfig gives for "sans-serif" at 9 pt
// (height -12 at 96 DPI).
uint32_t get_double_click_time();
// 0 puts the default back.
bool set_double_click_time(uint32_t ms);
uint32_t get_sys_color(int index);

struct LogFont {
  int32_t height = 0;  // negative: the character height in pixels
  int32_t weight = 400;
  bool italic = false;
  std::u16string face;
};
struct NonClientMetrics {
  LogFont caption_font, small_caption_font, menu_font, status_font, message_font;
};
// What a system parameter reads or writes: `value` for numbers and flags
// (0 or 1), `non_client` for SPI_GETNONCLIENTMETRICS.
struct SystemParameter {
  uint32_t value = 0;
  NonClientMetrics non_client;
};
// SPI_GETWHEELSCROLLLINES, SPI_GETNONCLIENTMETRICS,
// SPI_GETCLIENTAREAANIMATION, SPI_GETSCREENREADER, SPI_GETFONTSMOOTHING,
// SPI_GETFONTSMOOTHINGTYPE and their SPI_SET* counterparts, with
// SPI_SETDOUBLECLICKTIME, SPI_SETDOUBLECLKWIDTH/HEIGHT and
// SPI_SETDRAGWIDTH/HEIGHT. A set with SPIF_SENDCHANGE sends
// WM_SETTINGCHANGE (wParam the action). False for another action.
bool system_parameters(uint32_t action, SystemParameter& inout, uint32_t flags = 0);
// A setting changed: WM_SETTINGCHANGE (wParam `action`, lParam the area
// name as a NUL-terminated UTF-16 string, or 0 without one) to every
// top-level window, at once on this thread's and queued with the sent
// messages (not waited for) on other threads'. The names are kept for the
// process, so a queued message can still read its name.
void broadcast_setting_change(WParam action, std::u16string_view area);

namespace testing {
void set_caret_blink_time(uint32_t ms);
// A metric's 96-DPI value (SM_CXICON, SM_CXDRAG, ...); it scales as before.
// A change sends WM_SETTINGCHANGE.
void set_system_metric(int index, int value);
// A system colour; a change sends WM_SETTINGCHANGE for "ImmersiveColorSet".
void set_sys_color(int index, uint32_t color);
}  // namespace testing

// The frame thicknesses of a style at a DPI: what adjust_window_rect_for_dpi
// adds on each side.
struct Insets {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};
Insets frame_insets(uint32_t style, uint32_t ex_style, bool menu, uint32_t dpi);

}  // namespace os::window
