// The canvas's text measuring over the core's text measurer: measureText's
// width and the font box of its TextMetrics.
#pragma once

#include <string_view>

#include "qel_core/text/measuring.h"
#include "qel_core/text/x_width_samples.h"
#include "qel_js/host/host.h"

namespace qel_js::canvas {

// The letter measured after trailing white space.
inline constexpr std::string_view kProbeLetter = qel_core::text::kXWidthLetter;

// The width is the advance of the text as one line, 0 for empty text; a
// text that ends in white space is measured with an "x" after it, less the
// width of "x" alone (never below 0), so that its trailing white space
// counts whatever the measurer does with it. The width of "x" alone is
// measured once per style and kept in the services' x-width samples
// (`qel_core::text::XWidthSamples`, at most 32 styles; a later style's
// letter is measured each time). The metrics are the font's ascent and
// descent. Without a measurer both services are unset.
host::CanvasTextServices text_services(const qel_core::text::TextMeasurer& measurer);

}  // namespace qel_js::canvas
