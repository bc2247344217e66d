// Window subclasses: procedures chained in front of a window's own
// procedure, each installed with an id and reference data.
//
// The chain is per window: the subclass installed last sees a message
// first; def_subclass_proc passes the message on to the next one and,
// after the last, to the window's procedure. A subclass is named by its
// procedure and id together: installing the same pair again only replaces
// its reference data and keeps its place. A subclass removed while a
// message runs through the chain is skipped from then on, also by that
// message. Owning thread only, like the other window calls.
#pragma once

#include <cstdint>

#include "os/window/types.h"

namespace os::window {

// False when hwnd is not a window or proc is null.
bool set_window_subclass(Hwnd hwnd, SubclassProc proc, uintptr_t id, uintptr_t ref_data);
// False when the window has no such subclass.
bool remove_window_subclass(Hwnd hwnd, SubclassProc proc, uintptr_t id);
// Called from inside a subclass procedure: the next subclass's answer, or
// the window procedure's after the last one. Outside a chain it calls the
// window's procedure; 0 for a handle that is not a window.
LResult def_subclass_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);

}  // namespace os::window
