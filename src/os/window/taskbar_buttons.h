// The taskbar's buttons, as the window system keeps them.
//
// A top-level window gets a button as it is first shown when it has
// WS_EX_APPWINDOW, or has no owner and no WS_EX_TOOLWINDOW; the window is
// then posted the registered message "TaskbarButtonCreated" (wParam and
// lParam 0). The button stays until the window is destroyed (hiding the
// window keeps it) or the taskbar restarts: recreate_taskbar_buttons makes
// every button again and posts the message again, as a restarted shell
// does. What a button shows (badge, progress) is os/tray/taskbar's.
//
// The taskbar runs from the process's start; os::window::testing::
// reset_for_testing stops it, so that tests of other things see no taskbar
// messages, and tests of the taskbar start it again
// (testing::set_taskbar_running). While it is stopped no window gets a
// button; starting it gives buttons to the windows shown from then on.
#pragma once

#include <string_view>
#include <vector>

#include "os/window/types.h"

namespace os::window {

inline constexpr std::u16string_view kTaskbarButtonCreated = u"TaskbarButtonCreated";

// Any thread.
bool has_taskbar_button(Hwnd hwnd);
// The windows that have a button, in the order their buttons appeared.
std::vector<Hwnd> taskbar_button_windows();
// Any thread: posts "TaskbarButtonCreated" to every window with a button.
void recreate_taskbar_buttons();

namespace testing {
void set_taskbar_running(bool running);
}  // namespace testing

namespace detail {
// The window system's, on the owning thread.
void taskbar_window_shown(Hwnd hwnd, uint32_t ex_style, Hwnd owner);
void taskbar_window_destroyed(Hwnd hwnd);
}  // namespace detail

}  // namespace os::window
