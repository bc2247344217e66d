#include "qel_js/signals.h"

#include <cmath>
#include <memory>

#include "qel_js/handles.h"
#include "qel_js/host.h"

namespace qel_js::signals {

ScriptValue& ScriptValue::operator=(ScriptValue&& o) noexcept {
  if (this != &o) {
    // The new value is stored before the old one is released: releasing it
    // may run a finalizer that reads this cell.
    JSRuntime* old_rt = rt_;
    JSValue old = value_;
    ctx_ = o.ctx_;
    rt_ = o.rt_;
    value_ = std::exchange(o.value_, JS_UNDEFINED);
    if (old_rt != nullptr) JS_FreeValueRT(old_rt, old);
  }
  return *this;
}

bool strict_equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value) {
  const ScriptValue* a = reactive::value_as<ScriptValue>(&old_value);
  const ScriptValue* b = reactive::value_as<ScriptValue>(&new_value);
  if (a == nullptr || b == nullptr) return a == b;
  return JS_IsStrictEqual(a->context(), a->get(), b->get());
}

namespace {

// A memo's compute closure: calls the script function with no arguments
// through the host's entry and holds the result in a new cell. A function
// that throws leaves the memo without a new value (the runtime keeps the
// previous one and runs the memo again at its next read); its exception is
// handed to the script read in progress, or, when the memo ran in a flush
// that no read asked for, thrown again from a job so that it is reported.
class ScriptMemo final : public reactive::Compute {
 public:
  ScriptMemo(JSContext* ctx, JSValueConst function) : function_(ctx, JS_DupValue(ctx, function)) {}

  reactive::Computed run(reactive::ValueRef) override {
    JSContext* ctx = function_.context();
    state::JsContextState* st = state::context_state(ctx);
    host::JsHost* host = st != nullptr && st->shared ? st->shared->host : nullptr;
    // Teardown, or a host that is gone: the run ends without a value.
    if (host == nullptr) return std::unexpected(reactive::Failure{{}, true});
    reactive::ValueRef result;
    host::enter_or_continue(*host, [&](JSContext* c) {
      // The memo may be disposed during the call: hold the function.
      handles::Value function(c, JS_DupValue(c, function_.get()));
      JSValue value = JS_Call(c, function.get(), JS_UNDEFINED, 0, nullptr);
      if (!JS_IsException(value)) {
        result = reactive::make_value<ScriptValue>(c, value);
        return;
      }
      handles::Value exception = handles::take_exception(c);
      state::JsContextState* now = state::context_state(c);
      if (now != nullptr && now->memo_reads > 0) {
        now->memo_exception = std::move(exception);
        return;
      }
      JSValue arg = exception.get();
      if (JS_EnqueueJob(c, host::rethrow_job, 1, &arg) < 0) JS_FreeValue(c, JS_GetException(c));
    });
    if (!result) return std::unexpected(reactive::Failure{{}, true});
    return result;
  }

  JSValueConst function() const { return function_.get(); }

 private:
  ScriptValue function_;
};

// Throws the exception that a memo run kept for the read in progress.
JSValue throw_memo_exception(JSContext* ctx, state::JsContextState& st) {
  JSValue exception = st.memo_exception->release();
  st.memo_exception.reset();
  return JS_Throw(ctx, exception);
}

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

// Lists a node for teardown, dropping the entries of dead nodes whenever the
// list would grow.
void track(state::JsContextState& st, ReactiveHandle h) {
  std::vector<ReactiveHandle>& list = st.script_nodes;
  if (!list.empty() && list.size() == list.capacity()) {
    std::erase_if(list, [&](ReactiveHandle n) { return !st.reactive->alive(n); });
  }
  list.push_back(h);
}

struct ResourceRecord {
  std::array<ScriptValue, 7> values;
};

// --- Class hooks (QuickJS calls them; nothing here may throw) -------------

// The live node a Signal or Memo wrapper owns.
std::optional<ReactiveHandle> owned_node(const state::JsContextState& st, JSValueConst value) {
  for (JSClassID id : {st.signal_class, st.memo_class}) {
    if (auto h = handle_of(value, id); h && is_live(st, *h)) return h;
  }
  return std::nullopt;
}

void release_signal_wrapper(JSRuntime* rt, JSValueConst value) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  if (st == nullptr) return;
  // A SignalSetter owns nothing; a Signal or Memo owns its node.
  if (auto h = owned_node(*st, value)) dispose_node(*st, *h);
}

void mark_signal_wrapper(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  if (st == nullptr) return;
  std::optional<ReactiveHandle> h = owned_node(*st, value);
  if (!h) return;
  // Each cell and each closure of a script node holds its own reference,
  // kept for the wrapper that owns the node.
  const reactive::ReactiveNode& node = st->reactive->nodes[h->index];
  if (const ScriptValue* held = reactive::value_as<ScriptValue>(node.value)) JS_MarkValue(rt, held->get(), mark);
  if (const auto* memo = dynamic_cast<const ScriptMemo*>(node.compute.get())) JS_MarkValue(rt, memo->function(), mark);
}

JSValue read_signal_wrapper(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<ReactiveHandle> h = owned_node(*st, func);
  if (!h) return JS_UNDEFINED;
  // A tracked read: a computation running now depends on this node. A memo
  // that is out of date runs first.
  reactive::ValueRef cell;
  {
    reactive::RuntimeScope scope(*st->reactive);
    ++st->memo_reads;
    cell = reactive::track_and_get(h->index);
    --st->memo_reads;
  }
  if (st->memo_exception) return throw_memo_exception(ctx, *st);
  const ScriptValue* held = reactive::value_as<ScriptValue>(cell);
  return held != nullptr ? JS_DupValue(ctx, held->get()) : JS_UNDEFINED;
}

JSValue call_signal_setter(JSContext* ctx, JSValueConst func, JSValueConst, int argc, JSValueConst* argv,
                           int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<ReactiveHandle> h = handle_of(func, st->signal_setter_class);
  if (!h || !is_live(*st, *h)) return JS_UNDEFINED;
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (JS_IsFunction(ctx, arg)) return update_signal(ctx, *st, *h, arg);
  write_signal(ctx, *st, *h, arg);
  return JS_UNDEFINED;
}

void release_resource_wrapper(JSRuntime* rt, JSValueConst value) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  JSClassID id = st ? st->resource_class : JS_GetClassID(value);
  std::unique_ptr<ResourceRecord> record(static_cast<ResourceRecord*>(JS_GetOpaque(value, id)));
}

void mark_resource_wrapper(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<ResourceRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  for (const ScriptValue& v : record->values) JS_MarkValue(rt, v.get(), mark);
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

JSValue bound_setter(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic,
                     JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  const ReactiveHandle h{clamp_u32(ctx, data[0]), clamp_u32(ctx, data[1])};
  if (!is_live(*st, h)) return JS_UNDEFINED;
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (magic == static_cast<int>(SetterMode::Update)) return update_signal(ctx, *st, h, arg);
  write_signal(ctx, *st, h, arg);
  return JS_UNDEFINED;
}

JSValue unbound_setter(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  std::optional<ReactiveHandle> h = st ? live_signal(ctx, *st, this_val) : std::nullopt;
  if (!h) return JS_ThrowTypeError(ctx, "%s", kNotALiveSignal);
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (magic == static_cast<int>(SetterMode::Update)) return update_signal(ctx, *st, *h, arg);
  write_signal(ctx, *st, *h, arg);
  return JS_UNDEFINED;
}

JSValue accessor_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*, int magic) noexcept {
  return setter_accessor(ctx, this_val, static_cast<SetterMode>(magic));
}

}  // namespace

// --- Nodes ------------------------------------------------------------------

ReactiveHandle create_signal_node(JSContext* ctx, state::JsContextState& st, JSValueConst value) {
  reactive::RuntimeScope scope(*st.reactive);
  const ReactiveHandle h = reactive::create_signal(reactive::make_value<ScriptValue>(ctx, JS_DupValue(ctx, value)),
                                                   reactive::Equality::Custom, strict_equal);
  track(st, h);
  return h;
}

bool is_live(const state::JsContextState& st, ReactiveHandle handle) {
  return st.reactive != nullptr && st.reactive->live(handle);
}

JSValue current_value(JSContext* ctx, const state::JsContextState& st, ReactiveHandle handle) {
  if (!is_live(st, handle)) return JS_UNDEFINED;
  const ScriptValue* held = reactive::value_as<ScriptValue>(st.reactive->nodes[handle.index].value);
  return held != nullptr ? JS_DupValue(ctx, held->get()) : JS_UNDEFINED;
}

void write_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst value) {
  if (!is_live(st, handle) || st.reactive->nodes[handle.index].kind != reactive::NodeKind::Signal) return;
  reactive::RuntimeScope scope(*st.reactive);
  // A live handle cannot fail.
  (void)reactive::write_typed<ScriptValue>(handle, ScriptValue(ctx, JS_DupValue(ctx, value)));
}

void dispose_node(state::JsContextState& st, ReactiveHandle handle) {
  if (!is_live(st, handle)) return;
  reactive::RuntimeScope scope(*st.reactive);
  reactive::dispose_node(handle.index);
}

void dispose_all(state::JsContextState& st) {
  if (st.reactive == nullptr) return;
  std::vector<ReactiveHandle> nodes = std::move(st.script_nodes);
  st.script_nodes.clear();
  reactive::RuntimeScope scope(*st.reactive);
  // Newest first, so that a node is disposed before the ones made earlier
  // that it may have read.
  for (size_t i = nodes.size(); i-- > 0;) {
    if (st.reactive->live(nodes[i])) reactive::dispose_node(nodes[i].index);
  }
}

// --- Wrapper classes --------------------------------------------------------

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
  JS_SetOpaque(object, pack(create_signal_node(ctx, st, value)));
  return object;
}

JSValue new_memo_object(JSContext* ctx, state::JsContextState& st, JSValueConst getter) {
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.memo_class));
  if (JS_IsException(object)) return object;
  ReactiveHandle h;
  {
    reactive::RuntimeScope scope(*st.reactive);
    ++st.memo_reads;
    h = reactive::create_memo_here(reactive::ComputeRef(new ScriptMemo(ctx, getter)), strict_equal);
    --st.memo_reads;
  }
  track(st, h);
  JS_SetOpaque(object, pack(h));
  // The first run threw: the memo exists (and runs again when read), and the
  // exception goes to the caller.
  if (st.memo_exception) {
    JS_FreeValue(ctx, object);
    return throw_memo_exception(ctx, st);
  }
  return object;
}

std::optional<ReactiveHandle> live_signal(JSContext*, const state::JsContextState& st, JSValueConst value) {
  std::optional<ReactiveHandle> h = handle_of(value, st.signal_class);
  if (h && is_live(st, *h)) return h;
  return std::nullopt;
}

JSValue new_resource_object(JSContext* ctx, state::JsContextState& st, std::array<JSValue, 7> values) {
  auto record = std::make_unique<ResourceRecord>();
  for (size_t i = 0; i < values.size(); ++i) record->values[i] = ScriptValue(ctx, values[i]);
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

JSValue update_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst updater) {
  handles::Value current(ctx, current_value(ctx, st, handle));
  JSValue arg = current.get();
  handles::Value result(ctx, JS_Call(ctx, updater, JS_UNDEFINED, 1, &arg));
  current.reset();
  if (result.is_exception()) return JS_EXCEPTION;
  write_signal(ctx, st, handle, result.get());
  return JS_UNDEFINED;
}

}  // namespace qel_js::signals
