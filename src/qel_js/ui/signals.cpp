/*
 * Backs the callable script objects Signal, SignalSetter, Memo and Resource with nodes of the
 * native reactive runtime. Node wrappers carry an index and generation packed into the opaque
 * pointer, and that handle is checked for liveness before the node is used. Script functions that
 * the runtime calls go through `run_for_runtime`, and their exceptions are parked by
 * `keep_exception`, for an error boundary or as the one pending exception. `finish_call` then ends
 * a script-facing operation: it delivers parked errors to boundary signals and throws the pending
 * one. Nodes are also listed in the context state, so that `dispose_all` can end them at teardown.
 */
#include "qel_js/ui/signals.h"

#include <cmath>
#include <memory>

#include "qel_js/context/handles.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_js/host/host.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_js::inline ui::signals {


// Compares as `===` does, so NaN differs from itself and +0 equals -0. A box without a script
// value equals only another such box.
bool strict_equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value) {
  const ScriptValue* a = reactive::value_as<ScriptValue>(&old_value);
  const ScriptValue* b = reactive::value_as<ScriptValue>(&new_value);
  if (a == nullptr || b == nullptr) return a == b;
  return JS_IsStrictEqual(a->context(), a->get(), b->get());
}

namespace {

// ToBoolean; a conversion that fails counts as falsy.
bool truthy(const ScriptValue& v) { return JS_ToBool(v.context(), v.get()) > 0; }

}  // namespace

// Looks at truthiness alone: going from 1 to 2 counts as equal, going from 0 to 1 as a change.
bool truthy_equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value) {
  const ScriptValue* a = reactive::value_as<ScriptValue>(&old_value);
  const ScriptValue* b = reactive::value_as<ScriptValue>(&new_value);
  if (a == nullptr || b == nullptr) return a == b;
  return truthy(*a) == truthy(*b);
}

namespace {

// `provide_error_boundary` stores under this key and `boundary_of` searches for it, so both must
// use the same constant.
constexpr reactive::TypeId kBoundaryKey = reactive::detail::fnv1a_128("qel_js::signals::ErrorBoundary");

// A range check that has to come before any slot access. It does not tell whether the slot holds a
// live node.
bool real(const reactive::ReactiveRuntime& rt, uint32_t index) { return index < rt.nodes.size(); }

// Null when the context state or its shared part is gone; callers then skip the script call.
host::JsHost* host_of(const state::JsContextState* st) {
  return st != nullptr && st->shared ? st->shared->host : nullptr;
}

// Runs script for the runtime: inside the entry in progress when the
// script runs (its post-call step sees what the body kept), else in an entry
// of its own, whose end reports what the body left pending.
template <class Body>
void run_for_runtime(host::JsHost& host, Body&& body) {
  bool in_script = false;
  {
    // The borrow ends with this block, so it is not held while either entry below runs script.
    auto live = host.context.borrow();
    if (!live->has_value()) return;
    in_script = (*live)->lock->held();
  }
  if (in_script) {
    host::enter_or_continue(host, [&](JSContext* c) { body(c); });
    return;
  }
  host::enter_js(host, [&](JSContext* c) {
    body(c);
    state::JsContextState* st = state::context_state(c);
    // With a compute function still running further out, the parked errors stay where they are for
    // a later `finish_call`.
    if (st == nullptr || st->compute_depth > 0) return;
    // No script caller is waiting here, so an exception that `finish_call` throws goes to the
    // host's report instead of up the stack.
    JSValue result = finish_call(c, *st, JS_UNDEFINED);
    host::report_pending_exception(host, c, result);
    JS_FreeValue(c, result);
  });
}

// The `equals` function of a Custom node, called with the previous value and
// the new one. Its exception is kept pending and counts as "different".
class ScriptEquals final : public reactive::EqualityCheck {
 public:
  ScriptEquals(JSContext* ctx, JSValueConst function) : function_(ctx, JS_DupValue(ctx, function)) {}

  bool equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value) override {
    const ScriptValue* a = reactive::value_as<ScriptValue>(&old_value);
    const ScriptValue* b = reactive::value_as<ScriptValue>(&new_value);
    if (a == nullptr || b == nullptr) return a == b;
    JSContext* ctx = function_.context();
    // Holds a second reference for the call: script may dispose the node or change its equality,
    // which can destroy this object and `function_` while the function still runs.
    handles::Value function(ctx, JS_DupValue(ctx, function_.get()));
    JSValue args[2] = {a->get(), b->get()};
    handles::Value answer(ctx, JS_Call(ctx, function.get(), JS_UNDEFINED, 2, args));
    if (answer.is_exception()) {
      if (state::JsContextState* st = state::context_state(ctx))
        keep_exception(ctx, *st, handles::take_exception(ctx), reactive::kNone, false);
      return false;
    }
    // A truthy answer means equal, whatever its type. A failed conversion gives -1 and so counts
    // as different.
    return JS_ToBool(ctx, answer.get()) > 0;
  }

  JSValueConst function() const { return function_.get(); }

 private:
  ScriptValue function_;
};

// Calls a computation's function (held for the call: the node may be
// disposed meanwhile), counted as a running compute function. Its
// exception is kept for the computation `node` and answered as nothing.
std::optional<handles::Value> call_compute(JSContext* c, state::JsContextState& st, const ScriptValue& function,
                                           int argc, JSValue* argv, uint32_t node) {
  handles::Value held(c, JS_DupValue(c, function.get()));
  // While the depth is above zero, `finish_call` holds back boundary deliveries, so a signal read
  // or write inside the function does not trigger them halfway through. The count drops again
  // before the exception is looked at, so a throwing function cannot leave it raised.
  ++st.compute_depth;
  handles::Value result(c, JS_Call(c, held.get(), JS_UNDEFINED, argc, argv));
  --st.compute_depth;
  if (!result.is_exception()) return result;
  keep_exception(c, st, handles::take_exception(c), node, true);
  return std::nullopt;
}

// A memo's function: calls the script function with the previous value
// through the host's entry and answers the result, which the runtime stores
// in place in the memo's cell. A function that throws leaves the memo
// without a new value (the runtime keeps the previous one and runs the memo
// again at its next read); its exception goes to the memo's error boundary
// or becomes the pending exception.
class ScriptMemoFn {
 public:
  ScriptMemoFn(JSContext* ctx, JSValueConst function) : function_(ctx, JS_DupValue(ctx, function)) {}

  // The result travels through `result` because the body runs inside a host entry and cannot
  // return it directly. It stays empty when the function threw or when the entry did not run the
  // body, and both cases end as a failure.
  std::expected<ScriptValue, reactive::Failure> operator()(const ScriptValue* previous) {
    host::JsHost* host = host_of(state::context_state(function_.context()));
    // Teardown, or a host that is gone: the run ends without a value.
    if (host == nullptr) return std::unexpected(reactive::Failure{{}, true});
    // Read before script runs, while `current` still names this memo; `call_compute` needs the
    // index to find the memo's boundary if the function throws.
    const uint32_t node = reactive::current_runtime().current;
    std::optional<ScriptValue> result;
    run_for_runtime(*host, [&](JSContext* c) {
      state::JsContextState* st = state::context_state(c);
      if (st == nullptr) return;
      // Borrowed from the cell for the call. The first run has no previous value and passes
      // undefined.
      JSValue arg = previous != nullptr ? previous->get() : JS_UNDEFINED;
      if (std::optional<handles::Value> value = call_compute(c, *st, function_, 1, &arg, node))
        result.emplace(c, value->release());
    });
    if (!result) return std::unexpected(reactive::Failure{{}, true});
    return std::move(*result);
  }

  JSValueConst function() const { return function_.get(); }

 private:
  ScriptValue function_;
};
using ScriptMemo = reactive::TypedMemo<ScriptValue, ScriptMemoFn>;

// A cleanup that calls a script function once, with no arguments.
class ScriptCleanup final : public reactive::Cleanup {
 public:
  // Made and dropped with script computations: from the runtime's block lists.
  static void* operator new(size_t size) { return reactive::detail::box_alloc(size); }
  // The class is final, so `size` is the same size that `operator new` received, and the block
  // goes back to the lists it came from.
  static void operator delete(void* p, size_t size) noexcept { reactive::detail::box_free(p, size); }
  ScriptCleanup(JSContext* ctx, JSValueConst function) : function_(ctx, JS_DupValue(ctx, function)) {}

  // An exception from a cleanup skips the error boundary and becomes the pending exception, unless
  // one is already waiting. The run itself still reports success.
  reactive::Done run() override {
    host::JsHost* host = host_of(state::context_state(function_.context()));
    if (host == nullptr) return {};
    run_for_runtime(*host, [&](JSContext* c) {
      handles::Value result(c, JS_Call(c, function_.get(), JS_UNDEFINED, 0, nullptr));
      if (!result.is_exception()) return;
      if (state::JsContextState* st = state::context_state(c))
        keep_exception(c, *st, handles::take_exception(c), reactive::kNone, false);
    });
    return {};
  }

 private:
  ScriptValue function_;
};

// An effect's function: calls the script function with no arguments; a
// returned function becomes a cleanup of the effect (run before the next
// run and at disposal).
class ScriptEffectFn {
 public:
  ScriptEffectFn(JSContext* ctx, JSValueConst function) : function_(ctx, JS_DupValue(ctx, function)) {}

  reactive::Done operator()() {
    host::JsHost* host = host_of(state::context_state(function_.context()));
    if (host == nullptr) return std::unexpected(reactive::Failure{{}, true});
    const uint32_t node = reactive::current_runtime().current;
    run_for_runtime(*host, [&](JSContext* c) {
      state::JsContextState* st = state::context_state(c);
      if (st == nullptr) return;
      std::optional<handles::Value> result = call_compute(c, *st, function_, 0, nullptr, node);
      // The cleanup takes its own reference to the returned function, so `result` may go out of
      // scope here. Any other kind of return value is dropped.
      if (result && JS_IsFunction(c, result->get()))
        reactive::on_cleanup(std::make_unique<ScriptCleanup>(c, result->get()));
    });
    // Success even if the function threw, unlike a memo, which has to report that it has no new
    // value. The exception was already kept by `call_compute`.
    return {};
  }

 private:
  ScriptValue function_;
};
using ScriptEffect = reactive::TypedEffect<ScriptEffectFn>;

// The text serves both as the property key on the Signal prototype and as the name of the setter
// function.
const char* accessor_name(SetterMode mode) { return mode == SetterMode::Set ? "set" : "update"; }

// A handle travels as the class opaque value, packed so it is never null.
void* pack(ReactiveHandle h) {
  // Generation in the upper 32 bits, index in the lower, plus one. Index 5 with generation 2 gives
  // 0x200000005 + 1 = 0x200000006, and index 0 with generation 0 gives 1 instead of null. The
  // shift needs a 64-bit `uintptr_t`.
  return reinterpret_cast<void*>(((static_cast<uintptr_t>(h.generation) << 32) | h.index) + 1);
}
// Undoes `pack`, so the one has to come off before the halves are split: 0x200000006 becomes index
// 5, generation 2. A null pointer must be filtered out first, as `handle_of` does.
ReactiveHandle unpack(void* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p) - 1;
  return {static_cast<uint32_t>(v & 0xFFFFFFFFu), static_cast<uint32_t>(v >> 32)};
}

std::optional<ReactiveHandle> handle_of(JSValueConst value, JSClassID class_id) {
  // A class id of 0 means the classes are not registered yet. The handle that comes back may
  // belong to a dead node, so callers follow up with `is_live`.
  if (class_id == 0 || JS_GetClassID(value) != class_id) return std::nullopt;
  void* p = JS_GetOpaque(value, class_id);
  // A wrapper has no opaque value between its creation and the `JS_SetOpaque` call; it then counts
  // as having no node.
  if (p == nullptr) return std::nullopt;
  return unpack(p);
}

// Lists a node for teardown, dropping the entries of dead nodes whenever the
// list would grow.
void track(state::JsContextState& st, ReactiveHandle h) {
  std::vector<ReactiveHandle>& list = st.script_nodes;
  // Cleaning up only at full capacity keeps the usual append cheap. With 8 entries in a list of
  // capacity 8 and 3 of them dead, the list shrinks to 5 and takes the new entry without growing.
  if (!list.empty() && list.size() == list.capacity()) {
    std::erase_if(list, [&](ReactiveHandle n) { return !st.reactive->alive(n); });
  }
  list.push_back(h);
}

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
  // Without a context state there is no runtime to dispose in, so the wrapper is dropped without
  // further work.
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
  // QuickJS finds reference cycles only through references that a mark hook reports. A signal that
  // holds an object pointing back at the signal could not be collected without this line; the same
  // goes for the two functions below.
  if (const ScriptValue* held = reactive::value_as<ScriptValue>(reactive::slot_value(*st->reactive, h->index)))
    JS_MarkValue(rt, held->get(), mark);
  // The cast picks out nodes whose computation is a script memo; for a plain signal it gives null
  // and nothing is marked.
  if (const auto* memo = dynamic_cast<const ScriptMemo*>(node.compute.get()))
    JS_MarkValue(rt, memo->closure().function(), mark);
  if (const auto* equals = dynamic_cast<const ScriptEquals*>(st->reactive->cold(h->index).equality_check.get()))
    JS_MarkValue(rt, equals->function(), mark);
}

JSValue read_signal_wrapper(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<ReactiveHandle> h = owned_node(*st, func);
  if (!h) return JS_UNDEFINED;
  // A tracked read: a computation running now depends on this node. A memo
  // that is out of date runs first.
  // The common read takes no reference on the cell.
  reactive::ValueRef cell;
  const ScriptValue* held = nullptr;
  {
    // The scope makes this context's runtime the current one for the read and ends before
    // `finish_call`, which opens scopes of its own when it writes.
    reactive::RuntimeScope scope(*st->reactive);
    if (const reactive::ValueBox* box = reactive::track_and_peek(h->index)) {
      held = reactive::value_as<ScriptValue>(box);
    } else {
      // The slower path, for when no box can be peeked. `cell` is declared outside the block so
      // that it keeps the value alive until it is duplicated below.
      cell = reactive::track_and_get(h->index);
      held = reactive::value_as<ScriptValue>(cell);
    }
  }
  // The value is duplicated before `finish_call` starts, because a boundary delivery there can run
  // script that replaces the cell `held` points into.
  return finish_call(ctx, *st, held != nullptr ? JS_DupValue(ctx, held->get()) : JS_UNDEFINED);
}

JSValue call_signal_setter(JSContext* ctx, JSValueConst func, JSValueConst, int argc, JSValueConst* argv,
                           int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::optional<ReactiveHandle> h = handle_of(func, st->signal_setter_class);
  if (!h || !is_live(*st, *h)) return JS_UNDEFINED;
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  // A function argument is treated as an updater, so this callable cannot store a function as the
  // value; the `set` accessor passes its argument on unchanged and can.
  if (JS_IsFunction(ctx, arg)) return update_signal(ctx, *st, *h, arg);
  write_signal(ctx, *st, *h, arg);
  // Answers the value that was written, with a new reference, where the `set` accessor answers
  // undefined.
  return finish_call(ctx, *st, JS_DupValue(ctx, arg));
}

void release_resource_wrapper(JSRuntime* rt, JSValueConst value) noexcept {
  state::JsContextState* st = state::context_state_lookup(rt);
  // At teardown the state may be gone while wrappers are still being freed, so the object's own
  // class id is used to reach the record. The `unique_ptr` then deletes it on return.
  JSClassID id = st ? st->resource_class : JS_GetClassID(value);
  std::unique_ptr<ResourceRecord> record(static_cast<ResourceRecord*>(JS_GetOpaque(value, id)));
}

void mark_resource_wrapper(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<ResourceRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  // The record owns one reference through each of these values, and a fetcher or controller can
  // easily lead back to the resource. A script value added to the record needs a place in this
  // list, or cycles through it stay uncollected.
  for (const ScriptValue* v : {&record->source, &record->data, &record->error, &record->state, &record->version,
                               &record->fetcher, &record->abort_controller})
    JS_MarkValue(rt, v->get(), mark);
}

JSValue call_resource(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  auto* record = st ? static_cast<ResourceRecord*>(JS_GetOpaque(func, st->resource_class)) : nullptr;
  if (record == nullptr) return JS_ThrowTypeError(ctx, "%s", kNotAResource);
  // Calls the wrapped data accessor rather than reading a cell, so tracking and `finish_call`
  // happen there and the result or exception passes straight through.
  return JS_Call(ctx, record->data.get(), JS_UNDEFINED, 0, nullptr);
}

// --- Setters ----------------------------------------------------------------

uint32_t clamp_u32(JSContext* ctx, JSValueConst value) {
  // Turns a number stored by `setter_accessor` back into half a handle. Values between the limits
  // are truncated, so 7 stays 7 and 7.9 would become 7.
  double d = 0;
  if (JS_ToFloat64(ctx, &d, value) < 0) {
    // The exception is taken and freed, otherwise it would stay pending in the context after a
    // call that reports no failure.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  // Written as a negation so that NaN lands here too; casting NaN to an integer is undefined
  // behaviour.
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(d);
}

// The handle comes from the function's bound data, not from `this`, so a setter taken off its
// signal keeps working: `const { set } = s; set(3)` writes to `s`. Once the node is dead the call
// does nothing and answers undefined.
JSValue bound_setter(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic,
                     JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  const ReactiveHandle h{clamp_u32(ctx, data[0]), clamp_u32(ctx, data[1])};
  if (!is_live(*st, h)) return JS_UNDEFINED;
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (magic == static_cast<int>(SetterMode::Update)) return update_signal(ctx, *st, h, arg);
  write_signal(ctx, *st, h, arg);
  return finish_call(ctx, *st, JS_UNDEFINED);
}

// Takes its signal from `this` at call time. It is what `setter_accessor` hands out when the
// accessor was read on something that is not a live signal, and unlike the bound form it throws
// when `this` is not one either.
JSValue unbound_setter(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  std::optional<ReactiveHandle> h = st ? live_signal(ctx, *st, this_val) : std::nullopt;
  if (!h) return JS_ThrowTypeError(ctx, "%s", kNotALiveSignal);
  JSValueConst arg = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (magic == static_cast<int>(SetterMode::Update)) return update_signal(ctx, *st, *h, arg);
  write_signal(ctx, *st, *h, arg);
  return finish_call(ctx, *st, JS_UNDEFINED);
}

JSValue accessor_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*, int magic) noexcept {
  return setter_accessor(ctx, this_val, static_cast<SetterMode>(magic));
}

}  // namespace

// --- Nodes ------------------------------------------------------------------

ReactiveHandle create_signal_node(JSContext* ctx, state::JsContextState& st, JSValueConst value,
                                  const Equality& equality) {
  reactive::RuntimeScope scope(*st.reactive);
  // The node starts with strict comparison, so `set_equality` is needed just for the other modes.
  // The cell gets its own reference and the caller keeps `value`.
  const ReactiveHandle h = reactive::create_signal(reactive::make_value<ScriptValue>(ctx, JS_DupValue(ctx, value)),
                                                   reactive::Equality::Custom, strict_equal);
  if (equality.mode != EqualityMode::Strict) set_equality(ctx, st, h, equality);
  track(st, h);
  return h;
}

void set_equality(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, const Equality& equality) {
  if (!st.reactive->alive(handle)) return;
  reactive::RuntimeScope scope(*st.reactive);
  // The built-in comparison and the script check are set together, so changing the mode leaves
  // nothing of the earlier one behind. In Custom mode the script check is installed below; in the
  // other modes an empty reference removes it.
  reactive::set_equality(handle.index,
                         equality.mode == EqualityMode::Never ? reactive::Equality::Always : reactive::Equality::Custom,
                         equality.mode == EqualityMode::Truthiness ? truthy_equal : strict_equal);
  reactive::set_equality_check(
      handle.index, equality.mode == EqualityMode::Custom ? reactive::EqualityCheckRef(new ScriptEquals(ctx, equality.equals.get()))
                                                           : reactive::EqualityCheckRef());
}

// An empty optional means that reading `equals` threw and the exception is pending in the context.
// Options that are not an object are no error and give the default.
std::optional<Equality> equality_of_options(JSContext* ctx, JSValueConst options) {
  Equality equality;
  if (!JS_IsObject(options)) return equality;
  handles::Value equals = handles::property(ctx, options, "equals");
  if (equals.is_exception()) return std::nullopt;
  if (JS_IsFunction(ctx, equals.get())) {
    equality.mode = EqualityMode::Custom;
    equality.equals = std::move(equals);
  } else if (JS_IsBool(equals.get()) && !JS_ToBool(ctx, equals.get())) {
    // Reached for the literal `false` alone: `equals: true`, `equals: 0` or a missing property
    // keeps the default mode.
    equality.mode = EqualityMode::Never;
  }
  return equality;
}

namespace {

// The error boundary that the context chain of node `index` provides, or
// null (also for a free or disposed node).
const ScriptValue* boundary_of(const reactive::ReactiveRuntime& rt, uint32_t index) {
  // The order of the tests matters: the range check must succeed before the kind and the disposed
  // flag of the slot are read.
  if (!real(rt, index) || reactive::slot_kind(rt, index) == reactive::NodeKind::Free ||
      reactive::slot_disposed(rt, index)) {
    return nullptr;
  }
  // The first cell with the key ends the search, so a boundary nearer the front of the chain hides
  // those behind it.
  for (const reactive::ContextCell* c = reactive::slot_context(rt, index).get(); c != nullptr; c = c->next.get()) {
    if (c->key == kBoundaryKey) return reactive::value_as<ScriptValue>(c->value);
  }
  return nullptr;
}

// Queues the error for the boundary; the first error per boundary wins.
void queue_boundary_error(JSContext* ctx, state::JsContextState& st, const ScriptValue& target,
                          handles::Value exception) {
  // Compares the boundary signals by identity. A later error for the same signal is dropped, and
  // its handle releases it on return.
  for (const auto& [queued, error] : st.error_deliveries)
    if (JS_IsStrictEqual(ctx, queued.get(), target.get())) return;
  // The queue holds its own reference, so the signal object outlives the wait even if script drops
  // it meanwhile.
  st.error_deliveries.emplace_back(handles::Value::dup(ctx, target.get()), std::move(exception));
}

}  // namespace

void keep_exception(JSContext* ctx, state::JsContextState& st, handles::Value exception, uint32_t node,
                    bool to_boundary) {
  if (to_boundary) {
    // A computation without a boundary falls through to the pending exception below, as do callers
    // that pass `to_boundary` as false.
    if (const ScriptValue* target = boundary_of(*st.reactive, node)) {
      queue_boundary_error(ctx, st, *target, std::move(exception));
      return;
    }
  }
  // The first exception is kept until `finish_call` throws it; later ones are released here. If A
  // and then B throw within one operation, the caller sees A.
  if (!st.pending_exception) st.pending_exception = std::move(exception);
}

// Takes the exception only when it answers true. On false the handle is untouched, and the caller
// still has to throw or report it.
bool offer_to_boundary(JSContext* ctx, state::JsContextState& st, handles::Value& exception, ReactiveHandle owner) {
  if (st.reactive == nullptr || !st.reactive->live(owner)) return false;
  const ScriptValue* target = boundary_of(*st.reactive, owner.index);
  if (target == nullptr) return false;
  queue_boundary_error(ctx, st, *target, std::move(exception));
  return true;
}

void provide_error_boundary(JSContext* ctx, state::JsContextState& st, JSValueConst signal) {
  reactive::RuntimeScope scope(*st.reactive);
  // Stores the signal object itself, not its node handle, so a computation that reaches this cell
  // through its context chain keeps the object within reach of `boundary_of`.
  reactive::provide_context(kBoundaryKey, reactive::make_value<ScriptValue>(ctx, JS_DupValue(ctx, signal)));
}

// Consumes `result`: it is either handed back or freed and replaced by JS_EXCEPTION. Call it after
// the operation's own reads and writes, since effects run by a write may have parked errors.
JSValue finish_call(JSContext* ctx, state::JsContextState& st, JSValue result) {
  reactive::ReactiveRuntime& rt = *st.reactive;
  // With the memo queue set, nothing is delivered or thrown; whatever is parked waits for a later
  // call.
  if (rt.memo_queue) return result;
  // Compares a running count with the last one seen, so a trip is reported once: with 2 seen and 3
  // counted, one error is raised and 3 becomes the seen value. Several trips in between also give
  // one error.
  if (rt.runaway_trips != st.runaway_trips_seen) {
    st.runaway_trips_seen = rt.runaway_trips;
    // An exception that is already waiting takes precedence, and the trip is then marked as seen
    // without an error of its own.
    if (!st.pending_exception) {
      handles::Value error(ctx, JS_NewError(ctx));
      handles::Value message = handles::new_string(ctx, reactive::kRunawayMessage);
      if (!error.is_exception() && !message.is_exception() &&
          JS_DefinePropertyValueStr(ctx, error.get(), "message", message.release(),
                                    JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0) {
        st.pending_exception = std::move(error);
      } else {
        // If building the error failed, the exception from that failure is thrown in its place, so
        // the trip still surfaces.
        st.pending_exception = handles::take_exception(ctx);
      }
    }
  }
  reactive::end_flush_count(rt);
  // Deliveries write signals, which can run effects; that waits until no compute function is on
  // the stack.
  if (st.compute_depth == 0) {
    // Writes may queue further deliveries; each round takes the whole list.
    while (!st.error_deliveries.empty()) {
      // The list is moved out first because a write below can run script that throws and appends
      // to `error_deliveries`, which would invalidate the loop over it. Such additions are handled
      // by the next round.
      std::vector<std::pair<handles::Value, handles::Value>> round = std::move(st.error_deliveries);
      st.error_deliveries.clear();
      for (auto& [target, error] : round) {
        // Looked up again at delivery, since script run after the error was queued may have
        // disposed the signal.
        std::optional<ReactiveHandle> h = live_signal(ctx, st, target.get());
        if (!h) continue;  // not a live signal: dropped
        // The one-element array tells an error from no error even for `throw undefined`. Being a
        // new object, it also differs under `===` from the array of an earlier delivery, so the
        // same error thrown twice still counts as a change.
        handles::Value wrapped(ctx, JS_NewArray(ctx));
        if (wrapped.is_exception() || JS_SetPropertyUint32(ctx, wrapped.get(), 0, error.release()) < 0) {
          // The failed delivery is given up: its exception is taken out of the context and
          // released, and the round goes on with the next target.
          handles::take_exception(ctx);
          continue;
        }
        write_signal(ctx, st, *h, wrapped.get());
      }
    }
  }
  // Checked after the deliveries, so an exception that one of them left behind is thrown by this
  // same call.
  if (st.pending_exception) {
    JS_FreeValue(ctx, result);
    // `release` passes the reference on to `JS_Throw`, which consumes it. The slot is emptied
    // first, so the exception cannot be thrown a second time.
    JSValue exception = st.pending_exception->release();
    st.pending_exception.reset();
    return JS_Throw(ctx, exception);
  }
  return result;
}

bool is_live(const state::JsContextState& st, ReactiveHandle handle) {
  // The null check makes this usable during teardown; the functions below rely on it before they
  // dereference `st.reactive`.
  return st.reactive != nullptr && st.reactive->live(handle);
}

// Reads the stored cell directly, without the tracked read that calling a wrapper performs. An
// updater's current value therefore creates no dependency, and a memo is not brought up to date.
// The caller owns the returned reference.
JSValue current_value(JSContext* ctx, const state::JsContextState& st, ReactiveHandle handle) {
  if (!is_live(st, handle)) return JS_UNDEFINED;
  const ScriptValue* held = reactive::value_as<ScriptValue>(reactive::slot_value(*st.reactive, handle.index));
  return held != nullptr ? JS_DupValue(ctx, held->get()) : JS_UNDEFINED;
}

// The kind check keeps a memo handle from being written. The write can run effects and leave
// errors parked in `st`, so callers from script follow it with `finish_call`.
void write_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst value) {
  if (!is_live(st, handle) || reactive::slot_kind(*st.reactive, handle.index) != reactive::NodeKind::Signal) return;
  reactive::RuntimeScope scope(*st.reactive);
  // A live handle cannot fail.
  (void)reactive::write_typed<ScriptValue>(handle, ScriptValue(ctx, JS_DupValue(ctx, value)));
}

void dispose_node(state::JsContextState& st, ReactiveHandle handle) {
  // Makes a second disposal harmless: a wrapper freed after `dispose_all` finds its handle dead
  // and does nothing.
  if (!is_live(st, handle)) return;
  reactive::RuntimeScope scope(*st.reactive);
  reactive::dispose_node(handle.index);
}

void list_for_teardown(state::JsContextState& st, ReactiveHandle handle) { track(st, handle); }

void dispose_all(state::JsContextState& st) {
  if (st.reactive == nullptr) return;
  // Taken out of the state before the loop, because a cleanup may run script that creates nodes,
  // and `track` would then change the list being walked.
  std::vector<ReactiveHandle> nodes = std::move(st.script_nodes);
  st.script_nodes.clear();
  reactive::RuntimeScope scope(*st.reactive);
  // Newest first, so that a node is disposed before the ones made earlier
  // that it may have read.
  for (size_t i = nodes.size(); i-- > 0;) {
    // Checked at its turn, since disposing an earlier entry may already have ended this node.
    if (st.reactive->live(nodes[i])) reactive::dispose_node(nodes[i].index);
  }
}

// --- Wrapper classes --------------------------------------------------------

bool register_classes(JSContext* ctx, state::JsContextState& st) {
  JSRuntime* rt = JS_GetRuntime(ctx);
  // With the function prototype behind them, the wrappers offer `call`, `apply` and `bind` like
  // ordinary functions.
  handles::Value function_proto(ctx, JS_GetFunctionProto(ctx));

  // The Signal prototype with the `set` and `update` accessors.
  handles::Value signal_proto(ctx, JS_NewObjectProto(ctx, function_proto.get()));
  if (signal_proto.is_exception()) return false;
  for (SetterMode mode : {SetterMode::Set, SetterMode::Update}) {
    JSValue getter = JS_NewCFunctionMagic(ctx, accessor_getter, accessor_name(mode), 0,
                                      JS_CFUNC_generic_magic, static_cast<int>(mode));
    if (JS_IsException(getter)) return false;
    JSAtom atom = JS_NewAtom(ctx, accessor_name(mode));
    // Takes over the getter's reference whether it succeeds or not, so the atom is all that is
    // left to free. `setter_accessor` later defines an own property on the signal, which hides
    // this accessor for further reads.
    const int r = JS_DefinePropertyGetSet(ctx, signal_proto.get(), atom, getter, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
    JS_FreeAtom(ctx, atom);
    if (r < 0) return false;
  }

  // The classes, each with a new id and its prototype.
  struct ClassSpec {
    // Points into the context state, so the id that `JS_NewClassID` assigns is stored where the
    // hooks and `handle_of` look for it.
    JSClassID* id;
    JSClassDef def;
    JSValueConst proto;
  };
  // SignalSetter has no mark hook, because it carries a handle without owning the node or any
  // script value.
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
    // `JS_SetClassProto` consumes a reference, hence the duplicate; three of the classes share the
    // same function prototype.
    JS_SetClassProto(ctx, *spec.id, JS_DupValue(ctx, spec.proto));
  }
  return true;
}

JSValue new_signal_object(JSContext* ctx, state::JsContextState& st, JSValueConst value, const Equality& equality) {
  // The object is made before the node, so a failed allocation leaves no node behind without a
  // wrapper to release it.
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.signal_class));
  if (JS_IsException(object)) return object;
  JS_SetOpaque(object, pack(create_signal_node(ctx, st, value, equality)));
  return object;
}

JSValue new_memo_object(JSContext* ctx, state::JsContextState& st, JSValueConst compute, const Equality& equality) {
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.memo_class));
  if (JS_IsException(object)) return object;
  ReactiveHandle h;
  {
    reactive::RuntimeScope scope(*st.reactive);
    h = reactive::create_memo_here(reactive::ComputeRef(new ScriptMemo(ScriptMemoFn(ctx, compute))), strict_equal);
  }
  // The first run stores without comparing; the equality decides from the
  // second run on.
  if (equality.mode != EqualityMode::Strict) set_equality(ctx, st, h, equality);
  track(st, h);
  // The wrapper must own its node before `finish_call`, which can run script through boundary
  // deliveries.
  JS_SetOpaque(object, pack(h));
  // A first run that threw: the memo exists (and runs again when read), and
  // the exception goes to the caller.
  return finish_call(ctx, st, object);
}

void create_script_effect(JSContext* ctx, state::JsContextState& st, JSValueConst function, reactive::NodeKind kind) {
  ReactiveHandle h;
  {
    reactive::RuntimeScope scope(*st.reactive);
    // Exceptions from the function stay parked in `st`. There is no `finish_call` here, so the
    // caller has to make one for them to surface.
    h = reactive::create_typed_effect(kind, ScriptEffectFn(ctx, function));
  }
  // Listed for teardown: an effect without an owner lives as long as the
  // context.
  track(st, h);
}

bool add_script_cleanup(JSContext* ctx, state::JsContextState& st, JSValueConst function) {
  reactive::RuntimeScope scope(*st.reactive);
  // Without a current owner there is no node to attach the cleanup to. The function is then not
  // kept, and the caller decides what false means.
  if (!real(*st.reactive, st.reactive->owner)) return false;
  reactive::on_cleanup(std::make_unique<ScriptCleanup>(ctx, function));
  return true;
}

// Accepts signals alone; a memo is turned away because its value cannot be written. Use
// `live_reactive` where reading is enough.
std::optional<ReactiveHandle> live_signal(JSContext*, const state::JsContextState& st, JSValueConst value) {
  std::optional<ReactiveHandle> h = handle_of(value, st.signal_class);
  if (h && is_live(st, *h)) return h;
  return std::nullopt;
}

std::optional<ReactiveHandle> live_reactive(JSContext* ctx, const state::JsContextState& st, JSValueConst value) {
  if (std::optional<ReactiveHandle> h = live_signal(ctx, st, value)) return h;
  std::optional<ReactiveHandle> h = handle_of(value, st.memo_class);
  if (h && is_live(st, *h)) return h;
  return std::nullopt;
}

JSValue new_resource_object(JSContext* ctx, state::JsContextState& st, std::unique_ptr<ResourceRecord> record) {
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.resource_class));
  // On failure `record` still owns its data and frees it on return. Ownership moves to the object
  // in the next step, and `release_resource_wrapper` ends it.
  if (JS_IsException(object)) return object;
  JS_SetOpaque(object, record.release());
  return object;
}

// The pointer is borrowed from the object, so the caller must keep `value` alive while using the
// record.
ResourceRecord* resource_of(const state::JsContextState& st, JSValueConst value) {
  if (st.resource_class == 0 || !JS_IsObject(value) || JS_GetClassID(value) != st.resource_class) return nullptr;
  return static_cast<ResourceRecord*>(JS_GetOpaque(value, st.resource_class));
}

namespace {
// A cleanup that runs native code needing a script entry.
class NativeScriptCleanup final : public reactive::Cleanup {
 public:
  // The context is kept as a bare pointer, so the cleanup must run or be dropped while the context
  // exists. The body returns nothing, so it has to deal with script exceptions of its own.
  NativeScriptCleanup(JSContext* ctx, std::function<void(JSContext*)> body) : ctx_(ctx), body_(std::move(body)) {}
  reactive::Done run() override {
    host::JsHost* host = host_of(state::context_state(ctx_));
    if (host != nullptr) run_for_runtime(*host, body_);
    return {};
  }

 private:
  JSContext* ctx_;
  std::function<void(JSContext*)> body_;
};
}  // namespace

bool add_native_cleanup(JSContext* ctx, state::JsContextState& st, std::function<void(JSContext*)> body) {
  reactive::RuntimeScope scope(*st.reactive);
  // On false the body is destroyed without having run, together with whatever it captured.
  if (!real(*st.reactive, st.reactive->owner)) return false;
  reactive::on_cleanup(std::make_unique<NativeScriptCleanup>(ctx, std::move(body)));
  return true;
}

JSValue setter_accessor(JSContext* ctx, JSValueConst this_val, SetterMode mode) {
  state::JsContextState* st = state::context_state(ctx);
  const char* name = accessor_name(mode);
  std::optional<ReactiveHandle> h = st ? live_signal(ctx, *st, this_val) : std::nullopt;
  if (!h) {
    return JS_NewCFunctionMagic(ctx, unbound_setter, name, 1, JS_CFUNC_generic_magic,
                            static_cast<int>(mode));
  }
  // Both halves fit a script number exactly: index 7 and generation 3 become the bound data [7,
  // 3], which `bound_setter` turns back into the handle.
  JSValue data[2] = {JS_NewNumber(ctx, h->index), JS_NewNumber(ctx, h->generation)};
  handles::Value setter(ctx, JS_NewCFunctionData(ctx, bound_setter, 1, static_cast<int>(mode), 2, data));
  if (setter.is_exception()) return JS_EXCEPTION;
  handles::Value name_value = handles::new_string(ctx, name);
  // Caches the setter as an own property of the signal, so a later read finds the same function
  // and `s.set === s.set` holds. Each definition consumes a reference, which is why the setter is
  // duplicated for it.
  if (name_value.is_exception() ||
      JS_DefinePropertyValueStr(ctx, setter.get(), "name", name_value.release(), JS_PROP_CONFIGURABLE) < 0 ||
      JS_DefinePropertyValueStr(ctx, this_val, name, JS_DupValue(ctx, setter.get()), JS_PROP_CONFIGURABLE) < 0)
    return JS_EXCEPTION;
  return setter.release();
}

// With a value of 4 and the updater `n => n + 1`, the call receives 4, writes 5 and answers 5. An
// updater that is not a function makes `JS_Call` throw a TypeError.
JSValue update_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst updater) {
  handles::Value current(ctx, current_value(ctx, st, handle));
  JSValue arg = current.get();
  handles::Value result(ctx, JS_Call(ctx, updater, JS_UNDEFINED, 1, &arg));
  current.reset();
  // The exception belongs to the script that called the update, so it is passed on directly and
  // the signal keeps its value.
  if (result.is_exception()) return JS_EXCEPTION;
  // The updater may have disposed the signal; `write_signal` checks the handle again and then
  // skips the write.
  write_signal(ctx, st, handle, result.get());
  return finish_call(ctx, st, result.release());
}

}  // namespace qel_js::ui::signals
