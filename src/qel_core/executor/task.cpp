/*
 * Polls futures as tasks and passes queued records to a request runner. A wake pushes a task id
 * onto a shared, locked ready list and calls the wake hook; `run_ready` then polls those ids,
 * hands out the records they queued, reports failures, and repeats until a pass finds neither ids
 * nor records. The executor's own state is guarded by borrow flags that stop the process on
 * overlapping use, so futures, runners and closures are called after the flag on that state is
 * released. Frame waits and deferred closures follow the same pattern of swapping a list out and
 * then working through it.
 */
#include "qel_core/executor/task.h"

#include <algorithm>

#include "qel_core/reactive/owner.h"
#include "qel_core/executor/timer.h"
#include "qel_core/executor/quit_hooks.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/records/time.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::executor {

// Moving the slot out first makes a second call do nothing. The waker is taken out while the slot
// is marked as borrowed but called after the mark is cleared, so the woken side may read the slot
// at once.
void ReplySender::deliver(PickResult result) {
  qel_util::Rc<ReplySlot> slot = std::move(slot_);
  if (!slot) return;
  if (slot->borrowed) qel_util::invariant_stop(kQueueBorrowedMessage);
  slot->borrowed = true;
  slot->result = std::move(result);
  std::optional<Waker> waker = std::move(slot->waker);
  slot->waker.reset();
  slot->borrowed = false;
  if (waker) waker->wake();
}

namespace {

// One pointer for each thread, null until a BackgroundContextGuard sets it.
thread_local BackgroundContext* t_background_context = nullptr;

template <class F>
void with_lock(std::mutex& m, std::string_view message, F&& f) {
  // Locking is deferred into the try block so that a throwing lock() ends in a stop with the given
  // message. `f` runs outside the try, with the lock held, so it must not take the same mutex.
  std::unique_lock<std::mutex> lock(m, std::defer_lock);
  try {
    lock.lock();
  } catch (...) {
    qel_util::invariant_stop(message);
  }
  f();
}

}  // namespace

void wake(WakeState& state, uint64_t id) {
  // The id goes in before the hook runs; otherwise a loop roused by the hook could find an empty
  // list and go back to sleep. Duplicates are allowed, since `run_ready` removes them.
  with_lock(state.ready_lock, kReadyLockMessage, [&] { state.ready.push_back(id); });
  notify(state);
}

void notify(WakeState& state) {
  WakeState::Hook hook;
  // The hook is copied out and called without the lock, so it may itself install another hook, and
  // the copy keeps it alive if it is replaced meanwhile.
  with_lock(state.notify_lock, kNotifyLockMessage, [&] { hook = state.notify_hook; });
  if (hook && *hook) (*hook)();
}

// The state is 0 when free, -1 under a writer and otherwise the number of readers. With two
// readers it is 2, so a writer stops the process instead of waiting.
BorrowFlag::Write::Write(BorrowFlag& f) : f_(f) {
  if (f_.state_ != 0) qel_util::invariant_stop(kQueueBorrowedMessage);
  f_.state_ = -1;
}

// Readers may overlap one another, taking the state from 0 to 1 to 2; just a writer's -1 makes
// this stop.
BorrowFlag::Read::Read(BorrowFlag& f) : f_(f) {
  if (f_.state_ < 0) qel_util::invariant_stop(kQueueBorrowedMessage);
  ++f_.state_;
}

BackgroundContext* current_background_context() { return t_background_context; }

// Remembers the pointer it replaces so that guards can nest. They must end in reverse order on the
// thread that made them.
BackgroundContextGuard::BackgroundContextGuard(BackgroundContext* context) : previous_(t_background_context) {
  t_background_context = context;
}
BackgroundContextGuard::~BackgroundContextGuard() { t_background_context = previous_; }

// Rethrows the stored exception to learn its type. A null pointer and a type not caught here both
// end in the fixed text at the bottom.
std::string failure_text(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    // Building a std::string from a null pointer is undefined, so a thrown null gets the fixed
    // text.
    return text ? std::string(text) : std::string(kPanicText);
  } catch (...) {
  }
  return std::string(kPanicText);
}

TaskExecutor::TaskExecutor()
    : watches(std::make_shared<executor::WatchRegistry>()),
      key_bindings(std::make_shared<executor::KeyBindingList>()),
      quit_hooks(std::make_shared<quit_hooks::QuitHooks>()),
      wake_(std::make_shared<WakeState>()),
      timers_(std::make_shared<executor::TimerMap>()) {}

TaskExecutor::~TaskExecutor() = default;

void TaskExecutor::enqueue_and_notify(TaskRecord record) {
  {
    // The borrow ends with this block, before the notification, because the hook may call back
    // into the executor.
    BorrowFlag::Write w(state_borrow_);
    queue_.push_back(std::move(record));
  }
  notify(*wake_);
}

void TaskExecutor::set_wake_hook(WakeHook hook) {
  // Declared outside the lock so that the old hook is destroyed after the lock is released, in
  // case its destructor reaches this code again.
  WakeHook previous;
  with_lock(wake_->notify_lock, kNotifyLockMessage, [&] { previous = std::exchange(wake_->notify_hook, std::move(hook)); });
}

std::deque<TaskRecord> TaskExecutor::take_all() {
  BorrowFlag::Write w(state_borrow_);
  return std::exchange(queue_, {});
}

void TaskExecutor::run_queued_records() {
  {
    BorrowFlag::Read r(state_borrow_);
    if (queue_.empty()) return;
  }
  // Works through a detached batch: records queued by the runner go into the fresh queue and wait
  // for the next call.
  for (TaskRecord& record : take_all()) {
    if (!request_runner_) qel_util::invariant_stop(kRequestRunnerMessage);
    request_runner_(std::move(record));
  }
}

void TaskExecutor::set_runtime_handle(RuntimeHandle handle) {
  BorrowFlag::Write w(context_borrow_);
  context_ = std::move(handle);
}

// The context holds either a ready handle or this initializer, which `run_ready` calls once, when
// it first has tasks to poll. Setting one replaces the other.
void TaskExecutor::set_runtime_initializer(RuntimeInitializer init) {
  BorrowFlag::Write w(context_borrow_);
  context_ = std::move(init);
}

uint64_t TaskExecutor::insert_task(uint32_t owner_tag, BoxedFuture future) {
  uint64_t id;
  BoxedFuture replaced;
  {
    BorrowFlag::Write w(state_borrow_);
    // Ids count upwards, so a late wake for a removed task finds no entry in `poll_one` instead of
    // reaching a newer task.
    id = ++next_id_;
    Entry& entry = tasks_[id];
    replaced = std::exchange(entry.future, std::move(future));
    entry.owner_tag = owner_tag;
  }
  replaced.reset();
  // The future is not polled here. This first wake puts the new id on the ready list for the next
  // pass.
  wake(*wake_, id);
  return id;
}

void TaskExecutor::remove_task(uint64_t id) {
  BoxedFuture removed;
  {
    BorrowFlag::Write w(state_borrow_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    // If the task is being polled right now, its entry holds no future. Erasing the entry is then
    // the signal for `poll_one` to drop the one it has taken.
    removed = std::move(it->second.future);
    tasks_.erase(it);
  }
  // Dropping the future may re-enter the executor.
  removed.reset();
}

bool TaskExecutor::contains_task(uint64_t id) {
  BorrowFlag::Read r(state_borrow_);
  return tasks_.contains(id);
}

void TaskExecutor::fire_due_timers() { timers_->fire_due(records::monotonic_now()); }

// Moves the future out of its entry for the poll and leaves the entry in place without one. The
// poll can then insert, remove or wake tasks freely, and a missing entry afterwards means that the
// task was removed meanwhile.
void TaskExecutor::poll_one(uint64_t id) {
  BoxedFuture future;
  {
    BorrowFlag::Write w(state_borrow_);
    auto it = tasks_.find(id);
    // Covers a wake that outlived its task and a nested call for a task already being polled.
    if (it == tasks_.end() || !it->second.future) return;
    future = std::move(it->second.future);
  }
  Poll result = Poll::Pending;
  std::exception_ptr error;
  {
    Waker waker = Waker::for_task(wake_, id);
    // The previous id is put back afterwards, also when the poll throws, so that a nested poll
    // leaves the outer task current.
    std::optional<uint64_t> saved = std::exchange(current_task_, id);
    try {
      result = future->poll(waker);
    } catch (...) {
      error = std::current_exception();
    }
    current_task_ = saved;
  }
  if (!error && result == Poll::Pending) {
    BoxedFuture stale;
    {
      BorrowFlag::Write w(state_borrow_);
      auto it = tasks_.find(id);
      if (it != tasks_.end()) {
        // Goes back only into an entry that still exists; whatever it displaces is destroyed after
        // the borrow ends.
        stale = std::exchange(it->second.future, std::move(future));
      }
    }
    // A task removed during its poll: `future` is still ours and goes now.
    stale.reset();
    future.reset();
    return;
  }
  std::string message;
  if (error) message = failure_text(error);
  BoxedFuture leftover;
  {
    BorrowFlag::Write w(state_borrow_);
    auto it = tasks_.find(id);
    if (it != tasks_.end()) {
      // The owner tag is read before the entry is erased. A task that was removed during its poll
      // and then threw has no entry left, so its failure is not recorded.
      if (error) failures_.push_back(TaskFailure{it->second.owner_tag, std::move(message)});
      leftover = std::move(it->second.future);
      tasks_.erase(it);
    }
  }
  leftover.reset();
  future.reset();
}

// Due timers fire once, before the first pass, so tasks they wake are polled in this call. The
// pass limit bounds tasks that wake themselves on each poll; ids left over stay on the ready list
// for the next call.
void TaskExecutor::run_ready() {
  fire_due_timers();
  for (int pass = 0; pass < kMaxPollPasses; ++pass) {
    pass_ids_.clear();
    with_lock(wake_->ready_lock, kReadyLockMessage, [&] { pass_ids_.swap(wake_->ready); });
    bool had_ids = !pass_ids_.empty();
    if (had_ids) {
      // Sorting and removing duplicates turns 5, 2, 5 into 2, 5: a task woken several times is
      // polled once in the pass, and older tasks go first.
      std::sort(pass_ids_.begin(), pass_ids_.end());
      pass_ids_.erase(std::unique(pass_ids_.begin(), pass_ids_.end()), pass_ids_.end());
      // Lives until the end of this block, so the background context is current during the polls
      // but no longer when the request runner is called.
      std::optional<BackgroundContextGuard> entered;
      {
        BorrowFlag::Write w(context_borrow_);
        if (auto* init = std::get_if<RuntimeInitializer>(&context_)) {
          // Moved out first, because assigning the result destroys the initializer held in the
          // same variant. It runs with the context borrowed, so it must not set a handle or an
          // initializer itself. An empty one yields an empty handle, and the tasks are polled
          // without a context.
          RuntimeInitializer once = std::move(*init);
          context_ = once ? once() : RuntimeHandle{};
        }
        if (auto* handle = std::get_if<RuntimeHandle>(&context_); handle && *handle) entered.emplace(handle->get());
      }
      // The ids are polled from a list of their own: a poll that wakes
      // tasks pushes onto the shared ready list, read in the next pass.
      std::vector<uint64_t> ids = std::move(pass_ids_);
      for (uint64_t id : ids) poll_one(id);
      // Hands the buffer back so that the next pass can reuse its capacity.
      pass_ids_ = std::move(ids);
    }
    bool has_records = false;
    {
      BorrowFlag::Read r(state_borrow_);
      has_records = !queue_.empty();
    }
    // A pass that had ids but no records does not end the loop, since its polls may have woken
    // other tasks.
    if (!had_ids && !has_records) return;
    // A deque allocates even when empty, so one is made only for records.
    if (has_records) {
      std::deque<TaskRecord> records;
      {
        BorrowFlag::Write w(state_borrow_);
        // Swapped out so that the runner may queue more records, which are then handled in the
        // next pass.
        records.swap(queue_);
      }
      for (TaskRecord& record : records) {
        if (!request_runner_) qel_util::invariant_stop(kRequestRunnerMessage);
        request_runner_(std::move(record));
      }
    }
    std::vector<TaskFailure> failed;
    {
      BorrowFlag::Write w(state_borrow_);
      // Taken out under the borrow and reported after it, so the report function may use the
      // executor.
      failed.swap(failures_);
    }
    for (TaskFailure& f : failed) {
      if (failure_report_) {
        failure_report_(f.owner_tag, std::move(f.message));
      } else {
        QEL_ERROR("qel_core::components", "a task failed: {}", f.message);
      }
    }
  }
}

TaskHandle::TaskHandle(TaskHandle&& o) noexcept
    : executor_(std::move(o.executor_)), done_(std::move(o.done_)), id_(o.id_), detached_(o.detached_) {
  // The source is marked detached; otherwise its destructor would remove the task that the new
  // handle now owns.
  o.detached_ = true;
}

TaskHandle& TaskHandle::operator=(TaskHandle&& o) noexcept {
  // Without this test a self-assignment would cancel the handle's own task.
  if (this != &o) {
    cancel();
    executor_ = std::move(o.executor_);
    done_ = std::move(o.done_);
    id_ = o.id_;
    detached_ = o.detached_;
    o.detached_ = true;
  }
  return *this;
}

TaskHandle::~TaskHandle() { cancel(); }

// Removes the task unless the handle is detached, then clears the handle so that further calls do
// nothing. The executor is held weakly; if it is gone, there is nothing left to remove.
void TaskHandle::cancel() {
  if (!detached_) {
    if (std::shared_ptr<TaskExecutor> executor = executor_.lock()) executor->remove_task(id_);
  }
  detached_ = true;
  executor_.reset();
  done_.reset();
}

// Ready is not used up and is returned again on later polls. A cancelled or moved-from handle has
// no cell, so it answers Pending and stores no waker. Otherwise the latest waker replaces the
// earlier one.
Poll TaskHandle::poll_done(const Waker& waker) {
  if (!done_) return Poll::Pending;
  BorrowFlag::Write w(done_->borrow);
  if (done_->done) return Poll::Ready;
  done_->waker = waker;
  return Poll::Pending;
}

namespace {

// Runs the spawned future and, when it is done, tells the handle.
class SpawnedTask final : public Future {
 public:
  SpawnedTask(BoxedFuture inner, qel_util::Rc<TaskHandle::DoneCell> done, qel_util::Rc<TaskHandle::LiveCounter> live)
      : inner_(std::move(inner)), done_(std::move(done)), live_(std::move(live)) {
    // Counted from construction, so a task that has not been polled yet is already live.
    if (live_) ++live_->count;
  }
  // Covers a task that is cancelled or throws before it finishes.
  ~SpawnedTask() override { release_live(); }

  // The order matters at the end: the inner future is destroyed and the live count lowered before
  // `done` is set, so whoever is woken sees both already settled. An exception passes through to
  // `poll_one` and leaves `done` false.
  Poll poll(const Waker& waker) override {
    if (!inner_) return Poll::Ready;
    if (inner_->poll(waker) == Poll::Pending) return Poll::Pending;
    inner_.reset();
    release_live();
    std::optional<Waker> to_wake;
    {
      BorrowFlag::Write w(done_->borrow);
      done_->done = true;
      to_wake = std::exchange(done_->waker, std::nullopt);
    }
    // Called after the borrow ends, because the woken side may call `poll_done` on the same cell.
    if (to_wake) to_wake->wake();
    return Poll::Ready;
  }

 private:
  void release_live() {
    if (live_) {
      --live_->count;
      // Clearing the reference keeps the destructor from counting the same task down twice.
      live_.reset();
    }
  }
  BoxedFuture inner_;
  qel_util::Rc<TaskHandle::DoneCell> done_;
  qel_util::Rc<TaskHandle::LiveCounter> live_;
};

}  // namespace

TaskHandle spawn(TaskExecutor& executor, uint32_t owner_tag, BoxedFuture future,
                 qel_util::Rc<TaskHandle::LiveCounter> live) {
  auto done = qel_util::Rc<TaskHandle::DoneCell>::make();
  uint64_t id = executor.insert_task(owner_tag, std::make_unique<SpawnedTask>(std::move(future), done, std::move(live)));
  // The handle gets a weak reference and does not keep the executor alive. weak_from_this works
  // only if a shared_ptr owns the executor.
  return TaskHandle(executor.weak_from_this(), std::move(done), id);
}

void enqueue_and_notify(TaskExecutor& executor, TaskRecord record) { executor.enqueue_and_notify(std::move(record)); }

// Queues a command for the element behind `ref`. The command is dropped silently if there is no
// runtime, the handle is dead, its value is not an element reference, the executor is gone or the
// node id is 0. Liveness is checked before the slot is read by index.
void spawn_local_keyed(reactive::ReactiveHandle ref, ElementCommand command) {
  reactive::ReactiveRuntime* rt = reactive::try_current_runtime();
  if (!rt || !rt->alive(ref)) return;
  const executor::ElementRef* value = reactive::value_as<executor::ElementRef>(reactive::slot_value(*rt, ref.index));
  if (!value) return;
  std::shared_ptr<TaskExecutor> executor = value->executor.lock();
  if (!executor) return;
  uint32_t node_id = value->node_id;
  if (node_id == 0) return;
  TaskRecord record;
  record.kind = TaskRecord::Kind::ElementCommand;
  record.id = node_id;
  record.payload = std::move(command);
  executor->enqueue_and_notify(std::move(record));
}

}  // namespace qel_core::executor

namespace qel_core::executor {

// Applies the same tests as `spawn_local_keyed`, except for the executor; an empty result stands
// for no element.
NodeId node_id(reactive::ReactiveHandle ref) {
  reactive::ReactiveRuntime* rt = reactive::try_current_runtime();
  if (!rt || !rt->alive(ref)) return {};
  const ElementRef* value = reactive::value_as<ElementRef>(reactive::slot_value(*rt, ref.index));
  if (!value || value->node_id == 0) return {};
  return {true, value->node_id};
}

}  // namespace qel_core::executor

namespace qel_core::executor {

reactive::Done spawn_local(executor::TaskRecord record) {
  std::shared_ptr<executor::TaskExecutor> executor = reactive::current_runtime().executor;
  // A missing executor is returned as a failure here, whereas `current_executor` stops the
  // process.
  if (!executor) return std::unexpected(reactive::reactive_failure(std::string(kExecutorMessage)));
  executor->enqueue_and_notify(std::move(record));
  return {};
}

}  // namespace qel_core::executor

namespace qel_core::executor {

namespace {

constexpr std::string_view kCoreLogTarget = "qel_core::executor";

// Returns nullopt on success and the failure text otherwise, so one throwing closure does not keep
// the rest from running.
template <class F>
std::optional<std::string> run_catching(F&& f) {
  try {
    f();
  } catch (...) {
    return failure_text(std::current_exception());
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<TaskExecutor> current_executor() {
  std::shared_ptr<TaskExecutor> executor = reactive::current_runtime().executor;
  if (!executor) qel_util::invariant_stop(executor::kExecutorMessage);
  return executor;
}

reactive::ReactiveHandle executor_handle() {
  auto cell = qel_util::Rc<ExecutorCell>::make();
  cell->executor = current_executor();
  return reactive::create_signal(reactive::make_value<qel_util::Rc<ExecutorCell>>(std::move(cell)),
                                 reactive::Equality::Always, nullptr);
}

// Takes a cell from the pool or makes one, then queues a frame wait that shares it with the
// caller. Just the front cell is tried; if someone else still holds it, it leaves the pool and a
// new one is made.
TaskCellRef acquire_task_cell() {
  std::shared_ptr<TaskExecutor> executor = current_executor();
  TaskCellRef cell;
  {
    BorrowFlag::Write w(executor->frame_pool_borrow);
    if (!executor->frame_pool.empty()) {
      TaskCellRef front = std::move(executor->frame_pool.front());
      executor->frame_pool.pop_front();
      // Reused only when nobody else still holds it.
      if (front.use_count() == 1) cell = std::move(front);
    }
  }
  if (!cell) cell = TaskCellRef::make();
  if (cell->borrow.taken()) qel_util::invariant_stop(kQueueBorrowedMessage);
  // A reused cell may still carry the time of an earlier frame, which `await_frame` would return
  // at once.
  cell->instant.reset();
  TaskRecord record;
  record.kind = TaskRecord::Kind::FrameWait;
  record.payload = FrameWaitTask{cell};
  executor->enqueue_and_notify(std::move(record));
  return cell;
}

std::optional<records::Instant> await_frame(TaskCell& cell, const Waker& waker) {
  // Declared before the borrow and so destroyed after it: dropping the replaced waker cannot run
  // code while the cell is borrowed.
  std::optional<Waker> old;
  BorrowFlag::Write w(cell.borrow);
  // The instant is taken out, so it is returned once; a waker is stored only when there was none
  // to take.
  std::optional<records::Instant> instant = std::exchange(cell.instant, std::nullopt);
  if (!instant) old = std::exchange(cell.waker, waker);
  return instant;
}

// Answers the waiting cells and recycles them. With A and B waiting and P in the pool, the pool's
// reference to P is dropped, A and B receive the same time and are woken, and they then become the
// pool for later waits.
void start_frame(TaskExecutor& executor, std::deque<TaskCellRef>& frame_waits) {
  records::Instant now = records::monotonic_now();
  std::deque<TaskCellRef> waiting = std::exchange(frame_waits, {});
  std::deque<TaskCellRef> old_pool;
  {
    BorrowFlag::Write w(executor.frame_pool_borrow);
    old_pool.swap(executor.frame_pool);
  }
  old_pool.clear();  // frees the cells that nobody else holds
  // Reuses the emptied deque for the next frame's waits.
  frame_waits = std::move(old_pool);
  for (TaskCellRef& cell : waiting) {
    std::optional<Waker> waker;
    {
      BorrowFlag::Write w(cell->borrow);
      cell->instant = now;
      waker = std::exchange(cell->waker, std::nullopt);
    }
    if (waker) waker->wake();
  }
  BorrowFlag::Write w(executor.frame_pool_borrow);
  // The answered cells enter the pool after the wake-ups, so a wait started by one of those wakes
  // cannot pick up a cell from this batch.
  executor.frame_pool = std::move(waiting);
}

void push_pending(TaskExecutor& executor, std::move_only_function<void()> closure) {
  // The owner is recorded now, because a different one may be current when the closure runs.
  reactive::OptionalHandle owner = reactive::current_owner_handle();
  BorrowFlag::Write w(executor.pending_borrow);
  executor.pending.push_back({std::move(closure), owner});
}

// Second of three stages: closures wait in `pending`, move to the run list here behind those
// already there, and are called by `run_after_answer`. Closures pushed while that runs need
// another hand-over.
void hand_over_pending(TaskExecutor& executor) {
  BorrowFlag::Write p(executor.pending_borrow);
  BorrowFlag::Write r(executor.run_list_borrow);
  for (auto& entry : executor.pending) executor.run_list.push_back(std::move(entry));
  executor.pending.clear();
}

void run_after_answer(TaskExecutor& executor, reactive::ReactiveRuntime& runtime, const std::function<void()>& drain,
                      const AfterAnswerFailure& failure) {
  if (executor.run_list_borrow.taken() && !executor.run_list.empty()) {
    qel_util::invariant_stop(kQueueBorrowedMessage);
  }
  std::vector<TaskExecutor::DeferredClosure> entries;
  {
    BorrowFlag::Write w(executor.run_list_borrow);
    if (executor.run_list.empty()) return;
    // Emptying the list before the calls lets a closure hand over more work without touching the
    // entries being walked.
    entries.swap(executor.run_list);
  }
  reactive::RuntimeScope scope(runtime);
  for (TaskExecutor::DeferredClosure& entry : entries) {
    std::optional<std::string> failed;
    if (entry.owner.present()) {
      if (!runtime.live(entry.owner.handle())) {
        entry.closure = nullptr;  // dropped uncalled
        continue;
      }
      reactive::EnterOwnerGuard guard = reactive::enter_owner(entry.owner);
      failed = run_catching([&] { entry.closure(); });
      // Reached even after a throw, because `run_catching` absorbs the exception.
      reactive::restore_owner(guard);
    } else {
      failed = run_catching([&] { entry.closure(); });
    }
    // Destroys what the closure captured before `drain` and the next entry run.
    entry.closure = nullptr;
    // A handler that returns true has dealt with the failure; without a handler, or on false, it
    // is logged.
    if (failed && !(failure && failure(entry.owner, *failed))) {
      QEL_ERROR(reactive::kScriptLogTarget, "{}{}", kAfterAnswerFailedText, *failed);
    }
    if (drain) drain();
  }
}

void push_after_render(TaskExecutor& executor, std::move_only_function<void()> closure) {
  reactive::OptionalHandle owner = reactive::current_owner_handle();
  BorrowFlag::Write w(executor.after_render_borrow);
  executor.after_render.push_back({std::move(closure), owner});
}

// Runs the closures queued so far and tells whether there were any; those pushed meanwhile wait
// for the next call. Unlike in `run_after_answer`, a closure whose owner is gone still runs, just
// without entering an owner.
bool run_after_render(TaskExecutor& executor) {
  std::vector<TaskExecutor::DeferredClosure> closures;
  {
    BorrowFlag::Write w(executor.after_render_borrow);
    closures.swap(executor.after_render);
  }
  if (closures.empty()) return false;
  reactive::ReactiveRuntime* runtime = reactive::try_current_runtime();
  for (TaskExecutor::DeferredClosure& entry : closures) {
    std::optional<std::string> failed;
    if (runtime && entry.owner.present() && runtime->live(entry.owner.handle())) {
      reactive::EnterOwnerGuard guard = reactive::enter_owner(entry.owner);
      failed = run_catching([&] { entry.closure(); });
      reactive::restore_owner(guard);
    } else {
      failed = run_catching([&] { entry.closure(); });
    }
    entry.closure = nullptr;
    if (failed) QEL_ERROR(reactive::kScriptLogTarget, "{}{}", kAfterRenderFailedText, *failed);
  }
  return true;
}

}  // namespace qel_core::executor
