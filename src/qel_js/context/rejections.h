// The promise rejection tracker: collects rejections that have no handler
// for the job pump to report, and forgets a rejection once a handler is
// attached.
#pragma once

#include "qel_js/host/host.h"

namespace qel_js::inline context::rejections {

// QuickJS's notice for `promise` (borrowed values). A rejection by an
// uncatchable error (the time-budget interruption) is never recorded.
void track(host::JsHostShared& shared, JSContext* ctx, JSValueConst promise, JSValueConst reason, bool handled);

}  // namespace qel_js::context::rejections
