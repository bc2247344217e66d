/*
 * Tests, on a small element tree, that unregistering clears an element's scroll state and registry
 * entries and queues a refresh only if it had entries, and that marking dirty flags and counts a
 * viewport's registered elements.
 */
#include "qel_core/parent_viewport/parent_viewport.h"

#include <gtest/gtest.h>

#include "qel_core/core/element_tree.h"

namespace qel_core::parent_viewport {
namespace {

struct ViewportFixture : ::testing::Test {
  core::ElementTree tree;
  ViewportState state;
  node_id::NodeId next_id = 2;
  std::uint32_t make() {
    const std::uint32_t k = tree.create_element(next_id, core::ElementKind::view, std::nullopt);
    next_id += 2;
    return k;
  }
};

TEST_F(ViewportFixture, UnregisteringLeavesTheRegistryAndQueuesARefresh) {
  const std::uint32_t viewport = make();
  const std::uint32_t a = make();
  const std::uint32_t b = make();
  // Listing a twice lets the check for {b} prove that every copy is removed, not just the first.
  state.registries[viewport] = {a, b, a};
  state.scroll[a] = {{11, 12}, viewport, false, true};
  state.scroll[b] = {{}, viewport, false, true};
  unregister(state, tree, a);
  EXPECT_EQ(state.registries[viewport], (std::vector<std::uint32_t>{b}));
  EXPECT_TRUE(state.scroll[a].entries.empty());
  EXPECT_EQ(state.scroll[a].viewport, std::nullopt);
  EXPECT_EQ(state.refresh, (std::vector<std::uint32_t>{viewport}));
  // Without entries nothing needs a refresh.
  unregister(state, tree, b);
  EXPECT_TRUE(state.registries[viewport].empty());
  EXPECT_EQ(state.refresh.size(), 1u);
  unregister(state, tree, make());  // no scroll state
}

TEST_F(ViewportFixture, MarkingDirtyCountsTheRegisteredElements) {
  const std::uint32_t viewport = make();
  const std::uint32_t a = make();
  const std::uint32_t b = make();
  // A viewport with no registry yet counts as 0.
  EXPECT_EQ(mark_registered_dirty(state, viewport), 0u);
  state.registries[viewport] = {a, b};
  // Each listed key needs a scroll state, even a default one, since marking stops on a key without
  // it.
  state.scroll[a] = {};
  state.scroll[b] = {};
  EXPECT_EQ(mark_registered_dirty(state, viewport), 2u);
  EXPECT_TRUE(state.scroll[a].dirty);
  EXPECT_TRUE(state.scroll[b].dirty);
}

}  // namespace
}  // namespace qel_core::parent_viewport
