// The user's session as the application sees it: lock and connection
// changes, the console display's power state, suspend and resume, and the
// session end with the reasons a window gives for holding it.
//
// Notifications are messages sent (synchronously, os::window::send_message)
// to windows, from whichever thread reports the event: the headless
// injectors (os/session/testing.h) on the test's thread, a desktop backend
// on its own. A window's procedure therefore runs nested in the injector's
// call when the window is the caller's own, and on its owner's thread, the
// caller waiting, otherwise.
//
//   WM_WTSSESSION_CHANGE (0x2B1), to each window registered with
//     register_session_notification: wParam WTS_SESSION_LOCK (7),
//     WTS_SESSION_UNLOCK (8), WTS_CONSOLE_CONNECT (1) or
//     WTS_CONSOLE_DISCONNECT (2), lParam the session id (1).
//   WM_POWERBROADCAST (0x218) with PBT_POWERSETTINGCHANGE (0x8013), to each
//     power-setting registration's window: lParam points at a
//     PowerBroadcastSetting {GUID_CONSOLE_DISPLAY_STATE, 4, the state}; a new
//     registration receives one with the current state before
//     register_power_setting_notification returns.
//   WM_POWERBROADCAST with PBT_APMSUSPEND (4) and PBT_APMRESUMEAUTOMATIC
//     (0x12), lParam 0, to every top-level window of the process.
//
// An event that changes nothing (a lock while locked) sends nothing.
// Registrations of windows that are gone are dropped.
//
// Every call answers its status in the result; nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "os/guid.h"
#include "os/handles.h"
#include "os/session/session_values.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::session {

struct PowerNotificationTag;
using PowerNotification = os::Handle<PowerNotificationTag>;

// WTSINFOEX_LEVEL1's state and flags: WTSActive (0) or WTSDisconnected (4);
// WTS_SESSIONSTATE_LOCK (0) or WTS_SESSIONSTATE_UNLOCK (1).
struct SessionInfo {
  uint32_t state = WTSActive;
  uint32_t flags = WTS_SESSIONSTATE_UNLOCK;
  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// What lParam of WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE points at
// (POWERBROADCAST_SETTING): the setting, the length of its data (4) and the
// data, a little-endian u32.
struct PowerBroadcastSetting {
  Guid power_setting;
  uint32_t data_length = 0;
  std::array<uint8_t, 4> data{};
};

// The console display's state as GUID_CONSOLE_DISPLAY_STATE reports it.
enum class DisplayState : uint32_t { off = 0, on = 1, dimmed = 2 };

// Fault points; the subject is the window handle in hexadecimal ("0x...")
// where a window is named, empty for query_session_info.
inline constexpr os::testing::FaultPoint kFaultRegisterSessionNotification{
    "os::session::register_session_notification"};
inline constexpr os::testing::FaultPoint kFaultQuerySessionInfo{"os::session::query_session_info"};
inline constexpr os::testing::FaultPoint kFaultRegisterPowerSettingNotification{
    "os::session::register_power_setting_notification"};
inline constexpr os::testing::FaultPoint kFaultShutdownBlockReasonCreate{"os::session::shutdown_block_reason_create"};

// flags: NOTIFY_FOR_THIS_SESSION or NOTIFY_FOR_ALL_SESSIONS (one session
// here, so both mean the same); ERROR_INVALID_PARAMETER for other flags,
// ERROR_INVALID_WINDOW_HANDLE (1400) when hwnd is not a window. Registering
// twice is one registration.
Result<void> register_session_notification(Hwnd hwnd, uint32_t flags);
// Succeeds also for a window that was not registered.
Result<void> unregister_session_notification(Hwnd hwnd);

// The session's state and lock flags.
Result<SessionInfo> query_session_info();

// Only GUID_CONSOLE_DISPLAY_STATE is a setting this layer reports; another
// answers ERROR_INVALID_PARAMETER. ERROR_INVALID_WINDOW_HANDLE when hwnd is
// not a window.
Result<PowerNotification> register_power_setting_notification(Hwnd hwnd, const Guid& setting);
// ERROR_INVALID_HANDLE (6) for a handle that names no registration.
Result<void> unregister_power_setting_notification(PowerNotification notification);

// The reason shown while the window holds the session end. Only the window's
// own thread may set or remove it (ERROR_ACCESS_DENIED from another);
// ERROR_INVALID_WINDOW_HANDLE when hwnd is not a window. Creating again
// replaces the text; destroying a window's reason when it has none
// succeeds. A window's reason goes with the window.
Result<void> shutdown_block_reason_create(Hwnd hwnd, std::u16string_view reason);
Result<void> shutdown_block_reason_destroy(Hwnd hwnd);

}  // namespace os::session
