// The records of the window system: handles, procedures, messages and the
// structures that messages point at.
//
// Messages that carry a structure pass its address in lParam, as on
// Windows; the structure lives for the duration of the call (the creation
// record during WM_NCCREATE and WM_CREATE, the position during
// WM_WINDOWPOSCHANGING, which the procedure may change in place).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/handles.h"

namespace os::window {

using os::Hcursor;
using os::Hdc;
using os::Hhook;
using os::Hicon;
using os::Hmenu;
using os::Hmonitor;
using os::Hwnd;

// HWND_MESSAGE: the parent that makes a message-only window.
inline constexpr Hwnd kMessageParent{0xFFFF'FFFF'FFFF'FFFDull};
// set_window_pos's insert_after values.
inline constexpr Hwnd kHwndTop{0};
inline constexpr Hwnd kHwndBottom{1};
inline constexpr Hwnd kHwndTopmost{0xFFFF'FFFF'FFFF'FFFFull};
inline constexpr Hwnd kHwndNoTopmost{0xFFFF'FFFF'FFFF'FFFEull};

using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;

using WndProc = LResult (*)(Hwnd, uint32_t message, WParam, LParam);
// A procedure in a window's subclass chain (os/window/subclass.h), with the
// id and reference data it was installed with.
using SubclassProc = LResult (*)(Hwnd, uint32_t message, WParam, LParam, uintptr_t id, uintptr_t ref_data);
using TimerProc = void (*)(Hwnd, uint32_t message, uintptr_t id, uint32_t time);
using HookProc = LResult (*)(int code, WParam, LParam);

struct Point {
  int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Msg {
  Hwnd hwnd;
  uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  uint32_t time = 0;
  Point pt;
};

struct WindowClass {
  std::u16string name;
  uint32_t style = 0;
  WndProc proc = nullptr;
  Hicon icon;
  Hicon small_icon;
  Hcursor cursor;
};

struct CreateParams {
  uint32_t ex_style = 0;
  std::u16string class_name;
  std::u16string title;
  uint32_t style = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  Hwnd parent;  // kMessageParent for a message-only window; the owner of a top-level one
  Hmenu menu;
  void* create_param = nullptr;
};

// What lParam of WM_NCCREATE and WM_CREATE points at.
struct CreateStruct {
  void* create_param;
  Hmenu menu;
  Hwnd parent;
  int32_t cy, cx, y, x;
  uint32_t style;
  std::u16string_view name;
  std::u16string_view class_name;
  uint32_t ex_style;
};

// What lParam of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED points at.
struct WindowPos {
  Hwnd hwnd;
  Hwnd insert_after;
  int32_t x, y, cx, cy;
  uint32_t flags;
};

// What lParam of WM_GETMINMAXINFO points at.
struct MinMaxInfo {
  Point reserved;
  Point max_size;
  Point max_position;
  Point min_track_size;
  Point max_track_size;
};

// What lParam of WM_NCCALCSIZE points at when wParam is 1 (with wParam 0 it
// points at a Rect: the window rectangle in, the client rectangle out).
struct NcCalcSizeParams {
  Rect rgrc[3];
  WindowPos* pos;
};

struct PaintInfo {
  bool erase = false;  // true when WM_ERASEBKGND answered 0 (the background still needs erasing)
  Rect paint;          // the update region's bounds, client coordinates
};

// LOWORD/HIWORD packing of WM_SIZE, WM_MOVE and the like (signed 16-bit).
constexpr LParam make_lparam(int32_t low, int32_t high) {
  return static_cast<LParam>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}
constexpr int16_t low_word(int64_t v) { return static_cast<int16_t>(v & 0xFFFF); }
constexpr int16_t high_word(int64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

}  // namespace os::window
