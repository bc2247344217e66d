// Scroll offsets the core decides for its scroll views and lists. Each one
// goes to the UI thread as an unanimated forwarded `ScrollTo` (command 14);
// within one hand-over of the view update queue a view that is moved again
// has its queued `ScrollTo` rewritten, so the UI gets its last offset once.
// A right-to-left horizontal scroll view also has each move queued as a
// `ScrollStep` after it, counted in its scroll generation; the lists it
// windows update their windows at once.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::scroll {

// What `set_scroll_offset` did with the view update queue.
enum class OffsetChange : std::uint8_t {
  // Nothing: no scroll record, or the UI already stands at the offset.
  Unchanged,
  // The element's queued ScrollTo now carries the offset.
  Rewritten,
  // A new ScrollTo was queued.
  Queued,
};

// Records (x, y) as the element's offset and queues what the UI needs; an
// element without a scroll record is left alone. Stops the thread on a
// vacant key.
OffsetChange set_scroll_offset(state::CoreState& core, std::uint32_t key, float x, float y);

}  // namespace qel_core::frame::scroll
