// The Windows numbers of the session and power notifications and of the
// session end, under their Windows spelling, as callers compare them.
// WM_QUERYENDSESSION and WM_ENDSESSION are the window system's
// (os/window/window_values.h).
#pragma once

#include <cstdint>

#include "os/guid.h"

namespace os::session {

// Messages.
inline constexpr uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr uint32_t WM_WTSSESSION_CHANGE = 0x02B1;

// WM_WTSSESSION_CHANGE's wParam.
inline constexpr uint32_t WTS_CONSOLE_CONNECT = 1;
inline constexpr uint32_t WTS_CONSOLE_DISCONNECT = 2;
inline constexpr uint32_t WTS_REMOTE_CONNECT = 3;
inline constexpr uint32_t WTS_REMOTE_DISCONNECT = 4;
inline constexpr uint32_t WTS_SESSION_LOCK = 7;
inline constexpr uint32_t WTS_SESSION_UNLOCK = 8;

// WM_POWERBROADCAST's wParam.
inline constexpr uint32_t PBT_APMSUSPEND = 0x0004;
inline constexpr uint32_t PBT_APMRESUMEAUTOMATIC = 0x0012;
inline constexpr uint32_t PBT_POWERSETTINGCHANGE = 0x8013;

// register_session_notification's flags.
inline constexpr uint32_t NOTIFY_FOR_THIS_SESSION = 0;
inline constexpr uint32_t NOTIFY_FOR_ALL_SESSIONS = 1;

// SessionInfo::flags.
inline constexpr uint32_t WTS_SESSIONSTATE_LOCK = 0;
inline constexpr uint32_t WTS_SESSIONSTATE_UNLOCK = 1;

// SessionInfo::state (WTS_CONNECTSTATE_CLASS): the two states a session
// of this layer is in.
inline constexpr uint32_t WTSActive = 0;
inline constexpr uint32_t WTSDisconnected = 4;

// WM_QUERYENDSESSION's and WM_ENDSESSION's lParam.
inline constexpr uint32_t ENDSESSION_CLOSEAPP = 0x00000001;
inline constexpr uint32_t ENDSESSION_CRITICAL = 0x40000000;
inline constexpr uint32_t ENDSESSION_LOGOFF = 0x80000000;

// The console display's power state {6FE69556-704A-47A0-8F24-C28D936FDA47}:
// its data is one u32, 0 off, 1 on, 2 dimmed.
inline constexpr Guid GUID_CONSOLE_DISPLAY_STATE{0x6FE69556, 0x704A, 0x47A0,
                                                 {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

}  // namespace os::session
