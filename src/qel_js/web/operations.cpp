/*
 * Keeps references to the engine's built-in functions in the context state and calls them from
 * there rather than through the global object. `take` fills the cache and sets its `taken` flag
 * last; the wrappers that use the cache check that flag, and most of them throw an InternalError
 * through `taken` when it is unset. `held_or_pending` turns raw engine results into handles or a
 * pending error. Apart from the cache, `uint8_array_taking` gives a C++ vector to an ArrayBuffer,
 * with `vector_bytes` managing its storage and its share of the heap count from then on.
 */
#include "qel_js/web/operations.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "qel_js/context/handles.h"
#include "qel_js/context/heap.h"
#include "qel_js/context/state.h"
#include "qel_js/web/cache.h"

namespace qel_js::web::operations {
namespace {

// The operations of the context; null, with an InternalError thrown, when
// the set-up did not take them.
const EngineOperations* taken(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  // Until `take` has succeeded in full the cache may be partly filled, so the flag is tested and
  // not the single entries.
  if (st == nullptr || !st->web.operations.taken) {
    JS_ThrowInternalError(ctx, "%s", kNoOperations);
    return nullptr;
  }
  return &st->web.operations;
}

// `object[name]`, which must be an object; false with the exception pending.
bool take_object(JSContext* ctx, JSValueConst object, const char* name, handles::ScriptValue& into) {
  JSValue value = JS_GetPropertyStr(ctx, object, name);
  if (JS_IsException(value)) return false;
  // Functions are objects too, so this one check serves for constructors, prototypes and methods.
  if (!JS_IsObject(value)) {
    JS_FreeValue(ctx, value);
    JS_ThrowInternalError(ctx, "%s: %s", kNoOperations, name);
    return false;
  }
  // The handle takes over the reference that the property read returned.
  into = handles::ScriptValue(ctx, value);
  return true;
}

// The getter of the accessor `object[name]`.
bool take_getter(JSContext* ctx, JSValueConst object, const char* name, handles::ScriptValue& into) {
  JSPropertyDescriptor descriptor{};
  JSAtom atom = JS_NewAtom(ctx, name);
  // Looks up the descriptor because a plain read of `detached` on the prototype would run the
  // getter with the prototype as its receiver.
  const int found = JS_GetOwnProperty(ctx, &descriptor, object, atom);
  JS_FreeAtom(ctx, atom);
  // Negative means an exception is already pending, and the descriptor holds nothing to free.
  if (found < 0) return false;
  if (found == 0 || !JS_IsFunction(ctx, descriptor.getter)) {
    // A property that was found fills the descriptor with owned references. A plain data property
    // ends here, as its getter is undefined, and all three must be freed.
    if (found != 0) {
      JS_FreeValue(ctx, descriptor.value);
      JS_FreeValue(ctx, descriptor.getter);
      JS_FreeValue(ctx, descriptor.setter);
    }
    JS_ThrowInternalError(ctx, "%s: %s", kNoOperations, name);
    return false;
  }
  JS_FreeValue(ctx, descriptor.value);
  JS_FreeValue(ctx, descriptor.setter);
  // The getter's reference moves into the handle; the other two were freed above.
  into = handles::ScriptValue(ctx, descriptor.getter);
  return true;
}

// Takes ownership of `value`. `Pending` carries no details: the exception is the one waiting in
// the context.
JsResult<Held> held_or_pending(JSContext* ctx, JSValue value) {
  if (JS_IsException(value)) return std::unexpected(Pending{});
  return Held(ctx, value);
}

// The backing store of a buffer made by `uint8_array_taking`: the vector
// itself, counted in the runtime's heap by its capacity, resized when the
// buffer is transferred to another length and deleted when the buffer is
// freed.
void* vector_bytes(JSRuntime* rt, void* opaque, void*, size_t size) noexcept {
  auto* bytes = static_cast<std::vector<uint8_t>*>(opaque);
  // Read before any change, because `reserve` below can raise the capacity and the heap count is
  // based on the old one.
  const size_t counted = bytes->capacity();
  if (size == 0) {
    heap::release_adopted(rt, counted);
    delete bytes;
    return nullptr;
  }
  // From capacity 100 to size 160, 60 more bytes are counted. From 100 to 40 nothing changes in
  // the count: the vector keeps its capacity of 100, and that is what the final free releases.
  const size_t growth = size > counted ? size - counted : 0;
  if (growth > 0 && !heap::adopt(rt, growth)) return nullptr;
  try {
    bytes->reserve(size);  // exactly `size` when it grows, so the count holds
    bytes->resize(size);
  } catch (...) {
    // A failed `reserve` leaves the vector as it was, so undoing the added count is enough, and
    // the old block stays valid for the buffer.
    heap::release_adopted(rt, growth);
    return nullptr;
  }
  return bytes->data();
}

// The job the engine runs for `queue_microtask`: calls its one argument.
JSValue call_microtask(JSContext* ctx, int, JSValueConst* argv) {
  // The result, an exception included, goes back to the engine's job runner.
  return JS_Call(ctx, argv[0], JS_UNDEFINED, 0, nullptr);
}

}  // namespace

bool take(JSContext* ctx, JSValueConst global) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    JS_ThrowInternalError(ctx, "no context state");
    return false;
  }
  EngineOperations& ops = st->web.operations;
  // Steps on the way to the methods and getters; these references are dropped on return, while
  // those in `ops` stay.
  handles::ScriptValue array_buffer, array_buffer_prototype, promise_prototype, weak_ref_prototype,
      data_view_prototype;
  // The order matters: a constructor is taken before its prototype, and the prototype before its
  // members, as each step reads from the handle filled earlier. The first failure stops the chain
  // with its exception pending.
  if (!take_object(ctx, global, "ArrayBuffer", array_buffer) ||
      !take_object(ctx, array_buffer.get(), "prototype", array_buffer_prototype) ||
      !take_getter(ctx, array_buffer_prototype.get(), "detached", ops.array_buffer_detached) ||
      !take_object(ctx, array_buffer_prototype.get(), "transfer", ops.array_buffer_transfer) ||
      !take_object(ctx, global, "Promise", ops.promise) ||
      !take_object(ctx, ops.promise.get(), "all", ops.promise_all) ||
      !take_object(ctx, ops.promise.get(), "prototype", promise_prototype) ||
      !take_object(ctx, promise_prototype.get(), "then", ops.promise_then) ||
      !take_object(ctx, global, "DataView", ops.data_view) ||
      !take_object(ctx, ops.data_view.get(), "prototype", data_view_prototype) ||
      !take_getter(ctx, data_view_prototype.get(), "buffer", ops.data_view_buffer) ||
      !take_getter(ctx, data_view_prototype.get(), "byteOffset", ops.data_view_byte_offset) ||
      !take_getter(ctx, data_view_prototype.get(), "byteLength", ops.data_view_byte_length) ||
      !take_object(ctx, global, "DOMException", ops.dom_exception) ||
      !take_object(ctx, global, "WeakRef", ops.weak_ref) ||
      !take_object(ctx, ops.weak_ref.get(), "prototype", weak_ref_prototype) ||
      !take_object(ctx, weak_ref_prototype.get(), "deref", ops.weak_ref_deref) ||
      !take_object(ctx, global, "setTimeout", ops.set_timeout))
    return false;
  // Set after the whole chain, so a failure half way leaves the operations refused.
  ops.taken = true;
  return true;
}

bool is_detached(JSContext* ctx, JSValueConst buffer) {
  // Keeps other kinds of value away from the getter, which would throw a TypeError for them.
  if (!JS_IsArrayBuffer(buffer)) return false;
  state::JsContextState* st = state::context_state(ctx);
  // Tests the state directly, since `taken` would throw and this function must not.
  if (st == nullptr || !st->web.operations.taken) return false;
  // The engine's getter reads the buffer's record; on an ArrayBuffer it
  // neither throws nor calls out.
  JSValue detached = JS_Call(ctx, st->web.operations.array_buffer_detached.get(), buffer, 0, nullptr);
  if (JS_IsException(detached)) return false;
  return JS_ToBool(ctx, detached) == 1;
}

JsResult<Held> transfer_buffer(JSContext* ctx, JSValueConst buffer) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  return held_or_pending(ctx, JS_Call(ctx, ops->array_buffer_transfer.get(), buffer, 0, nullptr));
}

JsResult<Held> uint8_array_taking(JSContext* ctx, std::vector<uint8_t> bytes) {
  // An empty vector may have no storage to hand over, and `vector_bytes` reads size 0 as the
  // request to free.
  if (bytes.empty()) return held_or_pending(ctx, JS_NewUint8ArrayCopy(ctx, nullptr, 0));
  JSRuntime* rt = JS_GetRuntime(ctx);
  // The bytes count against the script's heap limit as a copy would.
  if (!heap::adopt(rt, bytes.capacity())) {
    JS_ThrowOutOfMemory(ctx);
    return std::unexpected(Pending{});
  }
  // The vector object needs a fixed address because the engine keeps a pointer to it. Moving it
  // keeps the storage and so the capacity counted above.
  auto owned = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
  JSValue buffer = JS_NewArrayBuffer(ctx, owned->data(), owned->size(), 0, vector_bytes, owned.get(), false);
  if (JS_IsException(buffer)) {
    // `owned` still frees the vector here; the heap count has to be undone by hand.
    heap::release_adopted(rt, owned->capacity());
    return std::unexpected(Pending{});
  }
  (void)owned.release();  // the buffer's now
  // From here the buffer's handle covers cleanup: if the typed array cannot be made, dropping the
  // last reference frees the bytes and their count through `vector_bytes`.
  Held held_buffer(ctx, buffer);
  JSValueConst args[1] = {held_buffer.get()};
  return held_or_pending(ctx, JS_NewTypedArray(ctx, 1, args, JS_TYPED_ARRAY_UINT8));
}

JsResult<void> queue_microtask(JSContext* ctx, JSValueConst function) {
  if (!JS_IsFunction(ctx, function)) {
    JS_ThrowTypeError(ctx, "not a function");
    return std::unexpected(Pending{});
  }
  // The job holds its own reference to `function`, so the caller may drop its own at once.
  if (JS_EnqueueJob(ctx, call_microtask, 1, &function) < 0) return std::unexpected(Pending{});
  return {};
}

JsResult<Held> promise_all(JSContext* ctx, JSValueConst promises) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  JSValueConst args[1] = {promises};
  // `Promise.all` builds its result from its receiver, so the constructor must be passed as
  // `this`.
  return held_or_pending(ctx, JS_Call(ctx, ops->promise_all.get(), ops->promise.get(), 1, args));
}

JSValueConst promise_then(JSContext* ctx) {
  const EngineOperations* ops = taken(ctx);
  // The function is borrowed from the cache and must not be freed by the caller. Undefined means
  // that an InternalError is pending.
  return ops == nullptr ? JS_UNDEFINED : ops->promise_then.get();
}

JsResult<Held> new_data_view(JSContext* ctx, std::span<const JSValueConst> args) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  // Passes on as many arguments as the caller gives. The cast is there for the signature of the
  // engine call, which takes a pointer to non-const.
  return held_or_pending(ctx, JS_CallConstructor(ctx, ops->data_view.get(), static_cast<int>(args.size()),
                                                 const_cast<JSValueConst*>(args.data())));
}

std::optional<DataViewParts> data_view_parts(JSContext* ctx, JSValueConst value) {
  state::JsContextState* st = state::context_state(ctx);
  if (!JS_IsObject(value) || st == nullptr || !st->web.operations.taken) return std::nullopt;
  const EngineOperations& ops = st->web.operations;
  // The engine's getters check the receiver's class and the buffer's
  // bounds and run no script: the only exception they throw is their own
  // TypeError, which answers "not a usable DataView".
  handles::Value buffer(ctx, JS_Call(ctx, ops.data_view_buffer.get(), value, 0, nullptr));
  handles::Value offset(ctx, buffer.is_exception() ? JS_EXCEPTION
                                                   : JS_Call(ctx, ops.data_view_byte_offset.get(), value, 0, nullptr));
  handles::Value length(ctx, offset.is_exception() ? JS_EXCEPTION
                                                   : JS_Call(ctx, ops.data_view_byte_length.get(), value, 0, nullptr));
  int64_t byte_offset = 0, byte_length = 0;
  if (length.is_exception() || JS_ToInt64(ctx, &byte_offset, offset.get()) < 0 ||
      JS_ToInt64(ctx, &byte_length, length.get()) < 0) {
    // Takes the getter's TypeError off the context, so that an empty answer leaves nothing
    // pending.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return DataViewParts{Held(ctx, buffer.release()), static_cast<uint64_t>(byte_offset),
                       static_cast<uint64_t>(byte_length)};
}

JsResult<Held> new_dom_exception(JSContext* ctx, JSValueConst message, JSValueConst name) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  JSValueConst args[2] = {message, name};
  return held_or_pending(ctx, JS_CallConstructor(ctx, ops->dom_exception.get(), 2, args));
}

JsResult<Held> new_weak_ref(JSContext* ctx, JSValueConst target) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  JSValueConst args[1] = {target};
  return held_or_pending(ctx, JS_CallConstructor(ctx, ops->weak_ref.get(), 1, args));
}

JsResult<Held> weak_ref_target(JSContext* ctx, JSValueConst ref) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  // Gives undefined once the target has been collected, which is a normal result and not an error.
  return held_or_pending(ctx, JS_Call(ctx, ops->weak_ref_deref.get(), ref, 0, nullptr));
}

JsResult<void> set_timeout(JSContext* ctx, JSValueConst callback, double delay) {
  const EngineOperations* ops = taken(ctx);
  if (ops == nullptr) return std::unexpected(Pending{});
  handles::Value number(ctx, JS_NewFloat64(ctx, delay));
  JSValueConst args[2] = {callback, number.get()};
  JSValue result = JS_Call(ctx, ops->set_timeout.get(), JS_UNDEFINED, 2, args);
  if (JS_IsException(result)) return std::unexpected(Pending{});
  // The timer's id is dropped, so the caller gets nothing to cancel the timer with.
  JS_FreeValue(ctx, result);
  return {};
}

}  // namespace qel_js::web::operations
