/*
 * Checks that taking queued work empties the list and puts the earlier runtime back, and that
 * draining runs items in order, including work queued by other work.
 */
#include "qel_core/components/instances/queued_work.h"

#include <gtest/gtest.h>

namespace qel_core::core::components::inline instances {
namespace {

namespace r = element::reactive;

TEST(QueuedWork, TakesTheListAndRestoresThePreviousRuntime) {
  r::ReactiveRuntime outer, core;
  r::RuntimeScope installed(outer);
  int ran = 0;
  core.queued_work.emplace_back(7, [&] { ++ran; });
  core.queued_work.emplace_back(9, [&] { ran += 10; });
  QueuedWork work = take_queued_work(core);
  EXPECT_EQ(r::try_current_runtime(), &outer);
  EXPECT_TRUE(core.queued_work.empty());
  ASSERT_EQ(work.size(), 2u);
  EXPECT_EQ(work[0].first, 7u);
  for (auto& [id, f] : work) f();
  // 1 from the first closure plus 10 from the second: each ran once, and only when called here,
  // since taking the list runs nothing.
  EXPECT_EQ(ran, 11);
  EXPECT_TRUE(take_queued_work(core).empty());
}

TEST(QueuedWork, DrainingSkipsEmptyItemsAndRunsWhatWorkQueues) {
  r::ReactiveRuntime core;
  std::vector<int> order;
  core.queued_work.emplace_back(1, [&] { order.push_back(1); });
  core.queued_work.emplace_back(2, nullptr);  // no work: skipped, not the end of the batch
  core.queued_work.emplace_back(3, [&] {
    order.push_back(3);
    // Queued while draining: runs in the next round, with the runtime installed.
    r::current_runtime().queued_work.emplace_back(4, [&] { order.push_back(4); });
  });
  drain_queued_work(core);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(core.queued_work.empty());
  // No scope was open before the drain, so the thread must have no runtime after it.
  EXPECT_EQ(r::try_current_runtime(), nullptr);
}

}  // namespace
}  // namespace qel_core::core::components::instances
