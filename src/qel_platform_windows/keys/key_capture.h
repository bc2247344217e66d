// Key capture before translation: a key-down that the window's key target
// captures (`captureKeys`) is renamed to MSG_KEY_DOWN / MSG_SYSKEY_DOWN
// before the message loop translates it, so that no character message is
// made from it; the window procedure delivers it as a key-down and
// translates it itself when the key handler does not take it.
#pragma once

#include "os/window/types.h"

namespace qel_platform_windows::keys {

// Looks at WM_KEYDOWN and WM_SYSKEYDOWN of app windows only; any other
// message, and a key nobody captures, stays as it is. wParam and lParam
// never change.
void pretranslate_key_down(os::window::Msg& message);

}  // namespace qel_platform_windows::keys
