// The wait service: callbacks run when a waitable object is signalled or a
// time-out passes, on the service's one thread, "os-wait".
//
// - A registration waits for its object; when the object is signalled the
//   wait consumes it (by the object's kind) and the callback runs with
//   timed_out false; when timeout_ms pass first (measured on the installed
//   clock source) it runs with timed_out true. INFINITE never times out.
// - With WT_EXECUTEONLYONCE the callback runs exactly once; otherwise the
//   registration waits again after each callback (the time-out counted anew).
// - Every callback runs on "os-wait" (WT_EXECUTEINWAITTHREAD or not), one at a
//   time: a long callback delays the others.
// - unregister_wait never blocks: while the callback of that registration is
//   running it answers ERROR_IO_PENDING (997) and the registration still ends
//   (no later callback). unregister_wait_blocking returns only after a running
//   callback has returned, so no callback of it runs afterwards; called from
//   a callback on "os-wait" it does not wait for itself.
// - A handle stays valid (and the object referenced) until unregistered, also
//   after a once-only callback ran.
#pragma once

#include <cstdint>

#include "os/handles.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/sync/waitable.h"
#include "os/testing/fault.h"

namespace os::sync {

using WaitCallback = void (*)(void* context, bool timed_out);

inline constexpr testing::FaultPoint kFaultRegisterWait{"os::sync::register_wait"};

// ERROR_INVALID_PARAMETER for a null object or callback; a fault point's code
// when armed.
Result<WaitHandle> register_wait(Ref<Waitable> object, WaitCallback callback, void* context, uint32_t timeout_ms,
                                 uint32_t flags);
// ERROR_INVALID_HANDLE for a handle that is not registered (any more).
Result<void> unregister_wait(WaitHandle handle);
void unregister_wait_blocking(WaitHandle handle);

}  // namespace os::sync
