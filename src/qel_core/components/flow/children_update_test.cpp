#include "qel_core/components/flow/children_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "qel_core/commands/batch.h"
#include "qel_core/components/props/fills.h"
#include "qel_core/components/flow/flow_update_fixture.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::components::inline flow {
namespace {

using namespace components::testing;
using messages::InsertChild;

class ChildrenUpdateTest : public FlowUpdateFixture {};

std::vector<std::string> reversed(std::vector<std::string> v) {
  std::reverse(v.begin(), v.end());
  return v;
}
std::vector<std::string> last_first(std::vector<std::string> v) {
  std::rotate(v.begin(), v.end() - 1, v.end());
  return v;
}
std::vector<std::string> first_last(std::vector<std::string> v) {
  std::rotate(v.begin(), v.begin() + 1, v.end());
  return v;
}
std::vector<std::string> ends_swapped(std::vector<std::string> v) {
  std::swap(v.front(), v.back());
  return v;
}
// A fixed shuffle: every seventh position first, then the rest.
std::vector<std::string> strided(std::vector<std::string> v) {
  std::vector<std::string> out;
  for (size_t i = 0; i < v.size(); i += 7) out.push_back(v[i]);
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % 7 != 0) out.push_back(v[i]);
  }
  return out;
}

struct ReorderCase {
  const char* name;
  size_t count;
  std::function<std::vector<std::string>(std::vector<std::string>)> reorder;
  bool batched;
  // The nodes that the reorder moves (the others keep their place).
  size_t moved;
};

TEST_F(ChildrenUpdateTest, ReordersPutTheNodesInTheNewOrderMovingOnlyWhatLeftTheLongestRun) {
  const ReorderCase cases[] = {
      {"32 reversed", 32, reversed, false, 31},
      {"33 reversed", 33, reversed, true, 32},
      {"40 reversed", 40, reversed, true, 39},
      {"100, the last first", 100, last_first, true, 1},
      {"100, the first last", 100, first_last, true, 1},
      {"100, the ends swapped", 100, ends_swapped, true, 2},
      // 15 of 100 go first; the first of them and the 85 others keep their
      // order.
      {"100 strided", 100, strided, true, 14},
  };
  for (const ReorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    state.flows.erase(flow);
    open_flow(script_node(100 + 2 * static_cast<NodeId>(&c - cases), kHost));
    shown.clear();
    const std::vector<std::string> before = names(c.count);
    show(before);
    ASSERT_EQ(children_of(flow_parent), nodes(before));
    settle_layout(flow_parent);
    take_sent();
    const uint64_t commands = d.commands();

    const std::vector<std::string> after = c.reorder(before);
    show(after);
    EXPECT_EQ(children_of(flow_parent), nodes(after));
    EXPECT_EQ(layout_children(flow_parent), expected_layout_children(flow_parent));
    for (NodeId id : nodes(after)) EXPECT_EQ(d.tree().layout_tree().node(*element_of(id).layout).parent,
                                             *element_of(flow_parent).layout);
    const std::vector<InsertChild> inserts = sent_of<InsertChild>();
    if (c.batched) {
      // One rewrite: no command goes through the dispatcher, each moved
      // node counts as one, and only moved nodes are marked for layout.
      EXPECT_TRUE(inserts.empty());
      EXPECT_EQ(d.commands() - commands, c.moved);
      EXPECT_EQ(changed_children(flow_parent), c.moved);
    } else {
      EXPECT_EQ(inserts.size(), c.moved);
    }
    EXPECT_FALSE(state.reorder_batch.has_value());
  }
}

TEST_F(ChildrenUpdateTest, AnUnchangedListSendsNothing) {
  open_flow(kHost);
  show(names(40));
  take_sent();
  const uint64_t commands = d.commands();
  show(names(40));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(d.commands(), commands);
}

TEST_F(ChildrenUpdateTest, AppendingToALongListBuildsAndInsertsOnlyTheNewChild) {
  open_flow(kHost);
  show(names(100));
  settle_layout(kHost);
  take_sent();
  show(names(101));
  // The 100 kept rows are the unchanged prefix; the new node joins through
  // the batch, the only one attached and marked for layout.
  EXPECT_EQ(sent_of<messages::CreateElement>().size(), 1u);
  EXPECT_TRUE(sent_of<InsertChild>().empty());
  EXPECT_EQ(children_of(kHost), nodes(names(101)));
  EXPECT_EQ(changed_children(kHost), 1u);
  EXPECT_EQ(layout_children(kHost), expected_layout_children(kHost));
}

TEST_F(ChildrenUpdateTest, FreshNodesGoBeforeTheAnchorOneCommandEachAndSetThePositionHint) {
  const NodeId first = script_node(10, kHost);
  const NodeId last = script_node(12, kHost);
  open_flow(kHost);
  entry().anchor = {Anchor::Kind::Node, last};
  show({"a", "b", "c"});
  const NodeId a = node("a"), b = node("b"), c = node("c");
  EXPECT_EQ(sent_of<InsertChild>(),
            (std::vector<InsertChild>{before(last, kHost, a), before(last, kHost, b), before(last, kHost, c)}));
  EXPECT_EQ(children_of(kHost), (std::vector<NodeId>{first, a, b, c, last}));
  EXPECT_EQ(entry().position_hint, 1u);
}

TEST_F(ChildrenUpdateTest, AFlowWhoseOwnerIsGoneIsForgottenAndPlacesNothing) {
  open_flow(kHost);
  state.instances.erase(kHost);
  instance = nullptr;
  show({"a"});
  EXPECT_EQ(state.flows.find(flow), nullptr);
  EXPECT_TRUE(sent.empty());
}

TEST_F(ChildrenUpdateTest, ChildrenBuiltUnderAGoneOrNoOwnerAreLeftOut) {
  open_flow(kHost);
  uint32_t o = r::create_owner();
  const r::OptionalHandle gone = r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
  reactive::dispose_owner_handle(gone);
  components::ChildList list;
  list.push_back(built("a", owner));
  list.push_back(built("gone", gone));
  list.push_back(built("none", r::OptionalHandle{}));
  list.push_back(built("b", owner));
  send(std::move(list));
  ASSERT_EQ(entry().rows.size(), 2u);
  EXPECT_EQ(children_of(kHost), nodes({"a", "b"}));
  EXPECT_EQ(sent_of<messages::CreateElement>().size(), 2u);
}

TEST_F(ChildrenUpdateTest, ARefusedInsertionIsLoggedAndTheNextNodeGoesOn) {
  const NodeId parent = script_node(10, kHost);
  open_flow(parent);
  // The parent goes before the flow's nodes are placed.
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{parent}}));
  show({"a", "b"});
  EXPECT_EQ(sent_of<InsertChild>().size(), 2u);
  size_t logged = 0;
  for (const LoggedLine& line : logger.lines) {
    if (line.target == commands::kBatchLogTarget && line.message == "invalid op: UnknownNode(10)") ++logged;
  }
  EXPECT_EQ(logged, 2u);
}

// Lists the batched reorder refuses still end in the right order, through
// the per-node path.
TEST_F(ChildrenUpdateTest, ListsTheBatchRefusesArePlacedNodeByNode) {
  struct Case {
    const char* name;
    // Changes the 40 children of P (or their list) before the placement.
    std::function<std::vector<NodeId>(NodeId, std::vector<NodeId>)> prepare;
  };
  const Case cases[] = {
      {"a node under another parent",
       [this](NodeId, std::vector<NodeId> ids) {
         ids.push_back(script_node(900, kHost));
         return ids;
       }},
      {"a foreign child between the nodes and the anchor",
       [this](NodeId p, std::vector<NodeId> ids) {
         (void)script_node(902, p);
         return ids;
       }},
      {"a node in its own layer",
       [this](NodeId, std::vector<NodeId> ids) {
         d.tree_mut().element_mut(key_of(ids[3])).set_z_index(5);
         return ids;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeId p = script_node(800 + 2 * static_cast<NodeId>(&c - cases), kHost);
    std::vector<NodeId> ids;
    for (NodeId i = 0; i < 40; ++i) ids.push_back(script_node(1000 + 100 * static_cast<NodeId>(&c - cases) + 2 * i, p));
    std::reverse(ids.begin(), ids.end());
    ids = c.prepare(p, std::move(ids));
    take_sent();
    (void)place_under_element(state, p, ids, std::nullopt);
    EXPECT_FALSE(sent_of<InsertChild>().empty());
    std::vector<NodeId> now = children_of(p);
    // The view's nodes end the parent's children, in order.
    ASSERT_GE(now.size(), ids.size());
    EXPECT_EQ(std::vector<NodeId>(now.end() - static_cast<std::ptrdiff_t>(ids.size()), now.end()), ids);
  }
}

TEST_F(ChildrenUpdateTest, AChildrenOutletInTheListRecordsWhereTheOwnersChildrenGo) {
  const NodeId p = script_node(10, kHost);
  open_flow(p);
  components::ChildList list;
  list.push_back(built("a", owner));
  list.push_back(components::Built{owner, std::make_unique<ElementBuilder>(of(ChildrenOutletPayload{}))});
  list.push_back(built("b", owner));
  send(std::move(list));
  EXPECT_EQ(instance->children_placement, ChildrenPlacement::Plain);
  EXPECT_EQ(instance->children_target, p);
  EXPECT_EQ(instance->children_anchor, (Anchor{Anchor::Kind::Node, node("b")}));

  // Without the outlet the placement is worked out again: not placed.
  ASSERT_EQ(entry().rows.size(), 3u);
  components::ChildList without;
  without.push_back(components::Keep{StrRef::copy_of("a")});
  without.push_back(components::Keep{StrRef::copy_of("b")});
  send(std::move(without));
  EXPECT_EQ(instance->children_placement, ChildrenPlacement::NotPlaced);
  EXPECT_EQ(children_of(p), nodes({"a", "b"}));
}

// The host's view gives component 30 the fill "body", a flow that comes
// to show the host's own "header" outlet: the host's "header" content is
// then forwarded to where 30 places its body, and goes there again when it
// changes, never among 30's children.
TEST_F(ChildrenUpdateTest, AFlowInAFillThatShowsTheOwnersOutletForwardsThatSlot) {
  const NodeId nested_host = script_node(30, kHost);
  ComponentInstance& nested = state.put(nested_host, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  instance = state.find(kHost);
  const NodeId box = script_node(32, nested_host), a = script_node(40), b = script_node(42);
  Fill header;
  header.name = StrRef::from_static("header");
  header.content.push_back({ContentAnchor::Kind::Node, a, {}});
  instance->fills.push_back(std::move(header));
  open_flow(nested_host);
  entry().fill_name = StrRef::from_static("body");
  Fill body;
  body.name = StrRef::from_static("body");
  body.content.push_back({ContentAnchor::Kind::Flow, flow, {}});
  body.content_host = kHost;
  body.placement = 1;
  body.placement_parent = box;
  nested.fills.push_back(std::move(body));

  components::ChildList shown;
  shown.push_back(components::Built{
      owner, std::make_unique<ElementBuilder>(of(SlotOutletPayload{StrRef::from_static("header")}))});
  send(std::move(shown));
  EXPECT_EQ(instance->fills[0].forward_host, nested_host);
  EXPECT_EQ(instance->fills[0].forward_name.view(), "body");
  EXPECT_EQ(children_of(box), std::vector<NodeId>{a});
  EXPECT_TRUE(nested.queued);

  // The host is given other header content.
  instance->fills[0].content = {{ContentAnchor::Kind::Node, b, {}}};
  place_fill(state, kHost, "header", 0, nullptr);
  EXPECT_EQ(children_of(box), (std::vector<NodeId>{a, b}));
  EXPECT_EQ(nested.children.size(), 0u) << "the content is the body's, not the component's children";

  // The flow stops showing the outlet: the forward goes.
  send({});
  EXPECT_FALSE(instance->fills[0].forward_name.present());
}

}  // namespace
}  // namespace qel_core::components::flow
