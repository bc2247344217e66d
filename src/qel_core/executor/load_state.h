// A load-state cell: the state of something being loaded (pending, loaded
// with a shared reference to the object, or failed with a message) and the
// wakers waiting for it to change. Every change wakes each waiter once;
// waiters that register while the wake-ups run wait for the next change.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"

namespace qel_core::element::load_state {

struct Pending {};
struct Loaded {
  reactive::ValueRef object;
};
struct Failed {
  std::string message;
};
using State = std::variant<Pending, Loaded, Failed>;

class LoadStateCell {
 public:
  const State& state() const { return state_; }
  void add_waiter(task::Waker waker);
  size_t waiting() const { return waiters_.size(); }

 private:
  friend void set(LoadStateCell& cell, State state);
  bool waiters_borrowed_ = false;
  std::vector<task::Waker> waiters_;
  bool state_borrowed_ = false;
  State state_;
};

// Replaces the state and wakes every waiter once, in order.
void set(LoadStateCell& cell, State state);

}  // namespace qel_core::element::load_state
