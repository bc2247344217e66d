#include "qel_js/ui/reactive_exports.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::reactive_exports {
namespace {

namespace reactive = qel_core::reactive;

// A memo that keeps its value while the truthiness of its result stays.
JSValue truthy_memo(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  signals::Equality truthiness;
  truthiness.mode = signals::EqualityMode::Truthiness;
  return signals::new_memo_object(ctx, *state::context_state(ctx), argv[0], truthiness);
}

// A render effect over the function given.
JSValue render_effect(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  state::JsContextState& st = *state::context_state(ctx);
  signals::create_script_effect(ctx, st, argv[0], reactive::NodeKind::RenderEffect);
  return signals::finish_call(ctx, st, JS_UNDEFINED);
}

// The owners the tests made, disposed before the context goes.
thread_local std::vector<uint32_t> t_owners;

// Runs fn under a new owner that provides the signal as its error boundary.
JSValue under_boundary(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  state::JsContextState& st = *state::context_state(ctx);
  uint32_t owner;
  JSValue result;
  {
    reactive::RuntimeScope scope(*st.reactive);
    owner = reactive::create_owner();
    t_owners.push_back(owner);
    const reactive::OwnerGuard guard = reactive::push_owner(owner);
    signals::provide_error_boundary(ctx, st, argv[0]);
    result = JS_Call(ctx, argv[1], JS_UNDEFINED, 0, nullptr);
    reactive::pop_owner(guard);
  }
  return signals::finish_call(ctx, st, result);
}

class ReactiveExportsTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    host::enter_js(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "truthyMemo", JS_NewCFunction(ctx, truthy_memo, "truthyMemo", 1));
      JS_SetPropertyStr(ctx, global.get(), "renderEffect", JS_NewCFunction(ctx, render_effect, "renderEffect", 1));
      JS_SetPropertyStr(ctx, global.get(), "underBoundary",
                        JS_NewCFunction(ctx, under_boundary, "underBoundary", 2));
    });
  }

  void TearDown() override {
    {
      reactive::RuntimeScope scope(reactive_runtime);
      for (uint32_t owner : t_owners) reactive::dispose_node(owner);
    }
    t_owners.clear();
    ModuleFixture::TearDown();
  }

  // Runs the body as a module that imports the reactive exports of `qel`.
  std::string run(const std::string& body) {
    return run_module("import { signal, computed, effect, batch, untracked, cleanup } from 'qel';\n" + body);
  }
};

TEST_F(ReactiveExportsTest, StrictEqualityDropsEqualWritesAndNotifiesNaN) {
  struct Case {
    const char* initial;
    const char* written;
    int runs;  // effect runs after the write, the first one included
  };
  const Case cases[] = {
      {"1", "1", 1},       {"1", "2", 2},          {"NaN", "NaN", 2}, {"0", "-0", 1},
      {"'a'", "'a'", 1},   {"{}", "{}", 2},        {"undefined", "undefined", 1},
      {"null", "undefined", 2},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("const s = signal(") + c.initial + "); let runs = 0;"
                               "effect(() => { s(); runs++; }); s.set(" + c.written + "); globalThis.out = runs;";
    EXPECT_EQ(run(source), "ok: " + std::to_string(c.runs)) << c.initial << " then " << c.written;
  }
}

TEST_F(ReactiveExportsTest, EqualsOptionChoosesTheEquality) {
  // false: every write notifies; true or a non-function: strict.
  EXPECT_EQ(run("const runs = [];"
                "for (const equals of [false, true, 0, 'x']) {"
                "  const s = signal(1, { equals }); let n = 0; effect(() => { s(); n++; }); s.set(1); s.set(1);"
                "  runs.push(n); }"
                "globalThis.out = runs.join();"),
            "ok: 3,1,1,1");
  // A function gets the previous value first and the new one second; a
  // truthy answer drops the write.
  EXPECT_EQ(run("const calls = []; const s = signal(1, { equals: (a, b) => { calls.push(a + '>' + b);"
                "  return Math.abs(a - b) < 10; } });"
                "let n = 0; effect(() => { s(); n++; }); s.set(5); s.set(50);"
                "globalThis.out = [calls.join(' '), s(), n].join('|');"),
            "ok: 1>5 1>50|50|2");
  EXPECT_EQ(run("const s = signal(0); const m = computed(() => s() * 0, { equals: false }); let n = 0;"
                "effect(() => { m(); n++; }); s.set(1); s.set(2); globalThis.out = n;"),
            "ok: 3");
}

TEST_F(ReactiveExportsTest, AThrowingEqualsWritesAndThrowsAfterTheWrite) {
  EXPECT_EQ(run("const s = signal(1, { equals: () => { throw new Error('eq'); } }); let seen = [];"
                "effect(() => { seen.push(s()); });"
                "let caught; try { s.set(2); } catch (e) { caught = e.message; }"
                "globalThis.out = [caught, s(), seen.join('')].join();"),
            "ok: eq,2,12");
}

TEST_F(ReactiveExportsTest, ATruthinessMemoKeepsTheValueOfItsLastChange) {
  EXPECT_EQ(run("const s = signal(1); const m = truthyMemo(() => s()); let n = 0;"
                "effect(() => { m(); n++; }); s.set(2); const kept = [m(), n]; s.set(0);"
                "globalThis.out = [...kept, m(), n].join();"),
            "ok: 1,1,0,2");
}

TEST_F(ReactiveExportsTest, ComputedRunsOnceAtOnceWithThePreviousValue) {
  EXPECT_EQ(run("const s = signal(1); const seen = [];"
                "const m = computed((prev) => { seen.push(String(prev)); return s() * 2; });"
                "const first = seen.length; s.set(2); m();"
                "globalThis.out = [first, seen.join(' '), m()].join('|');"),
            "ok: 1|undefined 2|4");
}

TEST_F(ReactiveExportsTest, EffectsRunAtOnceOrWhenTheBatchEnds) {
  EXPECT_EQ(run("const log = []; const s = signal(0);"
                "effect(() => log.push('outside ' + s()));"
                "batch(() => { effect(() => log.push('inside ' + s())); s.set(1); log.push('end of work'); });"
                "globalThis.out = log.join(', ');"),
            "ok: outside 0, end of work, inside 1, outside 1");
}

TEST_F(ReactiveExportsTest, RenderEffectsRunBeforeEffects) {
  EXPECT_EQ(run("const log = []; const s = signal(0);"
                "effect(() => { s(); log.push('effect'); });"
                "renderEffect(() => { s(); log.push('render'); });"
                "log.length = 0; s.set(1); globalThis.out = log.join();"),
            "ok: render,effect");
}

TEST_F(ReactiveExportsTest, ABatchThatThrowsStillFlushesThenThrows) {
  EXPECT_EQ(run("const s = signal(0); const seen = []; effect(() => seen.push(s()));"
                "let caught; try { batch(() => { s.set(7); throw new Error('mid'); }); } catch (e) { caught = e.message; }"
                "globalThis.out = [caught, seen.join('')].join();"),
            "ok: mid,07");
  EXPECT_EQ(run("globalThis.out = batch(() => 5);"), "ok: 5");
}

TEST_F(ReactiveExportsTest, UntrackedReadsRecordNoDependency) {
  EXPECT_EQ(run("const a = signal(1); const b = signal(1); let n = 0;"
                "effect(() => { a(); untracked(() => b()); n++; }); b.set(2); const afterB = n; a.set(2);"
                "let caught; try { untracked(() => { throw new Error('through'); }); } catch (e) { caught = e.message; }"
                "globalThis.out = [afterB, n, untracked(() => 9), caught].join();"),
            "ok: 1,2,9,through");
}

TEST_F(ReactiveExportsTest, CleanupsRunBeforeTheNextRunAndOnlyUnderAnOwner) {
  EXPECT_EQ(run("const log = []; const s = signal(0);"
                "effect(() => { const v = s(); log.push('run ' + v); cleanup(() => log.push('cleanup ' + v));"
                "  return () => log.push('returned ' + v); });"
                "s.set(1);"
                "const f = () => log.push('never'); const same = cleanup(f) === f;"
                "globalThis.out = [log.join(', '), same].join('|');"),
            "ok: run 0, returned 0, cleanup 0, run 1|true");
}

TEST_F(ReactiveExportsTest, ARunawayEffectGetsTheLoopErrorAndRunsAgainOnTheNextWrite) {
  // The effect stops writing once it reads a negative value.
  EXPECT_EQ(run("const s = signal(0); let runs = 0; let caught;"
                "try { effect(() => { runs++; if (s() >= 0) s.set(s() + 1); }); } catch (e) { caught = e.message; }"
                "const first = runs; s.set(-5);"
                "globalThis.out = [caught, first, runs - first].join('|');"),
            "ok: potential infinite loop: an effect keeps changing what it reads|1000001|1");
}

TEST_F(ReactiveExportsTest, AThrowUnderABoundaryReachesItsSignalOnce) {
  EXPECT_EQ(run("const errors = signal(undefined); const s = signal(0);"
                "const memos = underBoundary(errors, () => ["
                "  computed(() => { if (s() > 0) throw new Error('first ' + s()); return 0; }),"
                "  computed(() => { if (s() > 0) throw new Error('second'); return 0; }),"
                "]);"
                "s.set(1);"
                "const e = errors(); globalThis.out = [Array.isArray(e), e.length, e[0].message].join();"),
            "ok: true,1,first 1");
  // Without a boundary the exception reaches the writer.
  EXPECT_EQ(run("const s = signal(0); const m = computed(() => { if (s()) throw new Error('free'); });"
                "let caught; try { s.set(1); } catch (e) { caught = e.message; } globalThis.out = caught;"),
            "ok: free");
}

class ContextExportsTest : public ReactiveExportsTest {
 protected:
  std::string run(const std::string& body) {
    return run_module("import { signal, computed, effect, context, split, ErrorBoundary, View, Text } from 'qel';\n" +
                      body);
  }
};

TEST_F(ContextExportsTest, AProviderValueReachesANestedContextCall) {
  EXPECT_EQ(run("const Theme = context('light'); const seen = [];"
                "const Inner = () => { seen.push('inner ' + Theme()); return 'x'; };"
                "const Outer = () => Inner();"
                "const shown = Theme.Provider({ value: 'dark', children: () => Outer() });"
                "const nodes = shown();"
                "seen.push('outside ' + Theme());"
                "globalThis.out = [seen.join(', '), JSON.stringify(nodes), typeof Theme.Provider,"
                "  Theme.Provider.length].join('|');"),
            "ok: inner dark, outside light|[\"x\"]|function|1");
  // The nearest provider wins; a plain-value child is normalised too.
  EXPECT_EQ(run("const C = context(0); let seen;"
                "C.Provider({ value: 1, children: () => C.Provider({ value: 2, children: () => { seen = C(); return 7; } })() })();"
                "globalThis.out = [seen, JSON.stringify(C.Provider({ value: 3, children: ['a', 5, null] })())].join('|');"),
            "ok: 2|[\"a\",\"5\"]");
}

TEST_F(ContextExportsTest, ErrorBoundaryShowsTheFallbackAndResetRendersAgain) {
  EXPECT_EQ(run("const fail = signal(false); const shown = []; let reset;"
                "const b = ErrorBoundary({"
                "  children: () => { if (fail()) throw new Error('broke'); return 'fine'; },"
                "  fallback: (error, again) => { reset = again; return 'fallback: ' + error.message; } });"
                "effect(() => { let v = b(); while (typeof v === 'function') v = v(); shown.push(v); });"
                "fail.set(true);"
                "const afterThrow = shown[shown.length - 1];"
                "fail.set(false); const stillFallback = shown[shown.length - 1]; reset();"
                "globalThis.out = [afterThrow, stillFallback, shown[shown.length - 1]].join('|');"),
            "ok: fallback: broke|fallback: broke|fine");
  // A fallback that is not a function is shown as it is.
  EXPECT_EQ(run("const b = ErrorBoundary({ children: () => { throw new Error('at once'); }, fallback: 'plain' });"
                "let v = b(); while (typeof v === 'function') v = v();"
                "globalThis.out = String(b());"),
            "ok: plain");
}

TEST_F(ContextExportsTest, SplitKeepsGettersLazyAndCopiesDescriptors) {
  EXPECT_EQ(run("let reads = 0; const sym = Symbol('k');"
                "const props = { a: 1, b: 2, get c() { reads++; return 3; }, [sym]: 's' };"
                "const [picked, rest] = split(props, ['a', 'c']);"
                "const lazy = reads;"
                "globalThis.out = [Object.keys(picked).join(), Object.keys(rest).join(), rest[sym], lazy, picked.c,"
                "  reads, typeof Object.getOwnPropertyDescriptor(picked, 'c').get].join('|');"),
            "ok: a,c|b|s|0|3|1|function");
}

// The same fixture run under Node.js, with a split written from the
// language's own descriptor operations, recorded expected.txt.
TEST_F(ContextExportsTest, SplitMatchesTheRecordedOutsideRun) {
  const auto [fixture, expected] =
      qel_js::testing::read_recorded_run(std::string(QEL_SOURCE_DIR) + "/src/qel_js/ui/testdata/split");
  ASSERT_FALSE(fixture.empty());
  ASSERT_FALSE(expected.empty());
  std::string source = "globalThis.describe = ";
  source += fixture;
  source += ";\nglobalThis.out = describe(split);";
  EXPECT_EQ(run(source), "ok: " + expected);
}

TEST_F(ContextExportsTest, ElementConstructorsMakeTheirElements) {
  host().shared->pending_ops.take();
  EXPECT_EQ(run("View({ children: [Text({ children: 'hi' })] }); globalThis.out = View.length;"), "ok: 1");
  // The text element and its text are made first (the children value is
  // built before View runs), then the view, which takes them in.
  std::vector<std::string> made;
  for (const auto& r : host().shared->pending_ops.take()) {
    if (const auto* c = r.get_if<qel_core::messages::CreateElement>()) made.push_back("element " + std::to_string(c->kind));
    if (const auto* t = r.get_if<qel_core::messages::CreateText>()) made.push_back("text " + t->text);
  }
  EXPECT_EQ(made, (std::vector<std::string>{"element 1", "text hi", "element 0"}));
}

}  // namespace
}  // namespace qel_js::ui::reactive_exports
