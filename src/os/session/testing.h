// The headless session: injectors for what a person or the system does to
// the session, the session end with its answers, and the reset. They are
// what CI uses and the reference a desktop backend follows. Each sends its
// messages synchronously from the calling thread (os/session/session.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/handles.h"
#include "os/session/session.h"

namespace os::session::testing {

// The screen is locked or unlocked: WM_WTSSESSION_CHANGE with
// WTS_SESSION_LOCK (7) or WTS_SESSION_UNLOCK (8), and query_session_info's
// flags follow.
void lock();
void unlock();
// The console is disconnected or connected again: WTS_CONSOLE_DISCONNECT
// (2) or WTS_CONSOLE_CONNECT (1), and the state WTSDisconnected or
// WTSActive.
void disconnect();
void connect();
// The console display changes state: PBT_POWERSETTINGCHANGE to each
// power-setting registration.
void display(DisplayState state);
// The machine suspends or resumes: PBT_APMSUSPEND or PBT_APMRESUMEAUTOMATIC
// to every top-level window.
void suspend();
void resume();

// A window that answered 0 to WM_QUERYENDSESSION, with the block reason it
// held once it had answered (none when it gave none).
struct Holder {
  Hwnd hwnd;
  std::optional<std::u16string> reason;
  friend bool operator==(const Holder&, const Holder&) = default;
};

struct EndSessionResult {
  // WM_ENDSESSION went out with wParam 1: the session ends.
  bool ended = false;
  // In the order asked.
  std::vector<Holder> holders;
};

// What happens when a window holds the end: the person cancels it, or ends
// the session anyway.
enum class WhenHeld { cancel, end_anyway };

// The session ends (flags: 0 for a shut-down, or ENDSESSION_CLOSEAPP,
// ENDSESSION_CRITICAL, ENDSESSION_LOGOFF): WM_QUERYENDSESSION (wParam 0,
// lParam the flags) to every top-level window of the process, front to back
// (os::window::enum_windows), then WM_ENDSESSION (wParam 1 when the end goes
// ahead, else 0; lParam the flags) to each window asked, in the same order.
// The end goes ahead when every window answered non-zero, or `when_held` is
// end_anyway.
EndSessionResult end_session(uint32_t flags, WhenHeld when_held = WhenHeld::cancel);

// The block reason the window holds now, none when it holds none.
std::optional<std::u16string> block_reason(Hwnd hwnd);

// Unlocked, connected, display on, not suspended; no registrations and no
// block reasons.
void reset_for_testing();

}  // namespace os::session::testing
