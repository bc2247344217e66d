/*
 * Checks the row walks against a small component state built by hand: flows go into the flow
 * table, fills and slotted elements onto the instance, and each test compares the node ids or
 * anchors that come back. The helpers only assemble rows and flow entries; `state`, `instance` and
 * `outlet_row` come from the included test support. Node ids such as 41 or 61 are plain numbers
 * for which no node is created here, so the tests exercise ordering and lookup, not the tree.
 */
#include "qel_core/components/rows/row_walks.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"

namespace qel_core::components::inline rows {
namespace {

using namespace components::testing;

ViewRow row_of(RowKind kind, NodeId node = 0, uint32_t flow = 0) {
  ViewRow row;
  row.kind = kind;
  row.node = node;
  row.flow_id = flow;
  return row;
}

// Takes the rows by value and moves them on, because a ViewRow owns its RowState through a
// unique_ptr and cannot be copied out of a braced initializer list.
template <class... Rows>
std::vector<ViewRow> rows_of(Rows... rows) {
  return vector_of<ViewRow>(std::move(rows)...);
}

class RowWalkTest : public ComponentFixture {
 protected:
  // Stores the entry under the id just obtained and returns that id, so a flow must be made before
  // another flow or row can name it. The default anchor leaves the flow with nothing after it.
  uint32_t flow_with(std::vector<ViewRow> rows, Anchor anchor = {}) {
    const uint32_t id = state.flows.next_id();
    FlowEntry entry;
    entry.rows = std::move(rows);
    entry.anchor = anchor;
    entry.owner_host = kHost;
    state.flows.put(id, std::move(entry));
    return id;
  }
};

// The rows are f1, f2, an outlet without children, a slot fill, element 41, f3. f1 gets flow f2
// itself, although f2 is empty: linking does not look through a flow. f2 skips the outlet and the
// fill, which give nothing, and gets node 41. f3 is last and gets the fallback, node 99.
TEST_F(RowWalkTest, AFlowsAnchorIsWhatFollowsItOrTheFallback) {
  const uint32_t f1 = flow_with({}), f2 = flow_with({}), f3 = flow_with({});
  std::vector<ViewRow> rows;
  rows.push_back(row_of(RowKind::Flow, 0, f1));
  rows.push_back(row_of(RowKind::Flow, 0, f2));
  rows.push_back(row_of(RowKind::ChildrenOutlet));  // the instance has no children
  rows.push_back(row_of(RowKind::SlotFill));
  rows.push_back(row_of(RowKind::Element, 41));
  rows.push_back(row_of(RowKind::Flow, 0, f3));
  const Anchor fallback{Anchor::Kind::Node, 99};
  link_flow_anchors(state, rows, instance, fallback);
  EXPECT_EQ(state.flows.find(f1)->anchor, (Anchor{Anchor::Kind::Flow, f2}));
  EXPECT_EQ(state.flows.find(f2)->anchor, (Anchor{Anchor::Kind::Node, 41}));
  EXPECT_EQ(state.flows.find(f3)->anchor, fallback);
}

// The chain is empty_outer, empty_inner, outer_full. A slot fill row gives no node in its parent,
// so empty_outer counts as empty in spite of having a row, and the walk goes on to 51.
TEST_F(RowWalkTest, AnchorsResolveThroughEmptyFlowsOutward) {
  const uint32_t outer_full = flow_with(rows_of(row_of(RowKind::Element, 51)));
  const uint32_t empty_inner = flow_with({}, {Anchor::Kind::Flow, outer_full});
  const uint32_t empty_outer = flow_with(rows_of(row_of(RowKind::SlotFill)), {Anchor::Kind::Flow, empty_inner});
  EXPECT_EQ(resolve_anchor(state, {Anchor::Kind::Flow, empty_outer}), 51u);
  const uint32_t last = flow_with({}, {Anchor::Kind::Node, 61});
  // The inner flow_with runs as an argument, so its entry is in the table before the outer flow
  // takes its id. Both flows are empty, and the walk ends at the node anchor 61.
  EXPECT_EQ(resolve_anchor(state, {Anchor::Kind::Flow, flow_with({}, {Anchor::Kind::Flow, last})}), 61u);
  // Two ways to end without a node: an empty flow whose anchor is the default one, and a flow id
  // that the table does not hold, which answers none instead of stopping.
  EXPECT_EQ(resolve_anchor(state, {Anchor::Kind::Flow, flow_with({})}), std::nullopt);
  EXPECT_EQ(resolve_anchor(state, {Anchor::Kind::Flow, 999}), std::nullopt);
}

TEST_F(RowWalkTest, FirstNodesAndNodeWalksByRowKind) {
  instance->children.insert(71, false, 0);
  instance->children.insert(73, false, 0);
  Fill empty;
  empty.name = StrRef::from_static("empty");
  instance->fills.push_back(empty);
  Fill full;
  full.name = StrRef::from_static("full");
  full.content.push_back({ContentAnchor::Kind::Node, 81, {}});
  instance->fills.push_back(full);
  ViewRow empty_outlet = outlet_row("empty");
  ViewRow full_outlet = outlet_row("full");
  EXPECT_EQ(row_first_node(state, empty_outlet, instance), std::nullopt);
  EXPECT_EQ(row_first_node(state, full_outlet, instance), 81u);
  // The row carries node 5 on purpose: the kind decides, and a slot fill gives nothing even with a
  // node set.
  EXPECT_EQ(row_first_node(state, row_of(RowKind::SlotFill, 5), instance), std::nullopt);
  EXPECT_EQ(row_first_node(state, row_of(RowKind::ChildrenOutlet), instance), 71u);

  std::vector<ViewRow> rows;
  rows.push_back(row_of(RowKind::Element, 61));
  rows.push_back(row_of(RowKind::ChildrenOutlet));
  rows.push_back(std::move(full_outlet));
  rows.push_back(row_of(RowKind::SlotFill));
  rows.push_back(row_of(RowKind::ChildrenHolder));
  rows.push_back(row_of(RowKind::Flow, 0, flow_with(rows_of(row_of(RowKind::BareText, 91)))));
  // In row order: element 61, the children 71 and 73, fill content 81, nothing for the slot fill
  // and the holder, then 91 from inside the flow.
  EXPECT_EQ(rows_node_ids(state, rows, instance), (std::vector<NodeId>{61, 71, 73, 81, 91}));
}

// Without a fill of its name, a slot outlet stands for the elements the
// application slotted into the host under that name; a fill of the name
// wins.
TEST_F(RowWalkTest, ASlotOutletWithoutAFillStandsForTheHostsSlottedElements) {
  instance->slotted_children.emplace_back(StrRef::from_static("indicator"), 81);
  instance->slotted_children.emplace_back(StrRef::from_static("other"), 82);
  instance->slotted_children.emplace_back(StrRef::from_static("indicator"), 83);
  instance->slotted_children.emplace_back(StrRef::from_static("filled"), 84);
  Fill fill;
  fill.name = StrRef::from_static("filled");
  fill.content.push_back({ContentAnchor::Kind::Node, 91, {}});
  instance->fills.push_back(fill);
  struct Case {
    const char* name;
    std::optional<NodeId> first;
    std::vector<NodeId> nodes;
  } cases[] = {
      {"indicator", 81, {81, 83}},
      {"other", 82, {82}},
      {"filled", 91, {91}},
      {"none", std::nullopt, {}},
  };
  // Both walks must agree on every name: the first node is the head of the full list, or none
  // where the list is empty. "indicator" collects 81 and 83 across the unrelated 82, and "filled"
  // gives 91 while the slotted 84 stays out.
  for (const Case& c : cases) {
    ViewRow outlet = outlet_row(c.name);
    EXPECT_EQ(row_first_node(state, outlet, instance), c.first) << c.name;
    EXPECT_EQ(rows_node_ids(state, rows_of(std::move(outlet)), instance), c.nodes) << c.name;
  }
  EXPECT_EQ(rows_node_ids(state, rows_of(outlet_row("indicator")), nullptr), std::vector<NodeId>{})
      << "no instance, nothing slotted";
}

TEST_F(RowWalkTest, SlotFillContentsBecomeAnchors) {
  ViewRow fill = row_of(RowKind::SlotFill);
  fill.name = StrRef::from_static("title");
  fill.child_rows.push_back(row_of(RowKind::Element, 61));
  fill.child_rows.push_back(row_of(RowKind::Flow, 0, 7));
  fill.child_rows.push_back(outlet_row("inner"));
  fill.child_rows.push_back(row_of(RowKind::ChildrenHolder));
  std::vector<ViewRow> rows;
  rows.push_back(row_of(RowKind::Element, 5));
  rows.push_back(std::move(fill));
  // Element 5 lies outside a slot fill and forms no group. Inside the fill the element becomes a
  // node anchor, the flow an anchor by id (7 needs no table entry, since no state is passed), the
  // outlet a forwarded fill by name, and the children holder adds nothing.
  auto groups = fill_scope_contents(rows);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].first.view(), "title");
  const std::vector<ContentAnchor> expected{{ContentAnchor::Kind::Node, 61, {}},
                                            {ContentAnchor::Kind::Flow, 7, {}},
                                            {ContentAnchor::Kind::ForwardedFill, 0, StrRef::from_static("inner")}};
  EXPECT_TRUE(content_anchors_equal(groups[0].second, expected));
}

}  // namespace
}  // namespace qel_core::components::rows
