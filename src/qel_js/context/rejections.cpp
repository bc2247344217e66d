/*
 * Keeps the shared list of pending rejections in step with QuickJS's notices: an unhandled promise
 * is appended with its reason, and a later handler takes it out again.
 */
#include "qel_js/context/rejections.h"

#include <algorithm>

namespace qel_js::inline context::rejections {

void track(host::JsHostShared& shared, JSContext* ctx, JSValueConst promise, JSValueConst reason, bool handled) {
  const void* identity = JS_VALUE_GET_PTR(promise);
  host::RejectionRecord removed;
  {
    auto records = shared.pending_rejections.borrow_mut();
    if (handled) {
      auto it = std::find_if(records->begin(), records->end(),
                             [&](const host::RejectionRecord& r) { return r.identity == identity; });
      if (it != records->end()) {
        removed = std::move(*it);
        records->erase(it);
      }
    } else if (!JS_IsUncatchableError(reason)) {
      // The record's own reference to the promise keeps that object alive, so no other promise can
      // get the same address and match `identity`.
      records->push_back({handles::HeldValue::dup(ctx, promise), handles::HeldValue::dup(ctx, reason), identity});
    }
  }
  // `removed` is released here, after the borrow.
}

}  // namespace qel_js::context::rejections
