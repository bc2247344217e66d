/*
 * Exercises the hot module registry mostly from script, checking the order of a shared `log`
 * array, exported values, the DOM ops that were queued and the errors that were reported. The
 * fixture installs the global and adds shims that let script reach C++ entry points such as
 * `file_mount`. A typical test defines factories, loads them with `start`, pushes replacements
 * with `update` and compares the results. Where script cannot see a rule, the test borrows the
 * registry state, and that borrow must end before script enters the registry again. `take_ops`
 * hands over the ops collected since its last call, so some tests call it once merely to discard
 * the first render.
 */
#include "qel_js/modules/hot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qel_js/context/context_objects.h"
#include "qel_js/dom/test_support.h"

namespace qel_js::modules::hot {
namespace {

namespace op = qel_core::messages;
using qel_core::messages::OpRecord;
using qel_core::records::kNoNode;

// The element bindings' fixture with `__qel_hot` installed and a few shims:
// `keepDisposer(fn)` and `fileMount(id, fn)` (file a disposer or a mount
// with the current module), `makeContext(value)` and `contextDefault(object)`.
class HotTest : public testing::DomFixture {
 protected:
  static JSValue js_keep_disposer(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    // `argv` holds borrowed values while `keep_in_current_module` takes ownership of its argument,
    // so the shim passes a reference of its own. Without the duplicate, the caller's reference
    // would be released twice.
    keep_in_current_module(ctx, JS_DupValue(ctx, argv[0]));
    return JS_UNDEFINED;
  }
  static JSValue js_file_mount(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    // Both values are taken by `file_mount`, so each one needs its own duplicate.
    file_mount(ctx, JS_DupValue(ctx, argv[0]), JS_DupValue(ctx, argv[1]));
    return JS_UNDEFINED;
  }
  static JSValue js_make_context(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    return context_objects::make(ctx, argv[0]);
  }
  static JSValue js_context_default(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
    const context_objects::ContextRecord* record = context_objects::record_of(ctx, argv[0]);
    // The record keeps its reference to the default value, so script receives a duplicate. An
    // object without a context record gives a TypeError instead of a null read.
    return record ? JS_DupValue(ctx, record->default_value) : JS_ThrowTypeError(ctx, "not a Context");
  }

  void SetUp() override {
    DomFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      // The returned object is a new reference that is not needed here: the global object holds
      // its own under `__qel_hot`. Freeing it keeps the reference count balanced.
      JS_FreeValue(ctx, install_global(ctx));
      handles::Value global = handles::global_object(ctx);
      // JS_SetPropertyStr takes over the new function value, so neither this one nor the functions
      // below are freed here.
      JS_SetPropertyStr(ctx, global.get(), "fileMount", JS_NewCFunction(ctx, js_file_mount, "fileMount", 2));
      JS_SetPropertyStr(ctx, global.get(), "keepDisposer", JS_NewCFunction(ctx, js_keep_disposer, "keepDisposer", 1));
      JS_SetPropertyStr(ctx, global.get(), "makeContext", JS_NewCFunction(ctx, js_make_context, "makeContext", 1));
      JS_SetPropertyStr(ctx, global.get(), "contextDefault",
                        JS_NewCFunction(ctx, js_context_default, "contextDefault", 1));
    });
    // Runs after the lock section because it reads the global that was just installed. `hot` is a
    // short alias, and `log` is the array whose joined entries show the order of evaluation.
    run("globalThis.hot = __qel_hot; globalThis.log = [];");
  }

  // Evaluates `source` and answers String(result), or "throws: " and the
  // error's message.
  std::string eval(const std::string& source) {
    // `source` lands inside `String(...)`, so it must be a single expression, not statements. A
    // call that returns nothing gives "undefined", and a boolean gives "true" or "false", which is
    // how the results of `update` are compared below.
    return eval_string("(() => { try { return String(" + source + "); } catch (e) { return 'throws: ' + e.message; } })()");
  }
  std::string log() { return eval_string("log.join(' ')"); }
  // String(exports[key]) of a module, loaded as `require` would.
  std::string exported(const std::string& module, const std::string& key) {
    std::string out = "<not loaded>";
    host::enter_js(host(), [&](JSContext* ctx) {
      // The handle owns the new reference that `load_module` answers. A module not loaded yet is
      // evaluated by this call, so reading an export can itself run factories and record
      // importers.
      handles::Value exports(ctx, load_module(ctx, module));
      if (exports.is_exception()) {
        // The marker only says that something was thrown. The error itself is pending in the
        // context and has to be taken from there before its message can be read.
        handles::Value error = handles::take_exception(ctx);
        out = "throws: " + handles::CString(ctx, handles::property(ctx, error.get(), "message").get()).str();
        return;
      }
      out = handles::CString(ctx, handles::property(ctx, exports.get(), key.c_str()).get()).str();
    });
    return out;
  }
  // A fatal assertion returns only from the function it stands in, so after a failure here the
  // calling test still goes on to its next line.
  void expect_no_errors() { ASSERT_TRUE(errors.empty()) << errors[0].text; }
};

TEST_F(HotTest, TheGlobalHasSixFunctionsAndCannotBeEnumeratedOrOverwritten) {
  // Each entry is a name and the function's declared parameter count, in the order the properties
  // were created, so reordering them in the global changes this string too.
  EXPECT_EQ(eval_string("Object.keys(hot).map((k) => k + '/' + hot[k].length).join(' ')"),
            "define/3 start/2 update/1 component/4 context/3 keep/4");
  EXPECT_EQ(eval_string("const d = Object.getOwnPropertyDescriptor(globalThis, '__qel_hot');"
                        "[d.configurable, d.writable, d.enumerable].join(' ')"),
            "true false false");
}

TEST_F(HotTest, RelativeSpecifiersResolveAgainstTheImportersDirectory) {
  struct Case {
    const char* importer;
    const char* specifier;
    const char* loaded;
  };
  // Segments are applied to the importer's directory. From "deep/er/c.js" the directory is
  // deep/er; the two ".." remove "er" and "deep", "." is skipped, and "d/e.js" remains. A ".."
  // with nothing left to remove is dropped, so "top.js" with "../x.js" gives "x.js". Empty
  // segments are kept: "a//b" keeps both slashes and "./" gives "src/", a different module name
  // from "src".
  const Case cases[] = {
      {"src/app/main.js", "../lib/util.js", "src/lib/util.js"},
      {"src/app/other.js", "./a//b", "src/app/a//b"},
      {"main.js", "./a//b", "a//b"},
      {"top.js", "../x.js", "x.js"},
      {"src/a.js", ".", "src"},
      {"src/b.js", "./", "src/"},
      {"deep/er/c.js", "./../../d/./e.js", "d/e.js"},
  };
  for (const Case& c : cases) {
    const std::string loaded = std::string("'") + c.loaded + "'";
    // The importer is only defined here; it runs when `exported` loads it below. Its `require`
    // then has to arrive at exactly the name the first `define` used, otherwise it throws.
    run("hot.define(" + loaded + ", (m, e) => { e.name = " + loaded + "; });"
        "hot.define('" + std::string(c.importer) + "', (m, e, require) => { e.got = require('" + c.specifier +
        "').name; });");
    expect_no_errors();
    EXPECT_EQ(exported(c.importer, "got"), c.loaded) << c.importer << " + " << c.specifier;
    // The importer is recorded for the update's propagation.
    auto s = context_state().hot.borrow();
    ASSERT_TRUE(s->importers.contains(c.loaded)) << c.loaded;
    // An exact set can be expected because no two cases share a loaded name, although they all use
    // the same registry.
    EXPECT_EQ(s->importers.at(c.loaded), std::set<std::string>{c.importer});
  }
}

TEST_F(HotTest, BareSpecifiersComeFromTheTableAndAMissingOneThrows) {
  // 'lib' has no leading dot, so it is looked up in the table given to `start` and not among the
  // defined modules. The failed lookup throws inside the factory, which catches it and finishes
  // normally.
  run("hot.define('main.js', (m, e, require) => {"
      "  e.lib = require('lib');"
      "  try { require('missing'); } catch (err) { e.error = err.constructor.name + ': ' + err.message; }"
      "});"
      "globalThis.result = hot.start('main.js', { lib: 42 });");
  expect_no_errors();
  EXPECT_EQ(eval_string("String(result)"), "undefined") << "a synchronous entry has no pending evaluation";
  EXPECT_EQ(exported("main.js", "lib"), "42");
  EXPECT_EQ(exported("main.js", "error"), "TypeError: qel hot: no module missing");
  EXPECT_EQ(eval("hot.start('nowhere.js')"), "throws: qel hot: no module nowhere.js");
  EXPECT_EQ(exported("gone.js", "x"), "throws: qel hot: no module gone.js");
}

TEST_F(HotTest, ALoadCycleHandsBackThePartlyFilledExportsObject) {
  // `start` runs a.js, which requires b.js before setting its value. When b.js requires a.js, the
  // record already exists, so the unfinished object is returned and a.js's factory is not entered
  // a second time.
  run("hot.define('a.js', (m, e, require) => { require('./b.js'); e.value = 'from a'; });"
      "hot.define('b.js', (m, e, require) => {"
      "  const a = require('./a.js');"
      "  globalThis.keysOfA = Object.keys(a).join(',');"
      "  globalThis.readA = () => a.value;"
      "});"
      "hot.start('a.js');");
  expect_no_errors();
  // B met A's object before A's factory had finished, and reads A's exports
  // later through the same object.
  EXPECT_EQ(eval_string("keysOfA"), "");
  EXPECT_EQ(eval_string("readA()"), "from a");
}

TEST_F(HotTest, AnImportersExportsObjectShowsTheNewExportsAndLosesDroppedKeys) {
  // `hidden` is defined as non-enumerable, so it checks that such properties reach the exports
  // object as well and stay out of `Object.keys`. `first` is assigned only once, which keeps the
  // object from the first evaluation for the comparison after the update.
  run("hot.define('lib.js', (m, e) => { e.x = 1; e.y = 2; Object.defineProperty(e, 'hidden', { value: 3 }); });"
      "hot.define('main.js', (m, e, require) => {"
      "  const lib = require('./lib.js');"
      "  if (!globalThis.first) globalThis.first = lib;"
      "  log.push('main ' + lib.x);"
      "});"
      "hot.start('main.js');");
  expect_no_errors();
  EXPECT_EQ(eval_string("Object.keys(first).join(',') + ' ' + first.hidden"), "x,y 3");
  EXPECT_EQ(eval("hot.update({ 'lib.js': (m, e) => { e.x = 10; } })"), "true");
  expect_no_errors();
  // The importer ran again after its import, and the object it held all
  // along shows the new exports.
  EXPECT_EQ(log(), "main 1 main 10");
  // `y` and `hidden` are tested with `in` because reading them would give undefined both for a
  // removed key and for one left behind with no value.
  EXPECT_EQ(eval_string("[first.x, 'y' in first, 'hidden' in first].join(' ')"), "10 false false");
}

TEST_F(HotTest, AnOwningModuleWritesStraightIntoItsExportsObject) {
  // The third argument, true, makes lib.js an owning module. The check that follows reads `value`
  // from the property descriptor: an accessor has no such field, so a forwarding getter would show
  // up as undefined.
  run("hot.define('lib.js', (m, e) => { e.value = 2; }, true);"
      "hot.define('main.js', (m, e, require) => { globalThis.held = require('./lib.js'); });"
      "hot.start('main.js');");
  expect_no_errors();
  // Nothing was copied: the property is the factory's own data property.
  EXPECT_EQ(eval_string("Object.getOwnPropertyDescriptor(held, 'value').value"), "2");
  // A second define with a false flag leaves the module owning.
  run("hot.define('lib.js', (m, e) => { e.value = 5; }, false);"
      "hot.update({ 'lib.js': (m, e) => { globalThis.same = e === held; e.value = 6; } });");
  expect_no_errors();
  // The replacement passed to `update` carries no flag of its own, yet its `e` is the object the
  // importer already held. Ownership belongs to the module name and outlasts the factory it was
  // declared with.
  EXPECT_EQ(eval_string("same + ' ' + Object.getOwnPropertyDescriptor(held, 'value').value"), "true 6");
}

TEST_F(HotTest, DefineReplacesTheFactoryWithoutRunningIt) {
  run("hot.define('m.js', () => log.push('first'));"
      "hot.define('m.js', () => log.push('second'));"
      "hot.start('m.js');"
      "hot.define('m.js', () => log.push('third'));");
  expect_no_errors();
  // The second `define` came before the first load, so only its factory ran. The third came after
  // the load and just waits in the registry.
  EXPECT_EQ(log(), "second");
  // The entry runs its newest factory only when an update reaches it.
  EXPECT_EQ(eval("hot.update({})"), "true");
  // An empty update names no changed module, so nothing is evaluated, although a newer factory for
  // the entry is waiting.
  EXPECT_EQ(log(), "second");
}

TEST_F(HotTest, DefinesFourthArgumentIsIteratedOrIgnored) {
  struct Case {
    const char* dependencies;
    const char* result;  // of define, or its error
    bool registered;
  };
  // A string is iterable but is ignored as a dependency list, so 'dep.js' registers the module
  // without dependencies. The failing values cover the steps of iteration in turn: no iterator
  // method, an iterator that is no object, a result that is no object, and a value that cannot
  // become a string. The last iterator never reports that it is done, so only the failure ends the
  // loop.
  const Case cases[] = {
      {"'dep.js'", "undefined", true},
      {"['dep.js']", "undefined", true},
      {"new Set(['dep.js'])", "undefined", true},
      {"{}", "throws: value is not iterable", false},
      {"{ [Symbol.iterator]() { return 1; } }", "throws: iterator is not an object", false},
      {"{ [Symbol.iterator]() { return { next() { return 1; } }; } }", "throws: iterator result is not an object",
       false},
      {"{ [Symbol.iterator]() { return { next() { return { value: { toString() { throw new Error('bad name'); } } }; },"
       "  return() { log.push('closed'); } }; } }",
       "throws: bad name", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "'m" + std::to_string(++n) + ".js'";
    EXPECT_EQ(eval("hot.define(" + name + ", () => {}, false, " + c.dependencies + ")"), c.result) << c.dependencies;
    auto s = context_state().hot.borrow();
    // A bad dependency list must leave no trace: the factory is stored only if the whole list
    // could be read, so a failed `define` does not half-register the module.
    EXPECT_EQ(s->factories.contains("m" + std::to_string(n) + ".js"), c.registered) << c.dependencies;
    if (!c.registered) continue;
    const std::string module = "m" + std::to_string(n) + ".js";
    if (std::string_view(c.dependencies).starts_with("'")) {
      EXPECT_FALSE(s->declared_dependencies.contains(module));
    } else {
      EXPECT_EQ(*s->declared_dependencies.at(module), NameList{"dep.js"});
    }
  }
  // A failing conversion closed the iterator first.
  EXPECT_EQ(log(), "closed");
}

TEST_F(HotTest, DeclaredDependenciesAreAwaitedBeforeTheFactoryRuns) {
  // main.js names slow.js twice, as a declared dependency and through `require('./slow.js')`,
  // which resolves to the same name. The declaration makes main.js wait; the `require` then finds
  // the finished module and reads `ready`.
  run("globalThis.release = null;"
      "hot.define('slow.js', async (m, e) => { await new Promise((r) => { release = r; }); e.ready = true;"
      "  log.push('slow done'); });"
      "hot.define('main.js', (m, e, require) => { log.push('main sees ' + require('./slow.js').ready); }, false,"
      "  ['slow.js']);"
      "globalThis.started = hot.start('main.js');");
  expect_no_errors();
  // Neither factory has logged yet: slow.js is stopped at its `await`, and main.js has not been
  // entered.
  EXPECT_EQ(log(), "");
  EXPECT_EQ(eval_string("started instanceof Promise"), "true");
  run("release();");
  expect_no_errors();
  EXPECT_EQ(log(), "slow done main sees true");
}

TEST_F(HotTest, UpdateArgumentsAndRefusals) {
  EXPECT_EQ(eval("hot.update({})"), "true");
  EXPECT_EQ(eval("hot.update()"), "throws: not an object");
  // The properties of the argument are read with ordinary gets, so a getter may run script and
  // throw; its error reaches the caller of `update`.
  EXPECT_EQ(eval("hot.update({ get 'x.js'() { throw new Error('getter'); } })"), "throws: getter");
  // A module that was never loaded only gets its new factory.
  EXPECT_EQ(eval("hot.update({ 'never.js': () => log.push('never') })"), "true");
  EXPECT_EQ(log(), "");

  // dep.js is loaded as a declared dependency: nothing imports it, it is
  // no boundary and no entry, so the update refuses and evaluates nothing.
  run("hot.define('dep.js', () => log.push('dep'));"
      "hot.define('main.js', () => log.push('main'), false, ['dep.js']);"
      "hot.start('main.js');"
      "globalThis.replacement = () => log.push('new dep');");
  expect_no_errors();
  EXPECT_EQ(log(), "dep main");
  // False means the update was not applied by evaluation. The new factory is stored all the same,
  // which the identity check below confirms.
  EXPECT_EQ(eval("hot.update({ 'dep.js': replacement })"), "false");
  EXPECT_EQ(log(), "dep main");
  bool kept = false;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    // The property is read before the registry is borrowed, because a property get can run script
    // and script may come back into the registry.
    handles::Value replacement = handles::property(ctx, handles::global_object(ctx).get(), "replacement");
    auto s = context_state().hot.borrow();
    kept = JS_IsSameValue(ctx, s->factories.at("dep.js").get(), replacement.get());
  });
  EXPECT_TRUE(kept);
  // The entry alone runs again.
  EXPECT_EQ(eval("hot.update({ 'main.js': () => log.push('main 2') })"), "true");
  // "new dep" does not appear: dep.js is already loaded, so evaluating main.js again does not
  // evaluate its declared dependency, even though a newer factory is stored for it.
  EXPECT_EQ(log(), "dep main main 2");
}

TEST_F(HotTest, AFailingModuleStopsTheUpdateAndBumpsNothing) {
  run("hot.define('comp.js', (m, e) => { e.C = hot.component('comp.js', 'C', () => 'c', 's'); });"
      "hot.define('lib.js', (m, e) => { e.v = 1; });"
      "hot.define('main.js', (m, e, r) => { r('./lib.js'); r('./comp.js'); log.push('main'); });"
      "hot.start('main.js');");
  expect_no_errors();
  // The signature goes from 's' to 's2', which would make the component dirty. The expected state
  // is therefore the same whether comp.js was evaluated before lib.js failed or not at all: no
  // bump is left for a later update to pick up.
  EXPECT_EQ(eval("hot.update({ 'comp.js': (m, e) => { e.C = hot.component('comp.js', 'C', () => 'c', 's2'); },"
                 "  'lib.js': () => { throw new Error('broken lib'); } })"),
            "throws: broken lib");
  auto s = context_state().hot.borrow();
  EXPECT_TRUE(s->pending_bump_keys.empty());
  EXPECT_EQ(s->rerun, 0);
  EXPECT_EQ(log(), "main") << "the importer after the failing module did not run";
}

// A component module that mounts nothing: the root gets a function child
// that calls the wrapper, as compiled code does.
constexpr const char* kComponentApp =
    "hot.define('comp.js', (m, e) => {"
    "  e.Label = hot.component('comp.js', 'Label', (p) => text('old ' + p.n), 'sig');"
    "});"
    "hot.define('main.js', (m, e, require) => {"
    "  const { Label } = require('./comp.js');"
    "  log.push('main');"
    "  child(root, () => Label({ n: 1 }));"
    "});"
    "hot.start('main.js');";

TEST_F(HotTest, AModuleOfComponentWrappersStopsThePropagationAndRendersAgain) {
  run(kComponentApp);
  expect_no_errors();
  // main.js passes n = 1, so the first implementation renders "old 1". Taking the ops here also
  // empties the list, which leaves only the update's ops for the next comparison.
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::CreateText{"old 1", 2}},
                                               OpRecord{op::InsertChild{0, kNoNode, 1, 2}}}));
  EXPECT_EQ(eval("hot.update({ 'comp.js': (m, e) => {"
                 "  e.Label = hot.component('comp.js', 'Label', (p) => text('new ' + p.n), 'sig 2'); } })"),
            "true");
  expect_no_errors();
  EXPECT_EQ(log(), "main") << "the importer is not evaluated again";
  // The wrapper's memo rendered the new implementation: a new text node in
  // place of the old one.
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::CreateText{"new 1", 4}}, OpRecord{op::RemoveChild{1, 2}},
                                               OpRecord{op::InsertChild{0, kNoNode, 1, 4}}}));
  // A replaced module that registers a component with its old signature
  // does not make it dirty: nothing renders again.
  EXPECT_EQ(eval("hot.update({ 'comp.js': (m, e) => {"
                 "  e.Label = hot.component('comp.js', 'Label', (p) => text('newer'), 'sig 2'); } })"),
            "true");
  EXPECT_TRUE(take_ops().empty());
}

TEST_F(HotTest, AComponentModuleReRunForItsImportRendersAgainWithItsSignatureUnchanged) {
  // The implementation reads `words.word` each time it renders, through the exports object
  // captured when comp.js ran. Nothing in comp.js changes, so the new word appears only if the
  // wrapper is made to render again.
  run("hot.define('words.js', (m, e) => { e.word = 'old'; });"
      "hot.define('comp.js', (m, e, require) => {"
      "  const words = require('./words.js');"
      "  log.push('comp');"
      "  e.Label = hot.component('comp.js', 'Label', () => text(words.word), 'sig');"
      "});"
      "hot.define('main.js', (m, e, require) => { const { Label } = require('./comp.js'); child(root, () => Label()); });"
      "hot.start('main.js');");
  expect_no_errors();
  take_ops();
  // words.js has no components; its importer comp.js is a boundary, so the
  // walk stops there and comp.js runs again (re-run flag set), which makes
  // its component dirty even with the same signature.
  EXPECT_EQ(eval("hot.update({ 'words.js': (m, e) => { e.word = 'new'; } })"), "true");
  expect_no_errors();
  EXPECT_EQ(log(), "comp comp");
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::CreateText{"new", 4}}, OpRecord{op::RemoveChild{1, 2}},
                                               OpRecord{op::InsertChild{0, kNoNode, 1, 4}}}));
}

TEST_F(HotTest, OneExportThatIsNoWrapperMakesNoBoundary) {
  run(kComponentApp);
  take_ops();
  // The signature stays 'sig', so these updates do not depend on a version bump. `size` is the one
  // export that is not a component wrapper, and that alone decides whether comp.js is still a
  // boundary afterwards.
  constexpr const char* kWithConstant =
      "hot.update({ 'comp.js': (m, e) => {"
      "  e.Label = hot.component('comp.js', 'Label', (p) => text('new ' + p.n), 'sig');"
      "  e.size = 3; } })";
  // comp.js was a boundary when this update began, so main.js stays; its
  // new exports make it none, so the next update goes on to main.js.
  EXPECT_EQ(eval(kWithConstant), "true");
  expect_no_errors();
  EXPECT_EQ(log(), "main");
  EXPECT_EQ(eval(kWithConstant), "true");
  expect_no_errors();
  // The second "main" comes from the second update: comp.js no longer stops the walk, so it
  // continues to its importer main.js, the entry, and ends there.
  EXPECT_EQ(log(), "main main");
}

TEST_F(HotTest, AVersionGoesFromZeroToOneToTwoOverTwoDirtyingUpdates) {
  run(kComponentApp);
  expect_no_errors();
  // The signal is cloned inside the inner block and called after it, once the borrow has ended.
  // Calling it enters the engine, which must not happen while the registry is borrowed.
  auto version = [&] {
    std::string out;
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value signal;
      {
        auto s = context_state().hot.borrow();
        signal = s->components.at("comp.js:Label").version.clone();
      }
      handles::Value value(ctx, JS_Call(ctx, signal.get(), JS_UNDEFINED, 0, nullptr));
      // The suffix tells an integer value from a floating point one that prints the same, so the
      // test also fixes how the counter is stored.
      out = handles::CString(ctx, value.get()).str() + (JS_VALUE_GET_TAG(value.get()) == JS_TAG_INT ? " int" : "");
    });
    return out;
  };
  EXPECT_EQ(version(), "0 int");
  for (const char* expected : {"1 int", "2 int"}) {
    // A random signature differs from the stored one each time, so each pass makes the component
    // dirty once and raises its version by one: 0, then 1, then 2.
    run("hot.update({ 'comp.js': (m, e) => {"
        "  e.Label = hot.component('comp.js', 'Label', (p) => text('v'), String(Math.random())); } });");
    expect_no_errors();
    EXPECT_EQ(version(), expected);
  }
  // The wrapper stays the same function, named after the component.
  EXPECT_EQ(eval_string("(() => { let a, b; hot.define('w.js', (m, e, r) => { a = r('./comp.js').Label; });"
                        "hot.start('w.js'); b = hot.component('comp.js', 'Label', () => 0, 'x'); "
                        "return (a === b) + ' ' + a.name; })()"),
            "true Label");
}

TEST_F(HotTest, ABumpOfADeadVersionSignalDoesNothing) {
  run(kComponentApp);
  take_ops();
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value version;
    {
      auto s = context_state().hot.borrow();
      version = s->components.at("comp.js:Label").version.clone();
    }
    // `live_signal` answers a handle only for a signal that still exists, so this confirms the
    // node is alive before it is disposed. The registry keeps its reference to the signal object
    // afterwards, which leaves a record pointing at a dead node.
    std::optional<signals::ReactiveHandle> handle = signals::live_signal(ctx, context_state(), version.get());
    ASSERT_TRUE(handle.has_value());
    signals::dispose_node(context_state(), *handle);
  });
  // The changed signature queues a bump as usual. The update must still succeed, with the write to
  // the disposed signal having no effect.
  EXPECT_EQ(eval("hot.update({ 'comp.js': (m, e) => {"
                 "  e.Label = hot.component('comp.js', 'Label', () => text('unseen'), 'sig 2'); } })"),
            "true");
  expect_no_errors();
  EXPECT_TRUE(take_ops().empty());
}

TEST_F(HotTest, AThrowingImplementationRendersNothingAndIsReportedFromAJob) {
  run("hot.define('c.js', (m, e) => { e.Boom = hot.component('c.js', 'Boom', () => { throw new Error('boom'); }, ''); });"
      "hot.define('main.js', (m, e, r) => { globalThis.rendered = r('./c.js').Boom(); });"
      "hot.start('main.js');");
  // The wrapper returns a function even though its implementation throws, and calling that
  // function gives undefined. The error therefore does not stop main.js, which is still evaluated
  // to its end.
  EXPECT_EQ(eval_string("typeof rendered + ' ' + rendered()"), "function undefined");
  // Fatal on purpose: the next line indexes `errors`, which must not happen when the list is
  // empty.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("boom"), std::string::npos) << errors[0].text;
}

TEST_F(HotTest, KeepAnswersTheStoredValueWhileItsSignatureStays) {
  // The first call stores 1, and the second has the same signature, so its 2 is dropped. 's2'
  // replaces the entry with 3. Going back to 's1' stores 4 and does not bring back 1, because only
  // the latest signature and value are kept for a key.
  EXPECT_EQ(eval_string("[hot.keep('m', 'k', 's1', 1), hot.keep('m', 'k', 's1', 2), hot.keep('m', 'k', 's2', 3),"
                        " hot.keep('m', 'k', 's1', 4)].join(' ')"),
            "1 1 3 4");
  // Keys join with a colon without escaping.
  EXPECT_EQ(eval_string("hot.keep('a:b', 'c', 's', 'first'); hot.keep('a', 'b:c', 's', 'second')"), "first");
}

TEST_F(HotTest, ContextTwiceGivesTheFirstObjectHoldingTheSecondsDefault) {
  // The second call answers the object from the first call, so components that already hold it
  // stay connected. Only the default value moves across, and `second` itself is left unchanged.
  EXPECT_EQ(eval_string("const first = makeContext('light'); const second = makeContext('dark');"
                        "const a = hot.context('m', 'Theme', first); const b = hot.context('m', 'Theme', second);"
                        "[a === first, b === first, contextDefault(first), contextDefault(second)].join(' ')"),
            "true true dark dark");
  // Objects of another class are kept as they are.
  EXPECT_EQ(eval_string("const p = {}; hot.context('m', 'Plain', p); hot.context('m', 'Plain', makeContext(1)) === p"),
            "true");
}

TEST_F(HotTest, KeptDisposersRunBeforeTheNextEvaluationAndOrphansAreReleased) {
  // Filed with no module evaluating: released at once, never called.
  run("keepDisposer(() => log.push('orphan'));");
  // The throwing disposer stands between two that log, so "dispose 2" shows that one failure does
  // not stop the rest. All three were filed by the first evaluation and are called before the
  // replacement factory starts.
  run("hot.define('m.js', () => { log.push('run'); keepDisposer(() => log.push('dispose')); "
      "  keepDisposer(() => { throw new Error('bad disposer'); }); keepDisposer(() => log.push('dispose 2')); });"
      "hot.start('m.js');"
      "hot.update({ 'm.js': () => log.push('run again') });");
  EXPECT_EQ(log(), "run dispose dispose 2 run again");
  ASSERT_EQ(errors.size(), 1u) << "the throwing disposer is reported from a job";
  EXPECT_NE(errors[0].text.find("bad disposer"), std::string::npos);
}

TEST_F(HotTest, AModulesOldMountsAreDisposedAfterItsNewEvaluationMadeItsOwn) {
  run("hot.define('main.js', () => { fileMount('first', () => log.push('dispose first')); log.push('run 1'); });"
      "hot.start('main.js');"
      "hot.update({ 'main.js': () => { fileMount('second', () => log.push('dispose second'));"
      "  log.push('run 2'); } });");
  expect_no_errors();
  // "dispose first" comes after "run 2", unlike kept disposers, which are called before the
  // factory. The old mount is set aside while the new evaluation makes its own.
  EXPECT_EQ(log(), "run 1 run 2 dispose first");
  // A throwing factory still disposes the old mounts, and keeps its exports.
  EXPECT_EQ(eval("hot.update({ 'main.js': () => { throw new Error('broken'); } })"), "throws: broken");
  EXPECT_EQ(log(), "run 1 run 2 dispose first dispose second");
  // Filed with no module evaluating: released, never called.
  run("fileMount('orphan', () => log.push('orphan'));"
      "hot.update({ 'main.js': () => log.push('run 3') });");
  // Only "run 3" is added. The failed evaluation filed no mount and "second" is already disposed,
  // so this update has nothing to dispose.
  EXPECT_EQ(log(), "run 1 run 2 dispose first dispose second run 3");
}

TEST_F(HotTest, AnAsynchronousReRunContinuesTheUpdateOrAbandonsIt) {
  run(kComponentApp);
  take_ops();
  // Each call to `wait` stores a new resolve and reject pair in `gate`, so a test settles
  // whichever evaluation called it last.
  run("globalThis.gate = null;"
      "globalThis.wait = () => new Promise((resolve, reject) => { gate = { resolve, reject }; });");
  // comp.js evaluates asynchronously; main.js (changed too) waits for it,
  // and the bump comes after both.
  EXPECT_EQ(eval("hot.update({"
                 "  'comp.js': async (m, e) => { await wait(); log.push('comp');"
                 "    e.Label = hot.component('comp.js', 'Label', (p) => text('async'), 'sig 2'); },"
                 "  'main.js': () => log.push('main again') })"),
            "true");
  // `update` has already answered true, but comp.js is held at its `await`. main.js has not run
  // its new factory, and no version has been bumped, so no ops are queued either.
  EXPECT_EQ(log(), "main");
  EXPECT_TRUE(take_ops().empty());
  run("gate.resolve();");
  expect_no_errors();
  EXPECT_EQ(log(), "main comp main again");
  std::vector<OpRecord> ops = take_ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops[0], (OpRecord{op::CreateText{"async", 4}}));

  // A rejected re-run drops the bumps and is reported from a job.
  EXPECT_EQ(eval("hot.update({ 'comp.js': async (m, e) => { await wait();"
                 "  e.Label = hot.component('comp.js', 'Label', () => 'x', 'sig 3'); } })"),
            "true");
  // `gate` now belongs to the second update's `wait`. The rejection surfaces at the `await`, so
  // the registration with 'sig 3' is never reached.
  run("gate.reject(new Error('async failure'));");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("async failure"), std::string::npos) << errors[0].text;
  EXPECT_TRUE(context_state().hot.borrow()->pending_bump_keys.empty());
  // The failure is listed once, under `errors`. It must not turn up a second time as an unhandled
  // rejection.
  EXPECT_TRUE(rejections.empty()) << rejections[0].text;
}

}  // namespace
}  // namespace qel_js::modules::hot
