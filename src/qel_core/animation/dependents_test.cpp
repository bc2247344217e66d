/*
 * Runs one collection over a small graph with a shared dependent and an id that nothing depends
 * on, then further collections on the same graph.
 */
#include "qel_core/animation/dependents.h"

#include <gtest/gtest.h>

namespace qel_core::animation {
namespace {

TEST(CollectDependents, ChangedIdsMarkTheirDirectDependentsOnce) {
  DependentGraph graph;
  graph.dependents = {{1, {10, 11}}, {10, {20}}, {2, {11}}};
  graph.bound_views = {{11, 500}};
  // Both 1 and 2 lead to 11, which the set keeps once; 3 has no dependents, yet still counts
  // towards the 3 ids taken.
  graph.pending = {1, 2, 3};
  graph.changes = 7;
  EXPECT_EQ(collect_dependents(graph), 3u);
  EXPECT_EQ(graph.affected, (std::unordered_set<std::uint32_t>{10, 11}))
      << "10's own dependent is not followed: only the pending ids are queued";
  EXPECT_EQ(graph.views_to_update, (std::unordered_set<std::uint32_t>{11}));
  EXPECT_TRUE(graph.pending.empty());
  EXPECT_TRUE(graph.queue.empty());
  EXPECT_EQ(graph.collected_changes, 7u);

  graph.pending = {10};
  EXPECT_EQ(collect_dependents(graph), 1u);
  EXPECT_TRUE(graph.affected.contains(20)) << "a later change of 10 reaches 20";
  EXPECT_EQ(collect_dependents(graph), 0u) << "nothing pending, nothing taken";
}

}  // namespace
}  // namespace qel_core::animation
