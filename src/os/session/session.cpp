/*
 * Simulates the session, display and power events that Windows sends to windows, for a single
 * session whose state lives in one table shared by the process. Windows register through the
 * public calls, and the functions in the testing namespace change the state and deliver the
 * matching messages. A change is recorded under the table's mutex, the receivers are copied, and
 * the messages go out once the mutex is free. Because a window procedure can alter the table
 * during delivery, session and display messages look the registration up again just before each
 * send. Suspend, resume and end of session go to enumerated windows instead and need no
 * registration.
 */
#include "os/session/session.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/session/testing.h"
#include "os/window/props.h"
#include "os/window/queue.h"
#include "os/window/window.h"

namespace os::session {
namespace {

// The one session of this layer.
constexpr window::LParam kSessionId = 1;

// One registration for display changes. A window may hold several, each with its own handle, and
// then gets one message for each of them.
struct PowerRegistration {
  uint64_t handle;
  Hwnd hwnd;
};

// One mutex guards everything; messages go out after it is released, since a
// procedure may register, unregister or set a reason in turn.
struct SessionTable {
  // Not recursive: code that holds it must not call still_registered or reason_of, which lock it
  // again, nor send a message whose procedure might.
  std::mutex mutex;
  // Independent of disconnected: a session can be both, and query_session_info reports the two
  // separately.
  bool locked = false;
  bool disconnected = false;
  bool suspended = false;
  DisplayState display = DisplayState::on;
  // Holds a window at most once, unlike power below.
  std::vector<Hwnd> session_windows;  // registration order
  std::vector<PowerRegistration> power;  // registration order
  uint64_t next_power_handle = 1;        // never reused
  // At most one entry per window, since creating a reason again overwrites its text.
  std::vector<std::pair<Hwnd, std::u16string>> reasons;
};

// Never destroyed: a window procedure may still call in while statics go.
SessionTable& table() {
  static auto* t = new SessionTable;
  return *t;
}

// What a display-state notification points at, one per state, living for the
// process so that a pointer handed out stays valid.
constexpr PowerBroadcastSetting display_record(uint32_t state) {
  // The 4 is the length of the data that follows. The state sits in the lowest byte of a
  // little-endian DWORD, so state 2 becomes 02 00 00 00.
  return PowerBroadcastSetting{GUID_CONSOLE_DISPLAY_STATE, 4, {static_cast<uint8_t>(state), 0, 0, 0}};
}
// Indexed by the numeric display state, so the order of the records must stay 0, 1, 2.
constexpr std::array<PowerBroadcastSetting, 3> kDisplayRecords{display_record(0), display_record(1),
                                                               display_record(2)};

window::LParam display_lparam(DisplayState state) {
  // A state past the end is clamped to the last record: a value of 7 would use index 2 instead of
  // reading outside the array.
  const auto index = std::min<size_t>(static_cast<size_t>(state), kDisplayRecords.size() - 1);
  return reinterpret_cast<window::LParam>(&kDisplayRecords[index]);
}

// A fault armed for this window: unfiltered or for "0x" and its handle in
// hexadecimal. The subject is formatted only while some fault is armed.
std::optional<uint32_t> window_fault(os::testing::FaultPoint point, Hwnd hwnd) {
  // Returning here also means that nothing is formatted or looked up in ordinary runs.
  if (!os::testing::any_armed()) return std::nullopt;
  char buffer[24];
  // A handle of 26 gives "0x1a". Even a 64-bit value needs at most 18 characters, so the text fits
  // the buffer and hex.size, which counts the untruncated output, stays within it.
  const auto hex = fmt::format_to_n(buffer, sizeof buffer, "0x{:x}", hwnd.value);
  return os::testing::take_fault(point, std::string_view(buffer, hex.size));
}

// Drops the registrations and reasons of windows that are gone (the table's
// mutex held).
void prune_locked(SessionTable& t) {
  // Erasing in place keeps the remaining entries in registration order, which is the order
  // messages are delivered in.
  std::erase_if(t.session_windows, [](Hwnd h) { return !window::is_window(h); });
  std::erase_if(t.power, [](const PowerRegistration& r) { return !window::is_window(r.hwnd); });
  std::erase_if(t.reasons, [](const auto& entry) { return !window::is_window(entry.first); });
}

// Takes the mutex itself, so it is called between sends and not from code that already holds the
// lock.
bool still_registered(Hwnd hwnd) {
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  return std::ranges::find(t.session_windows, hwnd) != t.session_windows.end();
}

// Looks for the handle, not the window: if a procedure unregisters and registers again during
// delivery, the new registration has a new handle and does not stand in for the old one.
bool still_registered(uint64_t handle) {
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  return std::ranges::any_of(t.power, [handle](const PowerRegistration& r) { return r.handle == handle; });
}

// Sets a session condition; on a change, tells the windows registered now
// (each only while it still is).
void change_session(bool SessionTable::*condition, bool value, uint32_t code) {
  SessionTable& t = table();
  std::vector<Hwnd> targets;
  {
    std::lock_guard lock(t.mutex);
    // Repeating the current state sends nothing, so two lock() calls in a row produce one message.
    if (t.*condition == value) return;
    t.*condition = value;
    prune_locked(t);
    // Iterating over a copy keeps the loop valid when a procedure registers or unregisters. A
    // window added meanwhile is not told of this change.
    targets = t.session_windows;
  }
  for (Hwnd h : targets) {
    // Asked anew for each window, because an earlier receiver may have unregistered this one.
    if (still_registered(h)) window::send_message(h, WM_WTSSESSION_CHANGE, code, kSessionId);
  }
}

// PBT_APMSUSPEND or PBT_APMRESUMEAUTOMATIC to every top-level window, on a
// change.
void change_power(bool suspended, uint32_t event) {
  SessionTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    // The flag starts false, so a resume without a suspend before it sends nothing.
    if (t.suspended == suspended) return;
    t.suspended = suspended;
  }
  // The windows are collected first and messaged afterwards, so procedures that create or destroy
  // windows do not run in the middle of the enumeration.
  std::vector<Hwnd> windows;
  window::enum_windows([&windows](Hwnd h) {
    windows.push_back(h);
    return true;
  });
  for (Hwnd h : windows) window::send_message(h, WM_POWERBROADCAST, event, 0);
}

// Returns a copy, which stays valid after the lock is released. No value means no reason was set,
// which differs from a reason with empty text.
std::optional<std::u16string> reason_of(Hwnd hwnd) {
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& [h, text] : t.reasons) {
    if (h == hwnd) return text;
  }
  return std::nullopt;
}

// The checks both block-reason calls make: a window, of the calling thread.
Result<void> check_own_window(Hwnd hwnd) {
  // A thread id of 0 stands for no such window. It is tested first, so a dead handle reports
  // ERROR_INVALID_WINDOW_HANDLE and not ERROR_ACCESS_DENIED.
  const uint32_t owner = window::get_window_thread_id(hwnd);
  if (owner == 0) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  if (owner != window::current_thread_id()) return std::unexpected(Win32Error{ERROR_ACCESS_DENIED});
  return {};
}

}  // namespace

Result<void> register_session_notification(Hwnd hwnd, uint32_t flags) {
  // An armed fault is answered before the arguments are checked, so it takes effect even for a
  // call that would fail anyway.
  if (auto code = window_fault(kFaultRegisterSessionNotification, hwnd)) return std::unexpected(Win32Error{*code});
  // Both values lead to the same registration, as there is one session; the flag is checked but
  // not stored.
  if (flags != NOTIFY_FOR_THIS_SESSION && flags != NOTIFY_FOR_ALL_SESSIONS) {
    return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  }
  if (!window::is_window(hwnd)) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  prune_locked(t);
  // Registering twice keeps one entry, so the window gets one message per change and a single
  // unregister ends it.
  if (std::ranges::find(t.session_windows, hwnd) == t.session_windows.end()) t.session_windows.push_back(hwnd);
  return {};
}

Result<void> unregister_session_notification(Hwnd hwnd) {
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  // Succeeds for a window that was not registered too, unlike the power counterpart, which reports
  // an unknown handle.
  std::erase(t.session_windows, hwnd);
  return {};
}

Result<SessionInfo> query_session_info() {
  // No window is involved, so the fault is looked up with an empty subject.
  if (auto code = os::testing::take_fault(kFaultQuerySessionInfo, {})) return std::unexpected(Win32Error{*code});
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  return SessionInfo{t.disconnected ? WTSDisconnected : WTSActive,
                     t.locked ? WTS_SESSIONSTATE_LOCK : WTS_SESSIONSTATE_UNLOCK};
}

Result<PowerNotification> register_power_setting_notification(Hwnd hwnd, const Guid& setting) {
  if (auto code = window_fault(kFaultRegisterPowerSettingNotification, hwnd)) {
    return std::unexpected(Win32Error{*code});
  }
  if (setting != GUID_CONSOLE_DISPLAY_STATE) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  if (!window::is_window(hwnd)) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  SessionTable& t = table();
  uint64_t handle;
  DisplayState current;
  {
    std::lock_guard lock(t.mutex);
    prune_locked(t);
    // The registration is added and the display state copied under one lock. A change made after
    // that finds the registration in the table and sends its own message, so none is lost between
    // the two.
    handle = t.next_power_handle++;
    t.power.push_back(PowerRegistration{handle, hwnd});
    current = t.display;
  }
  // The current state at once, as the system sends it after a registration.
  window::send_message(hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, display_lparam(current));
  // The window procedure has already handled the first notification by the time the caller
  // receives this handle.
  return PowerNotification{handle};
}

Result<void> unregister_power_setting_notification(PowerNotification notification) {
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  // Handles are unique, so this removes one entry or none. None means the handle was never issued,
  // was already unregistered, or was pruned with its window.
  const auto removed = std::erase_if(
      t.power, [notification](const PowerRegistration& r) { return r.handle == notification.value; });
  if (removed == 0) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
  return {};
}

Result<void> shutdown_block_reason_create(Hwnd hwnd, std::u16string_view reason) {
  if (auto code = window_fault(kFaultShutdownBlockReasonCreate, hwnd)) return std::unexpected(Win32Error{*code});
  if (auto checked = check_own_window(hwnd); !checked) return checked;
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  prune_locked(t);
  // An existing reason is overwritten in place, so a second call changes the text without adding
  // another entry.
  for (auto& [h, text] : t.reasons) {
    if (h == hwnd) {
      text = reason;
      return {};
    }
  }
  t.reasons.emplace_back(hwnd, std::u16string(reason));
  return {};
}

Result<void> shutdown_block_reason_destroy(Hwnd hwnd) {
  if (auto checked = check_own_window(hwnd); !checked) return checked;
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  // Having no reason to remove still counts as success, once the window has passed the ownership
  // check.
  std::erase_if(t.reasons, [hwnd](const auto& entry) { return entry.first == hwnd; });
  return {};
}

namespace testing {

std::optional<std::u16string> block_reason(Hwnd hwnd) { return reason_of(hwnd); }

// These four work on two separate flags, so connecting does not unlock. Each takes effect only
// when its flag really changes.
void lock() { change_session(&SessionTable::locked, true, WTS_SESSION_LOCK); }
void unlock() { change_session(&SessionTable::locked, false, WTS_SESSION_UNLOCK); }
void disconnect() { change_session(&SessionTable::disconnected, true, WTS_CONSOLE_DISCONNECT); }
void connect() { change_session(&SessionTable::disconnected, false, WTS_CONSOLE_CONNECT); }

void display(DisplayState state) {
  SessionTable& t = table();
  std::vector<PowerRegistration> targets;
  {
    std::lock_guard lock(t.mutex);
    if (t.display == state) return;
    t.display = state;
    prune_locked(t);
    // Copies registrations, not windows, so that each can be checked by its handle before its
    // message is sent.
    targets = t.power;
  }
  for (const PowerRegistration& r : targets) {
    if (still_registered(r.handle)) {
      window::send_message(r.hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, display_lparam(state));
    }
  }
}

void suspend() { change_power(true, PBT_APMSUSPEND); }
void resume() { change_power(false, PBT_APMRESUMEAUTOMATIC); }

// Works in two rounds: it asks the windows whether the session may end, then tells those it asked
// how it turned out. With two windows of which the second answers 0, and when_held not end_anyway,
// holders has one entry, ended is false and both get WM_ENDSESSION with 0. No lock is held here
// while messages go out.
EndSessionResult end_session(uint32_t flags, WhenHeld when_held) {
  std::vector<Hwnd> windows;
  window::enum_windows([&windows](Hwnd h) {
    windows.push_back(h);
    return true;
  });
  const auto lparam = static_cast<window::LParam>(flags);
  EndSessionResult result;
  std::vector<Hwnd> asked;
  for (Hwnd h : windows) {
    // One that an earlier window's answer destroyed is not asked.
    if (!window::is_window(h)) continue;
    const window::LResult answer = window::send_message(h, window::WM_QUERYENDSESSION, 0, lparam);
    asked.push_back(h);
    // A refusal does not stop the round, so holders lists all that refused. The reason is read
    // after the answer, so one that the window sets while handling the query is included.
    if (answer == 0) result.holders.push_back(Holder{h, reason_of(h)});
  }
  result.ended = result.holders.empty() || when_held == WhenHeld::end_anyway;
  for (Hwnd h : asked) {
    // A window that was asked may have been destroyed since, by its own answer or another's, and
    // is then skipped.
    if (window::is_window(h)) window::send_message(h, window::WM_ENDSESSION, result.ended ? 1 : 0, lparam);
  }
  return result;
}

// Restores the starting state without sending messages. The handle counter is left running, so a
// handle kept from before the reset cannot match a later registration.
void reset_for_testing() {
  SessionTable& t = table();
  std::lock_guard lock(t.mutex);
  t.locked = false;
  t.disconnected = false;
  t.suspended = false;
  t.display = DisplayState::on;
  t.session_windows.clear();
  t.power.clear();
  t.reasons.clear();
}

}  // namespace testing
}  // namespace os::session
