// Selecting inside one selectable text view with the pointer: a press puts
// the anchor (a character press), or selects the word (a double press) or
// the line (a triple press) under it; Shift moves the far end of the
// selection; a drag extends from the anchor by the press's unit, keeping
// the word or line the press chose selected. A drag selects only once it
// went past 3 DIPs from the press, past 10 when the press began on
// pressable text (a view or span with press handlers), so a press on a
// link stays the link's. The selection lives in the view's
// `SelectionRecord` and is set through `set_selection`, so it is the
// thread's only one.
#pragma once

#include <cstdint>

#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::selectable_view {

// The laid-out lines of a view that shows text and keeps a selection
// record, or null.
const text::TextLines* selection_lines(const view::View& view);

// One pointer phase on the view: `phase` 0 press, 1 move, 2 release,
// 3 cancel, 4 anything else; (x, y) in the view's local DIPs. Answers
// whether the selection claims the event: a press unless it landed on
// pressable content, a move once it drags, a release or cancel that ended
// a drag. A view without a selection record claims nothing; one without
// laid-out lines only records the press.
bool text_view_pointer_event(view::View& view, std::uint8_t phase, float x, float y, std::uint32_t clicks,
                             bool extend);

}  // namespace qel_platform_windows::selectable_view
