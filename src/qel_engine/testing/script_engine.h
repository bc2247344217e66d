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
inline engine::EngineSetup script_setup(std::string_view source) {
  engine::EngineSetup setup;
  setup.kind = engine::AppKind::SourceBundle;
  setup.bundle.assign(source.begin(), source.end());
  setup.root_global = "root";
  setup.clock = std::make_shared<qel_util::ManualClock>();
  return setup;
}

// A bundle that hands qel:rt's tree calls to the test's code as `rt`.
inline constexpr std::string_view kRtBundle = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
)";

struct ScriptEngine {
  qel_testing::CapturingLogger logger;
  std::optional<engine::EngineStart> record;
  std::unique_ptr<engine::EngineState> state;

  void start_with(std::string_view source, std::shared_ptr<engine::SurfaceSink> sink) {
    start_setup(script_setup(source), std::move(sink));
  }
  void start_setup(engine::EngineSetup setup, std::shared_ptr<engine::SurfaceSink> sink) {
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
  // Runs `code` at global scope with `rt`'s calls (kRtBundle) in scope.
  void run_with_rt(std::string_view code) {
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      const std::string source = "{ const { element, text, append, prop } = rt; " + std::string(code) + " }";
      JSValue result = JS_Eval(ctx, source.data(), source.size(), "case.js", JS_EVAL_TYPE_GLOBAL);
      if (JS_IsException(result)) ADD_FAILURE() << "the case threw";
      JS_FreeValue(ctx, result);
    });
  }
  void queue(qel_core::op_record::OpRecord op) {
    state->host->shared->pending_ops.borrow_mut()->push_back(std::move(op));
  }
};

}  // namespace qel_engine::testing
