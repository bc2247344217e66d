/*
 * Implements the native functions and value getters behind a few script module exports. Results
 * are built in an owning handle and released to the caller only on success, so an early return
 * with an exception also frees the half-built object. A script exception, such as one thrown by a
 * getter, is passed on as JS_EXCEPTION and ends the operation.
 */
#include "qel_js/ui/small_builtins.h"

#include "qel_js/ui/back_handler.h"

#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/services/runtime.h"

namespace qel_js::inline ui::small_builtins {
namespace {

// Calls argv[0] with the rest of the arguments.
JSValue call_later(JSContext* ctx, int argc, JSValueConst* argv) {
  // next_tick has checked that argv[0] exists and is a function, so argc - 1 is never negative.
  return JS_Call(ctx, argv[0], JS_UNDEFINED, argc - 1, argv + 1);
}

}  // namespace

JSValue merge(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  for (int i = 0; i < argc; ++i) {
    // Null, undefined and primitives are skipped, strings included; arrays and functions are
    // objects and are copied.
    if (!JS_IsObject(argv[i])) continue;
    handles::PropertyList props{ctx};
    if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, argv[i],
                               JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK | JS_GPN_ENUM_ONLY) < 0) {
      return JS_EXCEPTION;
    }
    for (uint32_t p = 0; p < props.len; ++p) {
      // This runs getters, so the copy receives the value a getter returned and not the getter.
      JSValue value = JS_GetProperty(ctx, argv[i], props.tab[p].atom);
      if (JS_IsException(value)) return JS_EXCEPTION;
      // Defining instead of assigning makes a key such as `__proto__` an ordinary own property.
      // The call consumes `value` even when it fails. Merging { x: 1, y: 2 } with { y: 5 }
      // redefines y and gives { x: 1, y: 5 }.
      if (JS_DefinePropertyValue(ctx, out.get(), props.tab[p].atom, value, JS_PROP_C_W_E) < 0) return JS_EXCEPTION;
    }
  }
  return out.release();
}

JSValue next_tick(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  if (argc < 1 || !JS_IsFunction(ctx, argv[0])) return JS_ThrowTypeError(ctx, "%s", kNotACallback);
  // The job queue takes its own references to the arguments, so they outlive this call.
  if (JS_EnqueueJob(ctx, call_later, argc, argv) < 0) return JS_EXCEPTION;
  return JS_UNDEFINED;
}

JSValue icon(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  JSValueConst description = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (!JS_IsObject(description)) return out.release();
  for (const char* name : {"svg", "symbol"}) {
    handles::Value value(ctx, JS_GetPropertyStr(ctx, description, name));
    if (value.is_exception()) return JS_EXCEPTION;
    if (!JS_IsString(value.get())) continue;
    // Ownership of the string moves into the property here, so the handle must give it up.
    if (JS_DefinePropertyValueStr(ctx, out.get(), name, value.release(), JS_PROP_C_W_E) < 0) return JS_EXCEPTION;
  }
  return out.release();
}

JSValue mobile_is_available(JSContext* ctx) {
  const state::JsContextState* st = state::context_state(ctx);
  // The platform codes: 0 iOS, 1 Android.
  return JS_NewBool(ctx, st != nullptr && st->platform <= 1);
}

JSValue mobile_icon(JSContext* ctx) { return JS_NewCFunction(ctx, icon, "Icon", 1); }

JSValue back_handler_value(JSContext* ctx) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  // The service object's members go on first and the back handler is then installed on the same
  // object.
  if (!services::runtime::install_service_object(ctx, object.get(), "qel/mobile", "BackHandler")) return JS_EXCEPTION;
  if (!back_handler::install_on(ctx, object.get())) return JS_EXCEPTION;
  return object.release();
}

}  // namespace qel_js::ui::small_builtins
