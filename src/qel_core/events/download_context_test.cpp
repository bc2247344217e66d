#include "qel_core/events/download_context.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel_core::events {
namespace {

// A routing's scope fills the slot and puts back what it held, on every
// way out; the slot only refers to the executor, so an executor that
// goes meanwhile is not kept alive by it.
TEST(DownloadContext, AScopeFillsTheSlotAndRestoresItOnEveryPath) {
  EXPECT_EQ(current_download(), nullptr);
  auto executor = std::make_shared<executor::TaskExecutor>();
  {
    const DownloadScope scope(12, executor);
    const DownloadContext* now = current_download();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->node, 12u);
    EXPECT_EQ(now->executor.lock(), executor);
    EXPECT_EQ(executor.use_count(), 1) << "the slot holds no strong reference";
  }
  EXPECT_EQ(current_download(), nullptr);
  EXPECT_THROW(
      {
        const DownloadScope scope(14, executor);
        throw std::runtime_error("routing failed");
      },
      std::runtime_error);
  EXPECT_EQ(current_download(), nullptr) << "an early exit restores the slot too";
  {
    const DownloadScope scope(16, executor);
    executor.reset();
    EXPECT_EQ(current_download()->executor.lock(), nullptr);
  }
}

TEST(DownloadContextDeathTest, ANestedRoutingStopsTheThread) {
  auto executor = std::make_shared<executor::TaskExecutor>();
  EXPECT_DEATH(
      {
        const DownloadScope outer(2, executor);
        const DownloadScope inner(4, executor);
      },
      "already borrowed: the current download");
}

}  // namespace
}  // namespace qel_core::events
