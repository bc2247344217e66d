/*
 * Makes script objects that own one engine value through a heap record in their opaque slot, and
 * reads that record back. The class id comes from the per-context state, so the creating and
 * reading functions depend on the element classes being registered first. The record holds a
 * counted reference from `make` until the finalizer runs, and the mark function reports it to the
 * engine's cycle collector.
 */
#include "qel_js/context/context_objects.h"

#include "qel_js/context/state.h"

namespace qel_js::inline context::context_objects {
namespace {

// Index into `element_classes`, in the order of `kElementClassNames`; the two must stay in step.
constexpr size_t kContextClass = 4;

JSClassID class_id(JSContext* ctx) {
  const state::JsContextState* st = state::context_state(ctx);
  return st ? st->element_classes[kContextClass] : 0;
}

void finalize(JSRuntime* rt, JSValueConst value) noexcept {
  // The opaque is read without the class id, which teardown may no longer
  // find in the state.
  auto* record = static_cast<ContextRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  // An object that never got a record owns nothing.
  if (record == nullptr) return;
  JS_FreeValueRT(rt, record->default_value);
  delete record;
}

void mark_record(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_func) noexcept {
  auto* record = static_cast<ContextRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record != nullptr) JS_MarkValue(rt, record->default_value, mark_func);
}

}  // namespace

JSClassFinalizer* finalizer() { return finalize; }
JSClassGCMark* mark() { return mark_record; }

JSValue make(JSContext* ctx, JSValueConst default_value) {
  const JSClassID id = class_id(ctx);
  if (id == 0) return JS_ThrowInternalError(ctx, "the Context class is not registered");
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(id));
  if (JS_IsException(object)) return object;
  // The argument is borrowed, so the record takes its own reference.
  JS_SetOpaque(object, new ContextRecord{JS_DupValue(ctx, default_value)});
  return object;
}

ContextRecord* record_of(JSContext* ctx, JSValueConst value) {
  const JSClassID id = class_id(ctx);
  if (id == 0 || !JS_IsObject(value) || JS_GetClassID(value) != id) return nullptr;
  return static_cast<ContextRecord*>(JS_GetOpaque(value, id));
}

bool copy_default(JSContext* ctx, JSValueConst target, JSValueConst source) {
  ContextRecord* to = record_of(ctx, target);
  const ContextRecord* from = record_of(ctx, source);
  if (to == nullptr || from == nullptr) return false;
  // Taking the new reference before freeing the old keeps the value alive when `target` and
  // `source` are the same object.
  JSValue old = to->default_value;
  to->default_value = JS_DupValue(ctx, from->default_value);
  JS_FreeValue(ctx, old);
  return true;
}

}  // namespace qel_js::context::context_objects
