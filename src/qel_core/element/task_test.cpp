/*
 * Drives the executor queue, element refs, picker futures, load state and script replies from the
 * outside, counting wakes and replies to prove each happens the expected number of times. The
 * fixture installs a fresh runtime for each of its tests, which the ref and picker calls look up
 * as the current one. The load state and script call tests need no fixture.
 */
#include "qel_core/element/task.h"

#include <gtest/gtest.h>

#include "qel_core/element/load_state.h"
#include "qel_core/element/picker.h"
#include "qel_core/element/script_call.h"

namespace qel_core::element::task {
namespace {

namespace r = reactive;

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  // Clears the current runtime pointer before rt_ is destroyed, so it never dangles between tests.
  void TearDown() override { r::set_current_runtime(nullptr); }
  // The signal holds the executor weakly, so the test decides how long it lives; id 0 makes an
  // unmounted element.
  r::ReactiveHandle ref_signal(std::weak_ptr<TaskExecutor> executor, uint32_t id) {
    return r::create_signal(r::make_value<element_ref::ElementRef>(element_ref::ElementRef{std::move(executor), id}),
                            r::Equality::Always, nullptr);
  }
  // The callback holds the counter by reference, so the counter must outlive every wake through
  // this waker or its copies.
  Waker counting_waker(int& wakes) {
    return Waker{std::make_shared<const std::function<void()>>([&wakes] { ++wakes; })};
  }

  r::ReactiveRuntime rt_;
};

using TaskDeathTest = TaskTest;

// The DeathTest suffix makes googletest run this suite ahead of the others. EXPECT_DEATH runs the
// call in a child process, so the stop does not end the test run.
TEST_F(TaskDeathTest, SpawningBeforeTheCoreSetsTheExecutorStops) {
  EXPECT_DEATH((void)ambient::spawn_local(TaskRecord{}), "the core sets the executor");
}

TEST_F(TaskTest, SpawnQueuesAndWakes) {
  auto executor = std::make_shared<TaskExecutor>();
  int wakes = 0;
  executor->set_wake_hook(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  rt_.executor = executor;
  ASSERT_TRUE(ambient::spawn_local(TaskRecord{TaskRecord::Kind::SoundRelease, 9, {}}));
  EXPECT_EQ(wakes, 1);
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, TaskRecord::Kind::SoundRelease);
  EXPECT_EQ(queued[0].id, 9u);
}

// Each of the three bad refs drops out at a different check in spawn_local_keyed: disposed at the
// alive test, orphan when the weak executor fails to lock, unmounted at the zero id.
TEST_F(TaskTest, ElementCommandsReachOnlyMountedLiveElements) {
  auto executor = std::make_shared<TaskExecutor>();
  r::ReactiveHandle mounted = ref_signal(executor, 42);
  r::ReactiveHandle unmounted = ref_signal(executor, 0);
  r::ReactiveHandle disposed = ref_signal(executor, 43);
  r::dispose_node(disposed.index);
  auto gone_executor = std::make_shared<TaskExecutor>();
  r::ReactiveHandle orphan = ref_signal(gone_executor, 44);
  // Releases the only strong reference, since the signal took just a weak one.
  gone_executor.reset();

  // The mounted ref goes last, so its command also shows that the dropped ones before it did not
  // disturb the queue.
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

// Polling twice before the answer must leave one queued record and only the second waker
// registered, so the delivery wakes 0 times through the first and once through the second.
TEST_F(TaskTest, PickerKeepsTheLatestWakerAndReturnsTheAnswer) {
  auto executor = std::make_shared<TaskExecutor>();
  rt_.executor = executor;
  picker::PickFuture future = picker::pick_files(FilePickerOptions{true, {{"Images", {"png"}}}});
  int first = 0, second = 0;
  EXPECT_FALSE(future.poll(counting_waker(first)));
  EXPECT_FALSE(future.poll(counting_waker(second)));
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, TaskRecord::Kind::FilePicker);
  // A reference into the queued record, because PickerTask holds a move-only sender; the deque
  // must stay alive until the answer is delivered.
  auto& task = std::get<PickerTask>(queued[0].payload);
  EXPECT_EQ(std::get<FilePickerOptions>(task.options).filters[0].extensions[0], "png");
  // This empties the sender's slot, so destroying the deque at the end of the test sends no second
  // answer.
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
  // The returned deque is a temporary that dies at the end of this statement. That destroys the
  // PickerTask, whose ReplySender destructor delivers the error and wakes the future before the
  // next line checks the count.
  executor->take_all();  // the service drops the task unanswered
  EXPECT_EQ(wakes, 1);
  auto answer = future.poll(counting_waker(wakes));
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().message, "the picker request ended without an answer");
}

// Waiters are one-shot: a set wakes those registered before it and forgets them, so a waiter that
// wants the next change has to register again.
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
  load_state::set(cell, load_state::Loaded{r::make_value<int>(1)});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(late, 0);
  // Of the three waiters added, a and b are used up and only late remains, having been added
  // during the wake.
  EXPECT_EQ(cell.waiting(), 1u);
  load_state::set(cell, load_state::Failed{"no"});
  EXPECT_EQ(late, 1);
  // Still 1 after the second change, as a did not register again.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(std::get<load_state::Failed>(cell.state()).message, "no");
}

TEST(ScriptCall, EveryCallGetsExactlyOneReply) {
  std::vector<std::string> replies;
  auto recorder = [&](script_call::CallResult r) { replies.push_back(r ? "ok" : r.error().message); };
  {
    // Leaving the inner scope destroys the record unanswered, which must itself produce the error
    // reply.
    script_call::ReplyRecord stopped(nullptr, recorder, nullptr);
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"the JS function was not called (JS stopped)"}));
  // Starts the second case from an empty list, so the comparison below counts only its replies.
  replies.clear();
  script_call::ReplyRecord ran(nullptr, recorder, r::make_value<int>(0));
  script_call::deliver(std::move(ran), {});
  EXPECT_EQ(replies, (std::vector<std::string>{"ok"}));
}

}  // namespace
}  // namespace qel_core::element::task
