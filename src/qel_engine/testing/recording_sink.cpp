/*
 * Stores errors and view updates whole, and the other operations as text lines in one shared list,
 * which keeps their order among themselves but not relative to batches or errors.
 */
#include "qel_engine/testing/recording_sink.h"

#include <fmt/format.h>

namespace qel_engine::testing {

void RecordingSink::show_error(const error::ScriptError& error) { errors.push_back(error); }

void RecordingSink::submit_view_ops(std::vector<engine::ViewUpdate> updates) { batches.push_back(std::move(updates)); }

void RecordingSink::request_frame() { calls.push_back("frame"); }

void RecordingSink::main_resize_done(float width, float height) {
  // Same text as window_resize_done gives for window 1.
  calls.push_back(fmt::format("resize 1 {}x{}", width, height));
}

void RecordingSink::window_resize_done(uint32_t window, float width, float height) {
  calls.push_back(fmt::format("resize {} {}x{}", window, width, height));
}

void RecordingSink::event_count_changed(uint64_t count) { calls.push_back(fmt::format("count {}", count)); }

bool RecordingSink::load_chunk(const std::string& name) {
  calls.push_back("chunk " + name);
  // Calling an empty std::function throws, so it is tested first; refused chunks are recorded too.
  return accept_chunk && accept_chunk(name);
}

}  // namespace qel_engine::testing
