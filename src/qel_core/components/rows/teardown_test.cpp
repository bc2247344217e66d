/*
 * Checks row teardown against a live dispatcher and component state supplied by the shared
 * fixture. The cases build rows by hand or through `place`, run `dispose_row` or one of the
 * forgetting functions, and then look at three things: which messages were sent, which nodes are
 * still live, and which table entries remain. Node ids are picked by hand and must differ wherever
 * an earlier node in the same case is still alive.
 */
#include "qel_core/components/rows/teardown.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"

namespace qel_core::components::inline rows {
namespace {

using namespace components::testing;
using messages::ReleaseNodeRecord;

// Leaves the kind at the `ViewRow` default; cases that need another kind set it afterwards.
ViewRow element_row(NodeId node) {
  ViewRow row;
  row.node = node;
  return row;
}

ViewRow group(RowKind kind, std::vector<ViewRow> members) {
  ViewRow row;
  row.kind = kind;
  row.child_rows = std::move(members);
  return row;
}

class TeardownTest : public ComponentFixture {};

// The middle member is itself a group, so the expected order a, b, c shows that a nested group is
// finished before its next sibling starts.
TEST_F(TeardownTest, GroupsAreTakenDownMemberByMember) {
  const NodeId a = script_node(20, kHost), b = script_node(22, kHost), c = script_node(24, kHost);
  std::vector<ViewRow> inner;
  inner.push_back(element_row(b));
  std::vector<ViewRow> outer;
  outer.push_back(element_row(a));
  outer.push_back(group(RowKind::ChildrenHolder, std::move(inner)));
  outer.push_back(element_row(c));
  // Empties the record of sent messages, so that what is read below comes from the teardown alone.
  take_sent();
  dispose_row(state, group(RowKind::SlotFill, std::move(outer)));
  std::vector<ReleaseNodeRecord> released = sent_of<ReleaseNodeRecord>();
  EXPECT_EQ(released, (std::vector<ReleaseNodeRecord>{{a}, {b}, {c}}));
  for (NodeId n : {a, b, c}) EXPECT_FALSE(d.is_live(n));
}

TEST_F(TeardownTest, SlotAndSingleChildRowsKeepTheirElementOutOfItsParent) {
  for (RowKind kind : {RowKind::Slot, RowKind::SingleChild}) {
    // A different id per round, because the element of the first round stays alive and still owns
    // 20.
    const NodeId n = script_node(kind == RowKind::Slot ? 20 : 22, kHost);
    ViewRow row = element_row(n);
    row.kind = kind;
    dispose_row(state, std::move(row));
    EXPECT_TRUE(d.is_live(n));
    EXPECT_EQ(d.tree().element(*d.key_of(n)).parent, layout::kNoNode);
  }
  // Holds only after both rounds: each element has left the host although neither was released.
  EXPECT_TRUE(children_of(kHost).empty());
}

// An element of the view that holds the host's children (a children
// outlet's part shown conditionally) takes them out before it goes, so
// that the part made again shows them; once the host is gone they are
// left to the element's release.
TEST_F(TeardownTest, AnElementGivesBackTheHostsChildrenWhileTheHostLives) {
  // The two rounds differ in whether `host_children` points at a host with an instance. That
  // lookup alone decides if the child is detached or left inside the panel.
  for (const bool host_lives : {true, false}) {
    SCOPED_TRACE(host_lives ? "the host lives" : "the host is gone");
    const NodeId panel = script_node(host_lives ? 31 : 33, kHost);
    const NodeId child = script_node(host_lives ? 20 : 22, panel);
    // Belongs to a nested row, so it is released before the panel looks for placed children and
    // never counts as one of them.
    const NodeId own = script_node(host_lives ? 35 : 37, panel);
    // No instance exists under 99, which is how a host that is gone looks to the teardown.
    state.host_children[child] = host_lives ? kHost : NodeId{99};
    ViewRow row = element_row(panel);
    row.child_rows.push_back(element_row(own));
    ViewRow outlet;
    outlet.kind = RowKind::ChildrenOutlet;
    row.child_rows.push_back(std::move(outlet));
    take_sent();
    dispose_row(state, std::move(row));
    EXPECT_FALSE(d.is_live(panel));
    EXPECT_FALSE(d.is_live(own)) << "the view's own elements go";
    const std::vector<messages::RemoveChild> removed = sent_of<messages::RemoveChild>();
    EXPECT_EQ(removed.size(), host_lives ? 1u : 0u);
    // With the host gone no `RemoveChild` was sent, so `removed` is empty and `front()` must not
    // be reached.
    if (!host_lives) continue;
    EXPECT_EQ(removed.front().parent, panel);
    EXPECT_EQ(removed.front().child, child);
    ASSERT_TRUE(d.is_live(child));
    EXPECT_EQ(d.tree().element(*d.key_of(child)).parent, layout::kNoNode) << "out, to be placed again";
  }
}

TEST_F(TeardownTest, ADeferredTextLeavesItsHolder) {
  ASSERT_TRUE(d.apply_op({messages::CreateElement{20, messages::element_kind::kText}}));
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, kHost, 20}}));
  ASSERT_TRUE(d.apply_op({messages::CreateText{"words", 21}}));
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 20, 21}}));
  // Makes sure the text really is deferred in 20; otherwise the teardown would take the ordinary
  // parent path and the case would prove nothing about holders.
  ASSERT_EQ(d.deferred_child(*d.key_of(20)), 21u);
  ViewRow row = element_row(21);
  row.kind = RowKind::SingleChild;
  dispose_row(state, std::move(row));
  EXPECT_EQ(d.deferred_child(*d.key_of(20)), std::nullopt);
  // Still pending, hence only taken out of its holder and not released.
  EXPECT_TRUE(d.pending_text().contains(21));
}

TEST_F(TeardownTest, AReleasedAliasLosesOnlyTheId) {
  const NodeId n = script_node(20, kHost);
  // Gives the element a second id. Its own id stays 20, and that mismatch with 9 is what
  // `release_node` goes by.
  d.tree_mut().map_id(9, *d.key_of(n));
  ASSERT_EQ(d.key_of(9), d.key_of(n));
  take_sent();
  release_node(state, 9);
  EXPECT_EQ(d.key_of(9), std::nullopt);
  EXPECT_TRUE(d.is_live(n));
  // No release message may go out, since it would concern an element that is still in use under
  // its own id.
  EXPECT_TRUE(sent_of<ReleaseNodeRecord>().empty());
}

TEST_F(TeardownTest, TheDisposalCountMovesForEveryTeardown) {
  struct Case {
    const char* what;
    RowKind kind;
    // How far one `dispose_row` call moves the count: 1 for the row itself, plus 1 for each node
    // it releases.
    uint64_t moves;
  };
  const Case cases[] = {
      {"children outlet", RowKind::ChildrenOutlet, 1},
      {"slot outlet", RowKind::SlotOutlet, 1},
      {"empty group", RowKind::SlotFill, 1},
      {"element", RowKind::Element, 2},  // the row and its release
  };
  for (const Case& tc : cases) {
    // Only the element case needs a real node; the other kinds carry 0 and release nothing.
    ViewRow row = element_row(tc.kind == RowKind::Element ? script_node(40, kHost) : 0);
    row.kind = tc.kind;
    // The count is never reset between cases, so the difference is compared and not the total.
    const uint64_t before = state.disposal_count;
    dispose_row(state, std::move(row));
    EXPECT_EQ(state.disposal_count - before, tc.moves) << tc.what;
  }
}

TEST_F(TeardownTest, NodesOfFollowsFlowsAndGroupsInDocumentOrder) {
  // Both ids are taken up front because the outer entry holds a row that refers to the inner flow.
  const uint32_t outer_flow = state.flows.next_id(), inner_flow = state.flows.next_id();
  ViewRow inner_ref;
  inner_ref.kind = RowKind::Flow;
  inner_ref.flow_id = inner_flow;
  FlowEntry inner_entry;
  inner_entry.rows.push_back(element_row(24));
  state.flows.put(inner_flow, std::move(inner_entry));
  std::vector<ViewRow> fill_members;
  fill_members.push_back(element_row(22));
  fill_members.push_back(std::move(inner_ref));
  FlowEntry outer_entry;
  outer_entry.rows.push_back(element_row(20));
  outer_entry.rows.push_back(group(RowKind::SlotFill, std::move(fill_members)));
  // This outlet has node 0, so it must add no id, not even a zero.
  ViewRow outlet;
  outlet.kind = RowKind::ChildrenOutlet;
  outer_entry.rows.push_back(std::move(outlet));
  state.flows.put(outer_flow, std::move(outer_entry));
  ViewRow top;
  top.kind = RowKind::Flow;
  top.flow_id = outer_flow;
  // 20 comes straight from the outer flow, 22 from the slot fill inside it, and 24 from the inner
  // flow that the fill refers to.
  EXPECT_EQ(nodes_of(state, top), (std::vector<NodeId>{20, 22, 24}));
  EXPECT_TRUE(nodes_of(state, group(RowKind::SlotFill, {})).empty());
}

TEST_F(TeardownTest, ReleasedNodesLeaveNoStaleEntriesInAnySideTable) {
  ElementBuilder labelled = element("e");
  labelled.text = StrRef::from_static("label");
  place(kHost, list(std::move(labelled), text("t")));
  const NodeId e = node_keyed(kHost, "e");
  // The label is a text node made for the element's own text. It has no row of its own and must go
  // with the row of `e`.
  const NodeId label = children_of(e).at(0);
  const NodeId t = rows_under[kHost][1].node;
  // Seeds the side tables by hand; null or empty values will do because the teardown goes by the
  // key.
  for (NodeId id : {e, t}) {
    state.parked_values[id] = PlainValueRecord{};
    state.named_nodes[id] = nullptr;
    state.host_children[id] = kHost;
    state.slot_target_hosts[id] = kHost;
    state.view_handlers[id] = nullptr;
    state.mark_node_pending(id);
  }
  // The instance's side of the binding seeded above for `e`. It can be cleaned only while
  // `slot_target_hosts` still leads to the host.
  instance->slot_targets.emplace_back(StrRef::from_static("s"), e);
  // Moved out first, so the table does not keep rows whose nodes are about to go.
  std::vector<ViewRow> rows = std::move(rows_under[kHost]);
  for (ViewRow& row : rows) dispose_row(state, std::move(row));
  d.end_turn();
  for (NodeId id : {e, t, label}) {
    EXPECT_FALSE(d.is_live(id)) << id;
    EXPECT_FALSE(d.pending_text().contains(id)) << id;
    EXPECT_FALSE(state.owner_hosts.contains(id)) << id;
    EXPECT_FALSE(state.parked_values.contains(id)) << id;
    EXPECT_FALSE(state.named_nodes.contains(id)) << id;
    EXPECT_FALSE(state.host_children.contains(id)) << id;
    EXPECT_FALSE(state.slot_target_hosts.contains(id)) << id;
    EXPECT_FALSE(state.view_handlers.contains(id)) << id;
    EXPECT_FALSE(state.pending_set.contains(id)) << id;
  }
  EXPECT_TRUE(state.pending_nodes.empty());
  EXPECT_TRUE(instance->slot_targets.empty());
  // Releasing a node that has an owner host marks that host's instance for pruning.
  EXPECT_TRUE(state.instances_to_prune.contains(kHost));
  EXPECT_EQ(d.live_nodes(), 2u);  // the root and the host
}

TEST_F(TeardownTest, ATakenDownElementLeavesItsHandleAndItsPlace) {
  // Starts at 0, meaning no node; placing the element writes its id here, and taking it down sets
  // 0 again.
  auto cell = r::make_value<NodeId>(0);
  ElementBuilder b = element("e");
  b.props.extras = std::make_unique<PropExtras>();
  b.props.extras->node_handle = cell;
  auto body = std::make_shared<PlaceContainer>();
  body->host = kHost;
  body->place_name = "body";
  b.props.extras->place_container = body;
  place(kHost, list(std::move(b)));
  const NodeId e = node_keyed(kHost, "e");
  EXPECT_EQ(*r::value_as<NodeId>(cell), e);
  EXPECT_EQ(state.places.at({kHost, "body"}).containers, std::vector<NodeId>{e});
  // Placing nothing takes down the element placed before, so the teardown is reached through the
  // normal path.
  place(kHost, {});
  EXPECT_EQ(*r::value_as<NodeId>(cell), 0u);
  EXPECT_TRUE(state.place_containers.empty());
  // The place itself survives with an empty container list; `at` would throw if the entry had gone
  // too.
  EXPECT_TRUE(state.places.at({kHost, "body"}).containers.empty());
}

TEST_F(TeardownTest, ForgettingASlottedChildQueuesItsHostOnce) {
  const NodeId inner = script_node(30, kHost);
  ComponentInstance& nested = state.put(inner, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  nested.slotted_children.emplace_back(StrRef::from_static("a"), 20);
  nested.slotted_children.emplace_back(StrRef::from_static("b"), 22);
  // The same child under a second name: forgetting 20 has to remove both "a" and "c", leaving just
  // "b" for 22.
  nested.slotted_children.emplace_back(StrRef::from_static("c"), 20);
  state.slotted_children[20] = inner;
  state.slotted_children[22] = inner;
  state.slotted_children[24] = 99;  // a host without an instance
  forget_slotted_child(state, 20);
  forget_slotted_child(state, 22);
  ASSERT_TRUE(nested.slotted_children.empty());
  // Two children were forgotten, yet the host waits in the queue once.
  EXPECT_EQ(state.queued_instances, std::vector<NodeId>{inner});
  // The table entry goes, but there is no instance to update, so nothing is queued.
  forget_slotted_child(state, 24);
  EXPECT_TRUE(state.slotted_children.empty());
  EXPECT_EQ(state.queued_instances, std::vector<NodeId>{inner});
  forget_slotted_child(state, 26);  // never slotted
}

TEST_F(TeardownTest, AListForgetsTheCountSignalItOwns) {
  const r::ReactiveHandle owned = list_count_signal(state, 50, 3);
  // The second initial value, 9, is ignored because the list already has a signal; the read below
  // still gives 3.
  EXPECT_EQ(list_count_signal(state, 50, 9), owned);
  EXPECT_EQ(*r::get<uint64_t>(owned), 3u);
  const r::ReactiveHandle shared = r::create_signal(r::make_value<uint64_t>(1), r::Equality::Always, nullptr);
  // Kind 2 marks a signal the list does not own, so forgetting the list must leave it alive.
  state.list_counts[52] = {2, shared};
  EXPECT_TRUE(forget_list(state, 50));
  EXPECT_TRUE(forget_list(state, 52));
  // The entry went with the previous call, so there is no count left to report.
  EXPECT_FALSE(forget_list(state, 52));
  EXPECT_FALSE(runtime.alive(owned));
  EXPECT_TRUE(runtime.alive(shared));
  // A list row taken down forgets its count as well.
  const NodeId list = script_node(54, kHost);
  (void)list_count_signal(state, list, 0);
  ViewRow row;
  row.kind = RowKind::List;
  row.node = list;
  // Takes the route through `remove_virtual_list`, which forgets the count before the node is
  // released.
  dispose_row(state, std::move(row));
  EXPECT_FALSE(state.list_counts.contains(list));
  EXPECT_FALSE(d.is_live(list));
}

}  // namespace
}  // namespace qel_core::components::rows
