// Single instance and launch hand-over: the per-user lock that tells a
// second start of an application that an instance runs, and the channel
// through which the second start hands its launch to that instance's window.
// The receiving window sees the hand-over as WM_COPYDATA (0x4A), sent to it
// with wParam 0 and lParam pointing at a CopyData, and its answer goes back
// to the second start.
//
// Both sides live in one private folder of the user: $XDG_RUNTIME_DIR/qel
// (an absolute XDG_RUNTIME_DIR), else /tmp/qel-{uid}. It is made with mode
// 0700 and, every time, checked: a folder (not a link) owned by this user
// with no access for group or others; anything else answers
// ERROR_ACCESS_DENIED and nothing in it is touched.
//
//   qel-app-{id}.lock  the lock: flock(LOCK_EX | LOCK_NB), held until the
//                      process ends (no child process inherits it)
//   qel-app-{id}.sock  the published window's Unix stream socket
//
// The accepting thread ("os-instance", one per published id) closes a
// connection of another user unanswered (SO_PEERCRED), reads one frame
// (os/instance/frame.h) within 5 s, drops a frame over 1 MiB or cut short
// unanswered, and otherwise sends WM_COPYDATA to the window (0 when the
// window is gone) and writes the answer back. It serves one connection at a
// time, so a window that does not answer holds the next hand-over too.
//
// `id` is the application's sanitised identifier; an empty one or one with
// "/" or NUL answers ERROR_INVALID_PARAMETER. Every failure is a Win32 code
// in the result; nothing throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/handles.h"
#include "os/instance/frame.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::instance {

struct Lock {
  // Another process holds the lock (or this one took it before): an
  // instance runs. Otherwise this process holds it from now until it ends.
  bool already_exists = false;
};

// What lParam of the delivered WM_COPYDATA points at, for the call's
// duration: the frame's tag, the payload's size and bytes (null when the
// payload is empty).
struct CopyData {
  uint64_t data_tag = 0;
  uint32_t size = 0;
  const uint8_t* bytes = nullptr;
};

// Fault points; the subject is the id.
inline constexpr os::testing::FaultPoint kFaultCreateInstanceLock{"os::instance::create_instance_lock"};
inline constexpr os::testing::FaultPoint kFaultPublishWindow{"os::instance::publish_window"};

// The lock "qel-app-{id}". A lock that cannot be made answers its error
// (callers then skip the single-instance check): the folder's, or
// ERROR_FILENAME_EXCED_RANGE for an id too long for a file name.
Result<Lock> create_instance_lock(std::string_view id);

// Starts accepting hand-overs for the window: takes the lock when this
// process does not hold it yet (ERROR_ALREADY_EXISTS when another process
// does: its socket is left alone), removes a stale socket file (safe, since
// the lock is held), binds and listens. Publishing the id again only points
// it at the new window. ERROR_INVALID_WINDOW_HANDLE when hwnd is not a
// window; ERROR_FILENAME_EXCED_RANGE for an id too long for a socket address
// (about 80 bytes).
Result<void> publish_window(std::string_view id, Hwnd hwnd);

// Hands a frame to the window published for the id and answers its result.
// Up to `attempts` connections, `pause` apart, look for the published window
// (before publish_window they fail: 50 attempts 100 ms apart give up after
// about 4.9 s; the pauses are on the installed clock source) and then
// ERROR_FILE_NOT_FOUND; from the connection on,
// the frame's answer must arrive within `timeout` (ERROR_TIMEOUT), and a
// connection closed without one (another user's instance, a refused frame)
// answers ERROR_BROKEN_PIPE. A payload over kMaxPayload answers
// ERROR_INVALID_PARAMETER. Callers count a hand-over as accepted exactly
// when the answer is 1. The calling thread blocks throughout and serves no
// messages: the published window must belong to another thread.
Result<int64_t> hand_over(std::string_view id, uint32_t tag, std::span<const uint8_t> payload,
                          uint32_t attempts = 50, std::chrono::milliseconds pause = std::chrono::milliseconds(100),
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace os::instance
