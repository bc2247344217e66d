/*
 * Decides whether a custom font registers at once or joins `core.pending_fonts`. Both entry points
 * apply the same test, and differ in how the caller learns the outcome.
 */
#include "qel_core/state/font_queue.h"

#include <memory>
#include <utility>
#include <vector>

#include "qel_core/fonts/fonts.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/text_invalidation.h"

namespace qel_core::state {

bool check_woff(std::span<const uint8_t> bytes) { return fonts::is_woff(bytes) && !fonts::woff_decoder_slot(); }

std::expected<void, std::string> register_custom_fonts(CoreState& core, std::span<const uint8_t> bytes) {
  const std::shared_ptr<FontRegistrar> engine = text::thread_text_engine();
  if (!engine) return std::unexpected(std::string(kNoTextEngine));
  // A failed registration leaves the text layouts as they were.
  if (std::expected<void, std::string> done = engine->register_fonts(bytes); !done) return done;
  invalidate_text_layouts(core);
  return {};
}

std::optional<std::string> register_or_queue(CoreState& core, std::span<const uint8_t> bytes,
                                             FailureCallback on_failure) {
  if (check_woff(bytes) || !core.pending_fonts.empty() || !text::thread_text_engine()) {
    // The span does not own its bytes, so the queue keeps a copy that outlives this call.
    core.pending_fonts.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), std::move(on_failure)});
    return std::nullopt;
  }
  // A failure here is only returned; `on_failure` is not called. An empty result does not tell a
  // registered font from a queued one.
  if (std::expected<void, std::string> done = register_custom_fonts(core, bytes); !done) return std::move(done.error());
  return std::nullopt;
}

void register_or_queue_answered(CoreState& core, std::span<const uint8_t> bytes, FontCompletion done) {
  if (check_woff(bytes) || !core.pending_fonts.empty() || !text::thread_text_engine()) {
    core.pending_fonts.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), std::move(done)});
    return;
  }
  std::expected<void, std::string> outcome = register_custom_fonts(core, bytes);
  // On this path the callback runs before the function returns.
  if (done.done) done.done(std::move(outcome));
}

void work_off_pending_fonts(CoreState& core) {
  if (core.pending_fonts.empty() || !text::thread_text_engine()) return;
  invalidate_text_layouts(core);
}

}  // namespace qel_core::state
