// The script's touch responder taking the pointers over from the native
// gestures (SetJsResponder) and giving them back (ClearJsResponder).
//
// While the script holds the responder (`PointerState::script_claim`), a
// pointer that travels past the decision distance is taken by no native
// gesture. Taking the responder with `block` set also ends what the native
// side is doing with the pointers already down: each pending press is
// cancelled (PressUp when its PressDown went out), a pan hears PanEnd with
// the pointer's translation, a scroll or thumb drag stops where it is, and
// every pointer's gesture becomes free of its views. Without `block` only
// the presses are cancelled: a pan goes on. The pointers stay down and
// keep reporting their touches.
#pragma once

#include "qel_core/messages/op_record.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::input {

// `kind` is SetJsResponder or ClearJsResponder (any other does nothing).
void set_js_responder(surface::Surface& surface, qel_core::messages::ViewCommandKind kind, bool block);

// The command as the engine sends it: SetJsResponder's block is its
// operand (none: 1), ClearJsResponder's is ignored.
void apply_js_responder_command(surface::Surface& surface, const qel_core::records::ViewCommand& command);

}  // namespace qel_platform_windows::input
