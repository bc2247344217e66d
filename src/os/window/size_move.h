// The modal move and size loop.
//
// def_window_proc runs it for WM_SYSCOMMAND SC_MOVE and SC_SIZE (the low
// four bits of SC_SIZE name the edge: WMSZ_LEFT ... WMSZ_BOTTOMRIGHT), which
// it sends itself for a left press on the caption (SC_MOVE | HTCAPTION) or
// on a sizing edge of a window with WS_THICKFRAME. A window that is
// maximised or minimised is neither moved nor sized. The loop sends
// WM_ENTERSIZEMOVE, then per step WM_MOVING (wParam 0) or WM_SIZING
// (wParam the edge) with lParam pointing at the proposed window rectangle,
// which the procedure may change, and the set_window_pos sequence for
// what it leaves there; then WM_EXITSIZEMOVE. Sizing asks WM_GETMINMAXINFO
// once before it enters, and the proposed rectangle keeps the track sizes
// with the opposite edge in place. Between steps it dispatches what the
// thread's queue delivers (sent and posted messages, timers, paint), so
// the procedure runs re-entrantly as it would under a person's drag; the
// loop takes the mouse itself.
//
// Steps come from the thread's mouse input while the left button is down
// as of the message being handled (the loop holds the capture meanwhile):
// each move is a step to the pointer's offset from where the drag began,
// the release ends the loop, Escape puts the window back where it was and
// ends it, Enter ends it; without the button down and without a script
// there is nothing to drive the loop and nothing is sent. A WM_QUIT ends
// the loop and is posted again. The SDL backend, whose window manager moves
// and sizes its windows itself, sends the same messages around the moves
// and sizes it reports (os/window/sdl/sdl_backend.h).
#pragma once

#include <vector>

#include "os/window/types.h"

namespace os::window::testing {

// The next SC_MOVE or SC_SIZE of any thread (also one that cannot move
// its window) takes the script: its loop takes its steps from these
// pointer offsets (from where the drag began), one step each, instead of
// the mouse, and ends after the last one.
void script_size_move(std::vector<Point> offsets);

}  // namespace os::window::testing
