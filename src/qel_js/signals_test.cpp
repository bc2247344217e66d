/*
 * Drives the script-facing signal and resource wrappers through real script code. The fixture
 * installs three native helpers on the global object before each test: two create wrappers, and
 * one disposes a signal's node from outside, which the wrapper itself offers no call for here.
 * Test bodies then evaluate snippets that join their results into one string, so a single
 * comparison covers values, property flags and thrown messages. The last test also runs the
 * garbage collector, to exercise the release of a node that is reachable only from itself.
 */
#include "qel_js/signals.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::signals {
namespace {

using qel_js::testing::HostFixture;

JSValue make_signal(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  return new_signal_object(ctx, *state::context_state(ctx), argc > 0 ? argv[0] : JS_UNDEFINED);
}

// Disposes the node of the signal given (as its owner would).
JSValue dispose_signal(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  state::JsContextState& st = *state::context_state(ctx);
  // `live_signal` is empty for a value that is not a signal or whose node is already dead, so
  // disposing the same signal twice does nothing the second time.
  if (auto h = live_signal(ctx, st, argv[0])) js_reactive::dispose_node(st.reactive, h->index);
  return JS_UNDEFINED;
}

// A Resource whose read function is the argument.
JSValue make_resource(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  // `new_resource_object` takes over the references, while `argv` is only borrowed, hence the
  // duplicate. Slot 0 is the optional value, left undefined, and slot 1 is the read function that
  // a call of the wrapper runs.
  std::array<JSValue, 7> values{JS_UNDEFINED, JS_DupValue(ctx, argv[0]), JS_UNDEFINED, JS_UNDEFINED,
                                JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED};
  return new_resource_object(ctx, *state::context_state(ctx), values);
}

class SignalTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    host::enter_js(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      // `JS_SetPropertyStr` consumes the new function's reference, so nothing is freed here. The
      // declared length of 1 makes the engine fill a missing argument with undefined, so the
      // helpers may read `argv[0]` even in a call without arguments.
      JS_SetPropertyStr(ctx, global.get(), "makeSignal", JS_NewCFunction(ctx, make_signal, "makeSignal", 1));
      JS_SetPropertyStr(ctx, global.get(), "makeResource", JS_NewCFunction(ctx, make_resource, "makeResource", 1));
      JS_SetPropertyStr(ctx, global.get(), "disposeSignal",
                        JS_NewCFunction(ctx, dispose_signal, "disposeSignal", 1));
    });
  }
};

TEST_F(SignalTest, CallingReadsAndSetWrites) {
  EXPECT_EQ(eval_string("const s = makeSignal(1); const before = s(); s.set(5); [before, s()].join()"), "1,5");
  EXPECT_EQ(eval_string("typeof makeSignal(0)"), "function");
}

TEST_F(SignalTest, SetIsCachedAsAnOwnPropertyAndWorksWithoutThis) {
  // The first read of `s.set` is what creates the own property, so the descriptor must be fetched
  // after it; before that the accessor exists only on the prototype.
  EXPECT_EQ(eval_string("const s = makeSignal('a'); const set = s.set;"
                        "const d = Object.getOwnPropertyDescriptor(s, 'set');"
                        "[set === s.set, d.writable, d.enumerable, d.configurable, set.name, set.length].join()"),
            "true,false,false,true,set,1");
  // The setter is called bare, so it can find the signal only through the node handle bound into
  // it: 9 replaces 1.
  EXPECT_EQ(eval_string("const t = makeSignal(1); const f = t.set; f(9); t()"), "9");
}

TEST_F(SignalTest, UpdateAppliesTheFunctionAndAThrowingUpdaterChangesNothing) {
  EXPECT_EQ(eval_string("const s = makeSignal(41); s.update(x => x + 1); s()"), "42");
  // The updater throws before there is a result to store, so the script catches its error and the
  // signal still holds 1.
  EXPECT_EQ(eval_string("const u = makeSignal(1);"
                        "let msg; try { u.update(() => { throw new Error('no'); }); } catch (e) { msg = e.message; }"
                        "[msg, u()].join()"),
            "no,1");
}

TEST_F(SignalTest, UnboundSettersFromThePrototypeNeedALiveSignal) {
  // Here the accessor runs with the prototype as `this`, which is no live signal, so there is
  // nothing to bind or cache: two reads give two different functions. Such a function looks for
  // its signal in `this` at call time and throws a TypeError for a plain object.
  EXPECT_EQ(eval_string("const proto = Object.getPrototypeOf(makeSignal(0)); const set = proto.set;"
                        "let m; try { set.call({}, 1); } catch (e) { m = e.constructor.name + ': ' + e.message; }"
                        "[set === proto.set, typeof Object.getOwnPropertyDescriptor(proto, 'set').get, m].join()"),
            "false,function,TypeError: not a live signal");
  // With a live signal as `this` the unbound functions do write: `set2` stores 3, then the updater
  // doubles it to 6.
  EXPECT_EQ(eval_string("const s2 = makeSignal(0); const set2 = Object.getPrototypeOf(s2).set;"
                        "set2.call(s2, 3); Object.getPrototypeOf(s2).update.call(s2, x => x * 2); s2()"),
            "6");
}

TEST_F(SignalTest, SettersOfADisposedSignalDoNothing) {
  // Both setters are taken while the signal is alive, so they carry the handle of a node that is
  // then disposed. `map(String)` is needed because `join` turns undefined into an empty string,
  // which would hide the results.
  EXPECT_EQ(eval_string("const s = makeSignal(1); const set = s.set; const update = s.update;"
                        "disposeSignal(s);"
                        "[set(5), update(x => x + 1), s()].map(String).join()"),
            "undefined,undefined,undefined");
}

TEST_F(SignalTest, CallingAResourceCallsItsReadFunction) {
  // Strict mode keeps `this` undefined instead of replacing it with the global object, so the
  // result shows that the read function receives neither a receiver nor arguments.
  EXPECT_EQ(eval_string("const r = makeResource(function () { 'use strict'; return [String(this), arguments.length].join(); }); r()"),
            "undefined,0");
  EXPECT_EQ(eval_string("typeof makeResource(() => 1)"), "function");
}

TEST_F(SignalTest, SignalHoldingItselfIsCollected) {
  // The block keeps `s` from surviving as a global binding. What remains is a cycle from wrapper
  // to node to held object and back to the wrapper, which reference counts alone cannot free, so
  // the collector has to run.
  run("{ const s = makeSignal(null); s.set({ self: s }); }");
  enter_js(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  // The signal and its node are gone; a new one reuses the freed node.
  EXPECT_EQ(eval_string("makeSignal(7)()"), "7");
}

}  // namespace
}  // namespace qel_js::signals
