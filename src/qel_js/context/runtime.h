// The VM: a QuickJS runtime with its heap account, its runtime lock, the
// boxed interrupt handler and rejection tracker that QuickJS calls back, and
// the scheduler of spawned native tasks.
//
// The runtime lock guards the runtime and its one context. Entries never
// wait for it: they take it at once, and finding it held means an entry
// further up this thread holds it, a broken invariant ("nested asynchronous
// JS runtime entry"). The job pump is the one caller that, finding it held,
// simply stops draining.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "qel_js/context/handles.h"
#include "qel_js/context/heap.h"
#include "qel_util/rc.h"

namespace qel_js::inline context::runtime {

inline constexpr const char* kNestedEntry = "nested asynchronous JS runtime entry";
inline constexpr const char* kNullJobContext = "executing pending job returned a null context on error";

class RuntimeLock : public qel_util::RcCounted {
 public:
  bool try_lock() {
    if (held_) return false;
    held_ = true;
    return true;
  }
  void unlock() { held_ = false; }
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// Holds the runtime lock for its scope.
class LockGuard {
 public:
  explicit LockGuard(RuntimeLock& lock) : lock_(&lock) {}
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  LockGuard(LockGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
  ~LockGuard() {
    if (lock_ != nullptr) lock_->unlock();
  }

 private:
  RuntimeLock* lock_;
};

// Takes the lock at once or stops the thread with kNestedEntry. (The lock's
// waiters are the runtime's own tasks on this thread, so a wait polled once
// can never be ready while an entry holds it.)
LockGuard take_lock_or_stop(RuntimeLock& lock);

// true: interrupt the running script.
using InterruptHandler = std::function<bool()>;
// The promise and reason are borrowed for the call.
using RejectionTracker = std::function<void(JSContext*, JSValueConst promise, JSValueConst reason, bool handled)>;

// Spawned native tasks, polled by the job pump when no promise job is
// pending. The engine installs its executor here.
enum class TaskPoll : uint8_t { Polled, Idle, YieldNow };
class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  virtual TaskPoll poll_once() = 0;
};

struct Vm {
  // Declared first: the account must outlive the runtime it serves.
  heap::HeapAccount account;
  std::unique_ptr<InterruptHandler> interrupt;
  std::unique_ptr<RejectionTracker> tracker;
  std::unique_ptr<TaskScheduler> tasks;
  qel_util::Rc<RuntimeLock> lock = qel_util::Rc<RuntimeLock>::make();
  handles::Runtime runtime;
};

struct VmOptions {
  // 0: no limit.
  uint64_t heap_limit = 268'435'456;
  uint64_t stack_size = 4'194'304;
  heap::OomFlag oom;
};

// A VM whose allocations go through its heap account. The stack size is
// given to QuickJS when it is at most 16 MiB, else no stack limit is set.
// Null when QuickJS could not allocate the runtime.
std::unique_ptr<Vm> new_vm(const VmOptions& options);

// Installs the handler (or removes it, with none) as QuickJS's interrupt
// callback and drops the one it replaces.
void set_interrupt_handler(Vm& vm, std::optional<InterruptHandler> handler);
// Same for the host promise rejection tracker. Takes the runtime lock.
void set_rejection_tracker(Vm& vm, std::optional<RejectionTracker> tracker);

enum class JobStep : uint8_t { NonePending, Ran, Threw };
struct JobOutcome {
  JobStep step = JobStep::NonePending;
  // The context the job ran in (for Threw, its exception is pending there).
  JSContext* context = nullptr;
};
// Runs one pending promise job; the caller holds the runtime lock. When none
// is pending the job that filled the queue has ended, and the WeakRef
// targets it kept alive are released (JS_ClearKeptObjects).
JobOutcome run_pending_job(Vm& vm);

// The collector's threshold while a bundle is evaluated. The engine
// collects cycles whenever its heap passes a threshold (256 KiB at first,
// then half again what a collection left), and each collection walks every
// live object. A start that builds thousands of nodes would collect several
// times while it builds, finding little (the build's short-lived values go
// by their counts) but walking every node made so far. While the bundle
// runs the threshold is at least this, so cycles the evaluation leaves wait
// until the heap holds this much; after a collection the next waits until
// the heap holds heap::kBundleCollectionGrowth times what it left (a build
// of 40,000 kept objects, about 13 MB, is walked once instead of three times).
inline constexpr size_t kBundleCollectionThreshold = size_t{4} << 20;

// Raises the threshold to kBundleCollectionThreshold and gives the one it
// had, for end_bundle_collection; 0 when it was already as high (the
// threshold and the growth after a collection are then left as they are).
size_t begin_bundle_collection(Vm& vm);
// Ends what begin_bundle_collection began (`previous` 0: nothing): when no
// collection ran meanwhile, `previous` is the threshold again, so the first
// allocation past it collects the cycles the bundle left, once; after the
// bundle's collections the next is due at half again what is live, and
// the engine's own rule goes on from there. With `hold`, a bundle that
// ran uncollected keeps its raised threshold until
// release_bundle_collection: a start's first commit and hand-over then run
// without walking the whole build; allocations past the threshold still
// collect, after which the engine's own rule holds.
void end_bundle_collection(Vm& vm, size_t previous, bool hold = false);
// Ends a hold of end_bundle_collection: `previous` is the threshold again,
// so the next allocation past it collects what the bundle left. Nothing
// when nothing is held or a collection already set a threshold of its own.
void release_bundle_collection(Vm& vm);

}  // namespace qel_js::context::runtime
