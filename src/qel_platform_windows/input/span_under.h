// The span of a text view's laid-out text under a window point: the
// narrowest nested text that covers the glyph there. A press uses it to
// aim at a pressable span, hover to make the span the mouse target, the
// cursor to show the hand over it.
#pragma once

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

// The span under window point (x, y) in the view's own text; null when the
// view has no spans, its text is not laid out in lines, or the point lies
// on no glyph.
const qel_core::text::TextSpan* span_under(const view::View& view, float x, float y);

// The handler set a span carries in its identity bytes.
view::EventFlags span_handlers(const qel_core::text::TextSpan& span);

}  // namespace qel_platform_windows::input
