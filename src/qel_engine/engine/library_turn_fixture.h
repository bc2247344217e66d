// An engine for tests of library components through the turn: a source
// bundle that hands qel:rt's `element`, `text`, `append` and `prop` to the
// test's code as `rt`, the component library stored for the UI sets, a
// manual clock and the fixed-advance text system. `turn(code)` runs the
// code with those names in scope, then one engine turn.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/start_slots.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine::testing {

struct LibraryTurnEngine {
  std::optional<EngineStart> start_record;
  std::unique_ptr<EngineState> state;

  void start_with(std::shared_ptr<start::ComponentLibrary> library, std::shared_ptr<SurfaceSink> sink) {
    start::store_libraries({std::move(library)});
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    const std::string bundle = R"(
      import { element, text, append, prop } from 'qel:rt';
      globalThis.rt = { element, text, append, prop };
    )";
    setup.bundle = std::vector<uint8_t>(bundle.begin(), bundle.end());
    setup.root_global = "root";
    setup.clock = std::make_shared<qel_util::ManualClock>();
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    start_record.emplace(EngineStart{std::move(setup), std::move(sink), std::move(tx), std::move(rx)});
    state = start(*start_record);
    ASSERT_TRUE(state);
  }
  void stop() {
    if (state) drop_engine_state(std::move(state), start_record->receiver);
    start::reset_for_testing();
  }
  void turn(const std::string& code) {
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      const std::string source = "{ const { element, text, append, prop } = rt; " + code + " }";
      JSValue result = JS_Eval(ctx, source.data(), source.size(), "case.js", JS_EVAL_TYPE_GLOBAL);
      if (JS_IsException(result)) ADD_FAILURE() << "the case threw";
      JS_FreeValue(ctx, result);
    });
    run_turn(*state);
  }
};

}  // namespace qel_engine::engine::testing
