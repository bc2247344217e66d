// Text measuring and inline attachment placement: after layout, the text
// of each queued text element is laid out for display inside the content
// box its element got (SetTextLayout), reusing the layout it last sent
// whenever the result could not differ, and the attachments of texts laid
// out anew are moved to where their placeholders landed.
#pragma once

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

// The frame of an attachment whose placeholder was not laid out: far
// outside every window.
inline constexpr float kUnplacedX = -100000.0f;

void measure_text(state::CoreState& core);
void place_attachments(state::CoreState& core);

}  // namespace qel_core::frame
