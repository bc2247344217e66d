// The text engine as component code reaches it: the core installs the
// platform's text measuring for its reactive runtime while the core exists,
// and `with_text_engine` measures a text run in the default font through
// it (the component library's terminal-style helpers size their cells by
// one character, such as a digit).
//
// A missing text engine is a broken start-up, not a runtime condition: the
// accessor stops the thread with "the core sets the text engine". Engine
// thread only.
#pragma once

#include <string_view>

#include "qel_core/text/measuring.h"

namespace qel_core::reactive {
struct ReactiveRuntime;
}  // namespace qel_core::reactive

namespace qel_core::ambient {

inline constexpr std::string_view kTextEngineMessage = "the core sets the text engine";

// Makes `engine` the text engine of `runtime` on this thread, replacing an
// earlier one. The engine must outlive the installation.
void set_text_engine(const reactive::ReactiveRuntime& runtime, const text::TextMeasurer* engine);
// Takes `engine` out again; another engine installed since stays.
void clear_text_engine(const reactive::ReactiveRuntime& runtime, const text::TextMeasurer* engine);

// The metrics of `text` as one line in the font an empty font description
// gives (10 px, weight 400, the default family), measured by the current
// runtime's text engine.
text::TextMetrics with_text_engine(std::string_view text);

}  // namespace qel_core::ambient
