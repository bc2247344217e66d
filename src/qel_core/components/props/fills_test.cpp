/*
 * Checks how fills reach the tree, are forwarded, withdrawn and taken out of hosts, using a small
 * scripted tree. The tests write Fill, FlowEntry and host records by hand, call one function of
 * the component runtime, then compare the tree, the recorded commands or the record's fields.
 * Because the records are handmade, `placement`, `placement_parent` and the anchor must describe
 * the tree that script_node built. Where commands are counted, take_sent first empties the
 * recording, so that the setup's own commands do not count. `instance` is the record of kHost
 * throughout.
 */
#include "qel_core/components/props/fills.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"

namespace qel_core::components::inline props {
namespace {

using namespace components::testing;
using messages::InsertChild;

// Gives a fill that counts as placed: 1 is just a nonzero placement, and tests that need an
// unplaced fill set it back to 0. The nodes become content entries in the order given, which is
// also the order wanted in the parent. `content_host` and the forwarding fields keep their
// defaults, so callers set them when the content belongs to another component's view.
Fill node_fill(const char* name, std::vector<NodeId> nodes, NodeId parent, Anchor anchor = {}) {
  Fill fill;
  fill.name = StrRef::from_static(name);
  for (NodeId n : nodes) fill.content.push_back({ContentAnchor::Kind::Node, n, {}});
  fill.placement = 1;
  fill.placement_parent = parent;
  fill.anchor = anchor;
  return fill;
}

class FillTest : public ComponentFixture {
 protected:
  // The node is scripted first and the record is then stored under the same id. `instance` is
  // looked up again after the insertion. Callers keep the returned reference across later host_at
  // calls, so records must not move when the table grows.
  ComponentInstance& host_at(NodeId id, NodeId parent) {
    script_node(id, parent);
    ComponentInstance& made = state.put(id, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
    instance = state.find(kHost);
    return made;
  }
};

TEST_F(FillTest, AFillOfThreeNodesGoesIntoAnEmptyElementLastFirst) {
  const NodeId p = script_node(10, kHost), a = script_node(20), b = script_node(22), c = script_node(24);
  instance->fills.push_back(node_fill("f", {a, b, c}, p));
  take_sent();
  place_fill(state, kHost, "f", 0, nullptr);
  // The arguments of `before` are the anchor, the parent and the child. Node 24 is appended, 22
  // goes before 24, then 20 before 22: working from the back, each insert finds its successor
  // already standing in the parent.
  EXPECT_EQ(sent_of<InsertChild>(), (std::vector<InsertChild>{append(p, c), before(c, p, b), before(b, p, a)}));
  EXPECT_EQ(children_of(p), (std::vector<NodeId>{a, b, c}));
  // Drops the three inserts above, so the emptiness checked below speaks of the second placing
  // alone.
  take_sent();
  place_fill(state, kHost, "f", 0, nullptr);
  EXPECT_TRUE(sent.empty());
}

TEST_F(FillTest, AFillAlreadyStandingBeforeItsAnchorSendsNothing) {
  const NodeId p = script_node(10, kHost);
  const NodeId a = script_node(20, p), b = script_node(22, p), x = script_node(24, p);
  // Nothing has to move, as b stands right before the anchor x and a right before b.
  instance->fills.push_back(node_fill("f", {a, b}, p, {Anchor::Kind::Node, x}));
  take_sent();
  place_fill(state, kHost, "f", 0, nullptr);
  EXPECT_TRUE(sent.empty());
  // An anchor that is not a child of the parent means the end.
  instance->fills[0].anchor = {Anchor::Kind::Node, kHost};
  // From a, b, x the run moves behind x: b goes to the end, giving a, x, b, and then a goes before
  // b.
  place_fill(state, kHost, "f", 0, nullptr);
  EXPECT_EQ(children_of(p), (std::vector<NodeId>{x, a, b}));
}

TEST_F(FillTest, AForwardedFillIsPlacedAtBothLevelsAndQueuesItsHostOnce) {
  const NodeId inner_parent = script_node(10, kHost), a = script_node(20);
  ComponentInstance& nested = host_at(30, kHost);
  Fill outer = node_fill("f", {a}, 0);
  // No outlet of its own places this fill; it reaches the tree only through the fill "g" of host
  // 30.
  outer.placement = 0;
  outer.forward_host = 30;
  outer.forward_name = StrRef::from_static("g");
  instance->fills.push_back(std::move(outer));
  Fill forwarded;
  forwarded.name = StrRef::from_static("g");
  // The entry holds no node, only the name "f", which is looked up in `content_host`. Node 20 is
  // thus found by going from 30's "g" back to kHost's "f", and lands at the placement of "g".
  forwarded.content.push_back({ContentAnchor::Kind::ForwardedFill, 0, StrRef::from_static("f")});
  forwarded.content_host = kHost;
  forwarded.placement = 1;
  forwarded.placement_parent = inner_parent;
  nested.fills.push_back(std::move(forwarded));
  place_fill(state, kHost, "f", 0, nullptr);
  // The second call shows that a host already queued is not queued again: 30 is counted once
  // below.
  place_fill(state, kHost, "f", 0, nullptr);
  EXPECT_EQ(children_of(inner_parent), std::vector<NodeId>{a});
  EXPECT_EQ(std::count(state.queued_instances.begin(), state.queued_instances.end(), 30u), 1);
}

ViewRow row_of(RowKind kind, NodeId node = 0) {
  ViewRow row;
  row.kind = kind;
  row.node = node;
  return row;
}

TEST_F(FillTest, AFillHoldingAFlowOfAnUpdatingHostCollectsThatHostsChildren) {
  // The host's view gives the nested component 30 the fill "body": a flow
  // of the host's that places the host's children and then node 44. The
  // host is out of the table, as it is while it updates.
  ComponentInstance& nested = host_at(30, kHost);
  const NodeId box = script_node(32, 30), child = script_node(40), n = script_node(44);
  instance->children.insert(child, false, 0);
  FlowEntry flow;
  // The owner matches the owner filter passed to place_fill, so the children outlet in the flow
  // stands for kHost's children and not for those of 30. The rows then yield node 40 from the
  // outlet and 44 from the element.
  flow.owner_host = kHost;
  flow.parent = 30;
  flow.rows.push_back(row_of(RowKind::ChildrenOutlet));
  flow.rows.push_back(row_of(RowKind::Element, n));
  state.flows.put(5, std::move(flow));
  Fill body = node_fill("body", {}, box);
  body.content.push_back({ContentAnchor::Kind::Flow, 5, {}});
  body.content_host = kHost;
  nested.fills.push_back(std::move(body));
  // Extracting takes the record out of the table but keeps it alive in `taken`. A lookup of kHost
  // now fails, so place_fill has to use the pointer it is given to reach the host's children.
  auto taken = state.instances.extract(kHost);
  place_fill(state, 30, "body", kHost, taken.mapped().get());
  EXPECT_EQ(children_of(box), (std::vector<NodeId>{child, n}));
  // Without this the record would be destroyed together with `taken`, and `instance` would dangle.
  state.instances.insert(std::move(taken));
}

TEST_F(FillTest, ASlotAssignmentFollowsWhatTheHostsFillForwardsNow) {
  // Component 30's fill "body" holds a flow of the host's showing the
  // host's outlet "a", a flow of another component showing "e", and the
  // host's outlet "b" itself.
  ComponentInstance& nested = host_at(30, kHost);
  FlowEntry mine;
  mine.owner_host = kHost;
  mine.rows.push_back(outlet_row("a"));
  state.flows.put(5, std::move(mine));
  FlowEntry theirs;
  // The owner differs from the one asked about, so the outlet "e" in this flow must not be taken
  // for kHost's own.
  theirs.owner_host = 99;
  theirs.rows.push_back(outlet_row("e"));
  state.flows.put(6, std::move(theirs));
  Fill body;
  body.name = StrRef::from_static("body");
  body.content = {{ContentAnchor::Kind::Flow, 5, {}},
                  {ContentAnchor::Kind::Flow, 6, {}},
                  {ContentAnchor::Kind::ForwardedFill, 0, StrRef::from_static("b")}};
  nested.fills.push_back(std::move(body));
  auto fill_at = [](const char* name, NodeId host, const char* to) {
    Fill fill;
    fill.name = StrRef::from_static(name);
    fill.forward_host = host;
    // With a null `to` the name stays absent, which is how a fill that is forwarded nowhere looks,
    // whatever `forward_host` says.
    if (to) fill.forward_name = StrRef::from_static(to);
    return fill;
  };
  struct Case {
    const char* fill;
    NodeId host_before;
    const char* name_before;
    NodeId host_after;
    const char* name_after;  // null: forwarded nowhere
  };
  const Case cases[] = {
      {"a", 0, nullptr, 30, "body"},     // shown through the host's flow
      {"b", 32, "x", 30, "body"},        // shown directly, taken from elsewhere
      {"c", 30, "body", 30, nullptr},    // no longer shown there
      {"d", 30, "side", 30, "side"},     // another fill of the same host
      {"e", 0, nullptr, 0, nullptr},     // only another component's flow shows it
  };
  std::vector<Fill> fills;
  for (const Case& tc : cases) fills.push_back(fill_at(tc.fill, tc.host_before, tc.name_before));
  // For "c" only the name is cleared and the host stays 30, so the presence of `forward_name` must
  // be tested, not a nonzero host.
  refresh_slot_assignment(state, 30, StrRef::from_static("body"), kHost, fills);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& tc = cases[i];
    EXPECT_EQ(fills[i].forward_host, tc.host_after) << tc.fill;
    if (tc.name_after) {
      EXPECT_EQ(fills[i].forward_name.view(), tc.name_after) << tc.fill;
    } else {
      EXPECT_FALSE(fills[i].forward_name.present()) << tc.fill;
    }
  }
  // A host that the table does not hold forwards nothing: what was
  // assigned to it is cleared, the rest stays.
  refresh_slot_assignment(state, 50, StrRef::from_static("body"), kHost, fills);
  // Fill "a" is assigned to host 30 by now, so a refresh for host 50 does not touch it. Once its
  // host is set to 50 the pair matches exactly, and the next refresh clears it.
  EXPECT_TRUE(fills[0].forward_name.present());
  fills[0].forward_host = 50;
  refresh_slot_assignment(state, 50, StrRef::from_static("body"), kHost, fills);
  EXPECT_FALSE(fills[0].forward_name.present());
  EXPECT_EQ(fills[3].forward_name.view(), "side");
}

TEST_F(FillTest, WithdrawingAnOutletWhoseFillWasNeverPlacedWithdrawsNothing) {
  const NodeId a = script_node(20);
  Fill fill = node_fill("f", {a}, 0);
  // Undoes the helper's 1: with placement 0 there is nothing to take back, even though the fill
  // has content and its name matches the outlet.
  fill.placement = 0;
  instance->fills.push_back(std::move(fill));
  ViewRow outlet = outlet_row("f");
  take_sent();
  withdraw_slot_outlets(state, outlet, instance);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(instance->fills[0].placement, 0u);
}

TEST_F(FillTest, WithdrawingAnOutletTakesAHostFillBackOut) {
  ComponentInstance& nested = host_at(30, kHost);
  const NodeId a = script_node(20);
  nested.children.insert(a, false, 0);
  // The placement parent is itself a component host, so the node has to leave that host's
  // `children` record and not just an element.
  Fill fill = node_fill("f", {a}, 30);
  fill.placement = 3;
  instance->fills.push_back(std::move(fill));
  ViewRow outlet = outlet_row("f");
  withdraw_slot_outlets(state, outlet, instance);
  EXPECT_EQ(instance->fills[0].placement, 0u);
  EXPECT_EQ(nested.children.size(), 0u);
}

TEST_F(FillTest, WithdrawingAnOutletTakesAPlainFillOutOfItsParentUnlessItMovedOn) {
  const NodeId p = script_node(10, kHost), q = script_node(12, kHost);
  const NodeId a = script_node(20, p), b = script_node(22, q);
  // The fill names p as its parent, while b already stands under q. Only nodes still found under
  // the placement parent are taken out, so that withdrawing does not undo a later placing.
  instance->fills.push_back(node_fill("f", {a, b}, p));
  ViewRow outlet = outlet_row("f");
  take_sent();
  withdraw_slot_outlets(state, outlet, instance);
  EXPECT_EQ(instance->fills[0].placement, 0u);
  EXPECT_TRUE(children_of(p).empty()) << "the content goes with its outlet";
  EXPECT_EQ(children_of(q), std::vector<NodeId>{b}) << "placed elsewhere meanwhile: it stays";
}

TEST_F(FillTest, HostChildrenTakeOnlyTheCommandsTheyNeed) {
  ComponentInstance& nested = host_at(30, kHost);
  const NodeId x = script_node(20), a = script_node(22), b = script_node(24);
  nested.children.insert(x, false, 0);
  struct Case {
    const char* what;
    std::vector<NodeId> ids;
    std::vector<NodeId> after;
    size_t inserts;
  };
  // The cases build on each other, each starting from the order the previous one left. For the
  // last, x, a, b becomes x, b, a when a moves to the end, then b, x, a when x moves before a; b
  // already stands before x, which makes two inserts.
  const Case cases[] = {
      {"new tail", {a, b}, {x, a, b}, 2},
      {"the same run again", {x, a, b}, {x, a, b}, 0},
      {"a reordered run", {b, x, a}, {b, x, a}, 2},
  };
  for (const Case& tc : cases) {
    take_sent();
    insert_into_host_children(state, 30, tc.ids, false, 0);
    EXPECT_EQ(nested.children.to_vec(), tc.after) << tc.what;
    EXPECT_EQ(sent.size(), tc.inserts) << tc.what;
  }
}

TEST_F(FillTest, ANamedChildLeavingAHostIsUnboundAsASlotTarget) {
  ComponentInstance& nested = host_at(30, kHost);
  const NodeId named = script_node(20);
  nested.children.insert(named, false, 0);
  // The binding is kept in two places, the host's `slot_targets` and the state's
  // `slot_target_hosts`, and both must be cleared together. The `children` list is left as it was,
  // since the named node leaves as a slot target and not as an ordinary child.
  nested.slot_targets.emplace_back(StrRef::from_static("title"), named);
  state.named_nodes[named] = std::make_shared<const std::string>("title");
  state.slot_target_hosts[named] = 30;
  remove_child_from_host(state, 30, named);
  EXPECT_EQ(nested.children.to_vec(), std::vector<NodeId>{named});
  EXPECT_TRUE(nested.slot_targets.empty());
  EXPECT_FALSE(state.slot_target_hosts.contains(named));
  EXPECT_TRUE(nested.queued);
}

TEST_F(FillTest, TheLastChildLeavesEveryHostItWasHandedOnTo) {
  ComponentInstance& first = host_at(30, kHost);
  ComponentInstance& second = host_at(32, kHost);
  const NodeId child = script_node(20);
  first.children.insert(child, false, 0);
  second.children.insert(child, false, 0);
  // These two fields link the hosts: 30 hands its children on to 32, and the removal follows that
  // link so no copy of the child stays behind in the second host.
  first.children_placement = ChildrenPlacement::HandedOn;
  first.children_target = 32;
  remove_child_from_host(state, 30, child);
  EXPECT_EQ(first.children.size(), 0u);
  EXPECT_EQ(second.children.size(), 0u);
  EXPECT_TRUE(first.queued);
  EXPECT_EQ(state.queued_instances.front(), 30u);
}

TEST_F(FillTest, AChangedFillFlagsTheInstancesUnderItsNodes) {
  ComponentInstance& nested = host_at(30, 0);
  const NodeId top = script_node(20);
  // Host 30 was scripted without a parent, so this puts it under node 20. The flag must then be
  // found by walking down from the fill's node, while kHost, which is not below that node, stays
  // unflagged.
  ASSERT_TRUE(d.apply_op({InsertChild{0, records::kNoNode, top, 30}}));
  instance->fills.push_back(node_fill("f", {top}, 0));
  refresh_fill_instances(state, kHost, "f", 0, nullptr);
  EXPECT_TRUE(nested.needs_refresh);
  EXPECT_FALSE(instance->needs_refresh);
}

}  // namespace
}  // namespace qel_core::components::props
