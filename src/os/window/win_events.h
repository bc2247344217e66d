// Window events (WinEvents) delivered out of context: a thread registers
// for a range of event ids and gets each event through its own message
// queue, after the posted messages that were waiting when the event was
// raised (get_message and peek_message with PM_REMOVE call the procedure
// and go on looking). The desktop raises the cloak events when a window's
// shell cloak changes.
#pragma once

#include <cstdint>

#include "os/handles.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"

namespace os::window {

struct WinEventHookTag;
using Hwineventhook = os::Handle<WinEventHookTag>;
using WinEventProc = void (*)(Hwineventhook hook, uint32_t event, Hwnd hwnd, int32_t id_object, int32_t id_child,
                              uint32_t thread, uint32_t time);

inline constexpr uint32_t EVENT_OBJECT_CLOAKED = 0x8017;
inline constexpr uint32_t EVENT_OBJECT_UNCLOAKED = 0x8018;
inline constexpr int32_t OBJID_WINDOW = 0;
inline constexpr int32_t CHILDID_SELF = 0;
inline constexpr uint32_t WINEVENT_OUTOFCONTEXT = 0;

inline constexpr os::testing::FaultPoint kFaultSetWinEventHook{"os::window::set_win_event_hook"};

// Out of context only (flags 0); `process` 0 or this process's id, `thread`
// 0 for every thread. ERROR_INVALID_PARAMETER for a null procedure, an
// empty range or other flags.
Result<Hwineventhook> set_win_event_hook(uint32_t min_event, uint32_t max_event, WinEventProc proc, uint32_t process,
                                         uint32_t thread, uint32_t flags);
bool unhook_win_event(Hwineventhook hook);

// The system side: queues the event for every hook whose range holds it.
void raise_win_event(uint32_t event, Hwnd hwnd, int32_t id_object, int32_t id_child);

}  // namespace os::window
