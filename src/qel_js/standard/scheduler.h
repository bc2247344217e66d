// The job pump and the lock-only entries of the scheduler.
//
// `drain_pending_jobs` runs the promise jobs QuickJS queued and the spawned
// native tasks until none is left, then re-checks the watched promises and
// reports the unhandled rejections. It is itself an entry: it counts in the
// depth, owns the deadline when it is outermost, and shuts the VM down when
// it is the last to leave with a fatal message recorded.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_js/host/host.h"

namespace qel_js::standard::scheduler {

void drain_pending_jobs(host::JsHost& host);

// Lock-only entries: store a value in the context state. The context flag
// is the platform's pacing byte, which `each` reads as its culling flag.
void set_context_flag(host::JsHost& host, uint8_t flag);
void set_environment_record(host::JsHost& host, uintptr_t value, std::shared_ptr<const void> record);

}  // namespace qel_js::standard::scheduler
