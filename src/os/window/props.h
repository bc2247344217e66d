// Window properties (a name to a pointer-sized value per window) and the
// enumeration of this process's top-level windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "os/window/types.h"

namespace os::window {

// False for a window that does not exist.
bool set_prop(Hwnd hwnd, std::u16string_view name, uintptr_t value);
// 0 when the window has no such property.
uintptr_t get_prop(Hwnd hwnd, std::u16string_view name);
uintptr_t remove_prop(Hwnd hwnd, std::u16string_view name);

// Calls `visit` for each visible-or-hidden top-level window of this
// process (message-only windows are not listed) until it answers false;
// answers whether the enumeration ran to its end.
bool enum_windows(const std::function<bool(Hwnd)>& visit);

}  // namespace os::window
