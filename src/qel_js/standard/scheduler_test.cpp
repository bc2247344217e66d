/*
 * Checks the order and the stopping rules of the pump by replacing the VM's task scheduler with
 * one that replays fixed answers and counts how often it is asked.
 */
#include "qel_js/standard/scheduler.h"

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::standard::scheduler {
namespace {

using qel_js::testing::HostFixture;

// Answers from a script of poll results, then Idle.
class ScriptedTasks : public runtime::TaskScheduler {
 public:
  explicit ScriptedTasks(std::vector<runtime::TaskPoll> answers, int* polls) : answers_(std::move(answers)), polls_(polls) {}
  runtime::TaskPoll poll_once() override {
    // Counts the idle answers too, so the tests see the poll that ended a pass.
    ++*polls_;
    if (next_ < answers_.size()) return answers_[next_++];
    return runtime::TaskPoll::Idle;
  }

 private:
  std::vector<runtime::TaskPoll> answers_;
  size_t next_ = 0;
  // Points at the fixture's counter, since the scheduler itself is handed over to the VM.
  int* polls_;
};

class TaskPumpTest : public HostFixture {
 protected:
  void install(std::vector<runtime::TaskPoll> answers) {
    (*host().vm.borrow_mut())->tasks = std::make_unique<ScriptedTasks>(std::move(answers), &polls);
  }
  int polls = 0;
};

TEST_F(TaskPumpTest, TasksArePolledUntilNoneIsReady) {
  using runtime::TaskPoll;
  install({TaskPoll::Polled, TaskPoll::Polled, TaskPoll::Polled});
  drain_pending_jobs(host());
  EXPECT_EQ(polls, 4);  // three polled, then one idle answer ends the loop
}

TEST_F(TaskPumpTest, YieldStopsThePassAtOnce) {
  using runtime::TaskPoll;
  install({TaskPoll::Polled, TaskPoll::YieldNow, TaskPoll::Polled});
  drain_pending_jobs(host());
  // The first pass sees Polled, then YieldNow, and leaves the third answer unread. The second pass
  // reads it and then gets Idle, which makes 4.
  EXPECT_EQ(polls, 2);
  drain_pending_jobs(host());
  EXPECT_EQ(polls, 4);
}

TEST_F(TaskPumpTest, PromiseJobsRunBeforeTasksArePolled) {
  // With no scripted answers the first poll is already idle.
  install({});
  run("globalThis.n = 0; Promise.resolve().then(() => n++).then(() => n++);");
  EXPECT_EQ(polls, 1);  // polled once, after the two jobs
  EXPECT_EQ(eval_string("n"), "2");
}

TEST_F(TaskPumpTest, PumpWithAFatalMessageAndNoEntryShutsTheVmDown) {
  // Recorded outside an entry, so the depth is 0 and the pump goes straight to the shutdown, which
  // empties both slots.
  host().shared->record_fatal("the app sent an invalid op (7) and was stopped");
  drain_pending_jobs(host());
  EXPECT_FALSE(host().context.borrow()->has_value());
  EXPECT_FALSE(*host().vm.borrow());
}

}  // namespace
}  // namespace qel_js::standard::scheduler
