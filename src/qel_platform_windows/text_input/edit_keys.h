// The focused text field's editing keys, as the key dispatch offers them
// (input/key_dispatch.h), and the two ways keys and commands reach the
// field's editing service.
//
// Which keys the field takes (Shift, Control and Alt are the key's own):
// - Left, Right, Home and End without Alt move the caret (Shift extends
//   the selection, Control goes by words); Up, Down, Page Up and Page Down
//   without Alt do the same in a multi-line field only.
// - Backspace and Delete delete in an editable field and report KeyPress
//   "Backspace" (for both keys) when the text changed or was empty before;
//   Shift+Delete (a cut) reports only with Control held as well. A
//   read-only field takes them and changes nothing.
// - Enter completes an open composition; in a multi-line field, or with
//   Shift or Alt held in one, it breaks the line of an editable field
//   (KeyPress "Enter" when the text changed); otherwise it submits the
//   field: KeyPress "Enter" and SubmitEditing {value} from an editable one.
// - Escape cancels an open composition; otherwise, without Control and
//   Alt and not held down, it reports KeyPress "Escape" and goes on (a
//   focused field is blurred by the window's Escape).
// - Without Alt: Control+C and Control+Insert copy unless the field is
//   secure or the window has selected text to copy and the field none;
//   Control+A selects all and Control+X cuts; Control+Z undoes (with
//   Shift, redoes) and Control+Y redoes in an editable field; Control+V
//   and Shift+Insert paste into an editable field (paste.h). Every other
//   key with Control goes on.
// While the input method composes, keys other than Enter and Escape are
// its own and go on.
#pragma once

#include <cstdint>
#include <optional>

#include "os/window/types.h"
#include "qel_core/records/node_id.h"

namespace qel_platform_windows::surface {
class Surface;
}
namespace qel_platform_windows::view {
class View;
}
namespace qel_platform_windows::keys {
struct KeyRecord;
}

namespace qel_platform_windows::text_input {

struct TextField;

// The key-down for the focused field of `window` (a field of another window
// takes none); answers whether the field took it. A field without a
// service takes none.
bool on_key(surface::Surface& surface, qel_core::records::NodeId window, const keys::KeyRecord& record);

// Hands the key-down to the view's field service as WM_KEYDOWN, with Shift,
// Control and Alt held as the record says for the call, then reports the
// service's changes (text, selection, scrolling) as typing would. Answers
// whether the service handled the key.
bool forward_key(surface::Surface& surface, view::View& view, const keys::KeyRecord& record);

// Passes one message without parameters (EM_UNDO, EM_CANREDO, EM_REDO) to
// the field's service and answers its result; none for a field without a
// service or a message the service did not handle.
std::optional<os::window::LResult> send_to_host(TextField& field, std::uint32_t message);

}  // namespace qel_platform_windows::text_input
