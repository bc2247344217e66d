// System-wide hot keys, registered on a window and delivered to it as
// WM_HOTKEY (wParam the id; lParam the modifiers, MOD_NOREPEAT left out, in
// the low word and the virtual key in the high word).
//
// One process-wide table. A combination (the modifiers but MOD_NOREPEAT,
// and the key) belongs to one registration at a time, this process's or
// another program's (testing::hold_combination_elsewhere). A key-down of a
// registered combination becomes WM_HOTKEY instead of a key message; with
// MOD_NOREPEAT its auto-repeat posts nothing more (and is still no key
// message). Destroying a window releases its hot keys.
//
// Linux desktops have no general way to take a key from the whole desktop:
// the key-downs seen are those of our own windows (the SDL backend's, while
// one of them has the keyboard, and the test injector's), plus
// testing::press, which stands for a press while another program has it.
#pragma once

#include <cstdint>

#include "os/status.h"
#include "os/window/types.h"

namespace os::hotkey {

// ERROR_HOTKEY_ALREADY_REGISTERED (1409) for a combination that is taken,
// ERROR_INVALID_WINDOW_HANDLE (1400) for a handle that is not a window. A
// second registration of the same window and id is kept beside the first,
// and each unregistration removes the older one. Any thread.
Result<void> register_hot_key(window::Hwnd hwnd, int id, uint32_t modifiers, uint32_t vk);
// ERROR_HOTKEY_NOT_REGISTERED (1419) for a window and id that hold none.
Result<void> unregister_hot_key(window::Hwnd hwnd, int id);

}  // namespace os::hotkey
