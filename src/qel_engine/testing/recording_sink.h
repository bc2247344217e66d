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
  void show_error(const error::ScriptError& error) override { errors.push_back(error); }
  void submit_view_ops(std::vector<engine::ViewUpdate> updates) override { batches.push_back(std::move(updates)); }
  void request_frame() override { calls.push_back("frame"); }
  void main_resize_done(float width, float height) override {
    calls.push_back(fmt::format("resize 1 {}x{}", width, height));
  }
  void window_resize_done(uint32_t window, float width, float height) override {
    calls.push_back(fmt::format("resize {} {}x{}", window, width, height));
  }
  void event_count_changed(uint64_t count) override { calls.push_back(fmt::format("count {}", count)); }
  bool load_chunk(const std::string& name) override {
    calls.push_back("chunk " + name);
    return accept_chunk && accept_chunk(name);
  }

  // The calls since the last take, which are forgotten.
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

  std::vector<std::vector<engine::ViewUpdate>> batches;
  std::vector<error::ScriptError> errors;
  std::vector<std::string> calls;
  // Which chunks the platform would load itself (none: every one is refused).
  std::function<bool(const std::string&)> accept_chunk;
};

}  // namespace qel_engine::testing
