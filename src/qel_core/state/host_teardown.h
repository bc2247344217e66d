// The end of the core's host state on the engine thread. When the core state
// goes, its pending work is released in a fixed order: the web-view
// evaluations waiting for answers and the offscreen renders in flight leave
// the executor (their time-out tasks are removed, their requesters get no
// answer), the web-view downloads shut down (webview/downloads/shutdown.h),
// and last of all, after every other member, the engine's reactive runtime
// is released: each live node lets its value, computation and cleanups go
// (cleanups are never called) with the runtime installed on the thread.
// Queued host messages are not sent; nothing is written to disk.
#pragma once

#include <memory>

#include "qel_core/reactive/reactive.h"

namespace qel_core::state {

struct CoreState;

// Releases the runtime as told above, then frees it. The runtime that was
// installed on the thread before is put back (none when it was this one).
void release_reactive_runtime(std::unique_ptr<reactive::ReactiveRuntime> runtime);

// Holds the engine's reactive runtime once the engine hands it to the core
// state for its teardown; the core state declares it first, so it goes last.
class RuntimeOwner {
 public:
  RuntimeOwner() = default;
  RuntimeOwner(const RuntimeOwner&) = delete;
  RuntimeOwner& operator=(const RuntimeOwner&) = delete;
  ~RuntimeOwner() { release_reactive_runtime(std::move(runtime_)); }
  void adopt(std::unique_ptr<reactive::ReactiveRuntime> runtime) { runtime_ = std::move(runtime); }
  bool holds() const { return runtime_ != nullptr; }

 private:
  std::unique_ptr<reactive::ReactiveRuntime> runtime_;
};

// The pending work's release, in order (the first steps of the core state's
// destruction): evaluations, renders, then the downloads shutdown.
void release_pending_work(CoreState& core);

}  // namespace qel_core::state
