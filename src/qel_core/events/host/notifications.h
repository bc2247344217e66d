// The engine messages whose effect is on the script or on the engine's
// services rather than on the element tree: finished animations, the
// input modality, loaded script chunks and font files.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::core::host {

// Font registration failures are the engine's to report.
inline constexpr std::string_view kFontLogTarget = "qel_engine";
inline constexpr const char* kFontFailed = "font failed: {}";

// Files a native wait for the end of animation `id` (replacing one filed
// before for the same id).
AnimationWaiterRef wait_for_animation(CoreState& core, std::uint32_t id, AnimationWaiter::Kind kind);

// The results of the animations that finished in a frame. A result with a
// native wait completes it (the wait leaves the table and its waker is
// woken) and is not the script's; of the others, those of odd ids, which
// belong to native animations, are dropped, and the rest go in their order
// to the script's completion callbacks.
void animations_finished(ScriptDelivery* script, CoreState& core, std::vector<engine_event::AnimationResult> results);

// The latest input's kind (true: a pointer, false: the keyboard). It is
// recorded and written to the input-modality signal; a keyboard report
// while an element has focus turns the focus-visible mode on for the next
// focus pass; the script learns it.
void input_modality(ScriptDelivery* script, CoreState& core, bool pointer);

// A loaded chunk for the script's waiting imports; without a script it is
// released.
void chunk_loaded(ScriptDelivery* script, engine_event::ChunkLoaded chunk);

// A font file: registered now or queued behind the fonts that wait; a
// failure is logged at Error and the engine goes on.
void font_data(CoreState& core, engine_event::FontData font);

// The input-modality signal's value: none before the first report.
std::optional<bool> modality_signal_value(CoreState& core);

}  // namespace qel_core::core::host
