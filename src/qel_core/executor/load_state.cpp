#include "qel_core/executor/load_state.h"

#include "qel_util/panic.h"

namespace qel_core::executor {

void LoadStateCell::add_waiter(executor::Waker waker) {
  if (waiters_borrowed_) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
  waiters_.push_back(std::move(waker));
}

void set(LoadStateCell& cell, State state) {
  if (cell.state_borrowed_) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
  cell.state_borrowed_ = true;
  State old = std::exchange(cell.state_, std::move(state));
  // The old state's release may run foreign code: still under the borrow.
  old = Pending{};
  cell.state_borrowed_ = false;

  if (cell.waiters_borrowed_) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
  cell.waiters_borrowed_ = true;
  std::vector<executor::Waker> woken = std::exchange(cell.waiters_, {});
  cell.waiters_borrowed_ = false;
  for (executor::Waker& w : woken) {
    executor::Waker consumed = std::move(w);
    consumed.wake();
  }
}

}  // namespace qel_core::executor
