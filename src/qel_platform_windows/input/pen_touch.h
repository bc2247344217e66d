// Pen and touch pointer messages: WM_POINTERDOWN, WM_POINTERUPDATE,
// WM_POINTERUP and WM_POINTERCAPTURECHANGED of an app window or of a popup
// window (which passes its owner) become one pointer event of the input
// code, with the pointer's pen or touch data set beforehand in the thread's
// pointer sample store (input/touch_entries.h) under the event's pointer id (the system's id + 2, so that
// no pointer takes the mouse's id 1): pressure (reports above 1024 count as
// 1), tilt, eraser and barrel button, and for a pen the frames coalesced
// into the message, oldest first, each with its own time. A pointer's
// samples go after its up or cancel. Mouse pointers are left to the mouse
// messages; a pointer the system cannot describe is left to the default
// procedure. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "os/window/types.h"
#include "qel_platform_windows/input/touch_entries.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

inline constexpr std::uint32_t kPointerIdOffset = 2;
inline constexpr float kPressureScale = 1.0f / 1024.0f;

// One pointer message whose events use `window`'s client coordinates at
// `scale`; false when the caller should leave it to the default procedure.
bool handle_pen_touch_message(surface::Surface& surface, os::window::Hwnd window, float scale, std::uint32_t message,
                              os::window::WParam wparam);

}  // namespace qel_platform_windows::input
