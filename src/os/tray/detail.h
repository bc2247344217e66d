// What the notification area and the taskbar share.
#pragma once

#include <optional>

#include "os/tray/testing.h"
#include "os/window/types.h"

namespace os::tray::detail {

// A copy of the icon's pixels; none for a handle that is no icon.
std::optional<testing::IconPixels> pixels_of(window::Hicon icon);
void clear_taskbar_calls();

}  // namespace os::tray::detail
