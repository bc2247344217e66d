#include "qel_js/modules/library_record.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js {
namespace {

namespace lib = qel_core::components::library;
namespace r = qel_core::reactive;
using modules::loader::component_library_record;
using modules::loader::LibraryRecord;

struct ZetaType {};
struct AlphaType {};
struct LaterType {};

lib::ModuleFunction record_function(std::string name, std::vector<lib::FunctionArg> arguments) {
  lib::ModuleFunction f;
  f.name = std::move(name);
  f.arguments = std::move(arguments);
  return f;
}

// A library "tools" (also called "plain") of two components, a module that
// shares a component's name, a module of its own and one extra name.
lib::ComponentLibrary tools_library() {
  lib::ComponentLibrary library;
  library.ui_set_name = "tools";
  library.name = "plain";
  lib::register_component(library, lib::build_descriptor("x::Zeta", {}, 0), nullptr, r::type_id<ZetaType>());
  lib::register_component(library, lib::build_descriptor("y::Alpha<z::Item>", {}, 0), nullptr, r::type_id<AlphaType>());
  lib::add_module(library, "Zeta", "x::Zeta", {record_function("open", {{"", "path", 0}, {"", "mode", 1}})});
  lib::add_module(library, "Beta", "x::Beta", {record_function("run", {})});
  lib::add_exports(library, std::vector<std::string_view>{"nextTick"});
  return library;
}

std::vector<std::string> export_names(const LibraryRecord& record) {
  std::vector<std::string> names;
  for (const auto& e : record.exports) names.push_back(e.name);
  return names;
}

TEST(ComponentLibraryRecord, ListsComponentsModulesThenExtraNamesFromTheLibraryItself) {
  lib::ComponentLibrary library = tools_library();
  std::optional<LibraryRecord> record = component_library_record(library);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->name(), "tools");
  // Components by script name; the module of a component's name is its
  // statics, not an export of its own.
  EXPECT_EQ(export_names(*record), (std::vector<std::string>{"Alpha", "Zeta", "Beta", "nextTick"}));
  EXPECT_EQ(record->exports[1].set->name, "Zeta");
  EXPECT_EQ(record->exports[0].component->type_name, "y::Alpha<z::Item>");

  // The record holds the library, not a copy of its parts: a registration
  // made afterwards is not seen by it.
  ASSERT_NE(record->component_library, nullptr);
  EXPECT_TRUE(record->component_library->library.components.shares_with(library.components));
  lib::register_component(library, lib::build_descriptor("x::Later", {}, 0), nullptr, r::type_id<LaterType>());
  EXPECT_EQ(record->component_library->library.components->size(), 2u);
  // A copy of the record keeps what its exports point at.
  LibraryRecord copy = *record;
  record.reset();
  EXPECT_EQ(copy.exports[0].component->script_name, "Alpha");
}

TEST(ComponentLibraryRecord, TheNameIsTheUiSetsThenThePlainOneAndAnUnnamedLibraryGivesNone) {
  lib::ComponentLibrary library;
  EXPECT_FALSE(component_library_record(library).has_value());
  library.name = "plain";
  EXPECT_EQ(component_library_record(library)->name(), "plain");
  library.ui_set_name = "set";
  EXPECT_EQ(component_library_record(library)->name(), "set");

  std::vector<LibraryRecord> out;
  lib::ComponentLibrary unnamed;
  modules::loader::append_component_libraries(out, std::vector<lib::ComponentLibrary>{unnamed, library, tools_library()});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name(), "set");
  EXPECT_EQ(out[1].name(), "tools");
}

class ComponentLibraryModuleTest : public testing::ModuleFixture {};

TEST_F(ComponentLibraryModuleTest, TheScriptImportsTheLibrarysModule) {
  context_state().modules.libraries.push_back(*component_library_record(tools_library()));
  EXPECT_EQ(run_module("import * as t from 'tools'; import { Zeta } from 'tools';"
                       "let m; try { Zeta.open(); } catch (e) { m = e.message; }"
                       "globalThis.out = [Object.keys(t).sort(), typeof t.Alpha, Zeta.open.length,"
                       "  typeof t.Beta.run, typeof t.nextTick, m].join('|');"),
            "ok: Alpha,Beta,Zeta,nextTick|function|2|function|function|qel: the runtime has no native `open`");
  // An extra name the runtime has no body for does not stop the import:
  // only calling it throws.
  lib::ComponentLibrary more = tools_library();
  more.ui_set_name = "more";
  lib::add_exports(more, std::vector<std::string_view>{"Nowhere"});
  context_state().modules.libraries.push_back(*component_library_record(more));
  EXPECT_EQ(run_module("import * as t from 'more'; import { Nowhere, Alpha } from 'more';"
                       "let m; try { Nowhere(); } catch (e) { m = e.name + ': ' + e.message; }"
                       "globalThis.out = [typeof t.nextTick, typeof Alpha, m].join('|');"),
            "ok: function|function|ReferenceError: qel: the runtime has no native `Nowhere`");
  // The plain name is not a module when the UI set name is given.
  EXPECT_TRUE(run_module("import 'plain';").starts_with("error: ReferenceError: could not load module 'plain'"));
}

}  // namespace
}  // namespace qel_js

namespace qel_js {
namespace {

// A module function with a native call: its arguments read through the
// script host, its refusal thrown as a TypeError, its operation run once
// per accepted call.
TEST_F(ComponentLibraryModuleTest, AModuleFunctionWithACallRunsIt) {
  static std::vector<std::string> ran;
  ran.clear();
  lib::ComponentLibrary library;
  library.ui_set_name = "calls";
  lib::ModuleFunction f = record_function("set", {{"", "value", 1}});
  f.call = [](std::span<const qel_core::decode::Input> arguments) -> std::expected<lib::ModuleOperation, std::string> {
    auto text = qel_core::decode::expect_string(arguments[0]);
    if (!text) return std::unexpected("Tool.set: `value`: " + text.error());
    return [text = *text] { ran.push_back(text); };
  };
  lib::add_module(library, "Tool", "x::Tool", {std::move(f)});
  context_state().modules.libraries.push_back(*component_library_record(library));
  EXPECT_EQ(run_module("import { Tool } from 'calls';"
                       "const r = Tool.set('a'); let m, k;"
                       "try { Tool.set(5); } catch (e) { m = e.message; k = e.constructor.name; }"
                       "try { Tool.set(); } catch (e) { }"
                       "globalThis.out = [String(r), Tool.set.length, k, m].join('|');"),
            "ok: undefined|1|TypeError|Tool.set: `value`: expected a string, got 5");
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace qel_js
