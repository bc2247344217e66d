/*
 * Gives scripts an OffscreenCanvas class whose drawing is recorded as cells and sent off as a
 * render op. offscreen_registered builds the class on first use and keeps it in the context's
 * state, where the methods look it up to reach the OffscreenRecord behind an object. The first
 * getContext("2d") fills in the record's context; convertToBlob copies that context's cell list,
 * converts it, files a promise under a new call id and queues the op with the same id. Both
 * methods read their arguments before they look up the record, since reading them can run script.
 */
#include "qel_js/canvas/offscreen.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/op_record.h"
#include "qel_js/canvas/classes.h"
#include "qel_js/canvas/convert.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/components.h"

namespace qel_js::canvas {

namespace {

namespace messages = qel_core::messages;
using handles::Value;

// The record of one OffscreenCanvas; its context lives as long as it.
struct OffscreenRecord {
  // Owned reference, undefined until the first getContext("2d") and then kept until the finalizer
  // frees it.
  JSValue context = JS_UNDEFINED;
  double width = 0;
  double height = 0;
};

// The finalizer gets a runtime but no context, so the class id comes from the object itself and
// not from the context's state. The record is null if an object dies before one was attached.
void offscreen_finalize(JSRuntime* rt, JSValueConst value) {
  std::unique_ptr<OffscreenRecord> record(static_cast<OffscreenRecord*>(JS_GetOpaque(value, JS_GetClassID(value))));
  if (record) JS_FreeValueRT(rt, record->context);
}

// Shows the cycle collector the reference the record holds. Without it a loop, such as a script
// setting a property on the context that points back to the canvas, could never be freed.
void offscreen_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
  const auto* record = static_cast<OffscreenRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record) JS_MarkValue(rt, record->context, mark);
}

// Declared ahead because the constructor calls it, while its body names the constructor.
state::JsContextState* offscreen_registered(JSContext* ctx);

// Null for a value that is not of this context's class, and also while the class id is still 0,
// meaning nothing has been registered.
OffscreenRecord* offscreen_of(JSContext* ctx, JSValueConst value) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->offscreen_canvas_class == 0) return nullptr;
  return static_cast<OffscreenRecord*>(JS_GetOpaque(value, st->offscreen_canvas_class));
}

// A width or height: a finite number not below 0, cut toward zero.
std::optional<double> offscreen_dimension(JSContext* ctx, JSValueConst v, const char* name) {
  double d = 0;
  // The conversion can run a script's valueOf, whose exception is left pending. A missing argument
  // arrives as undefined, turns into NaN and fails the check below.
  if (JS_ToFloat64(ctx, &d, v) < 0) return std::nullopt;
  if (!std::isfinite(d) || d < 0) {
    const std::string message = fmt::format(fmt::runtime(kBadDimension), name);
    JS_ThrowTypeError(ctx, "%s", message.c_str());
    return std::nullopt;
  }
  // 10.9 becomes 10; -0.5 has already been refused above and is not cut to 0.
  return std::trunc(d);
}

JSValue offscreen_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  state::JsContextState* st = offscreen_registered(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  const std::optional<double> width = offscreen_dimension(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, "width");
  if (!width) return JS_EXCEPTION;
  const std::optional<double> height = offscreen_dimension(ctx, argc > 1 ? argv[1] : JS_UNDEFINED, "height");
  if (!height) return JS_EXCEPTION;
  Value proto(ctx, JS_UNDEFINED);
  // A subclass passes itself as new_target, so its own prototype is used; a prototype that is not
  // an object falls back to the class's.
  if (JS_IsObject(new_target)) {
    proto = Value(ctx, JS_GetPropertyStr(ctx, new_target, "prototype"));
    if (proto.is_exception()) return JS_EXCEPTION;
  }
  JSValue object = JS_NewObjectProtoClass(ctx, JS_IsObject(proto.get()) ? proto.get() : st->offscreen_canvas_prototype.get(),
                                          st->offscreen_canvas_class);
  if (JS_IsException(object)) return object;
  JS_SetOpaque(object, new OffscreenRecord{JS_UNDEFINED, *width, *height});
  return object;
}

JSValue offscreen_get_context(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  std::string type;
  {
    // Turning the argument into a string can throw, as a Symbol does. That exception is dropped,
    // and on a canvas the call then gives null as for any other unknown type.
    handles::CString s(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (s.ok()) {
      type = s.str();
    } else {
      JS_FreeValue(ctx, JS_GetException(ctx));
    }
  }
  OffscreenRecord* record = offscreen_of(ctx, self);
  // The receiver is checked before the type, so a wrong receiver throws even when the type is
  // unknown.
  if (record == nullptr) return JS_ThrowTypeError(ctx, "%s", kIllegalInvocation);
  if (type != "2d") return JS_NULL;
  if (JS_IsUndefined(record->context)) {
    Value size(ctx, JS_NewObject(ctx));
    // JS_SetPropertyStr takes over the number it is given, so only the object itself is left to
    // free, which Value does.
    if (size.is_exception() || JS_SetPropertyStr(ctx, size.get(), "width", size_number(ctx, record->width)) < 0 ||
        JS_SetPropertyStr(ctx, size.get(), "height", size_number(ctx, record->height)) < 0) {
      return JS_EXCEPTION;
    }
    JSValue context = new_context(ctx, size.get(), std::pair{record->width, record->height});
    if (JS_IsException(context)) return context;
    record = offscreen_of(ctx, self);  // the script ran no code, but stay safe
    if (record == nullptr) {
      JS_FreeValue(ctx, context);
      return JS_ThrowTypeError(ctx, "%s", kIllegalInvocation);
    }
    record->context = context;
  }
  return JS_DupValue(ctx, record->context);
}

// The pending exception as a rejected promise; the engine's uncatchable
// errors stay thrown.
JSValue offscreen_reject_pending(JSContext* ctx) {
  Value reason(ctx, JS_GetException(ctx));
  if (JS_IsUncatchableError(reason.get())) return JS_Throw(ctx, reason.release());
  return native_functions::promise_rejected_with(ctx, reason.get());
}

JSValue offscreen_convert_to_blob(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  JSValueConst options = argc > 0 ? argv[0] : JS_UNDEFINED;
  std::optional<float> scale;
  if (JS_IsObject(options)) {
    Value type(ctx, JS_GetPropertyStr(ctx, options, "type"));
    if (type.is_exception()) return offscreen_reject_pending(ctx);
    // The type is read as the web's canvas reads it; the render service
    // answers with its own format.
    Value given(ctx, JS_GetPropertyStr(ctx, options, "scale"));
    if (given.is_exception()) return offscreen_reject_pending(ctx);
    // An explicit undefined counts as no scale, while null converts to 0.
    if (!JS_IsUndefined(given.get())) {
      double d = 0;
      if (JS_ToFloat64(ctx, &d, given.get()) < 0) return offscreen_reject_pending(ctx);
      scale = static_cast<float>(d);
    }
  }
  const OffscreenRecord* record = offscreen_of(ctx, self);
  if (record == nullptr) {
    JS_ThrowTypeError(ctx, "%s", kIllegalInvocation);
    return offscreen_reject_pending(ctx);
  }
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // A canvas whose getContext("2d") was never called has no list; it still sends a render, with no
  // ops in it.
  const CallList* list = JS_IsUndefined(record->context) ? nullptr : call_list(ctx, record->context);
  // The cells as they are now; the context goes on recording.
  const CellList cells = list != nullptr ? list->cells : CellList{};
  const std::uint64_t limit = st.shared->canvas_value_limit;
  // A count equal to the limit passes: with a limit of 4, 4 cells are converted and 5 are refused.
  if (cells.size() > limit) {
    const std::string message = fmt::format(fmt::runtime(kOffscreenLimitMessage), cells.size(), limit);
    JS_ThrowRangeError(ctx, "%s", message.c_str());
    return offscreen_reject_pending(ctx);
  }
  auto converted = convert_calls(cells, cells.size());
  if (!converted) {
    JS_ThrowTypeError(ctx, "%s", error_message(converted.error()).c_str());
    return offscreen_reject_pending(ctx);
  }
  auto drawing = std::make_shared<messages::CanvasDrawing>();
  drawing->display = std::move(*converted);
  auto render = std::make_shared<messages::OffscreenRender>();
  render->drawing = std::move(drawing);
  render->width = static_cast<float>(record->width);
  render->height = static_cast<float>(record->height);
  render->scale = scale;
  // Taken only after the checks and the conversion have passed, so a refused call files no
  // promise. The promise and the op share this id, which is how an answer finds its promise.
  const std::uint32_t id = native_functions::next_call_id(st.natives);
  JSValue promise = components::new_call_promise(ctx, id);
  if (JS_IsException(promise)) return offscreen_reject_pending(ctx);
  if (!dom::push_op(ctx, messages::OpRecord{messages::EncodeOffscreenCanvas{std::move(render), id}})) {
    // The batch cap's RangeError rejects the filed promise.
    Value reason(ctx, JS_GetException(ctx));
    if (JS_IsUncatchableError(reason.get())) {
      // The promise is not handed out on this path, so its reference is released here.
      JS_FreeValue(ctx, promise);
      return JS_Throw(ctx, reason.release());
    }
    std::string message;
    {
      Value text(ctx, JS_GetPropertyStr(ctx, reason.get(), "message"));
      handles::CString s(ctx, text.get());
      if (s.ok()) message = s.str();
      else JS_FreeValue(ctx, JS_GetException(ctx));
    }
    // Settling by id rejects the promise filed above, which is then returned as usual, so the
    // script sees a rejection and not a throw.
    components::settle_call(ctx, id,
                            binding_error::BindingError{binding_error::ErrorClass::RangeError, std::move(message), {}});
  }
  return promise;
}

// One getter serves both sizes: magic 0 is the width, 1 the height. On an object that is not a
// canvas, such as the prototype itself, it gives undefined and does not throw.
JSValue offscreen_size_get(JSContext* ctx, JSValueConst self, int magic) {
  const OffscreenRecord* record = offscreen_of(ctx, self);
  if (record == nullptr) return JS_UNDEFINED;
  return size_number(ctx, magic == 0 ? record->width : record->height);
}

state::JsContextState* offscreen_registered(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    JS_ThrowInternalError(ctx, "qel canvas: no script context");
    return nullptr;
  }
  if (st->offscreen_canvas_class != 0 && st->offscreen_canvas_prototype) return st;
  JSRuntime* rt = JS_GetRuntime(ctx);
  JSClassID id = 0;
  JS_NewClassID(rt, &id);
  if (!JS_IsRegisteredClass(rt, id)) {
    JSClassDef def{"OffscreenCanvas", offscreen_finalize, offscreen_mark, nullptr, nullptr};
    if (JS_NewClass(rt, id, &def) < 0) return nullptr;
  }
  Value proto(ctx, JS_NewObject(ctx));
  if (proto.is_exception()) return nullptr;
  auto method = [&](const char* name, JSCFunction* fn, int length) {
    return JS_DefinePropertyValueStr(ctx, proto.get(), name, JS_NewCFunction(ctx, fn, name, length),
                                     JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
  };
  auto getter = [&](const char* name, int magic) {
    JSCFunctionType t;
    t.getter_magic = offscreen_size_get;
    JSValue fn = JS_NewCFunction2(ctx, t.generic, name, 0, JS_CFUNC_getter_magic, magic);
    if (JS_IsException(fn)) return false;
    JSAtom atom = JS_NewAtom(ctx, name);
    // No setter is given, so an assignment from script leaves the size as it was. The call takes
    // over fn.
    const int r = JS_DefinePropertyGetSet(ctx, proto.get(), atom, fn, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    return r >= 0;
  };
  if (!method("getContext", offscreen_get_context, 1) || !method("convertToBlob", offscreen_convert_to_blob, 1) || !getter("width", 0) ||
      !getter("height", 1)) {
    return nullptr;
  }
  Value ctor(ctx, JS_NewCFunction2(ctx, offscreen_construct, "OffscreenCanvas", 2, JS_CFUNC_constructor, 0));
  if (ctor.is_exception() || JS_SetConstructor(ctx, ctor.get(), proto.get()) < 0) return nullptr;
  // Stored last, so a step that fails above leaves the state unset and the next call starts again.
  st->offscreen_canvas_class = id;
  st->offscreen_canvas_prototype = handles::HeldValue(ctx, proto.release());
  return st;
}

}  // namespace

JSValue offscreen_canvas_value(JSContext* ctx) {
  state::JsContextState* st = offscreen_registered(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  return JS_GetPropertyStr(ctx, st->offscreen_canvas_prototype.get(), "constructor");
}

}  // namespace qel_js::canvas
