/*
 * Starts an engine on a script source and lets a test read its log, evaluate code in its context
 * and queue operations. start_with builds the default setup and passes it to start_setup, which
 * fills `record` and then `state`. run_with_rt and queue dereference `state`, so they need a
 * successful start first.
 */
#include "qel_engine/testing/script_engine.h"

#include <algorithm>

namespace qel_engine::testing {

engine::EngineSetup script_setup(std::string_view source) {
  engine::EngineSetup setup;
  setup.kind = engine::AppKind::SourceBundle;
  setup.bundle.assign(source.begin(), source.end());
  setup.root_global = "root";
  setup.clock = std::make_shared<qel_util::ManualClock>();
  return setup;
}

ScriptEngine::ScriptEngine() = default;
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::start_with(std::string_view source, std::shared_ptr<engine::SurfaceSink> sink) {
  start_setup(script_setup(source), std::move(sink));
}

void ScriptEngine::start_setup(engine::EngineSetup setup, std::shared_ptr<engine::SurfaceSink> sink) {
  auto [tx, rx] = qel_util::channel<engine::EngineEvent>();
  record.emplace(engine::EngineStart{std::move(setup), std::move(sink), std::move(tx), std::move(rx)});
  state = engine::start(*record);
}

void ScriptEngine::stop() {
  if (state) engine::drop_engine_state(std::move(state), record->receiver);
}

std::vector<std::string> ScriptEngine::js_lines() const {
  std::vector<std::string> out;
  for (const std::string& line : logger.lines) {
    if (line.rfind("INFO js: ", 0) == 0) out.push_back(line.substr(9));
  }
  return out;
}

std::vector<std::string> ScriptEngine::new_js_lines() {
  std::vector<std::string> all = js_lines();
  // With 2 lines seen out of 5 this copies the last 3; the min keeps the start inside the list
  // should the log have become shorter.
  std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(js_lines_seen, all.size())), all.end());
  js_lines_seen = all.size();
  return out;
}

void ScriptEngine::run_with_rt(std::string_view code) {
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    // The braces give the constants a block scope, so a second call can declare the same names
    // again in the same context.
    const std::string source = "{ const { element, text, append, prop } = rt; " + std::string(code) + " }";
    JSValue result = JS_Eval(ctx, source.data(), source.size(), "case.js", JS_EVAL_TYPE_GLOBAL);
    // This failure does not return, so the result is still freed below.
    if (JS_IsException(result)) ADD_FAILURE() << "the case threw";
    JS_FreeValue(ctx, result);
  });
}

void ScriptEngine::queue(qel_core::messages::OpRecord op) {
  state->host->shared->pending_ops.borrow_mut()->push_back(std::move(op));
}

}  // namespace qel_engine::testing
