/*
 * Swaps a load-state cell's value and then wakes whoever waited for the change, with a separate
 * borrow flag guarding the state and the waiter list while each is being exchanged.
 */
#include "qel_core/executor/load_state.h"

#include "qel_util/panic.h"

namespace qel_core::element::load_state {

void LoadStateCell::add_waiter(task::Waker waker) {
  if (waiters_borrowed_) qel_util::invariant_stop(task::kQueueBorrowedMessage);
  waiters_.push_back(std::move(waker));
}

void set(LoadStateCell& cell, State state) {
  if (cell.state_borrowed_) qel_util::invariant_stop(task::kQueueBorrowedMessage);
  cell.state_borrowed_ = true;
  State old = std::exchange(cell.state_, std::move(state));
  // The old state's release may run foreign code: still under the borrow.
  old = Pending{};
  cell.state_borrowed_ = false;

  if (cell.waiters_borrowed_) qel_util::invariant_stop(task::kQueueBorrowedMessage);
  cell.waiters_borrowed_ = true;
  // The whole list is taken and the borrow ended before the first wake, so woken code may call
  // add_waiter or set again without stopping on the flag or disturbing this loop.
  std::vector<task::Waker> woken = std::exchange(cell.waiters_, {});
  cell.waiters_borrowed_ = false;
  for (task::Waker& w : woken) {
    task::Waker consumed = std::move(w);
    consumed.wake();
  }
}

}  // namespace qel_core::element::load_state
