// Further windows that close on blur (popup-kind windows by default) hide
// once the focus has left them for a window outside their owner chain: a
// window they own taking the focus keeps them shown. The check runs from
// MSG_CHECK_BLUR, posted when such a window is deactivated, so that it
// sees where the activation went. UI thread only.
#pragma once

#include <cstdint>

#include "os/window/types.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::app_window {

// The hiding reason of a window that lost the focus.
inline constexpr std::uint8_t kHiddenByBlur = 2;

// WM_ACTIVATE of a further window: posts the check when the window is
// deactivated and closes on blur.
void on_secondary_activate(os::window::Hwnd hwnd, os::window::WParam wparam);
// MSG_CHECK_BLUR: hides the window unless the focused window is it or one
// it owns (directly or further down).
void check_blur(surface::Surface& surface, std::uint32_t window_id);

}  // namespace qel_platform_windows::app_window
