// A surface sink for engine tests on the test thread: it keeps every batch
// of view updates, every error shown, and the other operations as lines in
// call order ("resize 1 800x600", "count 3", "frame", "chunk a.js").
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"

namespace qel_engine::testing {

struct RecordingSink final : engine::SurfaceSink {
  void show_error(const error::ScriptError& error) override;
  void submit_view_ops(std::vector<engine::ViewUpdate> updates) override;
  void request_frame() override;
  void main_resize_done(float width, float height) override;
  void window_resize_done(uint32_t window, float width, float height) override;
  void event_count_changed(uint64_t count) override;
  bool load_chunk(const std::string& name) override;

  // The calls since the last take, which are forgotten.
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

  std::vector<std::vector<engine::ViewUpdate>> batches;
  std::vector<error::ScriptError> errors;
  std::vector<std::string> calls;
  // Which chunks the platform would load itself (none: every one is refused).
  std::function<bool(const std::string&)> accept_chunk;
};

// A surface sink that drops everything, for tests that read the engine's
// state rather than what it sends.
struct QuietSink final : engine::SurfaceSink {
  void show_error(const error::ScriptError&) override {}
};

}  // namespace qel_engine::testing
