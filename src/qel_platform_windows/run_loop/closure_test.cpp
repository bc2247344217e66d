/*
 * Checks a closure's life from boxing to its end, on the thread the fixture sets up. SetUp
 * prepares that thread and finds its dispatcher window; the tests post to it and move the queue by
 * hand with dispatch_one, so the state before and after a message can be told apart. A captured
 * shared_ptr shows ownership: its use count returns to 1 once the closure's state is destroyed,
 * whether it ran or not. Failed posts are produced by arming fail_next just before the calls that
 * are to meet them.
 */
#include "qel_platform_windows/run_loop/closure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/testing/fault.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::run_loop {
namespace {

class ClosureTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
    dispatcher = window::dispatcher_window();
    ASSERT_TRUE(dispatcher);
  }

  // Retrieves and dispatches one message; false when none was waiting.
  static bool dispatch_one() {
    // The null window and the 0, 0 range filter nothing, so whichever message of the thread comes
    // first is taken. The last argument, 1, removes it from the queue; a closure message left
    // there would be dispatched again with a pair already freed.
    os::window::Msg msg{};
    if (!os::window::peek_message(msg, {}, 0, 0, 1)) return false;
    os::window::dispatch_message(msg);
    return true;
  }

  os::window::Hwnd dispatcher;
};

TEST_F(ClosureTest, APostedClosureRunsOnceAndIsFreed) {
  auto state = std::make_shared<int>(0);
  int runs = 0;
  ASSERT_TRUE(post_to(dispatcher, [state, &runs] { ++runs; }).has_value());
  // One count is the test's own, the other the copy in the closure's heap block, which lives until
  // the message is dispatched.
  EXPECT_EQ(state.use_count(), 2);
  EXPECT_TRUE(dispatch_one());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(state.use_count(), 1);
  EXPECT_FALSE(dispatch_one());
}

TEST_F(ClosureTest, AClosureWhosePostFailsIsDroppedUnrunOnce) {
  struct Case {
    const char* name;
    os::window::Hwnd target;
    uint32_t fault;
  };
  const std::vector<Case> cases = {
      {"queue full", dispatcher, os::ERROR_NOT_ENOUGH_QUOTA},
      {"no dispatcher", os::window::Hwnd{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The null target is refused before post_message is called, so a fault armed for that case
    // would stay armed and hit a later post.
    if (c.fault != 0) os::testing::fail_next(os::window::kFaultPostMessage, 1, c.fault);
    auto state = std::make_shared<int>(0);
    bool ran = false;
    auto posted = post_to(c.target, [state, &ran] { ran = true; });
    EXPECT_FALSE(posted.has_value());
    EXPECT_EQ(state.use_count(), 1);
    EXPECT_FALSE(dispatch_one());
    EXPECT_FALSE(ran);
  }
}

TEST_F(ClosureTest, AClosurePostedByAClosureRunsInALaterMessage) {
  std::vector<int> order;
  ASSERT_TRUE(post_to(dispatcher, [this, &order] {
                order.push_back(1);
                (void)post_to(dispatcher, [&order] { order.push_back(2); });
                order.push_back(3);
              }).has_value());
  // The inner post only queues a message, so 3 is recorded before 2 although the post stands
  // between them.
  EXPECT_TRUE(dispatch_one());
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_TRUE(dispatch_one());
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST_F(ClosureTest, OtherMessagesToTheDispatcherGoToTheDefaultProcedure) {
  // A closure message number only counts as 0x8003: the default procedure
  // answers 0 for a private message, and nothing is run or freed.
  EXPECT_EQ(os::window::send_message(dispatcher, window::MSG_SURFACE_EVENTS, 0, 0), 0);
}

// A closure kept after a failed post runs at its thread's next closure,
// before it and in the order kept; one for another window stays kept, and
// one with no target is dropped at once.
TEST_F(ClosureTest, AKeptClosureRunsBeforeTheNextOneOfItsThread) {
  std::vector<std::string> ran;
  // Two failures are armed for the two posts that follow. The null target below never reaches
  // post_message and uses none, so the post to the other window needs a fault of its own.
  os::testing::fail_next(os::window::kFaultPostMessage, 2, os::ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_FALSE(post_or_keep_to(dispatcher, [&] { ran.push_back("first kept"); }));
  EXPECT_FALSE(post_or_keep_to(dispatcher, [&] { ran.push_back("second kept"); }));
  auto dropped = std::make_shared<int>(0);
  EXPECT_FALSE(post_or_keep_to(os::window::Hwnd{}, [dropped] {}));
  EXPECT_EQ(dropped.use_count(), 1) << "no thread to keep it for";
  auto other = std::make_shared<int>(0);
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_FALSE(post_or_keep_to(os::window::Hwnd{dispatcher.value + 1}, [other] {}));
  // Two entries for the dispatcher and one for the other window; the closure with no target was
  // never added.
  EXPECT_EQ(kept_closures_for_testing(), 3u);
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(post_to(dispatcher, [&] { ran.push_back("posted"); }));
  EXPECT_TRUE(dispatch_one());
  EXPECT_EQ(ran, (std::vector<std::string>{"first kept", "second kept", "posted"}));
  EXPECT_EQ(kept_closures_for_testing(), 1u) << "another window's waits for its own thread";
  // The kept list is process-wide, so an entry left here would still be counted after this test.
  drop_kept_closures(os::window::Hwnd{dispatcher.value + 1});
  EXPECT_EQ(other.use_count(), 1);
  EXPECT_EQ(kept_closures_for_testing(), 0u);
}

}  // namespace
}  // namespace qel_platform_windows::run_loop
