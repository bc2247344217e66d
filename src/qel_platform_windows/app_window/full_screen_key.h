// F11 toggles full screen: a key interceptor of the surface, which sees
// every key-down of its windows before the key dispatch does.
//
// Only F11 without Shift, Ctrl, Alt or the Windows key is taken, and only
// for a window that may change mode (window_state::can_toggle_full_screen);
// anything else goes on to the application. While the key is held its
// auto-repeated key-downs are taken without toggling again.
//
// UI thread only.
#pragma once

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::app_window {

inline constexpr int32_t kFullScreenKey = 122;  // VK_F11

// `window` is the id of the window the key-down is for (1 the main window).
// Answers whether it took the key.
bool full_screen_key(surface::Surface& surface, qel_core::records::NodeId window, const keys::KeyRecord& key);

}  // namespace qel_platform_windows::app_window
