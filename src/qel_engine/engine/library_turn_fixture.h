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
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine::testing {

struct LibraryTurnEngine {
  qel_engine::testing::ScriptEngine engine;
  std::optional<EngineStart>& start_record = engine.record;
  std::unique_ptr<EngineState>& state = engine.state;

  void start_with(start::ComponentLibrary library, std::shared_ptr<SurfaceSink> sink) {
    start::store_libraries({std::move(library)});
    EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    engine.start_setup(std::move(setup), std::move(sink));
    ASSERT_TRUE(state);
  }
  void stop() {
    engine.stop();
    start::reset_for_testing();
  }
  void turn(const std::string& code) {
    engine.run_with_rt(code);
    run_turn(*state);
  }
};

}  // namespace qel_engine::engine::testing
