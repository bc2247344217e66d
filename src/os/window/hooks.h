// WH_GETMESSAGE hooks of the calling thread.
//
// Each hook sees every message that get_message or peek_message is about to
// return: code HC_ACTION, wParam PM_REMOVE or PM_NOREMOVE, lParam the
// address of the Msg, which the hook may change in place (the caller gets
// the changed message). Hooks run last installed first; call_next_hook
// passes to the next one and answers 0 at the end of the chain.
#pragma once

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"
#include "os/window/window_values.h"

namespace os::window {

inline constexpr os::testing::FaultPoint kFaultSetWindowsHook{"os::window::set_windows_hook"};

// ERROR_INVALID_PARAMETER for another kind than WH_GETMESSAGE or no
// procedure.
Result<Hhook> set_windows_hook(int kind, HookProc proc);
bool unhook_windows_hook(Hhook hook);
LResult call_next_hook(int code, WParam wparam, LParam lparam);

}  // namespace os::window
