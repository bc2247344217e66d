/*
 * Runs small JavaScript programs in the fixture's context and checks the op records they queue,
 * their results or the errors they report. A typical test builds nodes and signals with `run`,
 * drains the queue with `take_ops`, writes a signal and compares what the rerun effects queued.
 * The expected records spell out node ids: the root is 1, and nodes made by a script get 2, 4, 6
 * and so on in creation order, texts included, so adding or reordering a creation in a script
 * shifts the ids after it. Where no op shows the effect, tests enter the context with
 * `enter_lock_only` and use the C++ functions directly.
 */
#include "qel_js/dom/children.h"

#include <gtest/gtest.h>

#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/test_support.h"

namespace qel_js::dom {
namespace {

namespace op = qel_core::messages;
using qel_core::messages::OpRecord;
using qel_core::records::kNoNode;

class ChildrenTest : public testing::DomFixture {
 protected:
  // The first `take_ops` throws away what earlier steps queued, so the result holds the records of
  // `source` alone. An error fails the test but the records are still returned, so the caller's
  // comparison is reported too.
  std::vector<OpRecord> ops_after(const std::string& source) {
    take_ops();
    run(source);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].text);
    return take_ops();
  }
};

TEST_F(ChildrenTest, AFunctionChildFollowsItsSignalAndUpdatesATextInPlace) {
  run("globalThis.s = signal('a'); globalThis.p = element('text'); child(p, () => s());");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  // The element is node 2 and its text node 4. An `InsertChild` lists whether there is an anchor,
  // the anchor, the parent and the child, so `{0, kNoNode, 2, 4}` puts 4 at the end of 2.
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::CreateElement{2, 1}}, OpRecord{op::CreateText{"a", 4}},
                                               OpRecord{op::InsertChild{0, kNoNode, 2, 4}}}));
  // The text keeps id 4: the rerun creates and inserts nothing, it only changes the string.
  EXPECT_EQ(ops_after("s.set('b');"), (std::vector<OpRecord>{OpRecord{op::SetText{"b", 4}}}));
  // The same value again changes nothing.
  EXPECT_TRUE(ops_after("s.set('b');").empty());
}

TEST_F(ChildrenTest, AFunctionChildReconcilesItsNodesWithFewMoves) {
  run("globalThis.x = element('view'); globalThis.y = element('view'); globalThis.z = element('view');"
      "globalThis.tail = element('view'); insert(root, tail);"
      "globalThis.order = signal([x, y, z]); child(root, () => order(), tail);");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  // x 2, y 4, z 6, tail 8; all three went before the tail.
  const std::vector<OpRecord> first = take_ops();
  // Four creations, the insertion of the tail, then one insertion for each of x, y and z make 8
  // records; indexes 5 to 7 are the three children, each placed before node 8.
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[5], (OpRecord{op::InsertChild{1, 8, 1, 2}}));
  EXPECT_EQ(first[7], (OpRecord{op::InsertChild{1, 8, 1, 6}}));
  // [x, y, z] to [z, x, y] moves z only.
  EXPECT_EQ(ops_after("order.set([z, x, y]);"), (std::vector<OpRecord>{OpRecord{op::InsertChild{1, 2, 1, 6}}}));
  // The removals follow the order on screen after the move, z (6), x (2), y (4), not the order of
  // creation. The tail belongs to no run of the effect and stays.
  EXPECT_EQ(ops_after("order.set([]);"),
            (std::vector<OpRecord>{OpRecord{op::RemoveChild{1, 6}}, OpRecord{op::RemoveChild{1, 2}},
                                   OpRecord{op::RemoveChild{1, 4}}}));
}

TEST_F(ChildrenTest, AFunctionResultGetsItsOwnEffectWhoseNodesGoWithIt) {
  // The outer function reads `on` and gives back another function, which is rendered by an effect
  // nested in the outer one. `s` is read inside the inner function, so a write to it must not run
  // the outer effect.
  run("globalThis.on = signal(true); globalThis.s = signal('a'); globalThis.p = element('text');"
      "child(p, () => on() ? () => s() : 'off');");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  take_ops();
  // The inner effect follows s alone.
  EXPECT_EQ(ops_after("s.set('b');"), (std::vector<OpRecord>{OpRecord{op::SetText{"b", 4}}}));
  // Switching away removes the inner effect's text and inserts the new one.
  EXPECT_EQ(ops_after("on.set(false);"),
            (std::vector<OpRecord>{OpRecord{op::RemoveChild{2, 4}}, OpRecord{op::CreateText{"off", 6}},
                                   OpRecord{op::InsertChild{0, kNoNode, 2, 6}}}));
  // The switch to 'off' disposed the inner effect, so nothing follows `s` any more. An effect left
  // alive would queue an op here for the removed text.
  EXPECT_TRUE(ops_after("s.set('c');").empty());
}

TEST_F(ChildrenTest, StaticValuesAreInsertedAtOnce) {
  // Nested arrays are flattened in order, the number 1 becomes the text "1", and null makes no
  // node, hence two texts and no third record pair.
  EXPECT_EQ(ops_after("const t = element('text'); child(t, ['a', [1, null]]);"),
            (std::vector<OpRecord>{OpRecord{op::CreateElement{2, 1}}, OpRecord{op::CreateText{"a", 4}},
                                   OpRecord{op::InsertChild{0, kNoNode, 2, 4}}, OpRecord{op::CreateText{"1", 6}},
                                   OpRecord{op::InsertChild{0, kNoNode, 2, 6}}}));
}

TEST_F(ChildrenTest, AnArrayWithAFunctionInsideIsDynamic) {
  run("globalThis.s = signal('a'); globalThis.t = element('text'); child(t, ['x', [() => s()]]);");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  take_ops();
  // The first run made the texts 4 and 6. Updating in place is for a single text child, so this
  // run makes 8 and 10 although 'x' did not change.
  const std::vector<OpRecord> ops = ops_after("s.set('b');");
  // The whole array is rendered again; its texts become new nodes.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], (OpRecord{op::CreateText{"x", 8}}));
  EXPECT_EQ(ops[1], (OpRecord{op::CreateText{"b", 10}}));
}

// The first array holds one function and 63 wraps are put around it: 1 + 63 = 64 arrays, the
// deepest value still found dynamic. The last script's `big` has a length of 2000000 but no
// elements, so its length is enough to exceed the budget, and the RangeError comes out of `child`
// because it belongs to the first run.
TEST_F(ChildrenTest, DynamicArraysAreFoundToTheNestingLimit) {
  // A function 64 arrays deep makes the value dynamic; one level more is
  // not looked at, and the static path then refuses the nesting.
  EXPECT_EQ(eval_string("let a = [() => 'x']; for (let i = 0; i < 63; i++) a = [a];"
                        "const t = element('text'); child(t, a); 'ok'"),
            "ok");
  // Here 1 + 65 = 66 arrays surround the function, so it is not found and the error comes from
  // inserting the value as a static one.
  EXPECT_EQ(eval_string("let b = [() => 'x']; for (let i = 0; i < 65; i++) b = [b];"
                        "try { child(element('text'), b); 'no' } catch (e) { e.message }"),
            kChildrenTooDeep);
  // The budget of a dynamic child's run bounds what its function gives.
  EXPECT_EQ(eval_string("const big = []; big.length = 2000000;"
                        "try { child(element('view'), () => big); 'no' } catch (e) { e.constructor.name }"),
            "RangeError");
}

TEST_F(ChildrenTest, TheFirstRunsExceptionReachesTheCaller) {
  // The `catch` is in the script that calls `child`, so this passes only if the exception is
  // thrown from that call and not reported later by a job.
  EXPECT_EQ(eval_string("try { child(element('view'), () => { throw new Error('first'); }); 'no' }"
                        " catch (e) { e.message }"),
            "first");
}

TEST_F(ChildrenTest, ALaterRunsExceptionIsReported) {
  // The first run sees 0 and succeeds, which leaves the effect in place; the write of 1 makes the
  // second run throw, with no `child` call left to receive the exception.
  run("globalThis.s = signal(0); child(element('view'), () => { if (s() > 0) throw new Error('later'); return 'ok'; });");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  run("s.set(1);");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("later"), std::string::npos) << errors[0].text;
}

TEST_F(ChildrenTest, TheSpreadSetsOnlyChangedProps) {
  // `style` is a getter, so reading it in the spread tracks `w`, while `nativeID` and `children`
  // are plain values. `children` is rendered under the element and not set as a prop.
  run("globalThis.w = signal(10); globalThis.View = component('view', true);"
      "globalThis.v = View({ get style() { return {width: w()}; }, nativeID: 'n', children: 'x' });");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  const std::vector<OpRecord> first = take_ops();
  // The element, its two props, then its children.
  ASSERT_EQ(first.size(), 5u);
  EXPECT_TRUE(first[1].get_if<op::SetStyle>() != nullptr);
  EXPECT_TRUE(first[2].get_if<op::SetNativeProp>() != nullptr);
  EXPECT_EQ(first[3], (OpRecord{op::CreateText{"x", 4}}));
  // The getter builds a new object on each read, so the style is never strictly equal to the last
  // one and is set again. 'n' is equal and is skipped, which leaves a single record.
  const std::vector<OpRecord> again = ops_after("w.set(20);");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].get_if<op::SetStyle>() != nullptr);
  // The component itself is still callable for an unknown tag; it is the call that answers
  // undefined.
  EXPECT_EQ(eval_string("String(component('nope', false)({}))"), "undefined");
}

TEST_F(ChildrenTest, ATooltipFunctionSetsItsResult) {
  run("globalThis.tip = signal(null); globalThis.v = element('view'); globalThis.n = element('view');"
      "prop(v, 'tooltip', () => tip());");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  take_ops();
  // The function first answers null, then node `n`. The write reruns the effect, which sends the
  // function's result as one native prop.
  const std::vector<OpRecord> ops = ops_after("tip.set(n);");
  ASSERT_EQ(ops.size(), 1u);
  const auto* set = ops[0].get_if<op::SetNativeProp>();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->value.kind, qel_core::messages::to_byte(qel_core::messages::PropKind::Tooltip));
}

TEST_F(ChildrenTest, RemovedModalsKeepTheirDismissHandlers) {
  // Seventeen modals are one more than the 16 handlers that stay kept after removal. They are
  // created first, so modal i has the id 2 + 2i: `modals[0]` is 2 and `modals[1]` is 4.
  run("globalThis.modals = []; for (let i = 0; i < 17; i++) { const m = element('modal');"
      " handler(m, 'onLoad', () => 0); prop(m, 'onPress', () => i); modals.push(m); }"
      "globalThis.wrap = element('view'); insert(root, wrap);");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  // onDismiss has no prop name: install it directly.
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value modals = handles::property(ctx, handles::global_object(ctx).get(), "modals");
    // `Array` merely serves as a function that is at hand; the test checks whether the handler is
    // kept and does not call it.
    handles::Value fn = handles::property(ctx, handles::global_object(ctx).get(), "Array");
    for (uint32_t i = 0; i < 17; ++i) {
      handles::Value m(ctx, JS_GetPropertyUint32(ctx, modals.get(), i));
      NodeRecord* r = node_of(ctx, m.get());
      // A failed ASSERT leaves only this lambda, not the test, so the steps below would still run.
      ASSERT_TRUE(set_event_handler(ctx, *r, 21, fn.get()).has_value());
    }
  });
  // All modals are inserted before the first is removed, and they are removed in creation order,
  // which makes id 2 the oldest kept handler when the seventeenth arrives.
  run("for (const m of modals) insert(wrap, m); for (const m of modals) remove(wrap, m);");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    // The first modal (id 2) was dropped as the oldest; the second is kept.
    handles::Value first(ctx, kept_dismiss_handler(ctx, 2));
    handles::Value second(ctx, kept_dismiss_handler(ctx, 4));
    EXPECT_TRUE(first.is_undefined());
    EXPECT_FALSE(second.is_undefined());
  });
  run("insert(wrap, modals[1]);");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value second(ctx, kept_dismiss_handler(ctx, 4));
    EXPECT_TRUE(second.is_undefined());
    // Inserting the modal again takes its handler out of the keepers: 17 removed, less 1 dropped,
    // less 1 inserted again, leaves 15.
    EXPECT_EQ(context_state().dismiss_keepers.borrow()->size(), 15u);
  });
}

TEST_F(ChildrenTest, TheContextSetUpMakesTheRootNode) {
  // Reading a global that does not exist would throw a ReferenceError, so this also shows that
  // `root` is defined before any script makes a node.
  EXPECT_EQ(eval_string("root === root"), "true");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value root(ctx, node_for_id(ctx, 1));
    NodeRecord* r = node_of(ctx, root.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, kUnknownKind);
  });
}

// The qel:rt exports `spread` and `component`, as compiled code calls them.
class RtExportsTest : public ChildrenTest {
 protected:
  // The base set-up must come first, since the functions are put on the global object of the
  // context it prepares.
  void SetUp() override {
    ChildrenTest::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      // `JS_SetPropertyStr` takes over the reference of the new function, so it must not be freed
      // here.
      JS_SetPropertyStr(ctx, global.get(), "spread", JS_NewCFunction(ctx, js_spread, "spread", 2));
      // The fixture's scripts already use `component` and `insert` as globals with other
      // parameters, so these two exports get names of their own.
      JS_SetPropertyStr(ctx, global.get(), "rtComponent", JS_NewCFunction(ctx, qel_js::dom::js_component, "component", 2));
      JS_SetPropertyStr(ctx, global.get(), "rtInsert", JS_NewCFunction(ctx, js_insert_child, "insert", 3));
    });
  }
};

TEST_F(RtExportsTest, ASpreadKeyHoldingUndefinedAppliesNothingOnTheFirstRun) {
  run("globalThis.v = element('view');");
  take_ops();
  EXPECT_TRUE(ops_after("spread(v, { a: undefined });").empty());
  // A key with a value is applied, and again only when it changes.
  run("globalThis.id = signal('x'); spread(v, { get nativeID() { return id(); } });");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  EXPECT_EQ(take_ops().size(), 1u);
  EXPECT_EQ(ops_after("id.set('y');").size(), 1u);
  EXPECT_TRUE(ops_after("id.set('y');").empty());
}

TEST_F(RtExportsTest, SignalsReadInsideAComponentDoNotRerunTheCallingEffect) {
  // The memo calls the component, which reads `s`. Were that read tracked by the memo, the second
  // `m()` would compute again and the result would be "2 7,7"; with the observer suspended it
  // stays "1 7".
  run("globalThis.s = signal(0); globalThis.runs = 0; globalThis.got = [];"
      "globalThis.m = memo(() => { runs++; return rtComponent((p) => { got.push(p.k); return s(); }, {k: 7}); });"
      "m(); s.set(1); m();");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  EXPECT_EQ(eval_string("runs + ' ' + got.join()"), "1 7");
  // A non-function is the engine's own TypeError.
  EXPECT_EQ(eval_string("try { rtComponent(5); 'no' } catch (e) { e instanceof TypeError }"), "true");
}

TEST_F(RtExportsTest, InsertWithANullOrNumberAnchorAppends) {
  run("globalThis.a = element('view'); globalThis.b = element('view'); globalThis.c = element('view');"
      "insert(root, a);");
  take_ops();
  // Neither null nor 3 is a node, so both insertions carry no anchor: b (4) and then c (6) go to
  // the end of the root.
  EXPECT_EQ(ops_after("rtInsert(root, b, null); rtInsert(root, c, 3);"),
            (std::vector<OpRecord>{OpRecord{op::InsertChild{0, kNoNode, 1, 4}},
                                   OpRecord{op::InsertChild{0, kNoNode, 1, 6}}}));
}

// bindProp sets the prop from its getter, again only when the answer is
// no longer strictly equal.
TEST_F(ChildrenTest, ABoundPropFollowsItsGetter) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "bindProp", JS_NewCFunction(ctx, js_bind_prop, "bindProp", 3));
  });
  take_ops();
  run("globalThis.s = signal(1); globalThis.v = element('view'); bindProp(v, '$size', () => s());");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  // Each call drains the queue, so it counts the settings since the previous call. Other records,
  // such as the element's creation, are passed over, and the prop `$size` arrives under the name
  // "size".
  auto sends = [&] {
    size_t n = 0;
    for (const OpRecord& r : take_ops())
      if (const auto* p = r.get_if<op::SetNativeProp>()) n += p->value.name && *p->value.name == "size";
    return n;
  };
  EXPECT_EQ(sends(), 1u);
  run("s.set(1);");
  EXPECT_EQ(sends(), 0u);
  // '1' equals 1 under `==` but not under `===`, so the prop is set again.
  run("s.set('1');");
  EXPECT_EQ(sends(), 1u);
  run("let caught; try { bindProp(5, 'x', () => 1); } catch (e) { caught = e.message; } globalThis.caught = caught;");
  EXPECT_EQ(eval_string("caught"), kNotANode);
}

// How often a bound prop is set again when its getter runs three times
// (bound, then two writes of what it reads): equal answers by `===` are set
// once, except a tooltip function, which each setting runs.
TEST_F(ChildrenTest, ABoundPropIsSetAgainOnlyForAnswersThatAreNotStrictlyEqual) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "bindProp", JS_NewCFunction(ctx, js_bind_prop, "bindProp", 3));
  });
  struct Case {
    const char* prop;
    const char* answer;  // an expression of t, the run's number
    size_t sets;
  };
  // `t` is 0, 1 and 2 in the three runs. `t < 2 ? 'a' : 'b'` therefore answers a, a, b and is set
  // twice, while `t % 2 ? -0 : 0` answers 0, -0, 0 and is set once.
  const Case cases[] = {
      {"$v", "same", 1},                     // one object every run
      {"$v", "NaN", 3},                      // NaN is never === NaN
      {"$v", "t % 2 ? -0 : 0", 1},           // 0 === -0
      {"$v", "t < 2 ? 'a' : 'b'", 2},
      {"ref", "countingFunction", 1},        // the same function: set once
      {"tooltip", "countingFunction", 3},    // a tooltip function: every run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prop) + " = " + c.answer);
    // The globals are made anew for each case, so `calls` starts at 0 and no effect of an earlier
    // case follows the new `tick`.
    run("globalThis.tick = signal(0); globalThis.calls = 0; globalThis.same = { a: 1 };"
        "globalThis.countingFunction = () => { calls++; return 'tip'; };"
        "globalThis.v = element('view');");
    take_ops();
    // The counts rely on each write starting a run of its own: if the two writes shared one run,
    // NaN would be set twice and not three times.
    run(std::string("bindProp(v, '") + c.prop + "', () => { const t = tick(); return " + c.answer + "; });"
        "tick.set(1); tick.set(2);");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    size_t sets = 0;
    if (std::string_view(c.prop) == "$v") {
      for (const OpRecord& r : take_ops())
        if (const auto* p = r.get_if<op::SetNativeProp>()) sets += p->value.name && *p->value.name == "v";
    } else {
      // A function given as `ref` or `tooltip` is called when it is set, so its own call count
      // stands for the number of settings.
      sets = static_cast<size_t>(std::stoul(eval_string("calls")));
    }
    EXPECT_EQ(sets, c.sets);
  }
}

// The first run's failure (a throwing getter, a getter that is no function)
// is the failure of `bindProp` itself.
TEST_F(ChildrenTest, ABoundGetterThatThrowsIsTheBindingsFailure) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "bindProp", JS_NewCFunction(ctx, js_bind_prop, "bindProp", 3));
  });
  // Both failures must be thrown by `bindProp` itself for the script to catch them. The number 7
  // is accepted as a getter and fails only when the first run calls it.
  run("let caught; try { bindProp(element('view'), '$v', () => { throw new Error('first'); }); }"
      "catch (e) { caught = e.message; } globalThis.caught = caught;"
      "let notFn; try { bindProp(element('view'), '$v', 7); } catch (e) { notFn = e.constructor.name; }"
      "globalThis.notFn = notFn;");
  EXPECT_EQ(eval_string("caught"), "first");
  EXPECT_EQ(eval_string("notFn"), "TypeError");
}

}  // namespace
}  // namespace qel_js::dom
