// Pen and touch: pointer messages and the pointer queries.
//
// A pen or touch frame enters through send_input(PointerInput) (the test
// injector's pen and touch frames) and reaches the window under the point,
// or the window the pointer went down on until it goes up, as
// WM_POINTERDOWN, WM_POINTERUPDATE, WM_POINTERUP or, for a contact the
// device cancelled, WM_POINTERCAPTURECHANGED: wParam has the pointer id in
// its low word and the low 16 bits of the pointer flags in its high word,
// lParam the screen point. Updates of one pointer coalesce like mouse
// moves; the frames they stand for stay the message's history.
//
// The queries answer for the pointer message the thread retrieved last (or
// the latest one of another pointer it retrieved): get_pointer_info the
// frame, get_pointer_pen_info and get_pointer_touch_info its pen or touch
// data (ERROR_DATATYPE_MISMATCH for the other kind), the pen history the
// coalesced frames newest first (the message's own frame first; at most
// 64). ERROR_INVALID_PARAMETER for a pointer id the thread has not seen.
//
// def_window_proc of a pointer message of the primary pointer makes the
// promoted mouse input: a move, and the left button's press and release
// with the pointer's contact, whose extra info is MI_WP_SIGNATURE (with
// MI_WP_TOUCH for touch). A procedure that handles the pointer messages
// itself gets no mouse messages for them.
#pragma once

#include <cstdint>
#include <vector>

#include "os/status.h"
#include "os/window/types.h"
#include "os/window/window_values.h"

namespace os::window {

struct PointerInfo {
  uint32_t type = PT_PEN;
  uint32_t id = 0;
  uint32_t frame_id = 0;
  uint32_t flags = 0;  // POINTER_FLAG_*
  Hwnd target;
  Point pixel_location;  // screen
  uint32_t time = 0;     // tick_count()
  uint32_t history_count = 1;
  uint64_t performance_count = 0;
};

struct PointerPenInfo {
  PointerInfo info;
  uint32_t pen_flags = 0;  // PEN_FLAG_*
  uint32_t pen_mask = 0;   // PEN_MASK_*: which of the following the pen reports
  uint32_t pressure = 0;   // 0 ... 1024
  uint32_t rotation = 0;   // degrees
  int32_t tilt_x = 0, tilt_y = 0;  // degrees, -90 ... 90
};

struct PointerTouchInfo {
  PointerInfo info;
  uint32_t touch_mask = 0;  // TOUCH_MASK_*
  Rect contact;
  uint32_t orientation = 0;
  uint32_t pressure = 0;  // 0 ... 1024
};

// One frame of a pen or a touch contact.
struct PointerInput {
  uint32_t type = PT_PEN;  // PT_PEN or PT_TOUCH
  uint32_t id = 2;
  // WM_POINTERDOWN, WM_POINTERUPDATE (in contact after a down, hovering
  // otherwise), WM_POINTERUP, WM_POINTERCAPTURECHANGED (cancelled).
  uint32_t message = WM_POINTERUPDATE;
  Point screen;
  bool primary = true;
  uint32_t pen_flags = 0, pen_mask = 0, pressure = 0, rotation = 0;
  int32_t tilt_x = 0, tilt_y = 0;
  uint32_t touch_mask = 0;
  Rect contact;
  uint32_t orientation = 0;
  // As MouseInput::window.
  Hwnd window;
};

// Any thread.
void send_input(const PointerInput& input);

Result<PointerInfo> get_pointer_info(uint32_t pointer_id);
Result<PointerPenInfo> get_pointer_pen_info(uint32_t pointer_id);
Result<std::vector<PointerPenInfo>> get_pointer_pen_info_history(uint32_t pointer_id);
Result<PointerTouchInfo> get_pointer_touch_info(uint32_t pointer_id);

}  // namespace os::window
