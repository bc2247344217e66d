/*
 * Checks who can see a provided host context and how runtime jobs are queued. Each test runs on
 * the fixture's own runtime, made current for its length, and enters owners by handle to look from
 * different places in the tree.
 */
#include "qel_core/reactive/host_context.h"

#include <gtest/gtest.h>

#include "qel_core/reactive/owner.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::host_context {
namespace {

namespace r = reactive;

// TearDown clears the current runtime before the runtime member is destroyed, so the thread does
// not keep a pointer to it.
class HostContextTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&runtime); }
  void TearDown() override { r::set_current_runtime(nullptr); }
  r::OptionalHandle new_owner() {
    const uint32_t o = r::create_owner();
    return r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
  }
  r::ReactiveRuntime runtime;
};

TEST_F(HostContextTest, OwnersMadeAfterTheProvideFindItAndEarlierOnesDoNot) {
  const r::OptionalHandle host = new_owner();
  r::EnterOwnerGuard in_host = r::enter_owner(host);
  // Made under the same host but ahead of the provide; the lookup from it below must find nothing.
  const r::OptionalHandle before = new_owner();
  auto executor = std::make_shared<task::TaskExecutor>();
  HostContext made = provide_host_context("Card", 12, executor,
                                          {r::make_value<int>(1), r::equal_as<int>, r::make_value<int>(2),
                                           r::equal_as<int>});
  // Differs from before only in being made after the provide.
  const r::OptionalHandle after = new_owner();
  r::restore_owner(in_host);

  EXPECT_EQ(*made.name, "Card");
  EXPECT_EQ(r::get<ExecutorHandle>(made.executor, "a signal", false)->host, 12u);
  EXPECT_EQ(*r::get<int>(made.second, "a signal", false), 2);
  {
    r::EnterOwnerGuard g = r::enter_owner(after);
    std::optional<HostContext> seen = use_host_context();
    ASSERT_TRUE(seen);
    // Equal handles show that the lookup answers the same signals, not new ones made from equal
    // values.
    EXPECT_EQ(seen->first, made.first);
    r::restore_owner(g);
  }
  {
    r::EnterOwnerGuard g = r::enter_owner(before);
    EXPECT_FALSE(use_host_context()) << "made before the provide";
    r::restore_owner(g);
  }
  {
    r::EnterOwnerGuard g = r::enter_owner(r::OptionalHandle::detached());
    EXPECT_FALSE(use_host_context()) << "nothing under the detached owner";
    r::restore_owner(g);
  }
  // A write of an equal value notifies nobody: the signal keeps its cell.
  const r::ValueRef cell = r::slot_value(runtime, made.first.index);
  (void)r::write_typed<int>(made.first, 1);
  // Holding cell keeps the old value alive, so its address cannot be reused and equal pointers
  // prove that the value was not replaced.
  EXPECT_EQ(r::slot_value(runtime, made.first.index).get(), cell.get());
  element::owner::dispose_owner_handle(host);
}

// The jobs add 1 and 10, so a sum of 11 shows that each ran once; the order is checked through the
// keys 3 and 5.
TEST_F(HostContextTest, JobsAreQueuedWithTheirKeyInOrder) {
  int ran = 0;
  push_runtime_job(3, [&] { ran += 1; });
  push_runtime_job(5, [&] { ran += 10; });
  ASSERT_EQ(runtime.queued_work.size(), 2u);
  EXPECT_EQ(runtime.queued_work[0].first, 3u);
  EXPECT_EQ(runtime.queued_work[1].first, 5u);
  for (auto& [key, job] : runtime.queued_work) job();
  EXPECT_EQ(ran, 11);
}

}  // namespace
}  // namespace qel_core::element::host_context
