// Band helpers: a few background threads that share one pass over a large
// image with the thread that asks for it.
//
// A pass over a window's pixels (writing its frame file) is one job cut
// into bands of rows that need nothing of each other. `run` hands the bands out one at a time to the calling thread and
// to helper threads, started at the first call that needs them and
// detached over state that is never destroyed, so they never hold up the
// process's exit. The caller takes bands too, so a helper that is slow to
// wake only means fewer bands for it; a band's work must not depend on
// which thread runs it. One caller's bands run at a time: a second caller
// meanwhile runs all of its own bands itself, in order, as it does when the
// helpers cannot be started or the process has one CPU.
#pragma once

#include <type_traits>

namespace qel_util::bands {

// The most helper threads kept.
inline constexpr unsigned kMaxHelpers = 3;

// Runs `job(context, band)` for every band in [0, count), each exactly
// once, and returns when all are done. Bands may run at once on different
// threads, in any order. When a band throws, its exception is thrown here
// once no band of the job is running (bands not begun by then may not run).
void run(unsigned count, void (*job)(void* context, unsigned band), void* context);

template <class F>
void run(unsigned count, F&& job) {
  run(
      count, [](void* context, unsigned band) { (*static_cast<std::remove_reference_t<F>*>(context))(band); },
      const_cast<void*>(static_cast<const void*>(&job)));
}

// The helper threads running (starting them at the first call); 0 when
// they cannot be made or would only take the caller's own CPU.
unsigned helpers() noexcept;

}  // namespace qel_util::bands
