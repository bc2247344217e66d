/*
 * Builds small element trees by hand, runs the departure and removal functions over a bare
 * SharedState, and compares the resulting lists exactly, order included. The fixture owns the
 * tree, the state and a geometry stub that a test fills per element, so no layout pass is needed
 * to decide which elements have a rectangle. Tests make elements parent first, name some of them,
 * then call the function under test.
 */
#include "qel_core/tree/shared_elements.h"

#include <gtest/gtest.h>

#include "qel_core/tree/element_tree.h"

namespace qel_core::shared {
namespace {

using core::ElementKind;

// Rectangles by element id; elements without one have none.
class FixedGeometry final : public DepartureGeometry {
 public:
  std::map<node_id::NodeId, Rect> rects;
  std::optional<Rect> node_rect_in_ancestor(const core::ElementTree& tree,
                                            std::uint32_t key) override {
    const auto it = rects.find(tree.element(key).id);
    if (it == rects.end()) return std::nullopt;
    return it->second;
  }
  TransformRecord node_transform_record(const core::ElementTree& tree,
                                        std::uint32_t key) override {
    auto t = std::make_shared<view_update::NodeTransform>();
    // The node id is stored as a depth value, so a test can tell from a departure's transform
    // which element it was requested for.
    t->origin_z = static_cast<float>(tree.element(key).id);
    return t;
  }
};

struct SharedFixture : ::testing::Test {
  core::ElementTree tree;
  SharedState state;
  FixedGeometry geometry;
  // Ids run 2, 4, 6 and so on, so the odd ids 99 and 12345 used further down can't belong to an
  // element made here.
  node_id::NodeId next_id = 2;

  std::uint32_t make(std::optional<std::uint32_t> parent = std::nullopt) {
    const std::uint32_t k =
        tree.create_element(next_id, ElementKind::view, core::LayoutStyleRecord());
    next_id += 2;
    if (parent) tree.append_child(*parent, k);
    return k;
  }
  // Fills the registration list, the name table and the id set together, because a removal has to
  // clear all three. Each call allocates its own string, so two elements named "card" match by
  // their bytes and not by a shared pointer.
  void name(std::uint32_t key, const std::string& text) {
    state.registered.push_back(key);
    state.names.set_shared_name(key, tree.element(key).id, std::make_shared<const std::string>(text),
                                SharedKind::Element);
    state.ids.insert(tree.element(key).id);
  }
  node_id::NodeId id(std::uint32_t key) const { return tree.element(key).id; }
};

TEST_F(SharedFixture, ASubtreeWithoutNamesLeavesNoDeparture) {
  const std::uint32_t root = make();
  const std::uint32_t a = make(root);
  make(a);
  // With a rectangle present, the missing name is the only reason left for no departure.
  geometry.rects[id(a)] = {1, 2, 3, 4};
  snapshot_departing(state, tree, geometry, a);
  EXPECT_TRUE(state.departures.empty());
}

TEST_F(SharedFixture, NamedElementsOfADepartingSubtreeLeaveRecordsRootFirst) {
  const std::uint32_t top = make();
  const std::uint32_t e = make(top);
  const std::uint32_t child = make(e);
  const std::uint32_t sibling = make(e);
  // Made after its parent's sibling, so creation order differs from depth-first order: the ids are
  // top 2, e 4, child 6, sibling 8, grandchild 10, unmeasured 12, and the subtree expected below
  // reads 4, 6, 10, 8, 12.
  const std::uint32_t grandchild = make(child);
  const std::uint32_t unmeasured = make(sibling);
  name(e, "hero");
  name(grandchild, "badge");
  name(unmeasured, "skipped");  // no rectangle
  geometry.rects[id(e)] = {0, 0, 100, 50};
  geometry.rects[id(grandchild)] = {10, 10, 5, 5};
  snapshot_departing(state, tree, geometry, e);
  ASSERT_EQ(state.departures.size(), 2u);
  const Departure& first = state.departures[0];
  EXPECT_EQ(first.id, id(e));
  EXPECT_EQ(*first.name, "hero");
  EXPECT_EQ(first.ancestors, (std::vector<AncestorPair>{{top, id(top)}}));
  EXPECT_EQ(first.subtree, (std::vector<node_id::NodeId>{id(e), id(child), id(grandchild),
                                                          id(sibling), id(unmeasured)}));
  EXPECT_EQ(first.rect, (Rect{0, 0, 100, 50}));
  EXPECT_EQ(first.transform->origin_z, static_cast<float>(id(e)));
  const Departure& second = state.departures[1];
  EXPECT_EQ(second.id, id(grandchild));
  EXPECT_EQ(second.detached_root, id(e));
  EXPECT_EQ(first.detached_root, id(e));
  // The ancestors continue past the detached root e up to top, which stays behind.
  EXPECT_EQ(second.ancestors,
            (std::vector<AncestorPair>{{child, id(child)}, {e, id(e)}, {top, id(top)}}));
  EXPECT_EQ(second.subtree, (std::vector<node_id::NodeId>{id(grandchild)}));
  // The record holds its own reference on the name.
  EXPECT_EQ(state.names.find(grandchild)->name.use_count(), 2);
}

TEST_F(SharedFixture, RemovingANamedElementQueuesTheOthersOfItsNameOnce) {
  const std::uint32_t root = make();
  const std::uint32_t a = make(root);
  const std::uint32_t other = make(root);
  const std::uint32_t b = make(root);
  const std::uint32_t c = make(root);
  // Registered first and sharing the prefix "card", this element would show up in the requeue list
  // if names were compared by prefix.
  name(other, "card-2");
  name(a, "card");
  name(b, "card");
  name(c, "card");
  state.second = {a, b};
  forget_element(state, tree, a);
  EXPECT_EQ(state.requeue, (std::vector<std::uint32_t>{b, c}));
  EXPECT_EQ(state.registered, (std::vector<std::uint32_t>{other, b, c}));
  EXPECT_EQ(state.second, (std::vector<std::uint32_t>{b}));
  EXPECT_FALSE(state.names.find(a));
  EXPECT_FALSE(state.ids.contains(id(a)));
  // Removing b queues c no second time, and b itself is not looked at again.
  forget_element(state, tree, b);
  // The list held b and c; b is dropped as removed, and c, already waiting, is not added twice.
  EXPECT_EQ(state.requeue, (std::vector<std::uint32_t>{c}));
}

TEST_F(SharedFixture, AnElementThatIsNotRegisteredChangesNothing) {
  const std::uint32_t root = make();
  const std::uint32_t a = make(root);
  const std::uint32_t stranger = make(root);
  name(a, "card");
  forget_element(state, tree, stranger);
  EXPECT_EQ(state.registered, (std::vector<std::uint32_t>{a}));
  EXPECT_TRUE(state.requeue.empty());
  EXPECT_EQ(state.names.size(), 1u);
}

TEST_F(SharedFixture, PendingRecordsOfARemovedElementGoToTheScriptSide) {
  const std::uint32_t a = make();
  // The element has no name here, so its waiting records must move even when no shared name is
  // involved, and in their order, 7 before 8.
  state.pending[id(a)] = {{id(a), 7}, {id(a), 8}};
  state.pending[99] = {{99, 1}};
  forget_element(state, tree, a);
  EXPECT_EQ(state.pending_for_script, (std::vector<PendingRecord>{{id(a), 7}, {id(a), 8}}));
  EXPECT_EQ(state.pending.size(), 1u);
  forget_pending(state, 12345);  // no entry
  EXPECT_EQ(state.pending_for_script.size(), 2u);
}

}  // namespace
}  // namespace qel_core::shared
