// What a window shows besides its swap chain: its plain pixel surface (the
// window DC), its region and its constant alpha; and its flashes.
//
// A window without WS_EX_NOREDIRECTIONBITMAP has a plain surface the size
// of its top-level window's client area, made at the first get_dc: opaque
// pixels that fill_rect paints with a solid colour. A child's DC paints the
// same surface inside the child's client area. The compositor (os/gfx)
// shows a top-level window's surface beneath its swap chain, cuts the
// composed image to the window's region and multiplies it by the constant
// alpha of a layered window (set_layered_window_attributes with LWA_ALPHA
// on a WS_EX_LAYERED window). Colour keys and the regions of child windows
// are kept and recorded, not applied. Flashes are only recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/handles.h"
#include "os/window/types.h"

namespace os::window {

// A window region in window coordinates (from the window rectangle's
// top-left): a rectangle whose corners are quarter ellipses of the given
// width and height (0: square corners), cut to a clip rectangle.
struct Region {
  Rect rect;
  int32_t ellipse_width = 0, ellipse_height = 0;
  Rect clip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  bool contains(Point p) const;
  // The pixels of row y inside the region: [left, right); false for none.
  bool row_span(int32_t y, int32_t& left, int32_t& right) const;
  friend bool operator==(const Region&, const Region&) = default;
};
Region rect_region(const Rect& rect);
Region round_rect_region(const Rect& rect, int32_t ellipse_width, int32_t ellipse_height);
// The region cut to a rectangle.
Region intersect_region(const Region& region, const Rect& rect);

// Null removes the region. False for a handle that is no window of this
// thread.
bool set_window_region(Hwnd hwnd, std::optional<Region> region, bool redraw);
std::optional<Region> get_window_region(Hwnd hwnd);
// LWA_ALPHA (the constant alpha) and LWA_COLORKEY (the key, 0x00BBGGRR).
// False for a window without WS_EX_LAYERED.
bool set_layered_window_attributes(Hwnd hwnd, uint32_t color_key, uint8_t alpha, uint32_t flags);

struct FlashInfo {
  uint32_t flags = 0;  // FLASHW_*
  uint32_t count = 0;
  uint32_t timeout_ms = 0;
  friend bool operator==(const FlashInfo&, const FlashInfo&) = default;
};
// Recorded; answers whether the window was drawn active (it is the
// thread's active window).
bool flash_window(Hwnd hwnd, const FlashInfo& info);

// The client-area DC; null for no window, a message-only window or one
// with WS_EX_NOREDIRECTIONBITMAP.
Hdc get_dc(Hwnd hwnd);
// The window DC (the whole window, window coordinates: its value is the
// window's handle, as in the menu bar's paint messages); null for a handle
// that is no window of this thread. release_dc takes it back.
Hdc get_window_dc(Hwnd hwnd);
bool release_dc(Hwnd hwnd, Hdc dc);
// Fills the rectangle (client coordinates of the DC's window, cut to its
// client area) with a solid colour (0x00BBGGRR). A window DC (the one the
// menu bar's paint messages carry: its value is the window's handle) paints
// the frame, in window coordinates; of the frame only the menu bar has
// pixels, so the fill is recorded (testing::frame_fill_records) and paints
// the bar where it meets it (os/window/menu.h). False for a DC that is not
// (or no longer) one.
bool fill_rect(Hdc dc, const Rect& rect, uint32_t color);

// Text formats of draw_text.
inline constexpr uint32_t DT_CENTER = 0x00000001;
inline constexpr uint32_t DT_VCENTER = 0x00000004;
inline constexpr uint32_t DT_SINGLELINE = 0x00000020;
inline constexpr uint32_t DT_HIDEPREFIX = 0x00100000;
// Draws one label in the rectangle on a window DC (window coordinates) in
// the colour (0x00BBGGRR), over what is there (the background left as it
// is), laid out by `format` (DT_*). It is recorded
// (testing::frame_text_records), up to its first NUL, and paints the menu
// bar where it meets it, as fill_rect does. False for any other DC: the
// plain surface is filled, never lettered.
bool draw_text(Hdc dc, std::u16string_view text, const Rect& rect, uint32_t color, uint32_t format);

// The compositor's view of a top-level window, on any thread.
struct WindowAppearance {
  // Changes with every change of what follows.
  uint64_t generation = 0;
  // In the client area's coordinates.
  std::optional<Region> region;
  uint8_t alpha = 255;
};
struct SurfacePixels {
  const uint8_t* data = nullptr;  // premultiplied BGRA, opaque
  uint32_t width = 0, height = 0, stride = 0;
};
// Calls `use` with the window's appearance and its surface (null without
// one) while neither can change; false, without a call, when the window
// has nothing of either.
using AppearanceUse = void (*)(void* context, const WindowAppearance& appearance, const SurfacePixels* surface);
bool use_window_appearance(Hwnd hwnd, AppearanceUse use, void* context);

// A top-level window as the compositor sees it, on any thread: whether it
// is shown (visible and not minimised) and its client size, as its thread
// last set them. False for a handle that names no top-level window.
struct ComposedWindowState {
  bool shown = false;
  int32_t width = 0, height = 0;
  bool owned = false;  // the window has an owner
};
bool composed_window_state(Hwnd hwnd, ComposedWindowState& state);

namespace testing {
struct RegionRecord {
  Hwnd hwnd;
  std::optional<Region> region;
  friend bool operator==(const RegionRecord&, const RegionRecord&) = default;
};
struct LayeredRecord {
  Hwnd hwnd;
  uint32_t color_key = 0;
  uint8_t alpha = 0;
  uint32_t flags = 0;
  friend bool operator==(const LayeredRecord&, const LayeredRecord&) = default;
};
struct FlashRecord {
  Hwnd hwnd;
  FlashInfo info;
  friend bool operator==(const FlashRecord&, const FlashRecord&) = default;
};
std::vector<RegionRecord> region_records();
std::vector<LayeredRecord> layered_records();
// A fill on a window DC (window coordinates: the frame and its menu bar).
struct FrameFillRecord {
  Hwnd hwnd;
  Rect rect;
  uint32_t color = 0;
  friend bool operator==(const FrameFillRecord&, const FrameFillRecord&) = default;
};
// A label drawn on a window DC.
struct FrameTextRecord {
  Hwnd hwnd;
  Rect rect;
  std::u16string text;
  uint32_t color = 0;
  uint32_t format = 0;
  friend bool operator==(const FrameTextRecord&, const FrameTextRecord&) = default;
};
std::vector<FlashRecord> flash_records();
std::vector<FrameFillRecord> frame_fill_records();
std::vector<FrameTextRecord> frame_text_records();
}  // namespace testing

}  // namespace os::window
