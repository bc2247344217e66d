// The `signal` option of a native operation that the script may cancel: the
// script's AbortSignal read into a native AbortState that an "abort"
// listener on the signal marks aborted, waking every task that waits for
// it. The state is shared (atomically counted) between the listener and the
// operation; any thread may read `aborted` or wait.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qel_core/decode/decoders.h"

namespace qel_core::decode {

struct AbortState {
  using Waker = std::function<void()>;
  std::mutex lock;
  std::vector<Waker> wakers;  // under `lock`
  std::atomic<bool> aborted{false};

  bool is_aborted() const { return aborted.load(std::memory_order_acquire); }
  // Adds a waker, or wakes it at once when the state has aborted already.
  void wait(Waker waker);
};
using SharedAbortState = std::shared_ptr<AbortState>;

// Marks the state aborted once and wakes the waiting tasks, in the order
// they were added, outside the lock; later calls change nothing.
void abort(AbortState& state);

// The option `signal`: not given for undefined, null for null, else a
// state linked to the signal. Refused with "`signal`: expected an
// AbortSignal, got {kind}" for a value whose `aborted` is not a boolean or
// that has no `addEventListener`; a failure to install the listener on a
// value that has one fails the decode with that failure behind
// "`signal`: " (an operation must not run with a state that can never
// abort).
DecodeResult<FieldState<SharedAbortState>> field_opt_signal(Input in);

}  // namespace qel_core::decode
