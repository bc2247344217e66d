// Pasting into a text field: Ctrl+V, Shift+Insert and the Paste item of the
// field's edit menu.
//
// When the field's element listens for `onPaste` (kind 67) it hears first
// what the clipboard offers: the text, the HTML fragment, an image as a
// pasted file (its content with the name and type its first bytes give,
// "image.png" when they say nothing), and the `file://` URLs of the files
// the clipboard holds. Then the clipboard's text, with the field's line
// breaks and within its maximum length, replaces the selection as one
// edit, unless the field only reports pastes (`pasteBehavior` "report") or
// the text is empty. UI thread only.
#pragma once

#include <string>

#include "qel_core/records/element_event.h"

namespace qel_platform_windows::surface {
class Surface;
}
namespace qel_platform_windows::view {
class View;
}

namespace qel_platform_windows::text_input {

// The paste event's record of what the clipboard holds now, with `text`.
qel_core::records::ClipboardRecord paste_record(std::string text);

void paste_into_field(surface::Surface& surface, view::View& view);

}  // namespace qel_platform_windows::text_input
