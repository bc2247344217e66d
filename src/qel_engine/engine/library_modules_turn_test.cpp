// The script's modules of the engine's component libraries and UI sets,
// through the engine's start-up: each named library, the engine's own and
// every UI set's, is a module the bundle imports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace lib = qel_core::components::library;
namespace r = qel_core::reactive;

// Empty types that only give the two registered components distinct type ids.
struct GaugeType {};
struct KnobType {};

class LibraryErrorSink final : public SurfaceSink {
 public:
  // Keeps the message alone, so the test can show that start-up and the bundle's run reported no
  // error.
  void show_error(const error::ScriptError& e) override { messages.push_back(e.message); }
  std::vector<std::string> messages;
};

lib::ModuleFunction module_function(std::string name) {
  lib::ModuleFunction f;
  f.name = std::move(name);
  return f;
}

// Builds a set whose name may be absent; `fill` is a plain function pointer, so the lambdas passed
// here can't capture.
ui_sets::SharedUiSet library_set(std::optional<std::string> name, void (*fill)(lib::ComponentLibrary&)) {
  auto set = std::make_shared<ui_sets::UiSet>();
  set->library.ui_set_name = std::move(name);
  fill(set->library);
  return set;
}

TEST(LibraryModulesTurn, EveryNamedLibraryAndUiSetIsAModuleOfItsOwn) {
  // Process sets are global state: the reset here drops what an earlier test left, and the one
  // after start-up keeps "proc" from later tests.
  ui_sets::reset_process_sets_for_testing();
  ui_sets::register_process_set(
      library_set("proc", [](lib::ComponentLibrary& l) { lib::add_module(l, "Proc", "p::Proc", {module_function("ping")}); }));

  lib::ComponentLibrary engine_library;
  engine_library.ui_set_name = "lib/one";
  lib::register_component(engine_library, lib::build_descriptor("x::Gauge", {}, 0), nullptr, r::type_id<GaugeType>());
  lib::add_exports(engine_library, std::vector<std::string_view>{"nextTick"});

  // The three imports cover the three sources: the engine's own library, a set of this engine and
  // a process-wide set. `nativeModule` must find the same exports by name. The call to `open` is
  // caught in the script, so its error becomes a console line and never reaches the sink.
  EngineSetup setup = qel_engine::testing::script_setup(R"(
    import * as one from 'lib/one';
    import * as tools from 'tools';
    import * as proc from 'proc';
    import { nativeModule } from 'qel';
    console.log('one: ' + Object.keys(one));
    console.log('tools: ' + Object.keys(tools));
    console.log('proc: ' + Object.keys(proc));
    console.log('native: ' + Object.keys(nativeModule('tools')));
    try { tools.Tools.open(); } catch (e) { console.log('open: ' + e.message); }
  )");
  setup.component_libraries = start::LibraryList{engine_library};
  setup.ui_sets = {
      library_set("tools",
                [](lib::ComponentLibrary& l) {
                  lib::register_component(l, lib::build_descriptor("t::Knob", {}, 0), nullptr, r::type_id<KnobType>());
                  lib::add_module(l, "Tools", "t::Tools", {module_function("open")});
                }),
      // A set without a name brings its registrations but no module.
      library_set(std::nullopt, [](lib::ComponentLibrary& l) { lib::add_module(l, "Hidden", "h::Hidden", {}); }),
  };
  auto sink = std::make_shared<LibraryErrorSink>();
  qel_engine::testing::ScriptEngine engine;
  engine.start_setup(std::move(setup), sink);
  ui_sets::reset_process_sets_for_testing();

  // The streamed message is evaluated only when the expectation fails, so `front()` isn't called
  // on an empty vector.
  EXPECT_TRUE(sink->messages.empty()) << sink->messages.front();
  // A namespace object lists its keys in code unit order, which puts "Gauge" before "nextTick".
  // Components appear under the last part of their type name, so "x::Gauge" is exported as
  // "Gauge".
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{
                                   "one: Gauge,nextTick",
                                   "tools: Knob,Tools",
                                   "proc: Proc",
                                   "native: Knob,Tools",
                                   "open: qel: the runtime has no native `open`",
                               }));
  engine.stop();
}

}  // namespace
}  // namespace qel_engine::engine
