/*
 * Tests the element tree from two sides: scripts run against the bindings, and direct C++ calls on
 * Node objects and their records. Most tests build a small tree, take the commands it queued and
 * compare them with an expected list, or walk the script-side links and the rare fields of the
 * records. Node ids follow creation order (2, 4, 6 and so on, with the root at 1), so the expected
 * ids hold only while a test creates its nodes in the order written. Taking the commands also
 * empties the list, which is how set-up commands are dropped before the step under test.
 */
#include "qel_js/dom/dom.h"

#include <gtest/gtest.h>

#include "qel_js/dom/test_support.h"

namespace qel_js::dom {
namespace {

namespace op = qel_core::messages;
using qel_core::messages::OpRecord;

// Adds nothing to the shared fixture; it gives these tests their suite name and is the base of
// ReconcileTest below.
class DomTest : public testing::DomFixture {};

// Near misses matter as much as hits: a capital letter, a trailing space, an empty tag and a tag
// one letter short must all answer 255, so a lookup that folds case, trims or accepts prefixes
// fails here.
TEST(ElementKindTest, TagsMatchExactly) {
  struct Case {
    const char* tag;
    uint8_t kind;
  };
  for (const Case& c : {Case{"view", 0}, Case{"text", 1}, Case{"modal", 9}, Case{"headeritem", 10},
                        Case{"inputaccessory", 11}, Case{"shadertransition", 19}, Case{"gpuview", 22},
                        Case{"View", 255}, Case{"view ", 255}, Case{"", 255}, Case{"gpuvie", 255}}) {
    EXPECT_EQ(parse_element_kind(c.tag), c.kind) << c.tag;
  }
  EXPECT_EQ(kind_name(22), "GpuView");
  EXPECT_EQ(kind_name(255), "");
}

// The ids follow the calls: v is 2, t is 4 and l is 6. The three handler calls queue two commands,
// since the core hears only of the change from no handler to one and back.
TEST_F(DomTest, CommandsAreQueuedInScriptOrder) {
  run(R"(
    const v = element("view");
    const t = text("hi");
    const l = element("text");
    insert(root, v);
    insert(v, l);
    insert(l, t);
    handler(v, "onPress", () => 1);
    handler(v, "onPress", () => 2);   // a swap: nothing queued
    handler(v, "onPress", null);
    remove(root, v);
  )");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  // InsertChild reads as anchor flag, anchor, parent, child: {0, kNoNode, 1, 2} appends node 2
  // under the root. The texts and elements come first because the script creates all three before
  // it inserts any.
  std::vector<OpRecord> expected = {
      OpRecord{op::CreateElement{2, 0}},
      OpRecord{op::CreateText{"hi", 4}},
      OpRecord{op::CreateElement{6, 1}},
      OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 1, 2}},
      OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 2, 6}},
      OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 6, 4}},
      OpRecord{op::SetEventListening{2, 0, 1}},
      OpRecord{op::SetEventListening{2, 0, 0}},
      OpRecord{op::RemoveChild{1, 2}},
  };
  EXPECT_EQ(take_ops(), expected);
  // The tags are compared as plain numbers, so a change in the numbering of the commands fails
  // here even when the records still compare equal to each other.
  EXPECT_EQ(expected[0].tag(), 81u);
  EXPECT_EQ(expected[3].tag(), 87u);
  EXPECT_EQ(expected[6].tag(), 86u);
}

// A build of tens of thousands of nodes: the queued list grows past its
// first storage several times, and every command arrives once, in order.
TEST_F(DomTest, ALargeBuildQueuesEveryCommandInOrder) {
  // Each turn of the loop queues three commands, 36,000 in all. A width of 0, which comes up every
  // seventh turn, is still a declaration and must not be left out.
  run(R"(
    for (let i = 0; i < 12000; i++) {
      const v = element("view");
      prop(v, "style", {width: i % 7});
      insert(root, v);
    }
  )");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  const std::vector<OpRecord> ops = take_ops();
  ASSERT_EQ(ops.size(), 36000u);
  // View i has id 2 + 2i and its commands sit at 3i, 3i + 1 and 3i + 2. The last one, i = 11999,
  // has id 24000 and fills places 35997 to 35999, so one lost or doubled command shifts every
  // later check.
  for (uint32_t i = 0; i < 12000; ++i) {
    const NodeId id = 2 + 2 * i;
    const auto* created = ops[3 * i].get_if<op::CreateElement>();
    const auto* styled = ops[3 * i + 1].get_if<op::SetStyle>();
    const auto* inserted = ops[3 * i + 2].get_if<op::InsertChild>();
    ASSERT_TRUE(created != nullptr && styled != nullptr && inserted != nullptr) << "element " << i;
    ASSERT_EQ(created->node, id);
    ASSERT_EQ(styled->node, id);
    ASSERT_EQ(styled->declarations.size(), 1u) << "element " << i;
    ASSERT_EQ(inserted->child, id);
  }
}

// Both calls still create a View, so two commands are queued, but the warning is kept by its full
// text and the second one finds it already there.
TEST_F(DomTest, UnknownTagWarnsAndMakesAView) {
  run("element('blink'); element('blink');");
  auto ops = take_ops();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], (OpRecord{op::CreateElement{2, 0}}));
  EXPECT_EQ(context_state().warnings.seen.count("unknown element <blink>, rendering it as <view>"), 1u);
  EXPECT_EQ(context_state().warnings.seen.size(), 1u);
}

// Tags and prop names given as one literal again and again, as strings made
// afresh (each released before the next is made, so an address may come
// round again), and alternating with other names: each is read by its text.
TEST_F(DomTest, RepeatedAndFreshNameStringsReadByTheirText) {
  // Joining pieces such as "te" + "xt" gives a string object other than the literal's. A cache
  // keyed by a string's address could therefore answer for the wrong name once an address is used
  // again, and the mixed order over three rounds would show it.
  run(R"(
    const tags = () => ["view", "te" + "xt", "vi" + "ew", "text", "view", "bl" + "ink", "view"];
    const names = () => ["style", "sty" + "le", "hoverStyle", "style", "hover" + "Style", "style"];
    for (let round = 0; round < 3; round++) {
      for (const tag of tags()) element(tag);
      const v = element("view");
      for (const name of names()) prop(v, name, {width: 1});
    }
  )");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  const std::vector<OpRecord> ops = take_ops();
  // Seven kinds for the tags in order, "blink" at place 5 counting as a View, and an eighth for
  // the view `v` that takes the props.
  const std::vector<uint8_t> kinds = {0, 1, 0, 1, 0, 0, 0, 0};
  // SetStyle (true) or another prop's command (false), in the names' order.
  const std::vector<bool> styles = {true, true, false, true, false, true};
  // Each round queues 8 creations and 6 prop commands, so three rounds make 42. The hoverStyle
  // props count as well, though their command is not a SetStyle.
  ASSERT_EQ(ops.size(), 3 * (kinds.size() + styles.size()));
  size_t at = 0;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < kinds.size(); ++i, ++at) {
      const auto* created = ops[at].get_if<op::CreateElement>();
      ASSERT_NE(created, nullptr) << "round " << round << ", tag " << i;
      EXPECT_EQ(created->kind, kinds[i]) << "round " << round << ", tag " << i;
    }
    for (size_t i = 0; i < styles.size(); ++i, ++at) {
      EXPECT_EQ(ops[at].get_if<op::SetStyle>() != nullptr, styles[i]) << "round " << round << ", name " << i;
    }
  }
  EXPECT_EQ(context_state().warnings.seen.count("unknown element <blink>, rendering it as <view>"), 1u);
}

// With a cap of 3 the loop fills the list and the fourth text is refused. The script can catch the
// RangeError, but catching it does not clear the fatal message, which the host still finds
// afterwards.
TEST_F(DomTest, BatchCapStopsTheScriptAndKeepsTheFirstFatalMessage) {
  host().shared->batch_cap = 3;
  EXPECT_EQ(eval_string(R"(
    let out = [];
    for (let i = 0; i < 3; i++) text("t" + i);
    try { text("x"); } catch (e) { out.push(e instanceof RangeError, e.message); }
    out.join("|");
  )"),
            "true|the app made more than 3 changes at once and was stopped");
  auto fatal = host().shared->fatal_message.borrow();
  ASSERT_TRUE(fatal->has_value());
  EXPECT_EQ(**fatal, "the app made more than 3 changes at once and was stopped");
}

// Calls push_op directly with an id that no node has, so only the queue's own handling of a
// refused record is tested, without a Node object in play.
TEST_F(DomTest, AFailedPushLeavesTheListAndReleasesItsText) {
  host().shared->batch_cap = 1;
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto kept = create_text(ctx, "kept");
    // This text is the one command that the cap of 1 lets in; the next push must fail for the cap
    // and for no other reason.
    ASSERT_TRUE(kept.has_value());
    JS_FreeValue(ctx, *kept);
    // A long text owns heap memory: the failed push must release it (the
    // leak checker of the sanitizer build sees it otherwise).
    auto failed = push_op(ctx, OpRecord{op::CreateText{std::string(500, 'x'), 99}});
    EXPECT_FALSE(failed.has_value());
    // The failed push left an exception pending in the context. JS_GetException takes it out and
    // hands over a reference, which has to be freed here.
    JS_FreeValue(ctx, JS_GetException(ctx));
  });
  auto ops = take_ops();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0], (OpRecord{op::CreateText{"kept", 2}}));
}

// The element, style and insertion paths make their commands in place in
// the pending list: at the cap each stops the script as push_op does and
// leaves the list as it was.
class BatchCapTest : public testing::DomFixture, public ::testing::WithParamInterface<const char*> {};

// The two views use up the cap of 2, and the parameter is pasted into the `try` block as the third
// command. If it were queued after all, `out` would stay "queued" and the comparison would fail.
TEST_P(BatchCapTest, ACommandPastTheCapIsNotQueued) {
  host().shared->batch_cap = 2;
  EXPECT_EQ(eval_string(std::string(R"(
    const a = element("view");
    const b = element("view");
    let out = "queued";
    try { )") + GetParam() + R"(; } catch (e) { out = (e instanceof RangeError) + "|" + e.message; }
    out;
  )"),
            "true|the app made more than 2 changes at once and was stopped");
  auto ops = take_ops();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], (OpRecord{op::CreateElement{2, 0}}));
  EXPECT_EQ(ops[1], (OpRecord{op::CreateElement{4, 0}}));
}

// One script for each path that makes a command: creating an element, setting a style, inserting a
// node, and adding a child through `child`. A new path that builds its record in place belongs in
// this list.
INSTANTIATE_TEST_SUITE_P(InPlace, BatchCapTest,
                         ::testing::Values(R"(element("view"))", R"(prop(a, "style", { width: 8 }))",
                                           R"(insert(a, b))", R"(child(a, b))"));

TEST_F(DomTest, NodeIdsRunOutAfterTheLastEvenId) {
  // Starts the counter two ids before its end: the first view takes 0xFFFFFFFC and the second
  // 0xFFFFFFFE. One more step of 2 would wrap a 32-bit id to 0, so the counter has to stop there.
  context_state().next_node_id = 0xFFFF'FFFCu;
  // The failing call is made twice because running out is final: the second attempt must throw the
  // same error and not start again from a low id.
  EXPECT_EQ(eval_string(R"(
    let out = [];
    element("view"); element("view");
    for (let i = 0; i < 2; i++) {
      try { element("view"); out.push("made"); } catch (e) { out.push(e instanceof RangeError, e.message); }
    }
    out.join("|");
  )"),
            std::string("true|") + kIdsExhaustedMessage + "|true|" + kIdsExhaustedMessage);
  // The refused creations must leave no command behind, so just the two views that got an id are
  // listed.
  auto ops = take_ops();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], (OpRecord{op::CreateElement{0xFFFF'FFFCu, 0}}));
  EXPECT_EQ(ops[1], (OpRecord{op::CreateElement{0xFFFF'FFFEu, 0}}));
  auto fatal = host().shared->fatal_message.borrow();
  EXPECT_EQ(fatal->value_or(""), kIdsExhaustedMessage);
}

TEST_F(DomTest, MovesThatChangeNothingQueueNothing) {
  // The views are put on globalThis so that the later runs can reach them.
  run(R"(
    globalThis.a = element("view"); globalThis.b = element("view");
    insert(root, a); insert(root, b);
  )");
  // Drops the creations and first insertions, so that the next check sees only what the repeated
  // insertions queue.
  take_ops();
  run(R"(
    insert(root, b);        // already the last child
    insert(root, a, b);     // already just before b
    insert(root, a, a);     // before itself
  )");
  EXPECT_TRUE(take_ops().empty());
  // Moving to another parent is one InsertChild, no RemoveChild.
  run("const c = element('view'); insert(root, c); insert(c, a);");
  auto ops = take_ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[2], (OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 6, 2}}));
}

TEST_F(DomTest, InsertionRefusesCyclesAndNonNodes) {
  // The tree is a over b over c. Putting a under c would close a loop through a grandchild, so the
  // check has to climb all the ancestors and not just compare the child with its new parent; a
  // into a is the shortest such loop.
  EXPECT_EQ(eval_string(R"(
    const a = element("view"), b = element("view"), c = element("view");
    insert(a, b); insert(b, c);
    const out = [];
    for (const [p, ch] of [[c, a], [a, a], [b, {}]]) {
      try { insert(p, ch); out.push("ok"); } catch (e) { out.push(e.message); }
    }
    out.join("|");
  )"),
            "qel: a node cannot be inserted into itself|qel: a node cannot be inserted into itself|qel: not a node");
}

// Objects of other classes hold opaque data of their own; only a Node's
// is a node record.
TEST_F(DomTest, OnlyNodeObjectsAreTakenAsNodes) {
  // Eight foreign values go through four calls each, as child, as parent and as the target of two
  // props. The Set folds the 32 answers into one, so a single "ok" or a different message would
  // show in the joined string.
  EXPECT_EQ(eval_string(R"(
    const a = element("view");
    const out = [];
    for (const other of [signal(1), memo(() => 1), new Map(), new Date(0), new ArrayBuffer(8), [], () => 1,
                         component("view", false)]) {
      for (const call of [() => insert(a, other), () => insert(other, element("view")),
                          () => prop(other, "style", {width: 1}), () => prop(other, "testID", "x")]) {
        try { call(); out.push("ok"); } catch (e) { out.push(e.message); }
      }
    }
    [...new Set(out)].join("|");
  )"),
            "qel: not a node");
}

TEST_F(DomTest, AnchoredInsertLinksBeforeTheAnchor) {
  // The ids are x = 2, y = 4 and z = 6, and y is inserted last but before z, so the order of the
  // links differs from the order of the calls.
  run(R"(
    globalThis.x = element("view"); globalThis.y = element("view"); globalThis.z = element("view");
    insert(root, x); insert(root, z); insert(root, y, z);
  )");
  auto ops = take_ops();
  ASSERT_EQ(ops.size(), 6u);
  // Here the anchor flag is 1 and the anchor is z (6): node 4 goes under the root before node 6.
  EXPECT_EQ(ops[5], (OpRecord{op::InsertChild{1, 6, 1, 4}}));
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    handles::Value root = handles::property(ctx, handles::global_object(ctx).get(), "root");
    NodeRecord* r = node_of(ctx, root.get());
    ASSERT_NE(r, nullptr);
    std::vector<NodeId> order;
    // The script-side links must agree with what the command tells the core, since later
    // insertions decide from these links whether a move changes anything.
    for (NodeRecord* c = r->first_child; c; c = c->next) order.push_back(c->id);
    EXPECT_EQ(order, (std::vector<NodeId>{2, 4, 6}));
    EXPECT_EQ(r->last_child()->id, 6u);
  });
}

// A parent's children are linked forward by `next` and backward by
// `previous`, closed at the first child (whose `previous` is the last):
// after every kind of insertion, move and removal, the walk from the first
// child and the walk back from the last give the same order, and only the
// first child has no previous sibling.
TEST_F(DomTest, ChildListsReadTheSameForwardAndBackAfterEveryChange) {
  // Each script starts from four unlinked views, and `order` gives what must remain under p. In
  // "the first removed, then the new first moved last", a, b, c becomes b, c after the removal,
  // and appending b again gives c, b, written {2, 1}.
  const struct Case {
    const char* what;
    const char* script;  // over fresh views a, b, c, d under a fresh parent p
    std::vector<int> order;  // the views left under p, by letter (a = 0)
  } cases[] = {
      {"one child", "insert(p, a);", {0}},
      {"appended", "insert(p, a); insert(p, b); insert(p, c);", {0, 1, 2}},
      {"before the first", "insert(p, a); insert(p, b, a);", {1, 0}},
      {"before the only child, then at the end", "insert(p, a); insert(p, b, a); insert(p, c);", {1, 0, 2}},
      {"in the middle", "insert(p, a); insert(p, c); insert(p, b, c);", {0, 1, 2}},
      {"the first removed", "insert(p, a); insert(p, b); insert(p, c); remove(p, a);", {1, 2}},
      {"the last removed", "insert(p, a); insert(p, b); insert(p, c); remove(p, c); insert(p, d);", {0, 1, 3}},
      {"a middle one removed", "insert(p, a); insert(p, b); insert(p, c); remove(p, b);", {0, 2}},
      {"the only one removed, then one added", "insert(p, a); remove(p, a); insert(p, b);", {1}},
      {"all removed", "insert(p, a); insert(p, b); remove(p, b); remove(p, a);", {}},
      {"the last moved first", "insert(p, a); insert(p, b); insert(p, c); insert(p, c, a);", {2, 0, 1}},
      {"the first moved last", "insert(p, a); insert(p, b); insert(p, c); insert(p, a);", {1, 2, 0}},
      {"the first moved to the middle", "insert(p, a); insert(p, b); insert(p, c); insert(p, a, c);", {1, 0, 2}},
      {"the only child appended again", "insert(p, a); insert(p, a); insert(p, b);", {0, 1}},
      {"two: the last moved before the first", "insert(p, a); insert(p, b); insert(p, b, a);", {1, 0}},
      {"two: the first moved last", "insert(p, a); insert(p, b); insert(p, a); insert(p, c);", {1, 0, 2}},
      {"the last moved before the one before it", "insert(p, a); insert(p, b); insert(p, c); insert(p, c, b);",
       {0, 2, 1}},
      {"the first removed, then the new first moved last",
       "insert(p, a); insert(p, b); insert(p, c); remove(p, a); insert(p, b);", {2, 1}},
      {"moved to another parent and back",
       "insert(p, a); insert(p, b); const q = element('view'); insert(q, a); insert(p, a, b);", {0, 1}},
      {"a stale anchor (not a child of p)", "insert(p, a); insert(p, b, c);", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The braces give each case its own a, b, c and d, so the constants of one script do not clash
    // with those of the next. p and views are replaced on globalThis for every case, so no links
    // carry over.
    run(std::string("globalThis.p = element('view'); globalThis.views = ['a', 'b', 'c', 'd'].map(() => element('view'));"
                    "{ const [a, b, c, d] = views; ") +
        c.script + " }");
    // A failing ASSERT returns from this lambda only, so the loop goes on to the next case; the
    // trace names the case that failed.
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      handles::Value p_value = handles::property(ctx, global.get(), "p");
      handles::Value views = handles::property(ctx, global.get(), "views");
      NodeRecord* p = node_of(ctx, p_value.get());
      ASSERT_NE(p, nullptr);
      // The comparison is by record pointer and not by id, so the walks must reach the very
      // records that the script's objects own.
      std::vector<NodeRecord*> expected;
      for (int i : c.order) {
        handles::Value v(ctx, JS_GetPropertyUint32(ctx, views.get(), static_cast<uint32_t>(i)));
        expected.push_back(node_of(ctx, v.get()));
      }
      std::vector<NodeRecord*> forward, back;
      for (NodeRecord* n = p->first_child; n != nullptr; n = n->next) {
        EXPECT_EQ(n->parent, p);
        forward.push_back(n);
      }
      // The walk back has to use previous_sibling(): the first child's raw `previous` points to
      // the last child, so following that field alone would go round for ever. Each node is put in
      // front, which gives the same order as the forward walk.
      for (NodeRecord* n = p->last_child(); n != nullptr; n = n->previous_sibling()) back.insert(back.begin(), n);
      EXPECT_EQ(forward, expected);
      EXPECT_EQ(back, expected);
      if (!expected.empty()) {
        EXPECT_EQ(p->first_child->previous_sibling(), nullptr);
        EXPECT_EQ(p->last_child()->next, nullptr);
      } else {
        // An emptied parent must have dropped its first child, as last_child() is read through it.
        EXPECT_EQ(p->last_child(), nullptr);
      }
      // A removed view is linked nowhere.
      for (uint32_t i = 0; i < 4; ++i) {
        handles::Value v(ctx, JS_GetPropertyUint32(ctx, views.get(), i));
        NodeRecord* r = node_of(ctx, v.get());
        if (r->parent == nullptr) EXPECT_EQ(r->previous_sibling(), nullptr);
      }
    });
    take_ops();
  }
}

TEST_F(DomTest, TextOutsideTextWarnsOncePerParentKind) {
  // Five strings are inserted but three warnings expected: v1 and v2 are both Views and share one
  // text, the <Text> parent is allowed to hold strings, and the cell and the root each have
  // wording of their own.
  run(R"(
    const v1 = element("view"), v2 = element("view"), t = element("text"), c = element("cell");
    insert(v1, text("a")); insert(v2, text("b")); insert(t, text("c")); insert(c, text("d"));
    insert(root, text("e"));
  )");
  const auto& seen = context_state().warnings.seen;
  EXPECT_EQ(seen.size(), 3u);
  // The braces around `name` are single here and doubled in kTextOutsideText, where the doubling
  // is the format string's escape for a literal brace.
  EXPECT_EQ(seen.count("a string in a <View> is not shown: text shows in a <Text> (`<Text>{name}</Text>`)"), 1u);
  EXPECT_EQ(seen.count("a string in a <List> row is not shown: text shows in a <Text> (`<Text>{name}</Text>`)"), 1u);
  EXPECT_EQ(seen.count("a string in the root is not shown: text shows in a <Text> (`<Text>{name}</Text>`)"), 1u);
}

TEST_F(DomTest, NodeForIdFindsLiveNodesOnly) {
  // The first view (id 2) stays reachable through globalThis, while the second (id 4) is dropped
  // by the script at once.
  run("globalThis.kept = element('view'); element('view');");
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    // Collects whatever the script no longer reaches before the lookups, which must not find an
    // object merely because the node table once listed it.
    JS_RunGC(JS_GetRuntime(ctx));
    handles::Value found(ctx, node_for_id(ctx, 2));
    EXPECT_EQ(node_id_of(ctx, found.get()), std::optional<NodeId>(2));
    handles::Value gone(ctx, node_for_id(ctx, 4));
    EXPECT_TRUE(JS_IsNull(gone.get()));
    handles::Value root(ctx, node_for_id(ctx, 1));
    EXPECT_EQ(node_id_of(ctx, root.get()), std::optional<NodeId>(1));
  });
}

// Responder handlers of all kinds share one listening flag in the core, event kind 39. Two
// commands are expected from five calls: one when the first handler arrives and one when the last
// leaves.
TEST_F(DomTest, ResponderHandlersTellOnlyWhetherTheNodeTakesTouches) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto node = create_element(ctx, 0);
    ASSERT_TRUE(node);
    // The record belongs to the Node object, so `r` is valid only until the node is freed on the
    // last line of the test.
    NodeRecord& r = *node_of(ctx, *node);
    host().shared->pending_ops.take();
    auto fn = host::evaluate(ctx, "() => 1", "test.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(set_responder_handler(ctx, r, 0, fn->get()));  // onTouchStart
    ASSERT_TRUE(set_responder_handler(ctx, r, 1, fn->get()));  // onTouchMove: nothing queued
    ASSERT_TRUE(set_responder_handler(ctx, r, 0, fn->get()));  // a replacement: nothing queued
    // Kind 1 still has a handler at this point, so removing kind 0 queues nothing; the command
    // that stops listening comes with the next call.
    ASSERT_TRUE(set_responder_handler(ctx, r, 0, JS_UNDEFINED));
    ASSERT_TRUE(set_responder_handler(ctx, r, 1, JS_UNDEFINED));
    auto ops = take_ops();
    EXPECT_EQ(ops, (std::vector<OpRecord>{OpRecord{op::SetEventListening{2, 39, 1}},
                                          OpRecord{op::SetEventListening{2, 39, 0}}}));
    EXPECT_TRUE(r.rare().responder_handlers.empty());
    JS_FreeValue(ctx, *node);
  });
}

TEST_F(DomTest, NamedValuesKeepOneReferencePerObject) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto node = create_element(ctx, 0);
    ASSERT_TRUE(node);
    NodeRecord& r = *node_of(ctx, *node);
    auto a = host::evaluate(ctx, "({__av: 1})", "test.js", JS_EVAL_TYPE_GLOBAL);
    auto b = host::evaluate(ctx, "({__av: 2})", "test.js", JS_EVAL_TYPE_GLOBAL);
    // The second object replaces the first under "pan", while "$x" adds an entry of its own. The
    // list then holds "pan" with b and "$x" with a, in that order.
    keep_named_value(ctx, r, "pan", a->get());
    keep_named_value(ctx, r, "pan", b->get());
    keep_named_value(ctx, r, "$x", a->get());
    ASSERT_EQ(r.rare().named_values.size(), 2u);
    EXPECT_EQ(r.rare().named_values[0].first, "pan");
    EXPECT_EQ(JS_VALUE_GET_PTR(r.rare().named_values[0].second), JS_VALUE_GET_PTR(b->get()));
    // A value that is not an object only removes the entry, so "$x" moves up to the first place.
    keep_named_value(ctx, r, "pan", JS_NULL);
    ASSERT_EQ(r.rare().named_values.size(), 1u);
    EXPECT_EQ(r.rare().named_values[0].first, "$x");
    // A style binding the same object twice keeps one entry; a new style
    // replaces the old entries.
    sync_style_values(ctx, r, {a->get(), a->get(), JS_NewInt32(ctx, 3)});
    EXPECT_EQ(r.rare().named_values.size(), 2u);
    // Only the "style" entries are replaced: "$x" stays first and b follows it.
    sync_style_values(ctx, r, {b->get()});
    ASSERT_EQ(r.rare().named_values.size(), 2u);
    EXPECT_EQ(r.rare().named_values[1].first, "style");
    EXPECT_EQ(JS_VALUE_GET_PTR(r.rare().named_values[1].second), JS_VALUE_GET_PTR(b->get()));
    // A style that binds nothing clears the style entries and leaves "$x" alone.
    sync_style_values(ctx, r, {});
    EXPECT_EQ(r.rare().named_values.size(), 1u);
    JS_FreeValue(ctx, *node);
  });
}

// The rare block is made by the first write that keeps something: the
// reads, and the writes that keep nothing on a node that keeps nothing,
// leave a node without one.
TEST_F(DomTest, OnlyAWriteThatKeepsSomethingMakesTheRareBlock) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto node = create_element(ctx, 0);
    ASSERT_TRUE(node);
    NodeRecord& r = *node_of(ctx, *node);
    // Each of these calls is a removal or an empty update on a fresh node. A helper that asked for
    // the writable block before looking at the value would allocate one for every plain element.
    ASSERT_TRUE(set_responder_handler(ctx, r, 0, JS_UNDEFINED));
    keep_named_value(ctx, r, "pan", JS_NULL);
    keep_image_source(ctx, r, JS_UNDEFINED);
    sync_style_values(ctx, r, {});
    EXPECT_TRUE(JS_IsUndefined(image_source_of(r)));
    // These reads answer from defaults or from the shared empty block that rare() returns, so they
    // must not allocate either.
    EXPECT_EQ(r.content_node(), 0u);
    EXPECT_FALSE(r.keeps_named_values());
    EXPECT_TRUE(r.rare().responder_handlers.empty());
    EXPECT_EQ(r.rare_if_any(), nullptr);
    auto a = host::evaluate(ctx, "({__av: 1})", "test.js", JS_EVAL_TYPE_GLOBAL);
    keep_named_value(ctx, r, "pan", a->get());
    ASSERT_NE(r.rare_if_any(), nullptr);
    EXPECT_TRUE(r.keeps_named_values());
    JS_FreeValue(ctx, *node);
  });
}

// A node's record goes back to the pool when its object is finalized, and
// the next node takes that slot: it starts as a new record,
// with none of the rare fields, handlers or links the last one set, and
// the released node's id is queued for release, not reused.
TEST_F(DomTest, ANodeMadeInAReleasedNodesSlotStartsAsANewRecord) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto fn = host::evaluate(ctx, "() => 1", "test.js", JS_EVAL_TYPE_GLOBAL);
    auto held = host::evaluate(ctx, "({__av: 1})", "test.js", JS_EVAL_TYPE_GLOBAL);
    // Each case leaves one kind of state on the first node, so a failure names the field that was
    // not reset. The lambdas capture nothing and can therefore be stored as plain function
    // pointers.
    const struct Case {
      const char* what;
      void (*set)(JSContext*, NodeRecord&, JSValueConst fn, JSValueConst held);
    } cases[] = {
        {"nothing", [](JSContext*, NodeRecord&, JSValueConst, JSValueConst) {}},
        {"a row index", [](JSContext*, NodeRecord& r, JSValueConst, JSValueConst) { r.set_row_index(7); }},
        {"a named value",
         [](JSContext* c, NodeRecord& r, JSValueConst, JSValueConst v) { keep_named_value(c, r, "pan", v); }},
        {"a responder handler",
         [](JSContext* c, NodeRecord& r, JSValueConst f, JSValueConst) { (void)set_responder_handler(c, r, 0, f); }},
        {"an event handler",
         [](JSContext* c, NodeRecord& r, JSValueConst f, JSValueConst) { (void)set_event_handler(c, r, 3, f); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto gone = create_element(ctx, 0);
      ASSERT_TRUE(gone);
      NodeRecord* old = node_of(ctx, *gone);
      // The id is read before the node is freed; after that `old` may only be compared as an
      // address, never read as the old record.
      const NodeId old_id = old->id;
      c.set(ctx, *old, fn->get(), held->get());
      // This was the last reference, so the finalizer runs at once, drops the handlers and values
      // that the record counted, and gives the slot back before the next creation.
      JS_FreeValue(ctx, *gone);
      auto made = create_element(ctx, 0);
      ASSERT_TRUE(made);
      NodeRecord* r = node_of(ctx, *made);
      // Getting the same address shows that the slot was reused; without that, the checks below
      // would pass on untouched memory and prove nothing.
      EXPECT_EQ(r, old);
      EXPECT_NE(r->id, old_id);
      EXPECT_EQ(r->row_index(), 0u);
      EXPECT_EQ(r->rare_if_any(), nullptr);
      EXPECT_TRUE(r->handlers.empty());
      EXPECT_EQ(r->parent, nullptr);
      EXPECT_EQ(JS_VALUE_GET_PTR(r->object()), JS_VALUE_GET_PTR(*made));
      {
        // The inner block ends the borrow before `made` is freed, because that node's finalizer
        // adds its own id to this same list.
        auto released = host().shared->released_nodes.borrow();
        ASSERT_FALSE(released->empty());
        EXPECT_EQ(released->back(), old_id);
      }
      handles::Value found(ctx, node_for_id(ctx, old_id));
      EXPECT_TRUE(JS_IsNull(found.get()));
      JS_FreeValue(ctx, *made);
    }
  });
}

// A row index is a rare field: a placeholder's position keeps one; a
// position of 0 on a node without a block makes none.
TEST_F(DomTest, ARowIndexOtherThanZeroMakesTheRareBlock) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto node = create_element(ctx, 0);
    ASSERT_TRUE(node);
    NodeRecord& r = *node_of(ctx, *node);
    r.set_row_index(0);
    EXPECT_EQ(r.rare_if_any(), nullptr);
    r.set_row_index(40'000);
    ASSERT_NE(r.rare_if_any(), nullptr);
    EXPECT_EQ(r.row_index(), 40'000u);
    // Once a block exists, 0 has to be written into it; skipping the write, as for a node without
    // one, would leave 40,000 in place. The block itself stays.
    r.set_row_index(0);
    EXPECT_EQ(r.row_index(), 0u);
    EXPECT_EQ(r.content_node(), 0u);
    JS_FreeValue(ctx, *node);
  });
}

// The parent is 2 and `existing` is 4, so the four texts take 6, 8, 10 and 12. null, true and
// undefined use up no id, and the function is called and its result 2.5 shown.
TEST_F(DomTest, StaticChildrenBecomeNodesInOrder) {
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto parent = create_element(ctx, 1);
    auto existing = create_element(ctx, 0);
    host().shared->pending_ops.take();
    handles::Value global = handles::global_object(ctx);
    // JS_SetPropertyStr takes over the reference it is given, so a duplicate is passed and the
    // test can still free its own at the end.
    JS_SetPropertyStr(ctx, global.get(), "existing", JS_DupValue(ctx, *existing));
    auto value = host::evaluate(ctx, "['a', [1, null, true, [existing]], () => 2.5, undefined, 7n]", "test.js",
                                JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(insert_static_children(ctx, *parent, value->get(), JS_UNDEFINED));
    auto ops = take_ops();
    // Every text is created just before its insertion, and the existing node is inserted between
    // them without a creation, so children keep their places across the nested arrays.
    std::vector<OpRecord> expected = {
        OpRecord{op::CreateText{"a", 6}},
        OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 2, 6}},
        OpRecord{op::CreateText{"1", 8}},
        OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 2, 8}},
        OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 2, 4}},
        OpRecord{op::CreateText{"2.5", 10}},
        OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 2, 10}},
        OpRecord{op::CreateText{"7", 12}},
        OpRecord{op::InsertChild{0, qel_core::records::kNoNode, 2, 12}},
    };
    EXPECT_EQ(ops, expected);
    JS_FreeValue(ctx, *parent);
    JS_FreeValue(ctx, *existing);
  });
  run("insert(root, element('view')); globalThis.plain = {};");
}

// Two strings of more than 1,024 characters in all joined by `+` make a
// rope, which the engine keeps under a tag of its own: a rope child,
// static or returned by a bound function, and a rope under a signal show
// their text as any string does.
TEST_F(DomTest, RopeStringsAreShownAsText) {
  // Starts collecting before any child is made, so that the empty list expected at the end also
  // rules out a warning that a rope is a child of an unknown type.
  collect_warnings();
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto rope = host::evaluate(ctx, "'a'.repeat(513) + 'b'.repeat(513)", "test.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(rope && !rope->is_exception());
    // 513 + 513 is 1,026 characters, just past the limit. If the engine kept this as a flat
    // string, the rest of the test would pass without ever meeting a rope.
    ASSERT_EQ(JS_VALUE_GET_TAG(rope->get()), JS_TAG_STRING_ROPE) << "the fixture is no rope";
  });
  host().shared->pending_ops.take();
  run(R"(
    const half = "a".repeat(513), other = "b".repeat(513);
    const body = signal(half + other);
    const t = element("text");
    child(t, half + other);
    child(t, () => "Preview: " + body());
    insert(root, t);
    body.set(other + half);
  )");
  ASSERT_TRUE(errors.empty()) << errors[0].text;
  const std::string ab = std::string(513, 'a') + std::string(513, 'b');
  const std::string ba = std::string(513, 'b') + std::string(513, 'a');
  std::vector<std::string> texts;
  // Texts are gathered from CreateText and SetText alike, in queue order: the static child, the
  // first result of the bound function, and its result after `body` changes.
  for (const OpRecord& op : take_ops()) {
    if (const auto* created = op.get_if<op::CreateText>()) texts.push_back(created->text);
    if (const auto* set = op.get_if<op::SetText>()) texts.push_back(set->text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{ab, "Preview: " + ab, "Preview: " + ba}));
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(DomTest, ChildrenLimits) {
  // Counted from 0, the 65 arrays of n65 sit at depths 0 to 64, which is still allowed; the 66th
  // of n66 is one too deep. `huge` has a length but no items, so it costs nothing to build.
  EXPECT_EQ(eval_string(R"(
    const nest = (n) => { let v = 'x'; for (let i = 0; i < n; i++) v = [v]; return v; };
    globalThis.n65 = nest(65); globalThis.n66 = nest(66);
    globalThis.huge = []; huge.length = 2000000;
    'ok';
  )"), "ok");
  struct Case {
    const char* global;
    const char* message;  // "" when it succeeds
  };
  // `huge` must be refused from its length alone, before an item is read: 2,000,000 is more than
  // the budget of 1,048,576. The expected text includes the error's class, so a RangeError and a
  // TypeError are told apart.
  for (const Case& c : {Case{"n65", ""}, Case{"n66", "TypeError: qel: children nested too deeply"},
                        Case{"huge", "RangeError: qel: arrays of more than 1048576 items in all cannot be read (one "
                                     "says it has 2000000)"}}) {
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      auto parent = create_element(ctx, 1);
      handles::Value value = handles::property(ctx, handles::global_object(ctx).get(), c.global);
      auto r = insert_static_children(ctx, *parent, value.get(), JS_UNDEFINED);
      if (*c.message == 0) {
        EXPECT_TRUE(r) << c.global;
      } else {
        ASSERT_FALSE(r) << c.global;
        // Takes the pending exception out of the context, so that it is not left over for the next
        // case.
        handles::Value e = handles::take_exception(ctx);
        EXPECT_EQ(handles::CString(ctx, e.get()).str(), c.message);
      }
      JS_FreeValue(ctx, *parent);
    });
  }
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto parent = create_element(ctx, 1);
    // A plain object is not an error: it is skipped with a warning, and the insertion as a whole
    // succeeds.
    auto object = host::evaluate(ctx, "({})", "test.js", JS_EVAL_TYPE_GLOBAL);
    EXPECT_TRUE(insert_static_children(ctx, *parent, object->get(), JS_UNDEFINED));
    JS_FreeValue(ctx, *parent);
  });
  EXPECT_EQ(context_state().warnings.seen.count(kNotRendered), 1u);
}

// Reconciliation: the moves that turn the old list into the new one.
struct ReconcileCase {
  const char* name;
  const char* before;  // letters: the old list
  const char* after;   // letters: the new list
  size_t commands;     // InsertChild and RemoveChild queued
};

// Every case gets a fixture of its own, so the node ids start again from 2 and the letters below
// can be worked out from them.
class ReconcileTest : public DomTest, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(ReconcileTest, EndsInTheNewOrderWithFewCommands) {
  const ReconcileCase& c = GetParam();
  host::enter_lock_only(host(), [&](JSContext* ctx) {
    auto parent = create_element(ctx, 0);
    ASSERT_TRUE(parent);
    // A sibling that is not part of either list. It shows that new nodes go before what follows
    // the dynamic child and not simply at the end of the parent.
    auto tail = create_element(ctx, 0);
    ASSERT_TRUE(tail);
    // With the parent at 2 and the tail at 4, letter a has id 6, b has 8 and z has 56. All 26 are
    // made in every case, so an id does not depend on which letters a case uses.
    std::array<JSValue, 26> nodes{};
    for (auto& n : nodes) n = *create_element(ctx, 0);
    // The two lists hold plain copies of the values without counting them; `nodes` owns the
    // references until the end of the test.
    std::vector<JSValue> a, b;
    for (const char* p = c.before; *p; ++p) a.push_back(nodes[*p - 'a']);
    for (const char* p = c.after; *p; ++p) b.push_back(nodes[*p - 'a']);
    for (JSValue n : a) ASSERT_TRUE(insert_node(ctx, *parent, n, JS_UNDEFINED));
    ASSERT_TRUE(insert_node(ctx, *parent, *tail, JS_UNDEFINED));
    // Drops the creations and the first insertions, so that only the commands of the
    // reconciliation are counted.
    host().shared->pending_ops.take();
    ASSERT_TRUE(reconcile(ctx, *parent, a, b, *tail));
    auto ops = host().shared->pending_ops.take();
    EXPECT_EQ(ops.size(), c.commands) << c.name;
    std::string order;
    NodeRecord* pr = node_of(ctx, *parent);
    NodeId tail_id = node_of(ctx, *tail)->id;
    for (NodeRecord* r = pr->first_child; r; r = r->next) {
      // Turns an id back into its letter: 10 gives (10 - 6) / 2 = 2, which is c. The tail shows as
      // an underscore.
      order += r->id == tail_id ? '_' : static_cast<char>('a' + (r->id - 6) / 2);
    }
    // The count alone could be right with a wrong result, so the order is checked too, with the
    // tail still last.
    EXPECT_EQ(order, std::string(c.after) + "_") << c.name;
    for (JSValue n : nodes) JS_FreeValue(ctx, n);
    JS_FreeValue(ctx, *tail);
    JS_FreeValue(ctx, *parent);
  });
}

// The counts are compared for equality, so a change that needs fewer commands also has to change
// them here. "replace" takes one insertion for x and one removal for b; "reverse" moves four of
// the five nodes round the one that stays.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReconcileTest,
    ::testing::Values(ReconcileCase{"same", "abc", "abc", 0}, ReconcileCase{"rotate right", "xyz", "zxy", 1},
                      ReconcileCase{"clear", "xyz", "", 3}, ReconcileCase{"from empty", "", "xyz", 3},
                      ReconcileCase{"swap ends", "abcd", "dbca", 2}, ReconcileCase{"append", "ab", "abc", 1},
                      ReconcileCase{"remove middle", "abc", "ac", 1}, ReconcileCase{"replace", "abc", "axc", 2},
                      ReconcileCase{"reverse", "abcde", "edcba", 4}, ReconcileCase{"rotate left", "abcd", "bcda", 2}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "rotate
      // right" becomes rotate_right. Names must also differ from each other.
      std::string n = info.param.name;
      for (char& ch : n) if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
}  // namespace qel_js::dom
