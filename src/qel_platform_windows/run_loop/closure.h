// Closures posted to a UI thread.
//
// Work that must run on a UI thread but is decided elsewhere (a worker
// thread, or UI-thread code whose state is in use) travels as a boxed
// one-shot closure in a posted MSG_RUN_CLOSURE, lParam pointing at a
// ClosurePair: the closure's state in its own heap block and the table of
// operations that calls or drops it. The target is always a UI thread's
// dispatcher window, whose procedure runs the closure and frees it.
//
// Posting rule: when the post fails, the sender drops the closure unrun and
// frees it (or, through `post_or_keep`, keeps it for the target thread's
// next drain), so every closure is run exactly once or dropped exactly once.
// The state moves to the target thread with the post, so it must be safe to
// send between threads.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "os/status.h"
#include "os/window/queue.h"
#include "os/window/window.h"

namespace qel_platform_windows::run_loop {

struct ClosureOps {
  // Destroys the state without running it; null when there is nothing to do.
  void (*drop)(void* state);
  size_t size;
  size_t align;
  // Runs the closure once, consuming (destroying) the state.
  void (*call)(void* state);
};

struct ClosurePair {
  void* data;
  const ClosureOps* ops;
};

namespace detail {
template <class F>
struct OpsFor {
  static void drop(void* state) { static_cast<F*>(state)->~F(); }
  static void call(void* state) {
    F* f = static_cast<F*>(state);
    struct Consume {
      F* f;
      ~Consume() { f->~F(); }
    } consume{f};
    std::move (*f)();
  }
  static constexpr ClosureOps kOps{&drop, sizeof(F), alignof(F), &call};
};
}  // namespace detail

// Boxes a state for an operations table of its own whose size and
// alignment are the state's: the state in a block of that size and
// alignment, and the pair naming it.
template <class T>
ClosurePair* box_state(T state, const ClosureOps& ops) {
  void* block = ::operator new(sizeof(T), std::align_val_t{alignof(T)});
  ::new (block) T(std::move(state));
  return new ClosurePair{block, &ops};
}

// Boxes a callable, with the table that runs or destroys it.
template <class F>
ClosurePair* box_closure(F f) {
  using T = std::decay_t<F>;
  return box_state<T>(std::move(f), detail::OpsFor<T>::kOps);
}

// Runs the closure once and frees its state and the pair. A closure that
// throws ends the process: no exception leaves a window procedure.
void run_closure(ClosurePair* pair) noexcept;
// Destroys the closure unrun and frees its state and the pair.
void drop_closure(ClosurePair* pair) noexcept;

// Posts MSG_RUN_CLOSURE (wParam 0, lParam the pair) to `target`. On failure
// the closure is dropped unrun here and the post's error is answered.
os::Result<void> post_closure(os::window::Hwnd target, ClosurePair* pair);

template <class F>
os::Result<void> post_to(os::window::Hwnd target, F f) {
  return post_closure(target, box_closure(std::move(f)));
}

// Answers that must not be lost with a failed post (a result that a script
// or a view waits for) go by `post_or_keep`: when the post fails, the
// closure is kept in a process-wide locked list under its target instead of
// being dropped, and the target's thread runs it at its next drain (a
// closure it runs, or a surface drain). With a null target there is no
// thread to drain it: the closure is dropped. Answers the post's error.
os::Result<void> post_or_keep(os::window::Hwnd target, ClosurePair* pair);
template <class F>
os::Result<void> post_or_keep_to(os::window::Hwnd target, F f) {
  return post_or_keep(target, box_closure(std::move(f)));
}
// Runs, in the order they were kept, the closures kept for `dispatcher`
// (the calling thread's dispatcher window); answers how many ran. Closures
// kept while they run wait for the next drain.
size_t run_kept_closures(os::window::Hwnd dispatcher);
// Drops unrun the closures kept for `dispatcher`, whose thread is done.
void drop_kept_closures(os::window::Hwnd dispatcher);
size_t kept_closures_for_testing();

}  // namespace qel_platform_windows::run_loop
