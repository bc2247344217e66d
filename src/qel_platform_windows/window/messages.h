// The private window messages of the runner (WM_APP + n) and the ids of the
// timers it sets on app windows. The numbers are fixed: other threads post
// them, and the window procedures of app windows and of the dispatcher
// window switch on them.
//
// MSG_RUN_CLOSURE goes to the UI thread's dispatcher window only, never to
// an app window. Of the others, MSG_SURFACE_EVENTS, MSG_TICK and
// MSG_TRAY_ICON act on a surface's main window only.
#pragma once

#include <cstdint>

namespace qel_platform_windows::window {

// The engine's surface sink: drain and apply the surface events.
inline constexpr uint32_t MSG_SURFACE_EVENTS = 0x8001;
// The ticker: run one tick of the surface.
inline constexpr uint32_t MSG_TICK = 0x8002;
// A boxed closure in lParam, for the dispatcher window.
inline constexpr uint32_t MSG_RUN_CLOSURE = 0x8003;
inline constexpr uint32_t MSG_SHOW_CONTEXT_MENU = 0x8004;
inline constexpr uint32_t MSG_METRICS_CHANGED = 0x8005;
// The tray icon's callback message (posted by the notification area).
inline constexpr uint32_t MSG_TRAY_ICON = 0x8006;
// Main window: destroy it; a secondary window: hide it.
inline constexpr uint32_t MSG_DESTROY_WINDOW = 0x8007;
// The engine has handled a close request: the main window finishes its
// close.
inline constexpr uint32_t MSG_CLOSE_CHECK = 0x8008;
inline constexpr uint32_t MSG_WINDOW_STATE = 0x8009;
inline constexpr uint32_t MSG_CHECK_BLUR = 0x800A;
// A swap chain's frame-latency wait: the next frame may be drawn.
inline constexpr uint32_t MSG_FRAME_READY = 0x800B;
// A key-down (system key-down) that the key capture renamed before
// translation, so that no character message follows it.
inline constexpr uint32_t MSG_KEY_DOWN = 0x800C;
inline constexpr uint32_t MSG_SYSKEY_DOWN = 0x800D;
inline constexpr uint32_t MSG_OUTSIDE_PRESS = 0x800E;
// wParam 0: run the surface's frame work now; 1: on a thread timer.
inline constexpr uint32_t MSG_WAKE_SURFACE = 0x800F;

// A timer id whose four bytes, most significant first, are these letters.
constexpr uintptr_t timer_word(char a, char b, char c, char d) {
  return (uintptr_t{static_cast<uint8_t>(a)} << 24) | (uintptr_t{static_cast<uint8_t>(b)} << 16) |
         (uintptr_t{static_cast<uint8_t>(c)} << 8) | uintptr_t{static_cast<uint8_t>(d)};
}

// Set on the main window while a close waits for the engine (250 ms).
inline constexpr uintptr_t kCloseTimer = timer_word('Q', 'E', 'L', 'C');
// One-shot pointer tracking timer (16 ms).
inline constexpr uintptr_t kPointerTrackingTimer = timer_word('Q', 'E', 'L', 'L');
// Secondary windows: show the window now; report its state.
inline constexpr uintptr_t kShowWindowTimer = 1;
inline constexpr uintptr_t kReportStateTimer = 2;

}  // namespace qel_platform_windows::window
