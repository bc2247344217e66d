// The engine started on the test thread with a source bundle (its root
// element as the global `root`), a manual clock and the given surface sink,
// for tests that go through the engine's turn: script lines logged under
// "js" are collected, commands can be queued as the script's pending ops.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_js/host/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::testing {

struct ScriptEngine {
  qel_testing::CapturingLogger logger;
  std::optional<engine::EngineStart> record;
  std::unique_ptr<engine::EngineState> state;

  void start_with(std::string_view source, std::shared_ptr<engine::SurfaceSink> sink) {
    engine::EngineSetup setup;
    setup.kind = engine::AppKind::SourceBundle;
    setup.bundle.assign(source.begin(), source.end());
    setup.root_global = "root";
    setup.clock = std::make_shared<qel_util::ManualClock>();
    auto [tx, rx] = qel_util::channel<engine::EngineEvent>();
    record.emplace(engine::EngineStart{std::move(setup), std::move(sink), std::move(tx), std::move(rx)});
    state = engine::start(*record);
  }
  void stop() {
    if (state) engine::drop_engine_state(std::move(state), record->receiver);
  }
  // The lines the script logged so far, without their "INFO js: " prefix.
  std::vector<std::string> js_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : logger.lines) {
      if (line.rfind("INFO js: ", 0) == 0) out.push_back(line.substr(9));
    }
    return out;
  }
  void queue(qel_core::op_record::OpRecord op) {
    state->host->shared->pending_ops.borrow_mut()->push_back(std::move(op));
  }
};

}  // namespace qel_engine::testing
