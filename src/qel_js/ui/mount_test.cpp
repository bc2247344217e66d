/*
 * Runs small scripts in an engine host and checks `mount` by the element operations it queues and
 * by what the scripts leave in globals. The base fixture puts the C function on the global object,
 * `run` evaluates a script, and `take_ops` drains the queued operations, so a call whose result is
 * dropped marks where the next step starts. The derived fixture adds the hot-update global, with
 * which a module body can be evaluated again to see whether its mount is kept or replaced.
 */
#include "qel_js/ui/mount.h"

#include <gtest/gtest.h>

#include "qel_js/dom/test_support.h"
#include "qel_js/modules/hot.h"
#include "qel_js/ui/reactive_exports.h"

namespace qel_js::inline ui::mount {
namespace {

namespace op = qel_core::messages;
using qel_core::messages::OpRecord;
using qel_core::records::kNoNode;

class MountTest : public testing::DomFixture {
 protected:
  // The base SetUp comes first because `host()` is used right after it. `mount` is then set as a
  // plain global, so the scripts call it without importing a module.
  void SetUp() override {
    DomFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "mount", JS_NewCFunction(ctx, mount, "mount", 2));
    });
  }
  // ASSERT_TRUE returns from this helper alone, so a test goes on after a failure here. The
  // message may read errors[0] because gtest evaluates the streamed text only when the assertion
  // fails, that is, when the list is not empty.
  void expect_no_errors() { ASSERT_TRUE(errors.empty()) << errors[0].text; }
};

TEST_F(MountTest, InsertsTheComponentsResultUnderTheRootAndDisposeRemovesOnlyWhatItAdded) {
  // `before` is under the root when the mount is made. It is the node that dispose has to leave in
  // place, while both items of the array the component returns have to go.
  run("globalThis.before = element('view'); insert(root, before);"
      "globalThis.dispose = mount(() => { const v = element('view'); return [v, 'hi']; });");
  expect_no_errors();
  // before 2; the first mount tells the root the layout direction; the
  // component's view 4 and text 6 go under the root after it.
  op::PropValue left_to_right;
  left_to_right.kind = op::to_byte(op::PropKind::LayoutDirectionRtl);
  left_to_right.payload = false;
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::CreateElement{2, 0}},
                                               OpRecord{op::InsertChild{0, kNoNode, 1, 2}},
                                               OpRecord{op::SetNativeProp{1, std::move(left_to_right)}},
                                               OpRecord{op::CreateElement{4, 0}},
                                               OpRecord{op::InsertChild{0, kNoNode, 1, 4}},
                                               OpRecord{op::CreateText{"hi", 6}},
                                               OpRecord{op::InsertChild{0, kNoNode, 1, 6}}}));
  run("dispose();");
  expect_no_errors();
  // Nodes 4 and 6 leave and node 2 stays. The whole list is compared, so a removal of `before`
  // would fail here as an extra operation.
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::RemoveChild{1, 4}}, OpRecord{op::RemoveChild{1, 6}}}));
  // A second call finds nothing more to remove.
  run("dispose();");
  EXPECT_TRUE(take_ops().empty());
}

TEST_F(MountTest, DisposeAlsoRemovesChildrenTheTreeAddedLater) {
  // `late` is inserted by the script after mount has returned, so the component never answered it.
  // It becomes node 4 beside the component's node 2, and dispose is expected to remove both: what
  // counts is what came under the root after the mount, not who put it there.
  run("globalThis.dispose = mount(() => element('view'));"
      "globalThis.late = element('view'); insert(root, late);");
  expect_no_errors();
  // Drops the operations of the mount and the insertion, so that the comparison below sees those
  // of dispose alone.
  take_ops();
  run("dispose();");
  EXPECT_EQ(take_ops(), (std::vector<OpRecord>{OpRecord{op::RemoveChild{1, 2}}, OpRecord{op::RemoveChild{1, 4}}}));
}

TEST_F(MountTest, TheComponentGetsItsOptionsOrAnEmptyObject) {
  // Three calls cover the three cases: an object is passed on as it is, while the number 5 and a
  // missing argument both become an empty object. A component can therefore read its props without
  // testing them first.
  run("globalThis.seen = [];"
      "mount((p) => { seen.push(JSON.stringify(p)); return null; }, {a: 1});"
      "mount((p) => { seen.push(JSON.stringify(p)); return null; }, 5);"
      "mount((p) => { seen.push(JSON.stringify(p)); return null; });"
      "globalThis.result = seen.join(' ');");
  expect_no_errors();
  EXPECT_EQ(eval_string("result"), "{\"a\":1} {} {}");
}

TEST_F(MountTest, AThrowingComponentLeavesNoNodeAndNoEffectBehind) {
  // The component first makes a child bound to `s`, whose effect counts its runs, and only then
  // throws. The error has to reach the script's catch block, and both the node and the effect have
  // to be gone by then.
  run("globalThis.s = signal(0); globalThis.runs = 0;"
      "try { mount(() => { child(element('view'), () => { runs++; return String(s()); });"
      "                     throw new Error('boom'); }); }"
      "catch (e) { globalThis.caught = e.message; }");
  expect_no_errors();
  EXPECT_EQ(eval_string("caught"), "boom");
  // Creating the view may still have queued operations, so the list need not be empty. What must
  // not appear is an insertion whose parent is 1, the root.
  for (const OpRecord& r : take_ops()) EXPECT_FALSE(r.get_if<op::InsertChild>() && r.get_if<op::InsertChild>()->parent == 1);
  // The effect went with the mount's owner: writing its signal runs nothing.
  run("const before = runs; s.set(1); globalThis.reran = runs !== before;");
  EXPECT_EQ(eval_string("reran"), "false");
}

// An application never calls its mount's dispose function: the engine's end
// disposes the mount's owner, so the values its tree's cleanups hold are
// released before the runtime goes. A token object held by a cleanup counts
// its finalization.
JSClassID mount_token_class = 0;
// Shared by the whole test process, which is why the test sets it to 0 before it counts.
int mount_tokens_finalized = 0;
void finalize_mount_token(JSRuntime*, JSValueConst) { ++mount_tokens_finalized; }
JSValue make_mount_token(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  return JS_NewObjectClass(ctx, static_cast<int>(mount_token_class));
}

TEST_F(MountTest, TheEnginesEndReleasesWhatTheCleanupsOfAMountNeverDisposedHold) {
  mount_tokens_finalized = 0;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    JS_NewClassID(rt, &mount_token_class);
    const JSClassDef def{"MountToken", finalize_mount_token, nullptr, nullptr, nullptr};
    ASSERT_EQ(JS_NewClass(rt, mount_token_class, &def), 0);
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "cleanup", JS_NewCFunction(ctx, reactive_exports::cleanup, "cleanup", 1));
    JS_SetPropertyStr(ctx, global.get(), "token", JS_NewCFunction(ctx, make_mount_token, "token", 0));
  });
  // The cleanup closure captures `t`, so the token lives as long as the mount's owner keeps that
  // cleanup. The script drops the dispose function, which leaves the end of the engine as the one
  // thing that can release it.
  run("mount(() => { const t = token(); cleanup(() => t); return element('view'); });");
  expect_no_errors();
  EXPECT_EQ(mount_tokens_finalized, 0) << "the mount is live";
  // Ends the engine while the mount is still live. The count has to go from 0 to exactly 1.
  reset_host();
  EXPECT_EQ(mount_tokens_finalized, 1);
}

// The mounted tree stays live: its bound children follow their signals
// after mount returns, and stop once the mount is disposed.
TEST_F(MountTest, TheComponentsBoundChildrenKeepFollowingTheirSignalsUntilDispose) {
  // The child reads `count` through a memo, so a change passes through two steps before it reaches
  // the text. `seen` records each run of the child function: one at mount with 0, then one each
  // for 1 and 2.
  run("globalThis.count = signal(0); globalThis.seen = [];"
      "globalThis.dispose = mount(() => {"
      "  const label = memo(() => 'Ticks: ' + count());"
      "  const t = element('text'); child(t, () => { seen.push(label()); return label(); }); return t; });");
  expect_no_errors();
  take_ops();
  run("count.set(1); count.set(2);");
  expect_no_errors();
  EXPECT_EQ(eval_string("seen.join('|')"), "Ticks: 0|Ticks: 1|Ticks: 2");
  bool text_changed = false;
  for (const OpRecord& r : take_ops()) text_changed = text_changed || r.get_if<op::SetText>() != nullptr;
  EXPECT_TRUE(text_changed) << "the bound text child kept its first value";
  // After dispose the write of 3 must not run the child function, so `seen` still ends with
  // "Ticks: 2".
  run("dispose(); count.set(3);");
  expect_no_errors();
  EXPECT_EQ(eval_string("seen.join('|')"), "Ticks: 0|Ticks: 1|Ticks: 2");
}

TEST_F(MountTest, ReadsInsideTheComponentAreNotTracked) {
  // The mount happens inside a memo. If its read of `s` were tracked by `outer`, writing 1 would
  // make the second `outer()` compute again and mount a second time, giving 2 instead of 1.
  run("globalThis.s = signal(0); globalThis.mounts = 0;"
      "globalThis.outer = memo(() => { mount(() => { s(); mounts++; return null; }); return 1; }); outer();"
      "s.set(1); outer(); globalThis.count = String(mounts);");
  expect_no_errors();
  EXPECT_EQ(eval_string("count"), "1");
}

// Adds modules that can be evaluated again. App and Other are globals made once, so both
// evaluations of a module name the same function object, and `log` shows how often each of them
// was really rendered.
class HotMountTest : public MountTest {
 protected:
  void SetUp() override {
    MountTest::SetUp();
    // `install_global` answers a value that the caller owns. It is freed at once, and the scripts
    // reach the object through its global name.
    host::enter_lock_only(host(), [](JSContext* ctx) { JS_FreeValue(ctx, modules::hot::install_global(ctx)); });
    run("globalThis.hot = __qel_hot; globalThis.log = [];"
        "globalThis.App = () => { log.push('render app'); return element('view'); };"
        "globalThis.Other = () => { log.push('render other'); return element('view'); };");
    expect_no_errors();
  }
};

TEST_F(HotMountTest, AReEvaluationMountingTheSameComponentKeepsTheMount) {
  // `first` and `second` hold the dispose functions of the two evaluations. For a kept mount they
  // are the same object, and App is logged once.
  run("hot.define('main.js', () => { globalThis.first = mount(App); });"
      "hot.start('main.js');");
  expect_no_errors();
  take_ops();
  run("hot.update({ 'main.js': () => { globalThis.second = mount(App); } });");
  expect_no_errors();
  EXPECT_EQ(eval_string("[first === second, log.join()].join('|')"), "true|render app");
  for (const OpRecord& r : take_ops()) EXPECT_EQ(r.get_if<op::RemoveChild>(), nullptr) << "the kept mount stays";
}

TEST_F(HotMountTest, MountingAnotherComponentDisposesThePreviousMountsFirst) {
  run("hot.define('main.js', () => { mount(App); });"
      "hot.start('main.js');");
  expect_no_errors();
  take_ops();
  run("hot.update({ 'main.js': () => { mount(Other); } });");
  expect_no_errors();
  EXPECT_EQ(eval_string("log.join()"), "render app,render other");
  // The old view leaves the root before the new one is made.
  const std::vector<OpRecord> ops = take_ops();
  // Has to be an ASSERT: the next two lines index the list, and reading past a shorter one would
  // be undefined behaviour.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_TRUE(ops[0].get_if<op::RemoveChild>() != nullptr);
  EXPECT_TRUE(ops[1].get_if<op::CreateElement>() != nullptr);
  // Options given: never kept, even for the same component.
  run("hot.update({ 'main.js': () => { mount(Other, { a: 1 }); } });");
  EXPECT_EQ(eval_string("log.join()"), "render app,render other,render other");
}

}  // namespace
}  // namespace qel_js::ui::mount
