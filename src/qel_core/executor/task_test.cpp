#include "qel_core/executor/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "qel_core/executor/load_state.h"
#include "qel_core/executor/picker.h"
#include "qel_core/executor/script_call.h"
#include "testing/allocation_counter.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::element::task {
namespace {

namespace r = reactive;

// Makes rt_ the current runtime for the length of one test. Its executor starts empty, so a test
// that spawns through the ambient functions has to assign rt_.executor first.
class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  // The current runtime is a raw pointer to a fixture member, so it is cleared before rt_ is
  // destroyed.
  void TearDown() override { r::set_current_runtime(nullptr); }
  // Builds a signal whose value pairs a weak executor reference with an element id. Id 0 reads
  // back as unmounted, as the checks on node_id show.
  r::ReactiveHandle ref_signal(std::weak_ptr<TaskExecutor> executor, uint32_t id) {
    return r::create_signal(r::make_value<element_ref::ElementRef>(element_ref::ElementRef{std::move(executor), id}),
                            r::Equality::Always, nullptr);
  }
  // The waker holds a reference to the counter, so the counter must outlive each copy of the waker
  // that may still be woken.
  Waker counting_waker(int& wakes) {
    return Waker{std::make_shared<const std::function<void()>>([&wakes] { ++wakes; })};
  }

  r::ReactiveRuntime rt_;
};

using TaskDeathTest = TaskTest;

// EXPECT_DEATH runs the statement in a child process, so the stop ends that child and not the test
// program.
TEST_F(TaskDeathTest, SpawningBeforeTheCoreSetsTheExecutorStops) {
  EXPECT_DEATH((void)ambient::spawn_local(TaskRecord{}), "the core sets the executor");
}

TEST_F(TaskTest, SpawnQueuesAndWakes) {
  auto executor = std::make_shared<TaskExecutor>();
  int wakes = 0;
  executor->set_wake_hook(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  // The ambient spawn finds its queue through this field of the current runtime; the wake hook
  // alone would not connect the two.
  rt_.executor = executor;
  ASSERT_TRUE(ambient::spawn_local(TaskRecord{TaskRecord::Kind::Sound, 9, {}}));
  EXPECT_EQ(wakes, 1);
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, TaskRecord::Kind::Sound);
  EXPECT_EQ(queued[0].id, 9u);
}

// The runtime's executor stays empty here, so a command can reach the queue only through the weak
// reference stored in the element's signal.
TEST_F(TaskTest, ElementCommandsReachOnlyMountedLiveElements) {
  auto executor = std::make_shared<TaskExecutor>();
  r::ReactiveHandle mounted = ref_signal(executor, 42);
  r::ReactiveHandle unmounted = ref_signal(executor, 0);
  r::ReactiveHandle disposed = ref_signal(executor, 43);
  // The handle is kept after its node is gone, so the later lookup meets a stale handle rather
  // than a missing one.
  r::dispose_node(disposed.index);
  auto gone_executor = std::make_shared<TaskExecutor>();
  r::ReactiveHandle orphan = ref_signal(gone_executor, 44);
  // Drops the last strong reference: the signal for 44 is still alive, but its executor can no
  // longer be locked.
  gone_executor.reset();

  // The mounted handle comes last, which shows that the three dropped commands neither stop the
  // program nor disturb the one that follows. Only id 42 arrives.
  for (r::ReactiveHandle h : {unmounted, disposed, orphan, mounted}) spawn_local_keyed(h, ElementCommand{7, {}});
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, TaskRecord::Kind::ElementCommand);
  EXPECT_EQ(queued[0].id, 42u);
  EXPECT_EQ(std::get<ElementCommand>(queued[0].payload).tag, 7u);

  EXPECT_EQ(element_ref::node_id(mounted).id, 42u);
  EXPECT_TRUE(element_ref::node_id(mounted).mounted);
  EXPECT_FALSE(element_ref::node_id(unmounted).mounted);
  EXPECT_FALSE(element_ref::node_id(disposed).mounted);
}

TEST_F(TaskTest, PickerKeepsTheLatestWakerAndReturnsTheAnswer) {
  auto executor = std::make_shared<TaskExecutor>();
  rt_.executor = executor;
  picker::PickFuture future = picker::pick_files(FilePickerOptions{true, {{"Images", {"png"}}}});
  int first = 0, second = 0;
  EXPECT_FALSE(future.poll(counting_waker(first)));
  // A pending future stores one waker, and this poll replaces the one from the poll before. That
  // is why the delivery below leaves first at 0 and raises second to 1.
  EXPECT_FALSE(future.poll(counting_waker(second)));
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, TaskRecord::Kind::PickFiles);
  auto& task = std::get<PickerTask>(queued[0].payload);
  EXPECT_EQ(std::get<FilePickerOptions>(task.options).filters[0].extensions[0], "png");
  // Delivering only stores the answer and wakes the waiter; the value is fetched by polling once
  // more.
  task.reply.deliver(std::vector<PickedEntry>{{"/tmp/a.png"}});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  auto answer = future.poll(counting_waker(first));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value(), (std::vector<PickedEntry>{{"/tmp/a.png"}}));
}

TEST_F(TaskTest, DroppedPickerRequestCompletesItsFuture) {
  auto executor = std::make_shared<TaskExecutor>();
  rt_.executor = executor;
  picker::PickFuture future = picker::pick_images(ImagePickerOptions{});
  int wakes = 0;
  EXPECT_FALSE(future.poll(counting_waker(wakes)));
  // The returned list is a temporary, so its record and the reply inside it are destroyed at the
  // end of this statement. That destruction completes the future with an error and wakes it.
  executor->take_all();  // the service drops the task unanswered
  EXPECT_EQ(wakes, 1);
  auto answer = future.poll(counting_waker(wakes));
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().message, "the picker request ended without an answer");
}

// Registration lasts for one change: a waiter that wants the next change too must be added again.
TEST(LoadState, EveryChangeWakesEachWaiterOnce) {
  load_state::LoadStateCell cell;
  int a = 0, b = 0, late = 0;
  auto waker = [](int& n) { return Waker{std::make_shared<const std::function<void()>>([&n] { ++n; })}; };
  cell.add_waiter(waker(a));
  // A waiter that registers again while being woken waits for the next change.
  cell.add_waiter(Waker{std::make_shared<const std::function<void()>>([&] {
    ++b;
    cell.add_waiter(waker(late));
  })});
  // Wakes a and b, and b registers late during the wake. The new waiter must not run in the same
  // round, or a waiter that always registers again would never let the change finish. So late is 0
  // and one waiter remains.
  load_state::set(cell, load_state::Loaded{r::make_value<int>(1)});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(cell.waiting(), 1u);
  // Only late is still registered, so it goes to 1 while a, used up by the first change, stays at
  // 1.
  load_state::set(cell, load_state::Failed{"no"});
  EXPECT_EQ(late, 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(std::get<load_state::Failed>(cell.state()).message, "no");
}

TEST(ScriptCall, EveryCallGetsExactlyOneReply) {
  std::vector<std::string> replies;
  auto recorder = [&](script_call::CallResult r) { replies.push_back(r ? "ok" : r.error().message); };
  {
    // Nothing is delivered to this record, so leaving the scope destroys it unanswered and its
    // destructor sends the error reply.
    script_call::ReplyRecord stopped(nullptr, recorder, nullptr);
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"the JS function was not called (JS stopped)"}));
  replies.clear();
  script_call::ReplyRecord ran(nullptr, recorder, r::make_value<int>(0));
  // Takes the record by move and answers it, so the list holds a single "ok" and no extra error
  // from a dropped record.
  script_call::deliver(std::move(ran), {});
  EXPECT_EQ(replies, (std::vector<std::string>{"ok"}));
}

// ---------------------------------------------------------------------------
// The executor

// A fixture with an executor whose request runner and failure report record
// what reaches them.
class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    executor_->set_request_runner([this](TaskRecord record) {
      ran_.push_back(record.id);
      // The hook gets the record after its id is noted and may queue further work from inside the
      // runner.
      if (on_record_) on_record_(record);
    });
    executor_->set_failure_report([this](uint32_t tag, std::string message) {
      reported_.push_back(TaskFailure{tag, std::move(message)});
    });
  }

  // A task that counts its polls and stays pending, keeping its last waker.
  uint64_t idle_task(int& polls, std::optional<Waker>* keep = nullptr, uint32_t tag = kComponentOwnerTag) {
    // The closure keeps a reference to polls and the bare keep pointer, so both must stay alive
    // for as long as the task can be polled. Each poll overwrites the waker kept before.
    return executor_->insert_task(tag, make_future([&polls, keep](const Waker& w) {
      ++polls;
      if (keep) *keep = w;
      return Poll::Pending;
    }));
  }

  std::shared_ptr<TaskExecutor> executor_ = std::make_shared<TaskExecutor>();
  std::vector<uint32_t> ran_;
  std::function<void(TaskRecord&)> on_record_;
  std::vector<TaskFailure> reported_;
};

TEST_F(ExecutorTest, IdsStartAtOneAndNewTasksRunWithoutAWake) {
  int polls = 0;
  EXPECT_EQ(idle_task(polls), 1u);
  EXPECT_EQ(idle_task(polls), 2u);
  executor_->run_ready();
  EXPECT_EQ(polls, 2);
  executor_->run_ready();  // idle: nothing woke them
  EXPECT_EQ(polls, 2);
}

// The first step polls in id order, so wakers[i] belongs to the task with id i + 1. Waking ids 3,
// 2, 2, 2, 1 must still give one poll each in the order 1, 2, 3, logged as 0, 1, 2.
TEST_F(ExecutorTest, TasksWokenSeveralTimesArePolledOnceInIdOrder) {
  std::vector<int> order;
  std::vector<Waker> wakers;
  for (int i = 0; i < 3; ++i) {
    executor_->insert_task(0, make_future([&order, &wakers, i](const Waker& w) {
      order.push_back(i);
      wakers.push_back(w);
      return Poll::Pending;
    }));
  }
  executor_->run_ready();
  order.clear();
  // Woken in reverse order, the second one three times.
  wakers[2].wake();
  wakers[1].wake();
  wakers[1].wake();
  wakers[1].wake();
  wakers[0].wake();
  executor_->run_ready();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A task that wakes itself is ready again after each poll. One run_ready therefore polls it
// kMaxPollPasses times and returns, which keeps such a task from holding the engine thread for
// ever.
TEST_F(ExecutorTest, SelfWakeRunsInTheNextPassAndThePassLimitHolds) {
  int polls = 0;
  executor_->insert_task(0, make_future([&polls](const Waker& w) {
    ++polls;
    w.wake();
    return Poll::Pending;
  }));
  executor_->run_ready();
  EXPECT_EQ(polls, kMaxPollPasses);
  {
    // The wake from the last pass is kept on the list, so the next step carries on from it. The
    // inner scope releases the lock before that step, whose wakes go to the same list.
    std::lock_guard lock(executor_->wake_state()->ready_lock);
    EXPECT_EQ(executor_->wake_state()->ready, (std::vector<uint64_t>{1}));
  }
  executor_->run_ready();
  EXPECT_EQ(polls, 2 * kMaxPollPasses);
}

TEST_F(ExecutorTest, WorkSpawnedDuringAPassRunsInTheNextPass) {
  std::vector<std::string> log;
  executor_->insert_task(0, make_future([&](const Waker&) {
    log.push_back("first");
    // The outer future may be gone when this one is polled. The closure stays valid because it
    // refers to the test's own log and not to a copy inside the outer closure.
    executor_->insert_task(0, make_future([&](const Waker&) {
      log.push_back("spawned");
      return Poll::Ready;
    }));
    TaskRecord record;
    record.id = 5;
    executor_->enqueue_and_notify(std::move(record));
    return Poll::Ready;
  }));
  on_record_ = [&](TaskRecord& r) {
    log.push_back("record " + std::to_string(r.id));
    if (r.id == 5) {
      TaskRecord next;
      next.id = 6;
      executor_->enqueue_and_notify(std::move(next));
    }
  };
  executor_->run_ready();
  // Pass 1 polls "first" and runs record 5; pass 2 polls the spawned task
  // and runs record 6, which record 5 queued.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "record 5", "spawned", "record 6"}));
  EXPECT_EQ(executor_->task_count(), 0u);
}

// A future is taken out of the table while it is polled, so removing its own id does not destroy
// the object whose method is running. Once poll returns, the executor finds the id gone and drops
// the future instead of storing it again.
TEST_F(ExecutorTest, ATaskRemovedDuringItsPollIsDroppedAndNotPutBack) {
  bool dropped = false;
  struct Probe final : Future {
    TaskExecutor* executor;
    bool* dropped;
    Probe(TaskExecutor* e, bool* d) : executor(e), dropped(d) {}
    ~Probe() override { *dropped = true; }
    Poll poll(const Waker& w) override {
      // The waker passed to a poll carries the id of the task being polled, and the executor
      // reports the same id until the poll returns.
      EXPECT_EQ(executor->current_task(), w.task_id);
      executor->remove_task(w.task_id);
      EXPECT_FALSE(*dropped);  // the future being polled is not in the table
      return Poll::Pending;
    }
  };
  uint64_t id = executor_->insert_task(0, std::make_unique<Probe>(executor_.get(), &dropped));
  executor_->run_ready();
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(executor_->contains_task(id));
  // The current task is cleared after the step even though the task removed itself.
  EXPECT_EQ(executor_->current_task(), std::nullopt);
}

TEST_F(ExecutorTest, ThrowingPollsAreReportedAndTheRestGoesOn) {
  // A thrown value that is not a std::exception has no message to read, so it is reported as "a
  // panic". The runtime_error below is reported with its own text.
  executor_->insert_task(7, make_future([](const Waker&) -> Poll { throw 42; }));
  executor_->insert_task(1, make_future([](const Waker&) -> Poll { throw std::runtime_error("disk gone"); }));
  int polls = 0;
  idle_task(polls);
  TaskRecord record;
  record.id = 3;
  executor_->enqueue_and_notify(std::move(record));
  executor_->run_ready();
  EXPECT_EQ(reported_, (std::vector<TaskFailure>{{7, "a panic"}, {1, "disk gone"}}));
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(ran_, (std::vector<uint32_t>{3}));
  // Both throwing tasks are removed after their report, and the pending idle task is the one left.
  // The queued record still ran, so a failure does not cut the step short.
  EXPECT_EQ(executor_->task_count(), 1u);
}

TEST_F(ExecutorTest, AnEmptyStepRunsNothing) {
  executor_->run_ready();
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(reported_.empty());
}

TEST_F(ExecutorTest, WakingAndPollingAPendingTaskAllocatesNothingOnceWarm) {
  int polls = 0;
  std::optional<Waker> waker;
  idle_task(polls, &waker);
  executor_->run_ready();  // the first poll
  // These rounds let the lists grow to the size they need, so that later wakes reuse that storage.
  // The copy of the waker that idle_task keeps on each poll falls inside the measured part as
  // well.
  for (int i = 0; i < 3; ++i) {  // warm the ready lists
    waker->wake();
    executor_->run_ready();
  }
  const long before = qel_testing::thread_allocations();
  for (int i = 0; i < 10; ++i) {
    waker->wake();
    executor_->run_ready();
  }
  executor_->run_ready();  // and an idle step
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  // 1 first poll, 3 warming rounds and 10 measured rounds make 14; the idle step adds none.
  EXPECT_EQ(polls, 14);
}

TEST_F(ExecutorTest, WakesForGoneTasksAreIgnored) {
  std::optional<Waker> kept;
  int polls = 0;
  uint64_t id = idle_task(polls, &kept);
  executor_->run_ready();
  executor_->remove_task(id);
  executor_->remove_task(id);  // absent: nothing
  // The wake still succeeds, but its id matches no task in the table, so the step skips it and
  // polls stays at 1.
  kept->wake();
  executor_->run_ready();
  EXPECT_EQ(polls, 1);
  // A waker outlives its executor: the wake pushes an id nobody reads.
  executor_.reset();
  kept->wake();
}

TEST_F(ExecutorTest, HandlesCancelOnDropUnlessDetachedAndReportCompletion) {
  std::vector<Waker> wakers;
  bool finish = false;
  int polls = 0;
  auto until_finish = [&] {
    return make_future([&](const Waker& w) {
      ++polls;
      wakers.push_back(w);
      return finish ? Poll::Ready : Poll::Pending;
    });
  };
  auto live = qel_util::Rc<TaskHandle::LiveCounter>::make();
  uint64_t cancelled_id;
  {
    // The handle owns the task: leaving this scope removes it before it was ever polled and takes
    // the live counter back to 0.
    TaskHandle cancelled = spawn(*executor_, 0, until_finish(), live);
    cancelled_id = cancelled.id();
    EXPECT_EQ(live->count, 1u);
  }
  EXPECT_FALSE(executor_->contains_task(cancelled_id));
  EXPECT_EQ(live->count, 0u);

  TaskHandle kept = spawn(*executor_, 0, until_finish(), live);
  // Spawned without the counter, so live counts only the kept task from here on.
  TaskHandle detached = spawn(*executor_, 0, until_finish());
  uint64_t detached_id = detached.id();
  detached.detach();
  { TaskHandle gone = std::move(detached); }
  EXPECT_TRUE(executor_->contains_task(detached_id));

  int done_wakes = 0;
  // The completion waker is registered before the task has run, and it fires when the task
  // finishes, not at each poll.
  EXPECT_EQ(kept.poll_done(Waker{std::make_shared<const std::function<void()>>([&] { ++done_wakes; })}), Poll::Pending);
  executor_->run_ready();
  // One poll each for the kept and the detached task; the cancelled one never got a turn.
  EXPECT_EQ(polls, 2);
  finish = true;
  // Waking only marks the tasks ready. The polls that append to wakers happen in run_ready, so the
  // vector does not change during this loop.
  for (const Waker& w : wakers) w.wake();
  executor_->run_ready();
  EXPECT_TRUE(kept.done());
  EXPECT_EQ(done_wakes, 1);
  // The counter drops when the task completes, although the handle is still held.
  EXPECT_EQ(live->count, 0u);
  EXPECT_EQ(kept.poll_done(Waker{}), Poll::Ready);
}

// Two steps poll the task twice, yet the initializer is called once and both polls see the same
// context. Outside a poll the current context is null again.
TEST_F(ExecutorTest, TheRuntimeInitializerRunsOnceAndIsEnteredWhilePolling) {
  struct Context final : BackgroundContext {
    BoxedFuture make_timer(BackgroundDeadline) override { return nullptr; }
  };
  int made = 0;
  auto context = std::make_shared<Context>();
  executor_->set_runtime_initializer([&]() -> TaskExecutor::RuntimeHandle {
    ++made;
    return context;
  });
  std::vector<BackgroundContext*> seen;
  std::optional<Waker> keep;
  executor_->insert_task(0, make_future([&](const Waker& w) {
    seen.push_back(current_background_context());
    keep = w;
    return Poll::Pending;
  }));
  executor_->run_ready();
  keep->wake();
  executor_->run_ready();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(seen, (std::vector<BackgroundContext*>{context.get(), context.get()}));
  EXPECT_EQ(current_background_context(), nullptr);
}

// The notify hook of a wake from another thread runs with neither lock
// held (nothing else contends for them here, so a failed try_lock can only
// mean that the waking thread still holds one).
TEST_F(ExecutorTest, TheNotifyHookRunsWithNoLockHeld) {
  std::shared_ptr<WakeState> state = executor_->wake_state();
  bool ready_free = false, notify_free = false;
  executor_->set_wake_hook(std::make_shared<const std::function<void()>>([&] {
    if ((ready_free = state->ready_lock.try_lock())) state->ready_lock.unlock();
    if ((notify_free = state->notify_lock.try_lock())) state->notify_lock.unlock();
  }));
  // No task has id 77. A wake pushes its id without looking it up in the task table, so it can run
  // on a thread that has no access to the table.
  Waker waker = Waker::for_task(state, 77);
  // Joining makes the plain bools written by the hook on the other thread visible here.
  std::thread([&] { waker.wake(); }).join();
  EXPECT_TRUE(ready_free);
  EXPECT_TRUE(notify_free);
  std::lock_guard lock(state->ready_lock);
  EXPECT_EQ(state->ready, (std::vector<uint64_t>{77}));
}

// A background thread wakes a waiting task many times; the engine loop
// sleeps until the notify hook fires and then runs the polling step, until
// the task has seen every round.
TEST_F(ExecutorTest, AnotherThreadWakesATaskThroughTheReadyAndNotifyLocks) {
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m. A count rather than a bare signal means that a wake which fires before the loop
  // waits is not lost.
  int notified = 0;
  executor_->set_wake_hook(std::make_shared<const std::function<void()>>([&] {
    std::lock_guard lock(m);
    ++notified;
    cv.notify_all();
  }));

  constexpr int kRounds = 200;
  std::atomic<int> produced{0};
  int consumed = 0;
  std::optional<Waker> waker;
  std::mutex waker_mutex;
  executor_->insert_task(0, make_future([&](const Waker& w) {
    // The background thread raises produced before it wakes, so the poll that answers a wake sees
    // at least that round's value. Wakes may merge, but the one after round 200 leads to a poll
    // that reads 200.
    consumed = produced.load();
    std::lock_guard lock(waker_mutex);
    waker = w;
    return consumed >= kRounds ? Poll::Ready : Poll::Pending;
  }));
  // The thread dereferences waker at once, so this first poll must store one before the thread
  // starts.
  executor_->run_ready();

  std::thread background([&] {
    for (int i = 0; i < kRounds; ++i) {
      produced.fetch_add(1);
      Waker copy;
      {
        std::lock_guard lock(waker_mutex);
        // Each poll on the engine thread replaces waker, so it is copied under the mutex. The wake
        // then runs without that mutex, and a poll is not held up by it.
        copy = *waker;
      }
      copy.wake();
    }
  });
  // The thread is joined before anything is asserted: a failed assertion
  // that returned with it joinable would end the test program.
  bool woken = true;
  // The task is the first one inserted into this executor, so its id is 1.
  while (woken && executor_->contains_task(1)) {
    {
      std::unique_lock lock(m);
      // The time limit turns a lost wake into a failed check instead of a test that hangs.
      woken = cv.wait_for(lock, std::chrono::seconds(10), [&] { return notified > 0; });
      // Reset before the step, not after it: a wake that arrives during run_ready raises the count
      // again, and the next wait returns at once.
      notified = 0;
    }
    executor_->run_ready();
  }
  background.join();
  EXPECT_TRUE(woken) << "no wake within 10 s";
  EXPECT_EQ(consumed, kRounds);
}

// ---------------------------------------------------------------------------
// Frame waits and deferred closures

// The engine thread in miniature: a runtime holding the executor, a manual
// clock, and a request runner that plays the core's part for frame waits
// (moving each kind-45 cell to the core's frame-wait list).
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock belongs to the thread and not to the fixture, so the previous setting is saved
    // here and put back in TearDown for the tests that follow.
    previous_clock_ = time::set_thread_clock(time::ClockSetting{true, clock_});
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
    executor_->set_request_runner([this](TaskRecord record) {
      // Moving the cell out keeps the core's reference alive after the record is destroyed.
      // start_frame later works through this list.
      if (auto* wait = std::get_if<FrameWaitTask>(&record.payload)) frame_waits_.push_back(std::move(wait->cell));
      ++requests_;
    });
  }
  void TearDown() override {
    r::set_current_runtime(nullptr);
    time::set_thread_clock(std::move(previous_clock_));
  }

  // A task that waits for one frame start and records its instant.
  void spawn_frame_waiter(std::vector<time::Instant>& seen) {
    executor_->insert_task(0, make_future([this, &seen, cell = TaskCellRef()](const Waker& w) mutable {
      // The cell is acquired on the first poll and kept in the closure. Acquiring a new one on
      // each poll would queue another request and never look at the cell that was filled.
      if (!cell) cell = acquire_task_cell();
      std::optional<time::Instant> at = await_frame(*cell, w);
      if (!at) return Poll::Pending;
      seen.push_back(*at);
      return Poll::Ready;
    }));
  }

  std::shared_ptr<time::ManualClock> clock_ = std::make_shared<time::ManualClock>(time::to_steady(time::Instant{50, 0}));
  time::ClockSetting previous_clock_;
  std::shared_ptr<TaskExecutor> executor_ = std::make_shared<TaskExecutor>();
  r::ReactiveRuntime rt_;
  std::deque<TaskCellRef> frame_waits_;
  int requests_ = 0;
};

TEST_F(FrameTest, WaitersOfOneTurnShareTheNextFrameStart) {
  std::vector<time::Instant> seen;
  spawn_frame_waiter(seen);
  spawn_frame_waiter(seen);
  // Both tasks are polled and their wait requests reach the runner within this one step, so two
  // cells are on the list before the frame starts.
  executor_->run_ready();
  EXPECT_EQ(frame_waits_.size(), 2u);
  clock_->set(time::to_steady(time::Instant{50, 16'000'000}));
  // Stores the clock's present value in each cell and wakes its waiter. Both therefore see {50,
  // 16'000'000}, and the tasks finish in the next step.
  start_frame(*executor_, frame_waits_);
  EXPECT_TRUE(frame_waits_.empty());
  executor_->run_ready();
  EXPECT_EQ(seen, (std::vector<time::Instant>{{50, 16'000'000}, {50, 16'000'000}}));
  EXPECT_EQ(executor_->task_count(), 0u);
}

TEST_F(FrameTest, AnAbandonedCellGoesBackToThePool) {
  TaskCellRef first = acquire_task_cell();
  // Kept only to compare addresses after the reference is given up.
  TaskCell* raw = first.get();
  executor_->run_ready();  // the core takes its reference
  first.reset();           // the waiter goes away before the frame
  // The list now holds the last reference, so the cell goes to the pool and is handed out again
  // below with its old instant cleared.
  start_frame(*executor_, frame_waits_);
  EXPECT_EQ(executor_->frame_pool.size(), 1u);
  TaskCellRef again = acquire_task_cell();
  EXPECT_EQ(again.get(), raw);
  EXPECT_FALSE(again->instant);
  // A pooled cell that someone still holds is not reused.
  executor_->run_ready();
  start_frame(*executor_, frame_waits_);
  // The variable again still refers to its cell, so a different one must be handed out; otherwise
  // two waiters would share one instant.
  TaskCellRef other = acquire_task_cell();
  EXPECT_NE(other.get(), again.get());
}

TEST_F(FrameTest, DeferredClosuresRunForLiveOwnersAtTheNextWatchStep) {
  std::vector<std::string> log;
  uint32_t owner = r::create_owner();
  uint32_t dying = r::create_owner();
  {
    // push_pending notes the owner that is current when it is called. The guard sets that owner,
    // with its generation, so that a later disposal can be recognised.
    r::EnterOwnerGuard g = r::enter_owner(r::OptionalHandle::of({owner, r::slot_generation(rt_, owner)}));
    push_pending(*executor_, [&] {
      log.push_back(rt_.owner == owner ? "owned" : "wrong owner");
      // Queued while the handed-over closures are running, so it joins the next batch and needs
      // another hand_over_pending before it can run.
      push_pending(*executor_, [&] { log.push_back("queued by a closure"); });
    });
    r::restore_owner(g);
  }
  {
    r::EnterOwnerGuard g = r::enter_owner(r::OptionalHandle::of({dying, r::slot_generation(rt_, dying)}));
    push_pending(*executor_, [&] { log.push_back("disposed owner ran"); });
    r::restore_owner(g);
  }
  push_pending(*executor_, [&] { log.push_back("no owner"); });
  // Disposed after its closure was queued: the owner is checked when the closure is due, not when
  // it is pushed.
  r::dispose_node(dying);
  int drains = 0;
  hand_over_pending(*executor_);
  run_after_answer(*executor_, rt_, [&] { ++drains; });
  EXPECT_EQ(log, (std::vector<std::string>{"owned", "no owner"}));
  // Two closures ran and the drain callback was called twice; the skipped closure of the disposed
  // owner adds nothing.
  EXPECT_EQ(drains, 2);
  hand_over_pending(*executor_);
  run_after_answer(*executor_, rt_, [&] { ++drains; });
  EXPECT_EQ(log, (std::vector<std::string>{"owned", "no owner", "queued by a closure"}));
}

TEST_F(FrameTest, FailingClosuresAreLoggedAndTheRestRun) {
  std::vector<int> ran;
  // An exception, of a standard type or not, ends only the closure that threw it. The one queued
  // behind it still runs, in both lists.
  push_pending(*executor_, [] { throw std::runtime_error("bad"); });
  push_pending(*executor_, [&] { ran.push_back(1); });
  push_after_render(*executor_, [] { throw 5; });
  push_after_render(*executor_, [&] { ran.push_back(2); });
  hand_over_pending(*executor_);
  run_after_answer(*executor_, rt_, nullptr);
  // The after-render list is separate and needs no handing over. It ends up empty even though its
  // first closure threw.
  run_after_render(*executor_);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(executor_->after_render.empty());
}

TEST_F(FrameTest, TheExecutorHandleHoldsTheExecutorWeakly) {
  r::ReactiveHandle h = executor_handle();
  auto cell = r::get<qel_util::Rc<ExecutorCell>>(h, "an executor", false);
  ASSERT_TRUE(cell);
  // The cell stores a weak reference, so it has to be locked to reach the executor and does not
  // keep it alive.
  EXPECT_EQ((*cell)->executor.lock(), executor_);
  EXPECT_EQ((*cell)->host_id, 0u);
  EXPECT_EQ(current_executor(), executor_);
}

using FrameDeathTest = FrameTest;

TEST_F(FrameDeathTest, NoExecutorStops) {
  // Clears only the runtime's reference; the fixture still holds the executor. The stop thus
  // depends on what the current runtime points to, not on whether an executor exists.
  rt_.executor.reset();
  EXPECT_DEATH((void)acquire_task_cell(), "the core sets the executor");
  EXPECT_DEATH((void)current_executor(), "the core sets the executor");
}

}  // namespace
}  // namespace qel_core::element::task
