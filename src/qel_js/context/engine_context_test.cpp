/*
 * Checks the context set-up mostly by evaluating script in a started host: the globals it
 * installs, what the hardening prelude refuses, how frozen prototypes treat inheriting objects,
 * the Node methods and the environment slots. The fixtures differ in how the host starts: with the
 * defaults, with the prelude switched on, or with element hooks installed beforehand, since set-up
 * copies those into the context's state. Many scripts join several findings into one string, so a
 * single comparison covers them all. The slot tests instead call the held wrappers natively inside
 * `enter_js`.
 */
#include "qel_js/context/engine_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qel_js/context/prelude_source.h"
#include "qel_js/web/globals.h"
#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::inline context::engine_context {
namespace {

using ::testing::HasSubstr;
using qel_js::testing::HostFixture;

// Keeps the fixture's default start, under which code from strings runs and the prototypes stay
// unfrozen.
class ContextWithoutPreludeTest : public HostFixture {};

TEST_F(ContextWithoutPreludeTest, EvalAndFunctionWork) {
  EXPECT_EQ(eval_string("eval('1 + 2')"), "3");
  EXPECT_EQ(eval_string("new Function('return 4')()"), "4");
  // The baseline for the hardened tests: only the prelude leads to the freeze.
  EXPECT_EQ(eval_string("Object.isFrozen(Array.prototype)"), "false");
}

TEST_F(ContextWithoutPreludeTest, GlobalsAreInstalled) {
  // `typeof` turns a missing method into "undefined" in the list instead of an exception, so a
  // failure shows which level is absent.
  EXPECT_EQ(eval_string("['log','info','debug','warn','error'].map(n => typeof console[n]).join()"),
            "function,function,function,function,function");
  // The names and lengths are those given to `bound_to_shared`. Length 1 is only what the function
  // reports; a script may still pass a delay as well.
  EXPECT_EQ(eval_string("[setTimeout, setInterval, requestAnimationFrame, cancelAnimationFrame, clearTimeout, "
                        "clearInterval].map(f => f.name + ':' + f.length).join()"),
            "setTimeout:1,setInterval:1,requestAnimationFrame:1,cancelAnimationFrame:1,clearTimeout:1,"
            "clearInterval:1");
  // `console.log` returns undefined, so the trailing literal supplies the result and shows that
  // logging an object did not throw.
  EXPECT_EQ(eval_string("console.log('quiet', {a: 1}); 'logged'"), "logged");
}

TEST_F(ContextWithoutPreludeTest, LazyGlobalsAreConfigurableHiddenAccessorsThatKeepAssignments) {
  EXPECT_EQ(eval_string("const d = Object.getOwnPropertyDescriptor(globalThis, 'URL');"
                        "[typeof d.get, typeof d.set, d.configurable, d.enumerable].join()"),
            "function,function,true,false");
  EXPECT_EQ(eval_string("Object.keys(globalThis).includes('fetch')"), "false");
  // The assignment has to replace the lazy value for good: a later read of the bare name answers
  // 42, not the web class.
  EXPECT_EQ(eval_string("globalThis.Headers = 42; Headers"), "42");
  // Builds the expected list in table order. `getOwnPropertyNames` answers string keys in creation
  // order, so the comparison also fixes the order in which the lazy globals are defined. The
  // script's filter recognises them by a getter that carries the bare property name, which leaves
  // other accessors out.
  std::string names;
  for (size_t i = 0; web::globals::web_global_name(i); ++i)
    if (*web::globals::web_global_name(i) != "Headers")
      names += std::string(names.empty() ? "" : ",") + std::string(*web::globals::web_global_name(i));
  // Every name but the assigned one is still an accessor.
  EXPECT_EQ(eval_string("Object.getOwnPropertyNames(globalThis).filter(n => {"
                        "  const d = Object.getOwnPropertyDescriptor(globalThis, n);"
                        "  return d.get && d.get.name === n; }).join()"),
            names);
}

TEST_F(ContextWithoutPreludeTest, StateIsRegisteredAndReleasedAtTeardown) {
  // Both pointers are taken while the host is up. After the shut-down the context is not touched
  // again; only the lookup by runtime is asked, and it must answer null.
  JSContext* ctx = context();
  JSRuntime* rt = JS_GetRuntime(ctx);
  EXPECT_EQ(state::context_state_lookup(rt), state::context_state(ctx));
  // Compares identity: the state must hold the very record the host holds, as the timer functions
  // reach the timers and the clock through it.
  EXPECT_TRUE(state::context_state(ctx)->shared == host().shared);
  host::shut_down_vm(host());
  EXPECT_EQ(state::context_state_lookup(rt), nullptr);
}

// The second argument of `start` switches the prelude on. This `SetUp` replaces the base one
// instead of calling it, so the host starts once, already hardened.
class HardenedContextTest : public HostFixture {
 protected:
  void SetUp() override { start({}, 1); }
};

// Spelled out here instead of taken from `kCodeFromStringsRefused`, so a change of wording in the
// header or the prelude makes these tests fail until this copy follows.
constexpr const char* kDisabled = " is disabled: qel runs no code from strings (development builds allow it)";

TEST_F(HardenedContextTest, EvalIsGoneAndFunctionConstructorsThrow) {
  // `typeof` on a name that does not exist answers "undefined" without throwing, so this holds
  // when the global is removed.
  EXPECT_EQ(eval_string("typeof eval"), "undefined");
  struct Case {
    const char* source;
    std::string message;
  };
  // Only `Function` has a global name. The async, generator and async generator constructors are
  // reached through the `constructor` property of a function of their kind, so each has to refuse
  // by itself.
  const Case cases[] = {
      {"Function('return 1')", std::string("the Function constructor") + kDisabled},
      {"new Function('return 1')", std::string("the Function constructor") + kDisabled},
      {"(function () {}).constructor('return 1')", std::string("the Function constructor") + kDisabled},
      {"(async function () {}).constructor('x')", std::string("the AsyncFunction constructor") + kDisabled},
      {"(function* () {}).constructor('x')", std::string("the GeneratorFunction constructor") + kDisabled},
      {"(async function* () {}).constructor('x')", std::string("the AsyncGeneratorFunction constructor") + kDisabled},
  };
  // A constructor that still works makes the script answer 'ran', which differs from the expected
  // text, and the failing source is printed beside it.
  for (const Case& c : cases) {
    EXPECT_EQ(eval_string(std::string("try { ") + c.source + "; 'ran' } catch (e) { e.constructor.name + ': ' + "
                                                           "e.message }"),
              "TypeError: " + c.message)
        << c.source;
  }
}

TEST_F(HardenedContextTest, SharedPrototypesAreFrozenButOrdinaryObjectsStillWork) {
  // Strict code is needed here: in sloppy code the refused assignment would be silent and the
  // script would answer 'assigned'.
  EXPECT_EQ(eval_string("'use strict'; try { Object.prototype.toString = () => 'x'; 'assigned' } catch (e) { e.message }"),
            "Cannot assign to read only property 'toString'");
  // The standard rule would refuse this, because the inherited `toString` is read-only.
  // `JS_FreezeIntrinsic` lets the assignment define an own property instead, and an enumerable
  // one, as for any plain assignment.
  EXPECT_EQ(eval_string("const o = {}; o.toString = () => 'mine';"
                        "[String(o), Object.getOwnPropertyDescriptor(o, 'toString').enumerable].join()"),
            "mine,true");
  // `Sub.prototype` already has its own writable `constructor`, so this assignment does not depend
  // on the exception for inherited names.
  EXPECT_EQ(eval_string("class Base {}; class Sub extends Base {}; Sub.prototype.constructor = Base;"
                        "Sub.prototype.constructor === Base"),
            "true");
  // Custom error names are common in script code. `Error.prototype` is not frozen, as checked
  // below, so both the plain assignment and the one in a subclass constructor work as usual.
  EXPECT_EQ(eval_string("const e = new Error('m'); e.name = 'Custom'; e.name"), "Custom");
  EXPECT_EQ(eval_string("class MyError extends Error { constructor() { super('x'); this.name = 'MyError'; } };"
                        "new MyError().name"),
            "MyError");
  // No global names the prototype that the typed arrays share, so it is reached as the prototype
  // of `Uint8Array.prototype`.
  EXPECT_EQ(eval_string("[Object, Array, Function, String, Number, Boolean, Symbol, RegExp, Promise, Map, Set,"
                        " WeakMap, WeakSet, Date].every(c => Object.isFrozen(c.prototype)) &&"
                        " Object.isFrozen(Object.getPrototypeOf(Uint8Array.prototype))"),
            "true");
  EXPECT_EQ(eval_string("Object.isFrozen(Error.prototype)"), "false");
  EXPECT_EQ(eval_string("[1, 2].map(x => x * 2).toString()"), "2,4");
  // The one refusal above is caught in its script, so nothing may have reached the fixture's error
  // list.
  EXPECT_TRUE(errors.empty());
}

// The frozen prototypes' methods are data properties, as the engine made
// them: the value is the method and not writable, so a method can be taken
// from its descriptor. Freezing changes no property's kind: the listing of
// every property of the frozen prototypes (data or accessor) is the same
// without the prelude.
TEST_F(HardenedContextTest, MethodsStayDataPropertiesHoldingTheMethod) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"a method's descriptor",
       "const d = Object.getOwnPropertyDescriptor(Array.prototype, 'push');"
       "[d.value === [].push, d.writable, d.enumerable, d.configurable, 'get' in d].join()",
       "true,false,false,false,false"},
      {"a symbol-keyed method's descriptor",
       "const d = Object.getOwnPropertyDescriptor(Array.prototype, Symbol.iterator);"
       "[d.value === Array.prototype.values, d.writable].join()",
       "true,false"},
      {"a method taken from its descriptor and uncurried",
       "const slice = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Array.prototype, 'slice').value);"
       "const has = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Object.prototype, 'hasOwnProperty').value);"
       "[slice([1, 2, 3], 1).join('/'), has({ a: 1 }, 'a')].join()",
       "2/3,true"},
      {"the intrinsics frozen",
       "[Object, Array, Function, String, Number, Boolean, Symbol, RegExp, Promise, Map, Set, WeakMap, WeakSet,"
       " Date].every(c => Object.isFrozen(c.prototype)) && Object.isFrozen(Object.getPrototypeOf(Uint8Array.prototype))",
       "true"},
  };
  // The directive has to stand before the block to count as one. The block keeps each case's
  // `const` names to itself, so several cases can declare `d` in the same context.
  for (const Case& c : cases) EXPECT_EQ(eval_string(std::string("'use strict'; {") + c.source + "}"), c.expected) << c.name;

  // Writes one entry per own property, prefixed with the constructor's place in the list. `Array`
  // is at 1, so its `push` becomes "1.push=function"; `Map` is at 9, and its `size` accessor
  // becomes "9.size:getfunction". Symbol keys go through `String`, since joining a symbol directly
  // would throw.
  const std::string listing =
      "[Object, Array, Function, String, Number, Boolean, Symbol, RegExp, Promise, Map, Set, WeakMap, WeakSet, Date,"
      " Object.getPrototypeOf(Uint8Array)].map((c, i) => Reflect.ownKeys(c.prototype).map(k => {"
      "  const d = Object.getOwnPropertyDescriptor(c.prototype, k);"
      "  return i + '.' + String(k) + ('value' in d ? '=' + typeof d.value : ':get' + typeof d.get);"
      "}).join()).join(';')";
  // The hardened listing has to be taken first, because the next line starts the host again
  // without the prelude.
  const std::string hardened = eval_string(listing);
  start({}, 0);
  EXPECT_EQ(eval_string(listing), hardened);
  // These two guard against a hollow match: two empty listings, or two equal error texts, would
  // also compare equal. One stands for the data properties, the other for the accessors.
  EXPECT_THAT(hardened, HasSubstr("1.push=function"));
  EXPECT_THAT(hardened, HasSubstr("9.size:getfunction"));
  EXPECT_TRUE(errors.empty());
}

// An object that inherits a method of a frozen prototype takes an own
// property of that name by assignment (in strict code, as modules are,
// where a read-only inherited property would throw), while the prototype
// itself refuses every change. Only what the freeze of the intrinsics made
// read-only does this: a property they had read-only already, a
// non-writable property of the script's own objects, and a primitive's
// keep the standard rule.
TEST_F(HardenedContextTest, InheritedMethodsCanBeAssignedOnDerivedObjectsOnly) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  };
  // The messages tell two refusals apart: "Cannot assign to read only property" comes from the
  // frozen intrinsic itself, "is read-only" from the ordinary rule. In the `Map` instance case the
  // own `set` answers 'own 1', the prototype's `set` called on `m` returns `m` (true) and stores 2
  // under 1, which `get` finds, and the only own key is `set`: "own 1,true,2,set". An object that
  // is frozen itself fails for another reason, as it cannot take the new own property.
  const Case cases[] = {
      {"a Set subclass's prototype takes its own union",
       "class DraftSet extends Set {}; DraftSet.prototype.union = function () { return 'draft'; };"
       "const d = Object.getOwnPropertyDescriptor(DraftSet.prototype, 'union');"
       "[new DraftSet().union(), d.writable, d.enumerable, d.configurable,"
       " new Set([1]).union(new Set([2])).size].join()",
       "draft,true,true,true,2"},
      {"a Map subclass's prototype takes its own get and set",
       "class M extends Map {}; M.prototype.get = () => 'g'; M.prototype.set = function () { return this; };"
       "[new M([[1, 2]]).get(1), new Map([[1, 2]]).get(1)].join()",
       "g,2"},
      {"a Map subclass instance takes its own set",
       "class M extends Map {}; const m = new M(); m.set = (k) => 'own ' + k;"
       "[m.set(1), Map.prototype.set.call(m, 1, 2) === m, m.get(1), Object.keys(m).join()].join()",
       "own 1,true,2,set"},
      {"a plain object takes its own toString",
       "const o = {}; o.toString = () => 'mine';"
       "[String(o), Object.getOwnPropertyDescriptor(o, 'toString').enumerable, String({})].join()",
       "mine,true,[object Object]"},
      {"an array takes its own push",
       "const a = [1]; a.push = () => 'mine'; [a.push(), [].push(7), Object.keys(a).join('/')].join()",
       "mine,1,0/push"},
      {"a symbol-keyed method on an Array subclass",
       "class L extends Array {}; L.prototype[Symbol.iterator] = function* () { yield 'x'; };"
       "[...new L(3)].join() + ';' + [...[1, 2]].join()",
       "x;1,2"},
      {"a function takes its own call",
       "function f() {}; f.call = 5; [f.call, typeof (() => 1).call].join()", "5,function"},
      {"Reflect.set with another object as the receiver",
       "const r = {}; [Reflect.set(Array.prototype, 'push', 5, r), r.push, Reflect.set(Array.prototype, 'push', 5)].join()",
       "true,5,false"},
      {"a frozen object inheriting a method still refuses",
       "const o = Object.freeze(Object.create(Array.prototype));"
       "try { o.push = 1; 'assigned' } catch (e) { e.constructor.name + ': ' + e.message }",
       "TypeError: object is not extensible"},
      {"assigning on the prototype itself",
       "try { Set.prototype.union = () => 0; 'assigned' } catch (e) { e.constructor.name + ': ' + e.message }",
       "TypeError: Cannot assign to read only property 'union'"},
      {"assigning a symbol-keyed method on the prototype itself",
       "try { Array.prototype[Symbol.iterator] = null; 'assigned' } catch (e) { e.message }",
       "Cannot assign to read only property 'Symbol.iterator'"},
      {"deleting a method of the prototype",
       "let thrown = false; try { delete Set.prototype.union; } catch (e) { thrown = e instanceof TypeError; }"
       "[thrown, Reflect.deleteProperty(Array.prototype, 'push')].join()",
       "true,false"},
      {"redefining a method of the prototype",
       "let thrown = false;"
       "try { Object.defineProperty(Set.prototype, 'union', { value: 1 }); } catch (e) { thrown = e instanceof TypeError; }"
       "[thrown, Reflect.defineProperty(String.prototype, 'trim', { get() { return 1; } })].join()",
       "true,false"},
      {"the prototype's methods after every refused change",
       "[new Set([1]).union(new Set([2])).size, typeof Array.prototype.push, [3, 4][Symbol.iterator]().next().value,"
       " Object.isFrozen(Set.prototype), Object.isFrozen(Array.prototype)].join()",
       "2,function,3,true,true"},
      {"a property read-only before the freeze refuses on an inheriting object too",
       "class M extends Map {}; const f = Object.create(Function.prototype); const thrown = [];"
       "try { M.prototype[Symbol.toStringTag] = 'M'; } catch (e) { thrown.push(e.message); }"
       "try { f.name = 'x'; } catch (e) { thrown.push(e.message); }"
       "thrown.join()",
       "'Symbol.toStringTag' is read-only,'name' is read-only"},
      {"the script's own non-writable property on its prototype",
       "class P {}; Object.defineProperty(P.prototype, 'x', { value: 1, writable: false });"
       "try { new P().x = 2; 'assigned' } catch (e) { e.constructor.name + ': ' + e.message }",
       "TypeError: 'x' is read-only"},
      {"a method of the script's own frozen prototype",
       "const base = Object.freeze({ m() { return 1; } }); const o = Object.create(base);"
       "try { o.m = 2; 'assigned' } catch (e) { e.constructor.name }",
       "TypeError"},
      {"a primitive's inherited method",
       "try { 'abc'.trim = 1; 'assigned' } catch (e) { e.constructor.name }", "TypeError"},
  };
  // The cases share one context and run in order, so a change that slipped through to a prototype
  // would show in the later case that checks the methods again. Blocks let them reuse names such
  // as `M` and `o`.
  for (const Case& c : cases) {
    EXPECT_EQ(eval_string(std::string("'use strict'; {") + c.source + "}"), c.expected) << c.name;
  }
  // Sloppy code: the prototype's refusal is silent, as for any read-only
  // property, and an inheriting object still takes its own.
  EXPECT_EQ(eval_string("{ Set.prototype.union = 1; const o = Object.create(Set.prototype); o.union = 2;"
                        "[typeof Set.prototype.union, o.union].join() }"),
            "function,2");
  // Refusals were caught in the scripts or silent in sloppy code, so none may appear as a reported
  // error.
  EXPECT_TRUE(errors.empty());
}

TEST_F(HardenedContextTest, GlobalFunctionCannotBeRedefined) {
  // Both flags matter: `writable` false stops a plain assignment to the name, and `configurable`
  // false stops deleting it or redefining it as something else.
  EXPECT_EQ(eval_string("const d = Object.getOwnPropertyDescriptor(globalThis, 'Function');"
                        "[d.writable, d.configurable].join()"),
            "false,false");
}

TEST(PreludeTest, SourceIsOneArrowFunctionThatRunsOnce) {
  // Looks at the source text alone: it must open as an arrow function in parentheses and contain
  // the refusal text. Nothing is evaluated here.
  std::string_view source = prelude::kPreludeSource;
  EXPECT_TRUE(source.starts_with("(() => {"));
  EXPECT_THAT(std::string(source), HasSubstr(kDisabled));
}

}  // namespace
}  // namespace qel_js::context::engine_context

namespace qel_js::inline context::engine_context {
namespace {

// Makes an object of the Node class (as the element factory will).
JSValue make_node(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  // Index 0 is the Node class, whose prototype carries the node methods. The object gets no native
  // record, which is enough here: `node_method` looks only at the class id before it forwards.
  return JS_NewObjectClass(ctx, static_cast<int>(state::context_state(ctx)->element_classes[0]));
}

// Answers the name and argument count it was handed, so a test can read from script what was
// forwarded: `setSelection(1, 2)` gives "setSelection/2".
JSValue record_method(JSContext* ctx, JSValueConst, const char* name, int argc, JSValueConst*) {
  return JS_NewString(ctx, (std::string(name) + "/" + std::to_string(argc)).c_str());
}

class NodeClassTest : public qel_js::testing::HostFixture {
 protected:
  void SetUp() override {
    state::ElementClassHooks hooks;
    hooks.node_method = record_method;
    // Has to come before the base `SetUp`, because the set-up copies the hooks into the context's
    // state; hooks installed later would not reach this context.
    set_element_class_hooks(hooks);
    HostFixture::SetUp();
    // The hooks are kept per thread and outlive the test, so they are cleared for the contexts
    // made next. This context keeps its own copy.
    set_element_class_hooks({});
    host::enter_js(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      // The property takes over the reference to the new function, so there is nothing to free
      // here.
      JS_SetPropertyStr(ctx, global.get(), "makeNode", JS_NewCFunction(ctx, make_node, "makeNode", 0));
    });
  }
};

TEST_F(NodeClassTest, NodePrototypeCarriesTheMethodsInTableOrderWithTheirLengths) {
  std::string expected;
  // Builds "focus:0,blur:0,..." from the table. `Object.keys` answers in creation order, so a
  // method that is missing, moved or given another length changes the string.
  for (const auto& [name, length] : kNodeMethods)
    expected += std::string(expected.empty() ? "" : ",") + name + ":" + std::to_string(length);
  EXPECT_EQ(eval_string("const proto = Object.getPrototypeOf(makeNode());"
                        "Object.keys(proto).map(k => k + ':' + proto[k].length).join()"),
            expected);
}

TEST_F(NodeClassTest, MethodsForwardOnANodeAndRefuseAnythingElse) {
  EXPECT_EQ(eval_string("makeNode().setSelection(1, 2)"), "setSelection/2");
  // Borrows the method from the prototype and calls it on a plain object, whose class id is not
  // Node's, so it throws before the hook is reached. `evaluate` and `decideDownload` would not do
  // here: they skip that check and leave the answer to the hook.
  EXPECT_EQ(eval_string("const focus = Object.getPrototypeOf(makeNode()).focus;"
                        "try { focus.call({}); } catch (e) { e.constructor.name + ': ' + e.message }"),
            "TypeError: qel: not a node");
}

}  // namespace
}  // namespace qel_js::context::engine_context

namespace qel_js::inline context::engine_context {
namespace {

// Reads the environment's signals and memos as a script would, by calling their wrapper objects
// with no arguments.
class EnvironmentSlotTest : public qel_js::testing::HostFixture {
 protected:
  // Calls a held wrapper and returns JSON of the result.
  std::string call_json(const handles::HeldValue& wrapper) {
    // The text is copied out inside the callback, so no engine value has to outlive `enter_js`.
    std::string out;
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value v(ctx, JS_Call(ctx, wrapper.get(), JS_UNDEFINED, 0, nullptr));
      handles::Value json(ctx, JS_JSONStringify(ctx, v.get(), JS_UNDEFINED, JS_UNDEFINED));
      // Stringifying undefined yields undefined, not a string, so that case gets a text of its own
      // and stays distinct from "null".
      out = JS_IsUndefined(json.get()) ? "undefined" : handles::CString(ctx, json.get()).str();
    });
    return out;
  }
};

TEST_F(EnvironmentSlotTest, InitialValuesAndMemosFollowTheirSignals) {
  state::JsContextState& st = context_state();
  // Covers each branch of `slot_initial_value`: arrays for 13 and 21, false for 14, null for 15
  // and 22, and the undefined default at 0 and at 12, just before the first special slot.
  const std::pair<size_t, const char*> cases[] = {
      {0, "undefined"}, {12, "undefined"}, {13, "[]"}, {14, "false"}, {15, "null"}, {21, "[]"}, {22, "null"}};
  for (const auto& [slot, json] : cases) {
    // The memo calls a getter that calls the signal, so both wrappers must give the same value
    // from the start.
    EXPECT_EQ(call_json(st.environment_signals[slot]), json) << slot;
    EXPECT_EQ(call_json(st.environment_memos[slot]), json) << slot;
  }
  // Writes through the native signal kept in `environment_slots`, not through the wrapper. The
  // memo has already been created over the old value, so it answers 9 only if it follows the
  // write.
  host::enter_js(host(), [&](JSContext* ctx) {
    signals::write_signal(ctx, st, st.environment_slots[3], JS_NewInt32(ctx, 9));
  });
  EXPECT_EQ(call_json(st.environment_memos[3]), "9");
  // The zero signal is made apart from the slots, so the write to slot 3 leaves it at 0.
  EXPECT_EQ(call_json(st.zero_signal_object), "0");
}

}  // namespace
}  // namespace qel_js::context::engine_context
