// The text focus of a surface's fields, on the UI thread.
//
// Mounting moves the focus in the window tables as the engine's commands
// ask (mount::move_field_focus) and records each move; the surface serves
// the moves once the batch is applied: the field that lost the focus has
// its open composition completed, its service told (WM_KILLFOCUS), its last
// changes flushed, its focused state cleared and Blur sent; the field that
// took it has its service activated (only while the window has the
// keyboard focus), its caret shown and blinking, its focused state set and
// Focus sent. A field that left the tree while focused gets no Blur and
// keeps its composition. The IME is then associated with the windows that
// want it: the main window and the focused field's window, only while the
// focused field is editable and not secure.
#pragma once

#include <cstdint>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::text_input {

// Serves the surface's recorded focus moves in order.
void serve_focus_changes(surface::Surface& surface);
// Moves the focus to the target's field (null: no field has it) and serves
// the move at once.
void move_focus(surface::Surface& surface, view::View* target);
// The main window gained or lost the keyboard focus: the focused field's
// service is activated or deactivated with it.
void window_focus_changed(surface::Surface& surface, bool focused);
// Completes (CPS_COMPLETE) or cancels (CPS_CANCEL) the open composition
// through the main window's input context; a context that is none (null or
// all ones) does nothing.
void notify_composition(surface::Surface& surface, std::uint32_t action);
void complete_composition(surface::Surface& surface);
// Associates the IME with the surface's windows that want it.
void update_ime_association(surface::Surface& surface);

// How many frames a new autoFocus field waits for its root to be shown by
// a window before it gives its focus up.
inline constexpr std::uint32_t kAutoFocusAttempts = 30;
// Starts a per-frame retry for each autoFocus field the batch left waiting:
// at each frame the field takes the focus once its root has a window; after
// kAutoFocusAttempts frames, or once the view has no field, it stops.
void start_auto_focus_retries(surface::Surface& surface);

}  // namespace qel_platform_windows::text_input
