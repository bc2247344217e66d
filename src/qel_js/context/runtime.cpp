/*
 * Builds a QuickJS runtime on top of its heap account, passes the engine's callbacks on to the
 * handlers boxed in the Vm, runs promise jobs one at a time and moves the collector's threshold
 * around a bundle. The callbacks receive the Vm's address as their opaque pointer, so a Vm must
 * stay at one address while a handler is installed. What begin_bundle_collection returns has to
 * reach end_bundle_collection, and a hold made there lasts until release_bundle_collection.
 */
#include "qel_js/context/runtime.h"

#include <utility>

#include "qel_js/context/engine_additions.h"
#include "qel_util/panic.h"

namespace qel_js::inline context::runtime {
namespace {

constexpr uint64_t kLargestStack = 16ull * 1024 * 1024;

// With no handler, or an empty one, the script goes on. Being noexcept, this ends the process if a
// handler throws, so no C++ exception passes through the engine's C frames.
int interrupt_trampoline(JSRuntime*, void* opaque) noexcept {
  auto* vm = static_cast<Vm*>(opaque);
  return vm->interrupt && *vm->interrupt && (*vm->interrupt)() ? 1 : 0;
}

void tracker_trampoline(JSContext* ctx, JSValueConst promise, JSValueConst reason, bool handled,
                        void* opaque) noexcept {
  auto* vm = static_cast<Vm*>(opaque);
  if (vm->tracker && *vm->tracker) (*vm->tracker)(ctx, promise, reason, handled);
}

}  // namespace

LockGuard take_lock_or_stop(RuntimeLock& lock) {
  // A successful try_lock has already marked the lock held; the guard only takes over the duty to
  // unlock it.
  if (!lock.try_lock()) qel_util::invariant_stop(kNestedEntry);
  return LockGuard(lock);
}

std::unique_ptr<Vm> new_vm(const VmOptions& options) {
  auto vm = std::make_unique<Vm>();
  vm->account.oom = options.oom;
  vm->account.limit = options.heap_limit;
  JSRuntime* rt = heap::new_accounted_runtime(vm->account);
  if (rt == nullptr) return nullptr;
  vm->runtime = handles::Runtime(rt);
  JS_SetMaxStackSize(rt, options.stack_size <= kLargestStack ? options.stack_size : 0);
  return vm;
}

void set_interrupt_handler(Vm& vm, std::optional<InterruptHandler> handler) {
  // Declared before the guard, so it is destroyed after the guard has unlocked: whatever the old
  // handler's captures do when they are freed, they do with the runtime lock free. The inner block
  // in set_rejection_tracker gives the same order.
  std::unique_ptr<InterruptHandler> old;
  LockGuard guard = take_lock_or_stop(*vm.lock);
  old = std::move(vm.interrupt);
  if (handler) {
    vm.interrupt = std::make_unique<InterruptHandler>(std::move(*handler));
    JS_SetInterruptHandler(vm.runtime.get(), interrupt_trampoline, &vm);
  } else {
    JS_SetInterruptHandler(vm.runtime.get(), nullptr, nullptr);
  }
}

void set_rejection_tracker(Vm& vm, std::optional<RejectionTracker> tracker) {
  std::unique_ptr<RejectionTracker> old;
  {
    LockGuard guard = take_lock_or_stop(*vm.lock);
    old = std::move(vm.tracker);
    if (tracker) {
      vm.tracker = std::make_unique<RejectionTracker>(std::move(*tracker));
      JS_SetHostPromiseRejectionTracker(vm.runtime.get(), tracker_trampoline, &vm);
    } else {
      JS_SetHostPromiseRejectionTracker(vm.runtime.get(), nullptr, nullptr);
    }
  }
}

JobOutcome run_pending_job(Vm& vm) {
  JSContext* ctx = nullptr;
  const int r = JS_ExecutePendingJob(vm.runtime.get(), &ctx);
  if (r == 0) {
    // The queue is drained: the job, its microtasks included, has ended,
    // and the WeakRef targets it kept alive may go.
    JS_ClearKeptObjects(vm.runtime.get());
    return {JobStep::NonePending, nullptr};
  }
  if (r > 0) return {JobStep::Ran, ctx};
  if (ctx == nullptr) qel_util::invariant_stop(kNullJobContext);
  return {JobStep::Threw, ctx};
}

size_t begin_bundle_collection(Vm& vm) {
  JSRuntime* rt = vm.runtime.get();
  const size_t previous = JS_GetGCThreshold(rt);
  // A collector switched off by the largest size_t as its threshold also ends here and stays off.
  if (previous >= kBundleCollectionThreshold) return 0;
  vm.account.bundle_threshold = heap::bundle_threshold_within_limit(vm.account, kBundleCollectionThreshold);
  JS_SetGCThreshold(rt, vm.account.bundle_threshold);
  vm.account.bundle_floor = kBundleCollectionThreshold;
  vm.account.bundle_collected = false;
  return previous;
}

void end_bundle_collection(Vm& vm, size_t previous, bool hold) {
  JSRuntime* rt = vm.runtime.get();
  // The account's bundle fields are cleared before any early return, so they never outlive the
  // bundle, whichever branch follows.
  const size_t ours = std::exchange(vm.account.bundle_threshold, 0);
  vm.account.bundle_floor = 0;
  // A threshold that a collection set and no allocation followed yet is
  // already the engine's own.
  if (previous == 0 || JS_GetGCThreshold(rt) != ours) return;
  if (!vm.account.bundle_collected) {
    if (hold) {
      vm.account.held_threshold = ours;
      vm.account.held_previous = previous;
    } else {
      JS_SetGCThreshold(rt, previous);
    }
    return;
  }
  // After the bundle's collections the engine's rule goes on from what is
  // live: the next when the heap holds half again as much.
  const uint64_t live = vm.account.in_use;
  // With 12 MB live the next collection is due at 18 MB.
  JS_SetGCThreshold(rt, static_cast<size_t>(live + live / 2));
}

void release_bundle_collection(Vm& vm) {
  const size_t held = std::exchange(vm.account.held_threshold, 0);
  const size_t previous = std::exchange(vm.account.held_previous, 0);
  if (previous == 0 || JS_GetGCThreshold(vm.runtime.get()) != held) return;
  JS_SetGCThreshold(vm.runtime.get(), previous);
}

}  // namespace qel_js::context::runtime
