/*
 * Drives script signals, memos and resources through script run in a real host, and compares
 * joined strings with the expected results. The fixture puts four native factories on the global
 * object, and a test's script then creates, writes and disposes nodes through them. Values that a
 * later evaluation needs are kept on globalThis. Some tests also work on the reactive runtime from
 * C++, to count its occupied slots, own nodes or attach a native effect. Expected run counts
 * include the run at creation, because memos and effects compute once as soon as they are made.
 */
#include "qel_js/ui/signals.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_js::inline ui::signals {
namespace {

using qel_js::testing::HostFixture;

JSValue make_signal(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  return new_signal_object(ctx, *state::context_state(ctx), argc > 0 ? argv[0] : JS_UNDEFINED);
}

// Disposes the node of the signal given (as its owner would).
JSValue dispose_signal(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  // Registered with length 1, so QuickJS supplies undefined for a missing argument and argv[0] is
  // always readable. Disposing the same signal twice is harmless: the second time live_signal
  // finds no live node.
  state::JsContextState& st = *state::context_state(ctx);
  if (auto h = live_signal(ctx, st, argv[0])) dispose_node(st, *h);
  return JS_UNDEFINED;
}

JSValue make_memo(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  return new_memo_object(ctx, *state::context_state(ctx), argv[0]);
}

// A Resource whose data signal is the argument.
JSValue make_resource(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  auto record = std::make_unique<ResourceRecord>();
  // The arguments are only borrowed for the call, so the record needs a reference of its own.
  record->data = ScriptValue(ctx, JS_DupValue(ctx, argv[0]));
  return new_resource_object(ctx, *state::context_state(ctx), std::move(record));
}

class SignalTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // Creating functions and setting globals needs a context inside a script entry.
    // JS_SetPropertyStr takes over each new function value, so only the global object's handle is
    // released here.
    host::enter_js(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "makeSignal", JS_NewCFunction(ctx, make_signal, "makeSignal", 1));
      JS_SetPropertyStr(ctx, global.get(), "makeResource", JS_NewCFunction(ctx, make_resource, "makeResource", 1));
      JS_SetPropertyStr(ctx, global.get(), "makeMemo", JS_NewCFunction(ctx, make_memo, "makeMemo", 1));
      JS_SetPropertyStr(ctx, global.get(), "disposeSignal",
                        JS_NewCFunction(ctx, dispose_signal, "disposeSignal", 1));
    });
  }
};

TEST_F(SignalTest, CallingReadsAndSetWrites) {
  EXPECT_EQ(eval_string("const s = makeSignal(1); const before = s(); s.set(5); [before, s()].join()"), "1,5");
  EXPECT_EQ(eval_string("typeof makeSignal(0)"), "function");
}

// A repeated read gives the same function because the first one defined an own property that hides
// the prototype's accessor. The property is neither writable nor enumerable, so assignment cannot
// replace the setter and enumeration does not show it.
TEST_F(SignalTest, SetIsCachedAsAnOwnPropertyAndWorksWithoutThis) {
  EXPECT_EQ(eval_string("const s = makeSignal('a'); const set = s.set;"
                        "const d = Object.getOwnPropertyDescriptor(s, 'set');"
                        "[set === s.set, d.writable, d.enumerable, d.configurable, set.name, set.length].join()"),
            "true,false,false,true,set,1");
  EXPECT_EQ(eval_string("const t = makeSignal(1); const f = t.set; f(9); t()"), "9");
}

TEST_F(SignalTest, UpdateAppliesTheFunctionAndAThrowingUpdaterChangesNothing) {
  EXPECT_EQ(eval_string("const s = makeSignal(41); s.update(x => x + 1); s()"), "42");
  EXPECT_EQ(eval_string("const u = makeSignal(1);"
                        "let msg; try { u.update(() => { throw new Error('no'); }); } catch (e) { msg = e.message; }"
                        "[msg, u()].join()"),
            "no,1");
}

// Read off the prototype itself there is no signal to bind, so each read makes a fresh function
// that looks for its signal in `this` when called. In the second script 0 becomes 3 through `set`,
// then 6 through `update`.
TEST_F(SignalTest, UnboundSettersFromThePrototypeNeedALiveSignal) {
  EXPECT_EQ(eval_string("const proto = Object.getPrototypeOf(makeSignal(0)); const set = proto.set;"
                        "let m; try { set.call({}, 1); } catch (e) { m = e.constructor.name + ': ' + e.message; }"
                        "[set === proto.set, typeof Object.getOwnPropertyDescriptor(proto, 'set').get, m].join()"),
            "false,function,TypeError: not a live signal");
  EXPECT_EQ(eval_string("const s2 = makeSignal(0); const set2 = Object.getPrototypeOf(s2).set;"
                        "set2.call(s2, 3); Object.getPrototypeOf(s2).update.call(s2, x => x * 2); s2()"),
            "6");
}

TEST_F(SignalTest, SettersOfADisposedSignalDoNothing) {
  // Both setters are taken while the signal is alive, since they must stay callable afterwards.
  // The map to String matters: join alone would print undefined as an empty string.
  EXPECT_EQ(eval_string("const s = makeSignal(1); const set = s.set; const update = s.update;"
                        "disposeSignal(s);"
                        "[set(5), update(x => x + 1), s()].map(String).join()"),
            "undefined,undefined,undefined");
}

TEST_F(SignalTest, CallingAResourceCallsItsDataSignal) {
  // A plain function takes the place of the data signal to show how it is called. Strict mode
  // keeps an undefined `this` from being replaced by the global object, so the result proves that
  // neither a receiver nor arguments are passed.
  EXPECT_EQ(eval_string("const r = makeResource(function () { 'use strict'; return [String(this), arguments.length].join(); }); r()"),
            "undefined,0");
  EXPECT_EQ(eval_string("typeof makeResource(() => 1)"), "function");
}

// Counts every occupied slot of whatever kind, including those the environment made. Callers
// therefore compare with a count taken earlier instead of expecting a fixed number.
size_t live_nodes(const reactive::ReactiveRuntime& rt) {
  size_t n = 0;
  for (uint32_t i = 0; i < reactive::slot_count(rt); ++i) {
    n += reactive::slot_kind(rt, i) != reactive::NodeKind::Free ? 1 : 0;
  }
  return n;
}

TEST_F(SignalTest, SignalAndMemoHoldingThemselvesAreCollected) {
  const size_t before = live_nodes(reactive_runtime);
  // The signal's value refers back to its own wrapper, a cycle that reference counting alone
  // cannot free. The block scope keeps `s` from staying reachable as a global.
  run("{ const s = makeSignal(null); s.set({ self: s }); }");
  // Here the cycle goes through the compute closure, which captures `m`. The run at creation comes
  // before the assignment, so the value the memo holds is null.
  run("{ let m = null; m = makeMemo(() => m); m(); }");
  EXPECT_EQ(live_nodes(reactive_runtime), before + 2);
  enter_js(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  // The wrappers and their nodes are gone; a new one reuses a freed node.
  EXPECT_EQ(live_nodes(reactive_runtime), before);
  EXPECT_EQ(eval_string("makeSignal(7)()"), "7");
}

TEST_F(SignalTest, MemoRunsAtCreationAndAgainOnlyWhenWhatItReadChanged) {
  EXPECT_EQ(eval_string("globalThis.runs = 0; globalThis.s = makeSignal(2);"
                        "globalThis.m = makeMemo(() => { runs++; return s() * 10; }); runs"),
            "1");
  EXPECT_EQ(eval_string("[m(), m(), runs].join()"), "20,20,1");
  // A strictly equal write changes nothing; another value reruns the memo
  // once, in the flush of the write.
  EXPECT_EQ(eval_string("s.set(2); const a = runs; s.set(3); [a, runs, m(), m(), runs].join()"), "1,2,30,30,2");
  // The updater returns the value it was given, so strict equality drops the write and the count
  // stays at 2.
  EXPECT_EQ(eval_string("s.update(x => x); runs"), "2");
}

// The memo runs once a write, with its previous value, and follows the
// signal its latest run read: the one it left no longer runs it.
TEST_F(SignalTest, MemoFollowsTheSignalItsLatestRunReadAndSeesItsPreviousValue) {
  // Creation logs undefined and gives 1; a.set(2) logs 1 and gives 2; pick.set(false) logs 2 and
  // gives 10; a.set(3) runs nothing; b.set(11) logs 10 and gives 11. That makes four runs, and the
  // two reads at the end add none.
  EXPECT_EQ(eval_string("globalThis.log = []; const pick = makeSignal(true);"
                        "const a = makeSignal(1); const b = makeSignal(10);"
                        "const m = makeMemo((prev) => { log.push(prev); return pick() ? a() : b(); });"
                        "a.set(2); pick.set(false); a.set(3); b.set(11);"
                        "[log.map(String).join(' '), m(), m(), log.length].join('|')"),
            "undefined 1 2 10|11|11|4");
}

TEST_F(SignalTest, MemoWithAStrictlyEqualResultDoesNotRerunItsReaders) {
  // Going from 1 to 3 reruns `parity`, but its result is still 1, so `label` stays at one run.
  // Going to 4 changes the parity to 0 and `label` runs a second time.
  EXPECT_EQ(eval_string("globalThis.outer = 0; const s = makeSignal(1);"
                        "const parity = makeMemo(() => s() % 2);"
                        "const label = makeMemo(() => { outer++; return parity() ? 'odd' : 'even'; });"
                        "s.set(3); const a = [label(), outer]; s.set(4); [...a, label(), outer].join()"),
            "odd,1,even,2");
}

TEST_F(SignalTest, WritesNotifyNativeComputationsUnderStrictEquality) {
  ReactiveHandle h;
  host::enter_js(host(), [&](JSContext* ctx) {
    // The signal starts as undefined, so the first step's write of 1 counts as a change.
    h = create_signal_node(ctx, context_state(), JS_UNDEFINED);
  });
  int runs = 0;
  reactive::create_effect(reactive::NodeKind::Effect, reactive::make_compute([&](reactive::ValueRef) -> reactive::Computed {
    // The tracked read subscribes the effect to the node; without it no write would run the effect
    // again.
    reactive::track_and_get(h.index);
    ++runs;
    return reactive::make_value<int>(0);
  }));
  EXPECT_EQ(runs, 1);
  struct Step {
    const char* value;
    int runs;
  };
  // Strict equality: the same primitive or object is equal, NaN never is,
  // and +0 equals -0.
  const Step steps[] = {{"1", 2}, {"1", 2}, {"'1'", 3}, {"NaN", 4}, {"NaN", 5},
                        {"0", 6}, {"-0", 6}, {"globalThis.o = {}", 7}, {"o", 7}, {"({})", 8}};
  for (const Step& step : steps) {
    host::enter_js(host(), [&](JSContext* ctx) {
      auto v = host::evaluate(ctx, step.value, "step.js", JS_EVAL_TYPE_GLOBAL);
      // A failed assertion leaves only this lambda, so the loop still checks the count of that
      // step.
      ASSERT_TRUE(v.has_value());
      write_signal(ctx, context_state(), h, v->get());
    });
    EXPECT_EQ(runs, step.runs) << step.value;
  }
}

TEST_F(SignalTest, MemoThatThrowsThrowsToItsReaderAndKeepsItsValue) {
  EXPECT_EQ(eval_string("globalThis.s = makeSignal(1);"
                        "globalThis.m = makeMemo(() => { if (s() === 2) throw new Error('two'); return s(); });"
                        "m()"),
            "1");
  // The write's flush runs the memo: the write happens and its exception
  // reaches the writer when the write returns.
  EXPECT_EQ(eval_string("let w; try { s.set(2); } catch (e) { w = e.message; } [w, s()].join()"), "two,2");
  // The script caught the exception, so nothing may be left over for the host to report.
  EXPECT_TRUE(errors.empty());
  // A read runs it again and throws to the reader; the memo keeps its value
  // and recovers when its input does.
  EXPECT_EQ(eval_string("let msg; try { m(); } catch (e) { msg = e.message; } msg"), "two");
  // The failing run read `s` before it threw, so it still depends on the signal and this write
  // brings the memo back.
  EXPECT_EQ(eval_string("s.set(5); m()"), "5");
  EXPECT_TRUE(errors.empty());
  // A memo whose first run throws: the creation throws.
  EXPECT_EQ(eval_string("let c; try { makeMemo(() => { throw new Error('first'); }); } catch (e) { c = e.message; } c"),
            "first");
}

TEST_F(SignalTest, DisposingTheOwnerKillsTheSignalsMadeUnderIt) {
  const uint32_t owner = reactive::create_owner();
  const reactive::OwnerGuard guard = reactive::push_owner(owner);
  // The signal belongs to whichever owner is current when it is created, so the script has to run
  // between the push and the pop. Reading `owned.set` now caches a setter that is tried again
  // after the disposal.
  run("globalThis.owned = makeSignal(1); globalThis.ownedSet = owned.set;");
  reactive::pop_owner(guard);
  EXPECT_EQ(eval_string("ownedSet(2); owned()"), "2");
  reactive::dispose_node(owner);
  EXPECT_EQ(eval_string("[ownedSet(3), owned()].map(String).join()"), "undefined,undefined");
}

TEST_F(SignalTest, TeardownDisposesEveryScriptNode) {
  const size_t before_script = live_nodes(reactive_runtime);
  EXPECT_GT(before_script, 0u);  // the environment slots
  // Both wrappers stay reachable from globalThis, so garbage collection during the test could not
  // free their nodes.
  run("globalThis.keep = [makeSignal(1), makeMemo(() => 2)];");
  // The count below is still possible because the reactive runtime belongs to the fixture and
  // outlives the host.
  reset_host();
  EXPECT_EQ(live_nodes(reactive_runtime), 0u);
}

}  // namespace
}  // namespace qel_js::ui::signals
