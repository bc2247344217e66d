// Owners for tests and benchmarks of the controls: an owner that outlives
// the guard that made it (disposed by whoever holds it), and a call run
// with an owner current inside one batch, whose effects run at its end.
#pragma once

#include "qel_core/reactive/reactive.h"

namespace qel_base::testing {

inline qel_core::reactive::OptionalHandle kept_owner() {
  qel_core::reactive::NewOwnerGuard guard = qel_core::reactive::enter_new_owner();
  const qel_core::reactive::OptionalHandle made = guard.new_owner;
  guard.armed = false;
  qel_core::reactive::leave_new_owner(guard);
  return made;
}

template <class F>
void under(qel_core::reactive::OptionalHandle owner, F f) {
  const qel_core::reactive::OwnerBatchGuard guard = qel_core::reactive::enter_owner_batch(owner);
  f();
  qel_core::reactive::leave_owner_batch(guard);
}

}  // namespace qel_base::testing
