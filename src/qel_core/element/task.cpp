/*
 * Moves work from the reactive side to the executor queue and carries picker answers back. Both
 * spawn functions find the executor through the current runtime or an element ref, then go through
 * the executor's enqueue, which appends first and wakes second. Borrow flags guard the queue and
 * the reply slot, and are cleared before outside callbacks run.
 */
#include "qel_core/element/task.h"

#include "qel_util/panic.h"

namespace qel_core::element::task {

void ReplySender::deliver(PickResult result) {
  // Emptying slot_ first limits the sender to one answer: a second call returns early, and the
  // destructor finds nothing left to finish.
  qel_util::Rc<ReplySlot> slot = std::move(slot_);
  if (!slot) return;
  if (slot->borrowed) qel_util::invariant_stop(kQueueBorrowedMessage);
  slot->borrowed = true;
  slot->result = std::move(result);
  std::optional<Waker> waker = std::move(slot->waker);
  // A moved-from optional still counts as engaged, so it needs an explicit reset.
  slot->waker.reset();
  slot->borrowed = false;
  // Runs last, when the result is stored and the flag is down, so the callback may use the slot
  // again.
  if (waker) waker->wake();
}

void TaskExecutor::enqueue_and_notify(TaskRecord record) {
  if (queue_borrowed_) qel_util::invariant_stop(kQueueBorrowedMessage);
  queue_borrowed_ = true;
  queue_.push_back(std::move(record));
  queue_borrowed_ = false;
  WakeHook hook;
  {
    std::lock_guard lock(notify_lock_);
    // The copy keeps the callback alive if another thread replaces the hook meanwhile; calling it
    // unlocked lets it call set_wake_hook without deadlock.
    hook = wake_hook_;
  }
  if (hook && *hook) (*hook)();
}

void TaskExecutor::set_wake_hook(WakeHook hook) {
  std::lock_guard lock(notify_lock_);
  wake_hook_ = std::move(hook);
}

std::deque<TaskRecord> TaskExecutor::take_all() {
  if (queue_borrowed_) qel_util::invariant_stop(kQueueBorrowedMessage);
  return std::exchange(queue_, {});
}

void enqueue_and_notify(TaskExecutor& executor, TaskRecord record) { executor.enqueue_and_notify(std::move(record)); }

void spawn_local_keyed(reactive::ReactiveHandle ref, ElementCommand command) {
  reactive::ReactiveRuntime* rt = reactive::try_current_runtime();
  if (!rt || !rt->alive(ref)) return;
  const element_ref::ElementRef* value = reactive::value_as<element_ref::ElementRef>(rt->nodes[ref.index].value);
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

}  // namespace qel_core::element::task

namespace qel_core::element::element_ref {

// Does not look at the executor, so a ref whose executor is gone still reports its id.
NodeId node_id(reactive::ReactiveHandle ref) {
  reactive::ReactiveRuntime* rt = reactive::try_current_runtime();
  if (!rt || !rt->alive(ref)) return {};
  const ElementRef* value = reactive::value_as<ElementRef>(rt->nodes[ref.index].value);
  if (!value || value->node_id == 0) return {};
  return {true, value->node_id};
}

}  // namespace qel_core::element::element_ref

namespace qel_core::element::ambient {

reactive::Done spawn_local(task::TaskRecord record) {
  std::shared_ptr<task::TaskExecutor> executor = reactive::current_runtime().executor;
  if (!executor) return std::unexpected(reactive::reactive_failure(std::string(kExecutorMessage)));
  executor->enqueue_and_notify(std::move(record));
  return {};
}

}  // namespace qel_core::element::ambient
