// The engine's own operations that the web classes call: taken from the
// global object when a context is set up, before any script runs, and kept
// in the context's web cache (web/cache.h). A page (or a library it loads)
// that replaces or deletes `Promise`, `DataView`, `DOMException`,
// `WeakRef`, `setTimeout` or the `detached` accessor or `transfer` method
// of `ArrayBuffer.prototype` changes what it sees itself, never what the
// streams, abort signals and fetch do: they neither hang nor run the
// page's code in the middle of an algorithm.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_js/web/binding.h"
#include "quickjs.h"

namespace qel_js::web::operations {

inline constexpr const char* kNoOperations = "the web operations were not taken at set-up";

// Takes the operations from `global`; false with the exception pending.
// Called once by the context set-up, after the timers are installed.
bool take(JSContext* ctx, JSValueConst global);

// Whether `buffer` is an ArrayBuffer that was detached, read from the
// engine's own record: no script runs and no exception is thrown or taken.
// A SharedArrayBuffer, or anything else, is not detached.
bool is_detached(JSContext* ctx, JSValueConst buffer);

// `buffer.transfer()` with the engine's own method: a new ArrayBuffer
// that takes over the bytes of `buffer` (no copy), which is detached.
// Throws the engine's TypeError for a detached or immutable buffer.
JsResult<Held> transfer_buffer(JSContext* ctx, JSValueConst buffer);

// A Uint8Array whose ArrayBuffer takes over `bytes` (no copy): they are
// freed when the buffer is.
JsResult<Held> uint8_array_taking(JSContext* ctx, std::vector<uint8_t> bytes);

// Queues `function` on the engine's job queue, to be called with no
// arguments and no receiver: the microtask the global `queueMicrotask`
// would queue, whatever that global now holds.
JsResult<void> queue_microtask(JSContext* ctx, JSValueConst function);

// `Promise.all(promises)` with the engine's own Promise.
JsResult<Held> promise_all(JSContext* ctx, JSValueConst promises);
// The engine's own `Promise.prototype.then`.
JSValueConst promise_then(JSContext* ctx);

// `new DataView(buffer, offset, length)` with the engine's own DataView.
JsResult<Held> new_data_view(JSContext* ctx, std::span<const JSValueConst> args);
struct DataViewParts {
  Held buffer;
  uint64_t byte_offset = 0;
  uint64_t byte_length = 0;
};
// The buffer, offset and length of a DataView, read with the engine's own
// getters; none for anything else, or a view whose buffer was detached or
// shrunk under it.
std::optional<DataViewParts> data_view_parts(JSContext* ctx, JSValueConst value);
// `new DOMException(message, name)` with the engine's own class.
JsResult<Held> new_dom_exception(JSContext* ctx, JSValueConst message, JSValueConst name);
// `new WeakRef(target)` with the engine's own class.
JsResult<Held> new_weak_ref(JSContext* ctx, JSValueConst target);
// `ref.deref()` with the engine's own WeakRef method.
JsResult<Held> weak_ref_target(JSContext* ctx, JSValueConst ref);
// The runner's own `setTimeout(callback, delay)`.
JsResult<void> set_timeout(JSContext* ctx, JSValueConst callback, double delay);

}  // namespace qel_js::web::operations
