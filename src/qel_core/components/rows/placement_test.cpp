/*
 * Drives row placement against a live dispatcher and component state, and checks the outcome
 * through the commands sent, the resulting child lists and the error log. Most tests call the
 * fixture's place, which hands the rows stored in rows_under for a parent to the next placement,
 * so a second call under the same parent exercises reuse and withdrawal. The keep marker tests
 * call place_rows themselves, because they need its Placement result and pass the previous rows by
 * hand. Commands pile up in sent until take_sent is called, so a test that counts commands has to
 * empty it after its setup.
 */
#include "qel_core/components/rows/placement.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/instances/host_elements.h"
#include "qel_core/components/instances/host_object.h"
#include "qel_core/components/props/fills.h"

namespace qel_core::components::inline rows {
namespace {

using namespace components::testing;
using messages::InsertChild;

std::vector<ElementBuilder> keyed(std::initializer_list<const char*> keys) {
  std::vector<ElementBuilder> out;
  for (const char* k : keys) out.push_back(element(k));
  return out;
}

class PlacementTest : public ComponentFixture {};

TEST_F(PlacementTest, ReorderingMovesOnlyWhatIsOutOfPlace) {
  place(kHost, keyed({"a", "c", "b"}));
  const NodeId a = node_keyed(kHost, "a"), b = node_keyed(kHost, "b"), c = node_keyed(kHost, "c");
  EXPECT_EQ(children_of(kHost), (std::vector<NodeId>{a, c, b}));
  // Drops the creates and inserts of the first placement, so that the size checked below counts
  // the reordering alone.
  take_sent();

  place(kHost, keyed({"a", "b", "c"}));
  // Appending c leaves b before c and a before b.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent_of<InsertChild>(), (std::vector<InsertChild>{append(kHost, c)}));
  EXPECT_EQ(children_of(kHost), (std::vector<NodeId>{a, b, c}));
  take_sent();

  // With the same keys in the same order, each row is reused and already stands in its place, so
  // not even a redundant insert may be sent.
  place(kHost, keyed({"a", "b", "c"}));
  EXPECT_TRUE(sent.empty());
}

TEST_F(PlacementTest, AnEmptyParentGetsItsChildrenAppendedInOrder) {
  place(kHost, keyed({"a", "b"}));
  const NodeId a = node_keyed(kHost, "a"), b = node_keyed(kHost, "b");
  EXPECT_EQ(sent_of<InsertChild>(), (std::vector<InsertChild>{append(kHost, a), append(kHost, b)}));
  // The runtime's own nodes never take the script's even ids.
  EXPECT_EQ(a % 2, 1u);
  // Ids made one after the other step over the even id between them: if a is 7, b is 9.
  EXPECT_EQ(b, a + 2);
}

TEST_F(PlacementTest, NoBuildersOverNoRowsSendNothing) {
  place(kHost, {});
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(rows_under[kHost].empty());
}

TEST_F(PlacementTest, AnEmptyItemListWithdrawsEveryRow) {
  place(kHost, keyed({"a", "b"}));
  const NodeId a = node_keyed(kHost, "a");
  // Read after the first placement, so that the difference below covers only what withdrawing the
  // two rows disposes of.
  const uint64_t disposed = state.disposal_count;
  place(kHost, {});
  EXPECT_TRUE(rows_under[kHost].empty());
  EXPECT_FALSE(d.is_live(a));
  EXPECT_TRUE(children_of(kHost).empty());
  EXPECT_EQ(state.disposal_count, disposed + 4);  // two rows, two releases
}

TEST_F(PlacementTest, UnkeyedBuildersReuseRowsByPositionAndStopScanning) {
  place(kHost, list(text("x")));
  const NodeId first = rows_under[kHost][0].node;
  take_sent();
  place(kHost, list(text("x"), text("y"), text("z")));
  // The first reuses the row unchanged; the others are made.
  EXPECT_EQ(rows_under[kHost][0].node, first);
  auto made = sent_of<messages::CreateText>();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].text, "y");
  EXPECT_EQ(made[1].text, "z");
  // The reused row already shows "x", so reuse must not send its text again.
  EXPECT_TRUE(sent_of<messages::SetText>().empty());
}

// A matching key is not enough for reuse: the element kind has to match too. Here "k" comes back
// as a scroll element, so a new node is made and the old one is torn down in the same placement.
TEST_F(PlacementTest, AKeyedBuilderOfAnotherElementKindIsBuiltNew) {
  place(kHost, keyed({"k"}));
  const NodeId old = node_keyed(kHost, "k");
  place(kHost, list(element("k", messages::element_kind::kScroll)));
  const NodeId now = node_keyed(kHost, "k");
  EXPECT_NE(now, old);
  EXPECT_FALSE(d.is_live(old));
  EXPECT_EQ(children_of(kHost), std::vector<NodeId>{now});
}

TEST_F(PlacementTest, AChildrenOutletRecordsWhereTheChildrenBlockEnds) {
  struct Case {
    const char* what;
    std::vector<ElementBuilder> (*items)();
    Anchor::Kind kind;
  };
  const Case cases[] = {
      {"outlet last", [] { return list(element("x"), of(ChildrenOutletPayload{})); }, Anchor::Kind::End},
      {"outlet then element", [] { return list(of(ChildrenOutletPayload{}), element("x")); }, Anchor::Kind::Node},
      {"outlet, slot fill, element",
       [] { return list(of(ChildrenOutletPayload{}), of(SlotFillPayload{StrRef::from_static("f")}), element("x")); },
       Anchor::Kind::Node},
  };
  for (const Case& tc : cases) {
    // Both resets are needed for each case: the instance remembers that its children were placed,
    // and a second outlet would be refused; clearing the stored rows makes the case start without
    // previous rows.
    instance->children_placement = ChildrenPlacement::NotPlaced;
    rows_under[kHost].clear();
    place(kHost, tc.items());
    EXPECT_EQ(instance->children_placement, ChildrenPlacement::Plain) << tc.what;
    EXPECT_EQ(instance->children_target, kHost) << tc.what;
    EXPECT_EQ(instance->children_anchor.kind, tc.kind) << tc.what;
    if (tc.kind == Anchor::Kind::Node) {
      // The anchor is the first node that follows the outlet. In the third case the slot fill
      // between them gives no node, so the search passes over it and still ends at "x".
      EXPECT_EQ(instance->children_anchor.id, node_keyed(kHost, "x")) << tc.what;
    }
  }
}

TEST_F(PlacementTest, TheComponentsChildrenArePlacedWhereTheOutletStands) {
  const NodeId child = script_node(20);
  // Puts the node into the component's own list of children; the outlet places what is listed
  // there, and until then the node is not under the host.
  instance->children.insert(child, false, 0);
  place(kHost, list(element("a"), of(ChildrenOutletPayload{}), element("b")));
  const NodeId a = node_keyed(kHost, "a"), b = node_keyed(kHost, "b");
  EXPECT_EQ(children_of(kHost), (std::vector<NodeId>{a, child, b}));
  take_sent();
  // Each mount of the view starts with the children not placed.
  instance->children_placement = ChildrenPlacement::NotPlaced;
  // The rows are reused and a, child, b are already in order, so placing the outlet again sends
  // nothing.
  place(kHost, list(element("a"), of(ChildrenOutletPayload{}), element("b")));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(errors_saying(kPlacesChildrenOnceMessage), 0u);
}

TEST_F(PlacementTest, AViewPlacesItsChildrenOnce) {
  struct Render : ChildrenRender {
    ElementBuilder expand(ComponentInstance&) override { return element("rendered"); }
  };
  struct Case {
    const char* what;
    std::vector<ElementBuilder> (*items)();
    // Rows left after the placement: the first one to claim the children keeps its row, the
    // refused one makes none.
    size_t rows;
  };
  const Case cases[] = {
      {"two outlets", [] { return list(of(ChildrenOutletPayload{}), of(ChildrenOutletPayload{})); }, 1},
      {"two render functions",
       [] {
         return list(of(ChildrenRenderPayload{qel_util::Rc<ChildrenRender>(new Render)}),
                      of(ChildrenRenderPayload{qel_util::Rc<ChildrenRender>(new Render)}));
       },
       1},
      // The render function is expanded before the outlet is built.
      {"outlet before a render function",
       [] {
         // The outlet comes first in the list but is the one refused here, since the render
         // function has claimed the children by the time the outlet is built.
         return list(of(ChildrenOutletPayload{}), of(ChildrenRenderPayload{qel_util::Rc<ChildrenRender>(new Render)}));
       },
       1},
  };
  for (const Case& tc : cases) {
    instance->children_placement = ChildrenPlacement::NotPlaced;
    rows_under[kHost].clear();
    logger.lines.clear();
    place(kHost, tc.items());
    EXPECT_EQ(rows_under[kHost].size(), tc.rows) << tc.what;
    EXPECT_EQ(errors_saying(kPlacesChildrenOnceMessage), 1u) << tc.what;
    ASSERT_FALSE(logger.lines.empty());
    // This error goes to the "js" target, unlike the report of a lost kept row, which goes to
    // kLogTarget.
    EXPECT_EQ(logger.lines.back().target, "js") << tc.what;
  }
  // An earlier placement counts too.
  logger.lines.clear();
  // children_placement is deliberately not reset after the last case, so a single outlet is
  // already one too many.
  place(kHost, list(of(ChildrenOutletPayload{})));
  EXPECT_EQ(errors_saying(kPlacesChildrenOnceMessage), 1u);
}

// Places `count` keyed rows under the host with place_rows directly.
std::vector<ViewRow> keyed_rows(ComponentState& state, ComponentInstance* instance, size_t count) {
  std::vector<ViewItem> items;
  // The keys run from k0 to k(count - 1), so no two rows share one and a marker can name exactly
  // one row.
  for (size_t i = 0; i < count; ++i) items.emplace_back(BuilderItem{element("k" + std::to_string(i)), OwnerScope{}});
  return place_rows(state, kHost, {}, std::move(items), kHost, instance).rows;
}

// The parameter ends with this call, so the marker takes its own copy of the key instead of
// referring to the caller's string.
ViewItem keep(std::string key) { return KeepMarker{StrRef::copy_of(key)}; }

TEST_F(PlacementTest, KeepMarkersInTheOldOrderNeedNoKeyIndex) {
  // Twenty rows are more than the 16 of kLinearSearchRows, so the missing index cannot be put down
  // to a short list. It shows that markers in the old order are matched without one.
  std::vector<ViewRow> rows = keyed_rows(state, instance, 20);
  std::vector<NodeId> nodes;
  // The ids are noted now because the rows are moved into the second placement.
  for (const ViewRow& row : rows) nodes.push_back(row.node);
  std::vector<ViewItem> items;
  for (size_t i = 0; i < 20; ++i) items.push_back(keep("k" + std::to_string(i)));
  take_sent();
  Placement kept = place_rows(state, kHost, std::move(rows), std::move(items), kHost, instance);
  EXPECT_FALSE(kept.built_key_index);
  ASSERT_EQ(kept.rows.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(kept.rows[i].node, nodes[i]);
  EXPECT_TRUE(sent.empty());
}

TEST_F(PlacementTest, KeepMarkersOutOfOrderUseTheKeyIndexAndTakeDuplicatesFirstToLast) {
  std::vector<ViewItem> items;
  // Sixteen distinct rows and two named "dup" make 18, which is past the linear limit. The first
  // marker names row 16 while row 0 is the next in order, so the key index has to be built.
  for (size_t i = 0; i < 16; ++i) items.emplace_back(BuilderItem{element("k" + std::to_string(i)), OwnerScope{}});
  items.emplace_back(BuilderItem{element("dup"), OwnerScope{}});
  items.emplace_back(BuilderItem{element("dup"), OwnerScope{}});
  std::vector<ViewRow> rows = place_rows(state, kHost, {}, std::move(items), kHost, instance).rows;
  const NodeId first_dup = rows[16].node, second_dup = rows[17].node;
  std::vector<ViewItem> again;
  again.push_back(keep("dup"));
  again.push_back(keep("dup"));
  again.push_back(keep("dup"));
  logger.lines.clear();
  Placement kept = place_rows(state, kHost, std::move(rows), std::move(again), kHost, instance);
  EXPECT_TRUE(kept.built_key_index);
  ASSERT_EQ(kept.rows.size(), 2u);
  // Rows with an equal key are handed out in their old order: the first marker gets row 16, the
  // second row 17.
  EXPECT_EQ(kept.rows[0].node, first_dup);
  EXPECT_EQ(kept.rows[1].node, second_dup);
  // The third marker finds no row left.
  EXPECT_EQ(errors_saying(kKeptRowGoneMessage), 1u);
  EXPECT_EQ(logger.lines.back().target, kLogTarget);
}

// Three rows are few enough for the linear search, so no index is built. The first marker takes
// k1, and a taken row is never given out again, so the second finds nothing although the key did
// exist.
TEST_F(PlacementTest, AKeepMarkerForARowAlreadyKeptIsReported) {
  std::vector<ViewRow> rows = keyed_rows(state, instance, 3);
  std::vector<ViewItem> items;
  items.push_back(keep("k1"));
  items.push_back(keep("k1"));
  Placement kept = place_rows(state, kHost, std::move(rows), std::move(items), kHost, instance);
  EXPECT_EQ(kept.rows.size(), 1u);
  EXPECT_FALSE(kept.built_key_index);
  EXPECT_EQ(errors_saying(kKeptRowGoneMessage), 1u);
}

TEST_F(PlacementTest, ASlotFillRowPutsNoNodeIntoAPlainParent) {
  place(kHost, list(element("a"), of(SlotFillPayload{StrRef::from_static("title")}), element("b")));
  // A slot fill row stands for no node, and its empty id 0 must not reach the node tree as a child
  // to insert.
  for (const InsertChild& insert : sent_of<InsertChild>()) EXPECT_NE(insert.child, 0u);
  EXPECT_EQ(children_of(kHost), (std::vector<NodeId>{node_keyed(kHost, "a"), node_keyed(kHost, "b")}));
}

// Renders nothing; only its identity matters here.
class Frame final : public HostObject {};

TEST_F(PlacementTest, ASlotWithAValueSendsWhatChangedAndFramesTheTargetsChildren) {
  const NodeId target = script_node(20, kHost);
  const NodeId child = script_node(22, target);
  // Ties the slot name to the node that receives the value; a name without such an entry makes no
  // row, as the end of this test checks.
  instance->slot_targets.emplace_back(StrRef::from_static("items"), target);
  const qel_util::Rc<HostObject> frame(new Frame);
  PlainValueRecord value;
  value.columns = 2;
  // Counts over everything sent since the last take_sent, not since the last placement. After the
  // reset below, the count is 0 with columns at 2 and reaches 1 once columns becomes 3.
  auto props_to_target = [&] {
    size_t n = 0;
    for (const messages::SetNativeProp& p : sent_of<messages::SetNativeProp>()) n += p.node == target ? 1 : 0;
    return n;
  };
  // A value parked for the target by its value view is what it shows now.
  PlainValueRecord parked;
  parked.columns = 2;
  state.parked_values.insert_or_assign(target, parked);
  place(kHost, list(slot_with_value(StrRef::from_static("items"), frame, value)));
  EXPECT_EQ(props_to_target(), 0u) << "the parked value equals the new one";
  ASSERT_EQ(rows_under[kHost].size(), 1u);
  EXPECT_EQ(rows_under[kHost][0].kind, RowKind::Slot);
  // The row carries the existing target node; the slot makes no element of its own.
  EXPECT_EQ(rows_under[kHost][0].node, target);
  ASSERT_NE(state.find(child), nullptr) << "the target's child is rendered by the host object";
  EXPECT_TRUE(std::holds_alternative<AttachedHost>(state.find(child)->object));

  take_sent();
  place(kHost, list(slot_with_value(StrRef::from_static("items"), frame, value)));
  EXPECT_EQ(props_to_target(), 0u) << "unchanged against the copy the row kept";
  value.columns = 3;
  place(kHost, list(slot_with_value(StrRef::from_static("items"), frame, value)));
  EXPECT_EQ(props_to_target(), 1u) << "one set-prop for the one changed field";

  // A child inserted later is framed too; a name that is no slot target
  // makes no row.
  const NodeId later = script_node(24);
  messages::OpRecord insert{messages::InsertChild{0, records::kNoNode, target, later}};
  // The insert arrives as a command and not through a placement, so this covers the path on which
  // the target's framing must be applied to newcomers.
  EXPECT_EQ(apply_host_op(state, insert).kind, commands::HostOpOutcome::Kind::Handled);
  EXPECT_EQ(children_of(target), (std::vector<NodeId>{child, later}));
  EXPECT_NE(state.find(later), nullptr);
  place(kHost, list(slot_with_value(StrRef::from_static("nothing"), frame, value)));
  EXPECT_TRUE(rows_under[kHost].empty());
}

TEST_F(PlacementTest, ASingleChildMustBeOneOfTheComponentsChildren) {
  const NodeId mine = script_node(20), other = script_node(22);
  instance->children.insert(mine, false, 0);
  // Only mine was listed among the component's children, so other makes no row even though its
  // node exists.
  place(kHost, list(of(SingleChildPayload{mine}), of(SingleChildPayload{other})));
  ASSERT_EQ(rows_under[kHost].size(), 1u);
  EXPECT_EQ(rows_under[kHost][0].node, mine);
  EXPECT_EQ(children_of(kHost), std::vector<NodeId>{mine});
}

TEST_F(PlacementTest, RowsPlacedIntoAnotherHostLeaveItsChildrenWhenWithdrawn) {
  const NodeId inner = script_node(30, kHost);
  ComponentInstance& nested = state.put(inner, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  // Fetched again after put, so that the pointer used from here on was taken after the new record
  // was stored.
  instance = state.find(kHost);
  place(inner, keyed({"a", "b"}));
  const NodeId a = node_keyed(inner, "a"), b = node_keyed(inner, "b");
  // The parent is itself a component's host, so the rows become entries in that component's
  // children list, and the component is queued to take up the change.
  EXPECT_EQ(nested.children.to_vec(), (std::vector<NodeId>{a, b}));
  EXPECT_TRUE(nested.queued);
  place(inner, keyed({"b"}));
  EXPECT_EQ(nested.children.to_vec(), std::vector<NodeId>{b});
  EXPECT_FALSE(d.is_live(a));
}

TEST_F(PlacementTest, SlotFillsPlacedIntoAnotherHostBecomeItsFills) {
  const NodeId inner = script_node(30, kHost);
  ComponentInstance& nested = state.put(inner, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  instance = state.find(kHost);
  auto fill_of = [](const char* key) {
    ElementBuilder fill = of(SlotFillPayload{StrRef::from_static("title")});
    fill.children.push_back(element(key));
    return fill;
  };
  place(inner, list(fill_of("t"), element("x")));
  // The fill's content sits one level down, in the child rows of the fill's own row, which is why
  // node t is read from there and x from the top level.
  const NodeId t = rows_under[inner][0].child_rows[0].node, x = node_keyed(inner, "x");
  ASSERT_EQ(nested.fills.size(), 1u);
  EXPECT_EQ(nested.fills[0].name.view(), "title");
  // The content belongs to the view that wrote the fill, kHost, and not to the component that
  // receives it.
  EXPECT_EQ(nested.fills[0].content_host, kHost);
  ASSERT_EQ(nested.fills[0].content.size(), 1u);
  EXPECT_EQ(nested.fills[0].content[0].id, t);
  // The fill's node is not one of the host's children; the rest is.
  EXPECT_EQ(nested.children.to_vec(), std::vector<NodeId>{x});
  EXPECT_TRUE(state.pending_set.contains(inner));

  // The nested component's view places the fill at its outlet.
  const NodeId box = script_node(32, inner);
  // Sets by hand what the nested view would record on reaching its slot outlet, so that place_fill
  // has a parent to put the content under.
  nested.fills[0].placement = 1;
  nested.fills[0].placement_parent = box;
  place_fill(state, inner, "title", kHost, instance);
  EXPECT_EQ(children_of(box), std::vector<NodeId>{t});

  // New content: the old node leaves where the fill was placed.
  place(inner, list(fill_of("u"), element("x")));
  const NodeId u = rows_under[inner][0].child_rows[0].node;
  EXPECT_NE(u, t);
  EXPECT_FALSE(d.is_live(t));
  EXPECT_EQ(children_of(box), std::vector<NodeId>{u});
  // Replacing the content must leave the recorded placement alone, or later content would not find
  // its way to box.
  EXPECT_EQ(nested.fills[0].placement, 1u);
}

// Sets up its own dispatcher instead of using the fixture, because the node limit has to be
// lowered before the dispatcher is made.
TEST(RefusedCreateTest, ARefusedCreateIsLoggedAndMakesNoRow) {
  LineLogger logger;
  qel_util::log::reset_for_testing();
  qel_util::log::set_logger(&logger, qel_util::log::Level::Trace);
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  commands::DispatcherSettings settings;
  settings.node_limit = 3;
  commands::Dispatcher d(settings);
  // The host has to exist before rows can go under it, and it uses up part of the limit: a still
  // fits, b is refused.
  ASSERT_TRUE(d.apply_op({messages::CreateElement{kHost, 0}}));
  ComponentState state(d);
  ComponentInstance& host =
      state.put(kHost, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  std::vector<ViewRow> rows =
      place_children(state, kHost, {}, keyed({"a", "b"}), kHost, &host);
  // A refused element is left out altogether, so the rows handed back next time hold no entry
  // without a node.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(d.child_ids(kHost), std::vector<NodeId>{rows[0].node});
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].target, "js");
  EXPECT_EQ(logger.lines[0].message, "a component's element was not made: TooManyNodes(3)");
  // The log module was given the address of a local logger, so it is reset before that logger goes
  // out of scope.
  qel_util::log::reset_for_testing();
}

}  // namespace
}  // namespace qel_core::components::rows
