/*
 * Runs small ES modules against a made-up library, `app/lib`, and compares the string each one
 * leaves in `globalThis.out`. The fixture installs the loader, registers a `Dialog` body and adds
 * the library before any script runs. Native functions here answer fixed numbers, so a number in
 * the expected text tells which function ran. Further tests change the table first, by adding
 * libraries, moving the application boundary or setting a fake provider, because exports are made
 * when a module is evaluated.
 */
#include "qel_js/modules/exports.h"

#include <gtest/gtest.h>

#include "qel_core/messages/op_record.h"
#include "qel_js/modules/fakes.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/test_support.h"
#include "testing/capturing_logger.h"

namespace qel_js::modules::exports {
namespace {

using native_functions::ClassMember;
using native_functions::FunctionEntry;
using native_functions::MemberKind;
using native_functions::NativeClass;
using native_functions::SyncResult;
using native_functions::ValueEntry;
using value_host::ScriptValueHost;

// The answer is captured by value, so the entry may be copied into sets freely.
FunctionEntry entry(std::string name, double answer, int32_t arity = 0) {
  FunctionEntry e;
  e.name = std::move(name);
  e.arity = arity;
  e.sync = [answer](ScriptValueHost& h) -> SyncResult { return h.make_number(answer); };
  return e;
}

// The parts of one library: `app/lib`.
struct Parts {
  // It has a `create` body, so calling `lib.Button({label: 'ok'})` gives 'ok' itself and no
  // element is built.
  modules::loader::ComponentDescriptor button{"Button", [](ScriptValueHost& h) -> SyncResult {
                                              auto label = h.property(h.argument(0).get(), "label");
                                              return std::move(*label);
                                            }};
  // The last two flags of a set are `spread` and `is_default`. This set has the component's name,
  // so its function lands on the component: `lib.Button.variants()`.
  FunctionSet button_statics{"Button", {entry("variants", 3)}, {}, false, false};
  // Not spread, so the module exports it as one object, `lib.tools`, holding both the function and
  // the value.
  FunctionSet tools{"tools", {entry("count", 1)}, {{"version", ValueEntry::Kind::String, "1.0"}}, false, false};
  // Spread and default: `open` and `mode` become exports of their own, and the whole set is also
  // the `default` export.
  FunctionSet main{"main", {entry("open", 7, 1)}, {{"mode", ValueEntry::Kind::Number, {}, 2}}, true, true};
  // Named like the function `open` of the spread set `main`, so it is installed on that function,
  // as `lib.open.twice()`, and is no export itself.
  FunctionSet open_members{"open", {entry("twice", 14)}, {}, false, false};
  NativeClass window{"Window", {7, 7}, {}, false};
  Parts() {
    // A static member is called on the constructor, so the tests need no instance of `Window`.
    ClassMember open;
    open.name = "open";
    open.kind = MemberKind::Static;
    open.sync = [](ScriptValueHost& h) -> SyncResult { return h.make_number(1); };
    window.members.push_back(std::move(open));
  }
};

class ModuleExportsTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    modules::loader::install(JS_GetRuntime(context()));
    // This body takes precedence over the host's own `Dialog`, so 99 in a result shows that the
    // registered one ran. The registration is per thread and outlives the test.
    set_runtime_builtin_body("Dialog", [](ScriptValueHost& h) -> SyncResult { return h.make_number(99); });
    auto& modules = context_state().modules;
    // The library is given pointers into `parts`, which is why the parts are a fixture member and
    // not locals of this method.
    modules.libraries.push_back(modules::loader::make_library(
        "app/lib", std::nullopt, {&parts.button}, {&parts.button_statics, &parts.tools, &parts.main, &parts.open_members},
        {&parts.window}, {"Dialog"}));
    // At 0 the whole library list counts as the application's, so `nativeModule` can find
    // `app/lib`.
    modules.first_application_library = 0;
  }
  void TearDown() override {
    if (context() != nullptr) modules::loader::uninstall(JS_GetRuntime(context()));
  }
  // Runs `source` as a module and answers "ok: " + String(out) or "error: " + the failure.
  std::string run_module(const std::string& source) {
    std::string out;
    host::enter_js(host(), [&](JSContext* ctx) {
      JSValue result = JS_Eval(ctx, source.c_str(), source.size(), "app/main.js", JS_EVAL_TYPE_MODULE);
      handles::Value promise(ctx, result);
      // A source that does not compile fails here, while an error during evaluation rejects the
      // promise and is read further down.
      if (promise.is_exception()) {
        handles::Value e = handles::take_exception(ctx);
        out = "error: " + handles::CString(ctx, e.get()).str();
        return;
      }
      JSContext* job_ctx = nullptr;
      // Running the pending jobs lets a top-level `await` and promise callbacks finish before the
      // state is read. The loop ends when no job is left or when one throws.
      while (JS_ExecutePendingJob(JS_GetRuntime(ctx), &job_ctx) > 0) {
      }
      if (JS_PromiseState(ctx, promise.get()) == JS_PROMISE_REJECTED) {
        handles::Value reason(ctx, JS_PromiseResult(ctx, promise.get()));
        out = "error: " + handles::CString(ctx, reason.get()).str();
        return;
      }
      handles::Value global = handles::global_object(ctx);
      // The global object lasts for the whole test, so a module that does not set `out` shows the
      // value of an earlier run.
      handles::Value shown = handles::property(ctx, global.get(), "out");
      out = "ok: " + handles::CString(ctx, shown.get()).str();
    });
    return out;
  }
  Parts parts;
};

TEST_F(ModuleExportsTest, EveryKindGivesItsValue) {
  // The set name `main` is missing from the keys because its entries are spread and the object
  // itself is `default`. The two `true` values check identity: `open` and `Dialog` are the very
  // functions that the default object holds.
  EXPECT_EQ(run_module("import * as lib from 'app/lib';"
                       "globalThis.out = Object.keys(lib).sort().join() + '|' + ["
                       "lib.Button({label: 'ok'}), lib.Button.length, lib.Button.variants(),"
                       "lib.tools.count(), lib.tools.version, lib.open(), lib.mode,"
                       "lib.default.open === lib.open, lib.default.Dialog(), lib.Dialog === lib.default.Dialog,"
                       "lib.open.twice(), lib.Window.open(), typeof lib.Window].join();"),
            "ok: Button,Dialog,Window,default,mode,open,tools|ok,1,3,1,1.0,7,2,true,99,true,14,1,function");
}

// An unknown builtin name does not stop its module from loading: it is a
// function that throws when called.
TEST_F(ModuleExportsTest, ABuiltinWithoutADefaultSetIsTheRuntimesAndAnUnknownOneThrowsWhenCalled) {
  // These libraries have no sets, so there is no default object and `export_value` asks
  // `runtime_builtin` directly. `Dialog` has length 1 from `kRuntimeBuiltins`, and `Nope` is not
  // listed there.
  auto& modules = context_state().modules;
  modules.libraries.push_back(modules::loader::make_library("app/plain", std::nullopt, {}, {}, {}, {"Dialog"}));
  modules.libraries.push_back(modules::loader::make_library("app/odd", std::nullopt, {}, {}, {}, {"Nope", "Dialog"}));
  EXPECT_EQ(run_module("import {Dialog} from 'app/plain'; globalThis.out = [Dialog.length, Dialog()].join();"),
            "ok: 1,99");
  // `Dialog` still answers 99 beside `Nope`, so the throwing function affects only its own call.
  EXPECT_EQ(run_module("import {Nope, Dialog} from 'app/odd';"
                       "try { Nope(); } catch (e) { globalThis.out = [e.name, e.message, Dialog()].join('|'); }"),
            "ok: ReferenceError|qel: the runtime has no native `Nope`|99");
}

TEST_F(ModuleExportsTest, NativeModuleServesApplicationLibrariesOnly) {
  EXPECT_EQ(run_module("import {nativeModule} from 'qel';"
                       "const a = nativeModule('app/lib'), b = nativeModule('app/lib');"
                       "globalThis.out = [a === b, a.open(), a.tools.count()].join();"),
            "ok: true,7,1");
  // `qel` can be imported, as this very script does, yet `nativeModule` refuses it because it is
  // not an application library.
  EXPECT_EQ(run_module("import {nativeModule} from 'qel';"
                       "try { nativeModule('qel') } catch (e) { globalThis.out = e.name + ': ' + e.message }"),
            "ok: ReferenceError: " + fmt::format(kNothingRegistered, "qel", "qel"));
  EXPECT_EQ(run_module("import {nativeModule} from 'qel';"
                       "try { nativeModule(5) } catch (e) { globalThis.out = e.name + ': ' + e.message }"),
            "ok: TypeError: nativeModule: a specifier string");
  context_state().modules.first_application_library = 1;  // app/lib is a process-wide library now
  // `app/other` is registered nowhere. The object of `app/lib` is cached since the first run, and
  // the cache is consulted before the boundary, so asking for `app/lib` here would still succeed.
  EXPECT_EQ(run_module("import {nativeModule} from 'qel';"
                       "try { nativeModule('app/other') } catch (e) { globalThis.out = e.name }"),
            "ok: ReferenceError");
}

// Answers with its list for `app/lib` and with nothing for other modules, so the fakes cannot
// reach `qel` or the built-in modules.
struct Provider final : modules::fakes::FakeProvider {
  std::vector<modules::fakes::Fake> fakes;
  std::vector<modules::fakes::Fake> fakes_for(std::string_view name) const override {
    return name == "app/lib" ? fakes : std::vector<modules::fakes::Fake>{};
  }
};

TEST_F(ModuleExportsTest, FakesReplaceExportsAndMembers) {
  auto provider = std::make_shared<Provider>();
  // Covers the good and bad forms of a path. `mode` appears twice and the first fake, 5, wins. A
  // value is replaced by the JSON value, while a function becomes one that answers it. `Nope`,
  // `Window.open.x` and `Window.close` match nothing and must each log a warning.
  provider->fakes = {{"Window.open", qel_util::JsonValue("faked")},
                     {"mode", qel_util::JsonValue(5)},
                     {"mode", qel_util::JsonValue(6)},
                     {"Nope", qel_util::JsonValue(1)},
                     {"Window.open.x", qel_util::JsonValue(1)},
                     {"Window.close", qel_util::JsonValue(1)},
                     {"open", qel_util::JsonValue(3)}};
  context_state().modules.fake_provider.replace(provider);
  // Created before the module runs, because the warnings are logged during evaluation.
  qel_testing::CapturingLogger logger;
  EXPECT_EQ(run_module("import * as lib from 'app/lib';"
                       "globalThis.out = [lib.Window.open(), lib.Window.open(), lib.mode, lib.open(), lib.default.open(),"
                       " typeof lib.Window].join();"),
            "ok: faked,faked,5,3,3,function");
  std::vector<std::string> lines = logger.lines;
  auto logged = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), "WARN qel_js::modules: " + text) != lines.end();
  };
  EXPECT_TRUE(logged(fmt::format(modules::fakes::kNoSuchExport, "app/lib", "Nope")));
  EXPECT_TRUE(logged(fmt::format(modules::fakes::kTooDeep, "app/lib", "Window.open.x")));
  EXPECT_TRUE(logged(fmt::format(modules::fakes::kNoSuchMember, "app/lib", "Window.close")));
}

// A host function's name as the fake: the faked function (or value) calls
// that function of the embedding application with its arguments and
// answers the call's promise; an argument that is no JSON rejects it. The
// calls reach the core as host call records, which the test keeps.
TEST_F(ModuleExportsTest, AHostFunctionFakeCallsTheEmbeddingApp) {
  namespace task = qel_core::executor;
  std::vector<std::string> calls;
  reactive_runtime.executor = std::make_shared<task::TaskExecutor>();
  // The runner only notes host calls and answers none of them, so the promises of the accepted
  // calls stay pending.
  reactive_runtime.executor->set_request_runner([&](task::TaskRecord record) {
    if (const auto* call = std::get_if<task::HostCallTask>(&record.payload)) {
      calls.push_back(call->name + " " + qel_util::json::to_string(call->arguments));
    }
  });
  auto provider = std::make_shared<Provider>();
  provider->fakes = {{"Window.open", modules::fakes::HostCallFake{"openWindow"}},
                     {"mode", modules::fakes::HostCallFake{"mode"}}};
  context_state().modules.fake_provider.replace(provider);
  // `mode` is a value in the library, yet with a host function as its fake it becomes callable.
  // The third `open` call has an argument whose getter throws while it is turned into JSON, so its
  // promise rejects with that RangeError. The two `await null` steps let the `catch` callback run
  // before `refused` is read.
  EXPECT_EQ(run_module("import * as lib from 'app/lib';"
                       "const p = lib.Window.open(1);"
                       "lib.Window.open('a', undefined, { b: [true] });"
                       "lib.mode();"
                       "let refused = 'none';"
                       "lib.Window.open({ get x() { throw new RangeError('no'); } }).catch(e => { refused = e.name; });"
                       "await null; await null;"
                       "globalThis.out = [p instanceof Promise, typeof lib.mode, refused].join();"),
            "ok: true,function,RangeError");
  // The core's side: the queued calls start their work, which queues the
  // records.
  for (qel_core::messages::OpRecord& record : context_state().shared->pending_ops.take()) {
    // The script side has only queued these operations. `run` starts each call's work, and the
    // records reach the runner in `run_ready` below.
    if (auto* call = record.get_if<qel_core::messages::CoreCall>(); call && call->run) (*call->run)();
  }
  reactive_runtime.executor->run_ready();
  // Four calls give three records, since the rejected one never left the script side. An
  // `undefined` argument arrives as null, and a call without arguments as an empty list.
  EXPECT_EQ(calls, (std::vector<std::string>{R"(openWindow [1])", R"(openWindow ["a",null,{"b":[true]}])", "mode []"}));
}

// The set a member name designates: a set that is not spread, named like a
// function member of a spread set. The cases the query must refuse.
TEST(MemberClass, ANameDesignatesTheUnspreadSetThatASpreadSetListsAsAFunction) {
  FunctionEntry getter = entry("Dialog", 0);
  // Marked as a getter, `Dialog` is listed by name but is no function that could carry members.
  getter.getter = true;
  const FunctionSet spread{"Tools", {entry("Dialog", 1), entry("Spread", 2)}, {}, true, false};
  const FunctionSet only_getter{"Props", {getter}, {}, true, false};
  const FunctionSet unspread_lister{"Plain", {entry("Lone", 3)}, {}, false, false};
  const FunctionSet dialog{"Dialog", {entry("open", 4)}, {}, false, false};
  const FunctionSet second_dialog{"Dialog", {entry("close", 5)}, {}, false, false};
  const FunctionSet spread_named{"Spread", {entry("x", 6)}, {}, true, false};
  const FunctionSet lone{"Lone", {}, {}, false, false};
  // The order matters. Two sets are called `Dialog` and the first is to be found, although it
  // stands before the set that lists the name. `only_getter` comes before `spread`, to show that a
  // getter of that name does not end the search.
  const std::vector<const FunctionSet*> table = {&second_dialog, &only_getter, &spread, &dialog,
                                                 &spread_named, &unspread_lister, &lone};
  struct Case {
    std::string name;
    const FunctionSet* found;
  };
  const std::vector<Case> cases = {
      {"Dialog", &second_dialog},  // the first in table order
      {"Spread", nullptr},         // named like a member, but spread itself
      {"Lone", nullptr},           // listed only by a set that is not spread
      {"Tools", nullptr},          // nobody lists it
      {"dialog", nullptr},         // names compare byte for byte
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(modules::loader::member_class(table, c.name), c.found) << c.name;
  // Listed by a getter alone: no member.
  const std::vector<const FunctionSet*> getters = {&only_getter, &dialog};
  // Without `spread` in the table only the getter lists `Dialog`, so the set of that name is
  // designated by nobody.
  EXPECT_EQ(modules::loader::member_class(getters, "Dialog"), nullptr);
  EXPECT_EQ(modules::loader::member_class({}, "Dialog"), nullptr);
}

// A nested set is installed on the member that designates it, whichever of
// the two the library lists first, and gives no export of its own: the
// module's `Dialog` is the member function, not the set's plain object.
TEST_F(ModuleExportsTest, ANestedSetRidesOnItsMemberAndIsNotExportedBesideIt) {
  // `Tools` is spread but not default, so the module has no `default` export and `lib.Dialog` is
  // made as a function of its own, with `open` added from the nested set. This path differs from
  // that of `app/lib`, where the default object carries the members.
  const FunctionSet dialog{"Dialog", {entry("open", 4)}, {}, false, false};
  const FunctionSet tools{"Tools", {entry("Dialog", 1)}, {}, true, false};
  const FunctionSet other{"Other", {entry("ping", 2)}, {}, false, false};
  auto& modules = context_state().modules;
  // The nested set stands before the set that designates it, so a lookup that only searched
  // forward from `Tools` would miss it.
  modules.libraries.push_back(
      modules::loader::make_library("app/nested", std::nullopt, {}, {&dialog, &other, &tools}, {}, {}));
  // `lib.Dialog()` gives 1 from the member and `lib.Dialog.open()` gives 4 from the nested set.
  // `Other` is listed by no spread set, so it stays an export.
  EXPECT_EQ(run_module("import * as lib from 'app/nested';"
                       "globalThis.out = Object.keys(lib).sort().join() + '|' + "
                       "[typeof lib.Dialog, lib.Dialog(), lib.Dialog.open(), lib.Other.ping()].join();"),
            "ok: Dialog,Other|function,1,4,2");
}

}  // namespace
}  // namespace qel_js::modules::exports
