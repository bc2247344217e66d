/*
 * Drives `each` and `cond` from script and checks the outcome from script and from the native rows
 * record. EachTest installs the native functions as globals along with a `render` that numbers its
 * calls, so a row's tag tells which call made it, and a tag that survives a list change shows that
 * the row was kept. A test puts its list in a signal, sets the signal, then reads the rows through
 * `e()` or the record. RowMaterialiseTest builds on this with culling on, and collects placeholder
 * ids from the queued ops, which is why older ops are drained before its list is made.
 */
#include "qel_js/dom/each.h"

#include <gtest/gtest.h>

#include "qel_core/reactive/reactive_slots.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/ui/reactive_exports.h"

namespace qel_js::dom {
namespace {

namespace op = qel_core::messages;
namespace reactive = qel_core::reactive;

// The element fixture with `each`, `cond`, `effect`, `batch` and `computed`
// as globals, and `rows(e)`: the rows of an Each as "tag:item:index" texts,
// where render below makes objects { tag, item, index }.
class EachTest : public testing::DomFixture {
 protected:
  void SetUp() override {
    DomFixture::SetUp();
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      struct Shim {
        const char* name;
        JSCFunction* fn;
        // The function's script-visible `length`. QuickJS also fills argv with undefined up to
        // this count, so `each(list, render)` still has a readable third argument.
        int length;
      };
      for (const Shim& s : {Shim{"each", js_each, 3}, Shim{"cond", js_cond, 3},
                            Shim{"effect", reactive_exports::effect, 1}, Shim{"batch", reactive_exports::batch, 1},
                            Shim{"computed", reactive_exports::computed, 2}}) {
        // JS_SetPropertyStr takes over the new function's reference, so nothing is freed here.
        JS_SetPropertyStr(ctx, global.get(), s.name, JS_NewCFunction(ctx, s.fn, s.name, s.length));
      }
    });
    // `render` looks up the global `renders` on each call, so a test can reset the counter or
    // replace it with an accessor. `show` passes items through JSON.stringify, which is why
    // strings appear quoted in the expected texts.
    run("globalThis.renders = 0;"
        "globalThis.render = (item, index) => ({ tag: 'r' + (renders++), item, index });"
        "globalThis.show = (e) => e().map(r => r.tag + ':' + JSON.stringify(r.item()) + ':' + r.index()).join(' ');");
    expect_no_errors();
  }
  // ASSERT_TRUE in a helper returns from the helper alone: the test marks a failure but runs on.
  // The message is evaluated only on failure, so `errors[0]` is not touched while the vector is
  // empty.
  void expect_no_errors() { ASSERT_TRUE(errors.empty()) << errors[0].text; }
  // Reads the record's structural counter without calling the each. The tests compare it before
  // and after a list change: one change of rows or order adds one, however many rows it touches.
  uint32_t version_of(const std::string& each) {
    uint32_t version = 0;
    with(each, [&](JSContext* ctx, JSValueConst value) { version = each_rows_of(ctx, value)->version; });
    return version;
  }
};

TEST_F(EachTest, AnEmptyOrNonArrayListGivesVersionOneAndNoRows) {
  run("globalThis.list = signal([]); globalThis.e = each(() => list(), render, x => x);");
  expect_no_errors();
  // The first build already counts, even though it made no rows.
  EXPECT_EQ(version_of("e"), 1u);
  EXPECT_EQ(eval_string("e().length"), "0");
  // The one-row list in between gives the non-array something to clear: 5 has to drop that row
  // without raising an error.
  run("list.set(['a']); e(); list.set(5); globalThis.after = e().length;");
  expect_no_errors();
  EXPECT_EQ(eval_string("after"), "0");
}

TEST_F(EachTest, CallingAnEachAnswersTheRowValuesAndSharesItsRows) {
  run("globalThis.list = signal(['a', 'b']); globalThis.e = each(() => list(), render);");
  expect_no_errors();
  EXPECT_EQ(eval_string("e().map(r => r.tag).join(' ')"), "r0 r1");
  uint32_t state = 0;
  with("e", [&](JSContext* ctx, JSValueConst value) { state = each_rows_of(ctx, value)->claim_state; });
  EXPECT_EQ(state, 2u);
}

TEST_F(EachTest, ASwapMovesRowsWithoutRenderingAndUpdatesTheirIndexes) {
  run("globalThis.list = signal(['a', 'b', 'c', 'd']);"
      "globalThis.e = each(() => list(), render);");
  expect_no_errors();
  EXPECT_EQ(eval_string("show(e)"), "r0:\"a\":0 r1:\"b\":1 r2:\"c\":2 r3:\"d\":3");
  const uint32_t before = version_of("e");
  // No key function is given, so the items themselves pair the rows: r0 and r2 stay put, r1 and r3
  // trade places and only their index signals change. Two rows move, yet the version rises by one.
  run("list.set(['a', 'd', 'c', 'b']);");
  EXPECT_EQ(eval_string("show(e)"), "r0:\"a\":0 r3:\"d\":1 r2:\"c\":2 r1:\"b\":3");
  EXPECT_EQ(eval_string("renders"), "4");
  EXPECT_EQ(version_of("e"), before + 1);
  // The same items again change nothing structural.
  run("list.set(['a', 'd', 'c', 'b']); e();");
  EXPECT_EQ(version_of("e"), before + 1);
}

// A kept row whose item and position did not change writes neither
// signal: what the row's content reads does not run again.
TEST_F(EachTest, AnUnchangedRowWritesNoSignal) {
  // The row's effect reads both `item()` and `index()`, so a write to either signal would add an
  // entry. Clearing `reads` drops the a0 and b1 of the first render, leaving c2 from the appended
  // row as the sole entry.
  run("globalThis.reads = []; globalThis.a = { id: 'a' }; globalThis.b = { id: 'b' }; globalThis.list = signal([a, b]);"
      "globalThis.e = each(() => list(), (item, index) => {"
      "  effect(() => reads.push(item().id + index())); return item; }, (x) => x.id);"
      "reads.length = 0; list.set([a, b, { id: 'c' }]); e();");
  expect_no_errors();
  EXPECT_EQ(eval_string("reads.join()"), "c2");
  // The same key with a new item object: only that row's item changes.
  run("reads.length = 0; list.set([a, { id: 'b' }, list()[2]]); e();");
  EXPECT_EQ(eval_string("reads.join()"), "b1");
}

TEST_F(EachTest, DuplicateKeysPairInOrder) {
  // Old rows are r0 (x, 1), r1 (y) and r2 (x, 2). In the new list y takes r1, the x with 3 takes
  // r0, the x with 4 takes r2, and z is rendered as r3. Items without `n` print as a dash.
  run("globalThis.list = signal([{k: 'x', n: 1}, {k: 'y'}, {k: 'x', n: 2}]);"
      "globalThis.e = each(() => list(), render, (item) => item.k);"
      "list.set([{k: 'y'}, {k: 'x', n: 3}, {k: 'x', n: 4}, {k: 'z'}]);");
  expect_no_errors();
  // The first new x takes the first old x row, the second the second.
  EXPECT_EQ(eval_string("e().map(r => r.tag + '=' + (r.item().n || '-')).join(' ')"), "r1=- r0=3 r2=4 r3=-");
  // Once more: the x rows keep their order, a third x is new.
  run("list.set([{k: 'x', n: 6}, {k: 'y'}, {k: 'x', n: 7}, {k: 'x', n: 8}]);");
  EXPECT_EQ(eval_string("e().map(r => r.tag + '=' + (r.item().n || '-')).join(' ')"), "r0=6 r1=- r2=7 r4=8");
}

// Keys must match the way a JavaScript Map matches them: NaN equals itself and 0 equals -0. Plain
// `===` would fail on NaN, and a bitwise comparison would fail on the zeros.
TEST_F(EachTest, NaNAndSignedZeroKeysMatch) {
  struct Case {
    const char* first;
    const char* second;
    int fresh;  // rows rendered for the second list
  };
  // Prefix and suffix scans, and the hashed middle.
  const Case cases[] = {{"[NaN, 0]", "[NaN, -0]", 0},
                        {"[1, NaN, 2]", "[3, NaN, 4]", 2},
                        {"[NaN, -0, 'a']", "['b', 0, NaN]", 1}};
  for (const Case& c : cases) {
    // The braces keep `kept` block-scoped, so running the script once per case declares no second
    // global const. In the third case NaN moves, -0 pairs with 0, and only 'b' is rendered, so
    // `fresh` is 1.
    run(std::string("globalThis.renders = 0; globalThis.list = signal(") + c.first +
        "); globalThis.e = each(() => list(), render, (item) => item);"
        "{ const kept = renders; list.set(" + c.second + "); e(); globalThis.fresh = renders - kept; }");
    expect_no_errors();
    EXPECT_EQ(eval_string("fresh"), std::to_string(c.fresh)) << c.first << " then " << c.second;
  }
}

// In index mode a row belongs to its position: new values are written into the existing rows' item
// signals, and a shorter list cuts rows off the tail. Five rows cut to three lose r3 and r4, and
// nothing is rendered again.
TEST_F(EachTest, IndexModeShrinksAndReplacesInPlace) {
  run("globalThis.list = signal([1, 2, 3, 4, 5]);"
      "globalThis.e = each(() => list(), render, 'index');");
  expect_no_errors();
  const uint32_t v1 = version_of("e");
  run("list.set([9, 8, 7, 6, 5]); e();");
  EXPECT_EQ(version_of("e"), v1) << "equal length changes nothing structural";
  EXPECT_EQ(eval_string("show(e)"), "r0:9:0 r1:8:1 r2:7:2 r3:6:3 r4:5:4");
  run("list.set([1, 2, 3]);");
  EXPECT_EQ(eval_string("show(e)"), "r0:1:0 r1:2:1 r2:3:2");
  EXPECT_EQ(version_of("e"), v1 + 1);
  EXPECT_EQ(eval_string("renders"), "5");
}

TEST_F(EachTest, AThrowingKeyFunctionLeavesTheCommonPrefix) {
  run("globalThis.list = signal(['a', 'b', 'c', 'd']);"
      "globalThis.e = each(() => list(), render, (item) => { if (item === 'boom') throw new Error('key'); return item; });");
  expect_no_errors();
  // The key function's error comes out of `list.set` itself. 'a' and 'b' match before 'boom'
  // throws, so those two rows stay, while c goes although the new list still holds it.
  run("try { list.set(['a', 'b', 'boom', 'c']); } catch (err) { globalThis.caught = err.message; }");
  EXPECT_EQ(eval_string("caught"), "key");
  errors.clear();
  // Looks at the record directly instead of calling `e()`, so the rows are seen as the failed
  // update left them.
  with("e", [&](JSContext* ctx, JSValueConst value) {
    std::string items;
    for (const EachRow& row : each_rows_of(ctx, value)->rows) {
      auto h = signals::live_signal(ctx, context_state(), row.item.get());
      ASSERT_TRUE(h);
      handles::Value item(ctx, signals::current_value(ctx, context_state(), *h));
      items += handles::CString(ctx, item.get()).str();
    }
    EXPECT_EQ(items, "ab");
  });
}

TEST_F(EachTest, ARowsCleanupsRunWhenItIsRemovedOrTheEachsOwnerGoes) {
  // The function an effect returns is its cleanup. This one reads `item()`, so the item signal
  // must still be readable while the removed row is being torn down. The kept row 'b' logs
  // nothing.
  run("globalThis.log = []; globalThis.list = signal(['a', 'b']);"
      "globalThis.owner = computed(() => each(() => list(), (item) => {"
      "  effect(() => () => log.push('gone ' + item())); return item(); }));"
      "globalThis.e = owner(); list.set(['b']); e();");
  expect_no_errors();
  EXPECT_EQ(eval_string("log.join()"), "gone a");
}

TEST_F(EachTest, WithCullingOnlyTheFirst32RowsRenderAndTheRestArePlaceholders) {
  host::enter_lock_only(host(), [](JSContext* ctx) { set_culling_flag(ctx, true); });
  // Drops ops queued earlier, so that the Remeasure ops counted below belong to this list.
  take_ops();
  run("globalThis.list = signal(Array.from({length: 40}, (_, i) => i));"
      "globalThis.e = each(() => list(), render);");
  expect_no_errors();
  EXPECT_EQ(eval_string("renders"), "32");
  std::vector<uint32_t> placeholders;
  for (const OpRecord& r : take_ops())
    if (const auto* m = r.get_if<op::Remeasure>()) placeholders.push_back(m->node);
  ASSERT_EQ(placeholders.size(), 8u);
  EXPECT_EQ(context_state().deferred_rows.borrow_mut()->size(), 8u);
  // Moving the last row to the front moves its placeholder to position 0.
  run("const l = list().slice(); l.unshift(l.pop()); list.set(l); e();");
  expect_no_errors();
  with("e()[0]", [&](JSContext* ctx, JSValueConst value) {
    const NodeRecord* node = node_of(ctx, value);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, placeholders.back());
    EXPECT_EQ(node->row_index(), 0u);
  });
  EXPECT_EQ(eval_string("renders"), "32");
  // Shrinking takes the placeholders out of the deferred-row table.
  run("list.set([1, 2]); e();");
  EXPECT_EQ(context_state().deferred_rows.borrow_mut()->size(), 0u);
}

// 34 rows with culling: rows 32 and 33 wait as placeholders; `ids` are
// the placeholders' node ids in row order.
class RowMaterialiseTest : public EachTest {
 protected:
  void SetUp() override {
    EachTest::SetUp();
    host::enter_lock_only(host(), [](JSContext* ctx) { set_culling_flag(ctx, true); });
    take_ops();
    // The effect stands in for whatever places the rows. Its first run makes `placements` 1, so
    // later values are one more than the number of times the rows were announced as changed.
    run("globalThis.list = signal(Array.from({length: 34}, (_, i) => i));"
        "globalThis.e = each(() => list(), render); globalThis.placements = 0;"
        "effect(() => { e(); placements++; });");
    expect_no_errors();
    for (const OpRecord& r : take_ops())
      if (const auto* m = r.get_if<op::Remeasure>()) ids.push_back(m->node);
    // 34 rows less the 32 rendered ones. The tests index `ids` directly and depend on this count.
    ASSERT_EQ(ids.size(), 2u);
  }
  void render_rows_now(std::vector<uint32_t> named) { host::render_rows(host(), std::move(named)); }
  std::vector<uint32_t> ids;
};

TEST_F(RowMaterialiseTest, APlaceholderNamedTwiceRendersOnceAndThePlacementRunsOnce) {
  // 999 is not among the collected ids and must be passed over without an error. Row 33 is the
  // 33rd render, hence tag r32, while its index stays 33.
  render_rows_now({ids[1], ids[1], 999});
  expect_no_errors();
  EXPECT_EQ(eval_string("renders"), "33");
  EXPECT_EQ(eval_string("placements"), "2");
  EXPECT_EQ(eval_string("[e()[33].tag, e()[33].item(), e()[33].index()].join()"), "r32,33,33");
  EXPECT_EQ(context_state().deferred_rows.borrow_mut()->size(), 1u);
  // A rendered row is not rendered again; both in one request bump once.
  render_rows_now({ids[1], ids[0]});
  EXPECT_EQ(eval_string("renders"), "34");
  EXPECT_EQ(eval_string("placements"), "3");
  // Nothing left to render: the counter stays.
  render_rows_now({ids[0]});
  EXPECT_EQ(eval_string("placements"), "3");
}

TEST_F(RowMaterialiseTest, ARowWhoseRenderThrowsKeepsWaitingAndIsReported) {
  run("globalThis.render_failing = true;"
      "globalThis.render_orig = render;");
  // The list's render function is the one it was made with: make it throw
  // through the shared counter instead.
  run("Object.defineProperty(globalThis, 'renders', { get() { if (render_failing) throw new Error('no row'); return 0; },"
      " set(v) {}, configurable: true });");
  render_rows_now({ids[0]});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("no row"), std::string::npos) << errors[0].text;
  // The failed row stays in the table and the placements do not run, so the same id can be
  // requested again below.
  EXPECT_EQ(context_state().deferred_rows.borrow_mut()->size(), 2u);
  EXPECT_EQ(eval_string("placements"), "1");
  errors.clear();
  run("render_failing = false;");
  render_rows_now({ids[0]});
  expect_no_errors();
  EXPECT_EQ(context_state().deferred_rows.borrow_mut()->size(), 1u);
}

// A row keeps its owner's generation: once that owner was disposed and its
// slot taken by another node, removing the row leaves the new node alone.
TEST_F(EachTest, RemovingARowWhoseOwnerSlotWasReusedDisposesNothingElse) {
  run("globalThis.list = signal(['a', 'b']); globalThis.e = each(() => list(), (item) => item());");
  expect_no_errors();
  reactive::ReactiveHandle stranger;
  with("e", [&](JSContext* ctx, JSValueConst value) {
    EachRowsRecord* record = each_rows_of(ctx, value);
    const reactive::ReactiveHandle owner = record->rows[0].owner;
    // dispose_node and create_owner take no runtime argument; the scope makes the fixture's
    // runtime the one they act on.
    reactive::RuntimeScope scope(reactive_runtime);
    reactive::dispose_node(owner.index);
    // The next owner takes the freed slot.
    const uint32_t index = reactive::create_owner();
    // Without this reuse the test would prove nothing: the row's stale handle has to point at a
    // slot that something else now occupies.
    ASSERT_EQ(index, owner.index);
    stranger = {index, reactive::slot_generation(reactive_runtime, index)};
  });
  run("list.set(['b']); e();");
  expect_no_errors();
  EXPECT_TRUE(reactive_runtime.live(stranger));
  // The stranger was created by hand, so the test disposes it itself.
  reactive::RuntimeScope scope(reactive_runtime);
  reactive::dispose_node(stranger.index);
}

TEST_F(EachTest, EachAsAChildPlacesTheRowsInOrder) {
  run("globalThis.list = signal(['a', 'b', 'c']);"
      "globalThis.parent = element('view');"
      "child(parent, each(() => list(), (item) => { const t = element('text'); child(t, () => item()); return t; }));");
  expect_no_errors();
  take_ops();
  // a and b keep their relative order, so moving c to the front is enough.
  run("list.set(['c', 'a', 'b']);");
  expect_no_errors();
  // One move, no new element.
  int inserts = 0, creates = 0;
  for (const OpRecord& r : take_ops()) {
    inserts += r.get_if<op::InsertChild>() != nullptr;
    creates += r.get_if<op::CreateElement>() != nullptr || r.get_if<op::CreateText>() != nullptr;
  }
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(creates, 0);
}

TEST_F(EachTest, CondRerunsItsBranchOnlyWhenTheTruthinessFlips) {
  // 1, 2 and 3 are all truthy, so `then` runs once for the three of them; 0 flips the condition
  // and runs `else`.
  run("globalThis.s = signal(1); globalThis.runs = [];"
      "globalThis.c = cond(() => s(), () => { runs.push('then'); return 'yes'; }, () => { runs.push('else'); return 'no'; });"
      "globalThis.first = c(); s.set(2); c(); s.set(3); c(); s.set(0); globalThis.second = c();"
      "globalThis.d = cond(() => true, 'not a function');");
  expect_no_errors();
  EXPECT_EQ(eval_string("[first, second, runs.join()].join('|')"), "yes|no|then,else");
  EXPECT_EQ(eval_string("String(d())"), "undefined");
}

}  // namespace
}  // namespace qel_js::dom
