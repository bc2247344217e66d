#include "qel_js/signals.h"

#include <cmath>
#include <memory>

#include "qel_js/handles.h"

namespace qel_js::signals {
namespace {

using js_reactive::ReactiveHandle;

const char* accessor_name(SetterMode mode) { return mode == SetterMode::Set ? "set" : "update"; }

// A handle travels as the class opaque value, packed so it is never null.
void* pack(ReactiveHandle h) {
  return reinterpret_cast<void*>(((static_cast<uintptr_t>(h.generation) << 32) | h.index) + 1);
}
ReactiveHandle unpack(void* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p) - 1;
  return {static_cast<uint32_t>(v & 0xFFFFFFFFu), static_cast<uint32_t>(v >> 32)};
}

std::optional<ReactiveHandle> handle_of(JSValueConst value, JSClassID class_id) {
  if (class_id == 0 || JS_GetClassID(value) != class_id) return std::nullopt;
  void* p = JS_GetOpaque(value, class_id);
  if (p == nullptr) return std::nullopt;
  return unpack(p);
}

struct ResourceRecord {
  std::array<js_reactive::RtValue, 7> values;
};

// --- Class hooks (QuickJS calls them; nothing here may throw) -------------

// The live node a Signal or Memo wrapper owns.
std::optional<ReactiveHandle> owned_node(const state::JsContextState& st, JSValueConst value) {
  for (JSClassID id : {st.signal_class, st.memo_class}) {
    if (auto h = handle_of(value, id); h && js_reactive::is_live(st.reactive, *h)) return h;
  }
  return std::nullopt;
}

void release_signal_wrapper(JSRuntime* rt, JSValueConst value) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  if (st == nullptr) return;
  // A SignalSetter owns nothing; a Signal or Memo owns its node.
  if (auto h = owned_node(*st, value)) js_reactive::dispose_node(st->reactive, h->index);
}

void mark_signal_wrapper(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  if (st == nullptr) return;
  if (auto h = owned_node(*st, value)) js_reactive::mark_node(rt, st->reactive, h->index, mark);
}

JSValue read_signal_wrapper(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<ReactiveHandle> h = owned_node(*st, func);
  if (!h) return JS_UNDEFINED;
  if (st->reactive.nodes[h->index].kind == js_reactive::NodeKind::Memo) {
    JSValue ran = js_reactive::run_node(ctx, st->reactive, h->index);
    if (JS_IsException(ran)) return ran;
    // Disposed or reused meanwhile: the value read before (none here).
    if (!js_reactive::is_live(st->reactive, *h)) return JS_UNDEFINED;
  }
  return js_reactive::apply_queued_writes(ctx, st->reactive, js_reactive::current_value(ctx, st->reactive, h->index));
}

JSValue call_signal_setter(JSContext* ctx, JSValueConst func, JSValueConst, int argc, JSValueConst* argv,
                           int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<ReactiveHandle> h = handle_of(func, st->signal_setter_class);
  if (!h || !js_reactive::is_live(st->reactive, *h)) return JS_UNDEFINED;
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (JS_IsFunction(ctx, arg)) return update_signal(ctx, *st, h->index, arg);
  js_reactive::write_signal(ctx, st->reactive, h->index, arg);
  return js_reactive::apply_queued_writes(ctx, st->reactive, JS_UNDEFINED);
}

void release_resource_wrapper(JSRuntime* rt, JSValueConst value) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  JSClassID id = st ? st->resource_class : JS_GetClassID(value);
  std::unique_ptr<ResourceRecord> record(static_cast<ResourceRecord*>(JS_GetOpaque(value, id)));
}

void mark_resource_wrapper(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<ResourceRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  for (const js_reactive::RtValue& v : record->values) JS_MarkValue(rt, v.get(), mark);
}

JSValue call_resource(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  auto* record = st ? static_cast<ResourceRecord*>(JS_GetOpaque(func, st->resource_class)) : nullptr;
  if (record == nullptr) return JS_ThrowTypeError(ctx, "%s", kNotAResource);
  return JS_Call(ctx, record->values[1].get(), JS_UNDEFINED, 0, nullptr);
}

// --- Setters ----------------------------------------------------------------

uint32_t clamp_u32(JSContext* ctx, JSValueConst value) {
  double d = 0;
  if (JS_ToFloat64(ctx, &d, value) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(d);
}

JSValue write_and_flush(JSContext* ctx, state::JsContextState& st, uint32_t index, JSValueConst value) {
  js_reactive::write_signal(ctx, st.reactive, index, value);
  return js_reactive::apply_queued_writes(ctx, st.reactive, JS_UNDEFINED);
}

JSValue bound_setter(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic,
                     JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  const ReactiveHandle h{clamp_u32(ctx, data[0]), clamp_u32(ctx, data[1])};
  if (!js_reactive::is_live(st->reactive, h)) return JS_UNDEFINED;
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (magic == static_cast<int>(SetterMode::Update)) return update_signal(ctx, *st, h.index, arg);
  return write_and_flush(ctx, *st, h.index, arg);
}

JSValue unbound_setter(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  std::optional<ReactiveHandle> h = st ? live_signal(ctx, *st, this_val) : std::nullopt;
  if (!h) return JS_ThrowTypeError(ctx, "%s", kNotALiveSignal);
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (magic == static_cast<int>(SetterMode::Update)) return update_signal(ctx, *st, h->index, arg);
  return write_and_flush(ctx, *st, h->index, arg);
}

JSValue accessor_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*, int magic) noexcept {
  return setter_accessor(ctx, this_val, static_cast<SetterMode>(magic));
}

}  // namespace

bool register_classes(JSContext* ctx, state::JsContextState& st) {
  JSRuntime* rt = JS_GetRuntime(ctx);
  handles::Value function_proto(ctx, JS_GetFunctionProto(ctx));

  // The Signal prototype with the `set` and `update` accessors.
  handles::Value signal_proto(ctx, JS_NewObjectProto(ctx, function_proto.get()));
  if (signal_proto.is_exception()) return false;
  for (SetterMode mode : {SetterMode::Set, SetterMode::Update}) {
    JSValue getter = JS_NewCFunctionMagic(ctx, accessor_getter, accessor_name(mode), 0,
                                      JS_CFUNC_generic_magic, static_cast<int>(mode));
    if (JS_IsException(getter)) return false;
    JSAtom atom = JS_NewAtom(ctx, accessor_name(mode));
    const int r = JS_DefinePropertyGetSet(ctx, signal_proto.get(), atom, getter, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    if (r < 0) return false;
  }

  // The classes, each with a new id and its prototype.
  struct ClassSpec {
    JSClassID* id;
    JSClassDef def;
    JSValueConst proto;
  };
  const ClassSpec specs[] = {
      {&st.signal_class, {"Signal", release_signal_wrapper, mark_signal_wrapper, read_signal_wrapper, nullptr},
       signal_proto.get()},
      {&st.signal_setter_class, {"SignalSetter", release_signal_wrapper, nullptr, call_signal_setter, nullptr},
       function_proto.get()},
      {&st.memo_class, {"Memo", release_signal_wrapper, mark_signal_wrapper, read_signal_wrapper, nullptr},
       function_proto.get()},
      {&st.resource_class, {"Resource", release_resource_wrapper, mark_resource_wrapper, call_resource, nullptr},
       function_proto.get()},
  };
  for (const ClassSpec& spec : specs) {
    JS_NewClassID(rt, spec.id);
    if (JS_NewClass(rt, *spec.id, &spec.def) < 0) {
      JS_ThrowInternalError(ctx, "could not register the class %s", spec.def.class_name);
      return false;
    }
    JS_SetClassProto(ctx, *spec.id, JS_DupValue(ctx, spec.proto));
  }
  return true;
}

JSValue new_signal_object(JSContext* ctx, state::JsContextState& st, JSValueConst value) {
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.signal_class));
  if (JS_IsException(object)) return object;
  const ReactiveHandle h = js_reactive::create_signal_node(ctx, st.reactive, value);
  JS_SetOpaque(object, pack(h));
  return object;
}

JSValue new_memo_object(JSContext* ctx, state::JsContextState& st, JSValueConst getter) {
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.memo_class));
  if (JS_IsException(object)) return object;
  const ReactiveHandle h = js_reactive::create_memo_node(ctx, st.reactive, getter);
  JS_SetOpaque(object, pack(h));
  return object;
}

std::optional<ReactiveHandle> live_signal(JSContext*, const state::JsContextState& st, JSValueConst value) {
  std::optional<ReactiveHandle> h = handle_of(value, st.signal_class);
  if (h && js_reactive::is_live(st.reactive, *h)) return h;
  return std::nullopt;
}

JSValue new_resource_object(JSContext* ctx, state::JsContextState& st, std::array<JSValue, 7> values) {
  auto record = std::make_unique<ResourceRecord>();
  for (size_t i = 0; i < values.size(); ++i) record->values[i] = js_reactive::RtValue(JS_GetRuntime(ctx), values[i]);
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.resource_class));
  if (JS_IsException(object)) return object;
  JS_SetOpaque(object, record.release());
  return object;
}

JSValue setter_accessor(JSContext* ctx, JSValueConst this_val, SetterMode mode) {
  state::JsContextState* st = state::context_state(ctx);
  const char* name = accessor_name(mode);
  std::optional<ReactiveHandle> h = st ? live_signal(ctx, *st, this_val) : std::nullopt;
  if (!h) {
    return JS_NewCFunctionMagic(ctx, unbound_setter, name, 1, JS_CFUNC_generic_magic,
                            static_cast<int>(mode));
  }
  JSValue data[2] = {JS_NewNumber(ctx, h->index), JS_NewNumber(ctx, h->generation)};
  handles::Value setter(ctx, JS_NewCFunctionData(ctx, bound_setter, 1, static_cast<int>(mode), 2, data));
  if (setter.is_exception()) return JS_EXCEPTION;
  handles::Value name_value = handles::new_string(ctx, name);
  if (name_value.is_exception() ||
      JS_DefinePropertyValueStr(ctx, setter.get(), "name", name_value.release(), JS_PROP_CONFIGURABLE) < 0 ||
      JS_DefinePropertyValueStr(ctx, this_val, name, JS_DupValue(ctx, setter.get()), JS_PROP_CONFIGURABLE) < 0)
    return JS_EXCEPTION;
  return setter.release();
}

JSValue update_signal(JSContext* ctx, state::JsContextState& st, uint32_t index, JSValueConst updater) {
  handles::Value current(ctx, js_reactive::current_value(ctx, st.reactive, index));
  JSValue arg = current.get();
  handles::Value result(ctx, JS_Call(ctx, updater, JS_UNDEFINED, 1, &arg));
  current.reset();
  if (result.is_exception()) return JS_EXCEPTION;
  js_reactive::write_signal(ctx, st.reactive, index, result.get());
  return js_reactive::apply_queued_writes(ctx, st.reactive, JS_UNDEFINED);
}

}  // namespace qel_js::signals
