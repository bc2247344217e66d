// The engine started on the test thread with a source bundle (its root
// element as the global `root`), a manual clock and the given surface sink,
// for tests that go through the engine's turn: script lines logged under
// "js" are collected, commands can be queued as the script's pending ops.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_js/host/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::testing {

// The setup every script test starts from: `source` as a source bundle, its
// root element as the global `root`, a manual clock. Tests add what they
// need (a text system, grants) before starting.
engine::EngineSetup script_setup(std::string_view source);

// A bundle that hands qel:rt's tree calls to the test's code as `rt`.
inline constexpr std::string_view kRtBundle = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
)";

struct ScriptEngine {
  ScriptEngine();
  ~ScriptEngine();

  qel_testing::CapturingLogger logger;
  std::optional<engine::EngineStart> record;
  std::unique_ptr<engine::EngineState> state;

  void start_with(std::string_view source, std::shared_ptr<engine::SurfaceSink> sink);
  void start_setup(engine::EngineSetup setup, std::shared_ptr<engine::SurfaceSink> sink);
  void stop();
  // The lines the script logged so far, without their "INFO js: " prefix.
  std::vector<std::string> js_lines() const;
  // The lines the script logged since the last call of this.
  std::vector<std::string> new_js_lines();
  std::size_t js_lines_seen = 0;
  // Runs `code` at global scope with `rt`'s calls (kRtBundle) in scope.
  void run_with_rt(std::string_view code);
  void queue(qel_core::messages::OpRecord op);
};

}  // namespace qel_engine::testing
