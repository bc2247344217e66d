// Custom fonts on their way to the text engine: registered at once when
// they can be, else queued on the core's pending fonts in arrival order.
//
// A font waits when its bytes are WOFF or WOFF2 and this thread cannot
// decode them, when earlier fonts still wait (so fonts register in the order
// they came), or when this thread's text engine slot holds no engine yet
// (`text::thread_text_engine`). Every
// thread's WOFF decoder slot (`fonts::woff_decoder_slot`) starts filled,
// and the text engine's registration unwraps WOFF and WOFF2 through it on
// the way, so such fonts register at once. The
// queue is worked off by the text refresh (`work_off_pending_fonts`), which
// registers each font in order and calls its failure callback with the
// error text when one fails. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/state/text_invalidation.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::state {

inline constexpr std::string_view kNoTextEngine = "this thread has no text engine to register fonts with";

// Called at most once, with the error text, when a queued font fails.
using FailureCallback = std::move_only_function<void(std::string)>;

// True when the bytes are WOFF ("wOFF") or WOFF2 ("wOF2") data and this
// thread's WOFF decoder slot is empty, so the registration must wait.
bool check_woff(std::span<const uint8_t> bytes);

// Registers one font file with the text engine now; on success every text
// layout is made again so that text picks the font up.
std::expected<void, std::string> register_custom_fonts(CoreState& core, std::span<const uint8_t> bytes);

// Registers the font now, or queues a copy of it with `on_failure` (an
// empty callback tells nobody). The error text of a registration made now
// that failed; none when it succeeded or was queued.
std::optional<std::string> register_or_queue(CoreState& core, std::span<const uint8_t> bytes,
                                             FailureCallback on_failure);

// The same for a registration whose asker is told either way: `done` is
// called once, now or when the queue registers the font, with success or
// the error text.
void register_or_queue_answered(CoreState& core, std::span<const uint8_t> bytes, FontCompletion done);

// The text refresh's font step: when fonts wait and the text engine is set
// up, registers them all in order and lays every text out again.
void work_off_pending_fonts(CoreState& core);

}  // namespace qel_core::state
