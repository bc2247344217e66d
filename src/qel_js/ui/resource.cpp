/*
 * Builds the script `resource` object: a fetcher whose outcome is published through data, error
 * and state signals. A render effect runs fetch_run, which tracks the version signal and the
 * optional source, so a refetch or a changed source starts a new fetch. Outcomes arrive directly
 * or through `then` callbacks and end in settle, which accepts only the fetch numbered by the
 * record's current `fetch_seq`. The record also holds the plain flags and the AbortController of
 * the fetch in flight; the signals are written from it. Records are looked up from the script
 * object whenever script or a callback enters, as they may be gone by then.
 */
#include "qel_js/ui/resource.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/ui/signals.h"

namespace qel_js::inline ui::resource {
namespace {

namespace reactive = qel_core::reactive;
using signals::ResourceRecord;
using signals::ScriptValue;

// The codes index kStateNames, so both lists must keep the same order.
enum StateCode : uint8_t { kUnresolved = 0, kPending = 1, kReady = 2, kRefreshing = 3, kErrored = 4 };
constexpr std::array<const char*, 5> kStateNames = {"unresolved", "pending", "ready", "refreshing", "errored"};

// The result is borrowed from `argv`; a caller that keeps it must duplicate it.
JSValueConst resource_arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// Null means that a TypeError is pending, so the caller must return the exception marker.
ResourceRecord* record_or_throw(JSContext* ctx, JSValueConst value) {
  state::JsContextState* st = state::context_state(ctx);
  ResourceRecord* record = st != nullptr ? signals::resource_of(*st, value) : nullptr;
  if (record == nullptr) JS_ThrowTypeError(ctx, "%s", signals::kNotAResource);
  return record;
}

// Does nothing when the signal is no longer live, so a late outcome needs no check of its own.
void write(JSContext* ctx, state::JsContextState& st, const ScriptValue& signal, JSValueConst value) {
  if (auto h = signals::live_signal(ctx, st, signal.get())) signals::write_signal(ctx, st, *h, value);
}

// Publishes `state_code` as its name; the code must be set before this call, or readers get the
// previous state.
void write_state(JSContext* ctx, state::JsContextState& st, ResourceRecord& record) {
  handles::Value name = handles::new_string(ctx, kStateNames[record.state_code]);
  write(ctx, st, record.state, name.get());
}

// A fetch number as a script number: an integer within the 32-bit signed
// range, else a double.
JSValue fetch_number(JSContext* ctx, uint64_t n) {
  if (n <= 0x7FFFFFFF) return JS_NewInt32(ctx, static_cast<int32_t>(n));
  return JS_NewFloat64(ctx, static_cast<double>(n));
}

// The controller class of the signals handed to fetchers: the global
// `AbortController` as it is at the fetch (a new reference, or the
// exception marker).
JSValue abort_controller_class(JSContext* ctx) {
  handles::Value global = handles::global_object(ctx);
  return JS_GetPropertyStr(ctx, global.get(), "AbortController");
}

// Aborts the fetch in flight (its later outcome is stale); an exception of
// the abort is cleared.
void abort_fetch(JSContext* ctx, ResourceRecord& record) {
  // Raising the number and clearing the flag come before the script call below, so an abort
  // listener that re-enters already finds this fetch stale.
  ++record.fetch_seq;
  record.in_flight = false;
  // Moving the controller out of the record means it is aborted at most once. A fetch that has
  // settled left no controller, so the function stops at the next check.
  ScriptValue controller = std::move(record.abort_controller);
  if (!JS_IsObject(controller.get())) return;
  handles::Value abort(ctx, JS_GetPropertyStr(ctx, controller.get(), "abort"));
  if (!abort.is_exception()) {
    handles::Value done(ctx, JS_Call(ctx, abort.get(), controller.get(), 0, nullptr));
    if (!done.is_exception()) return;
  }
  JS_FreeValue(ctx, JS_GetException(ctx));
}

// Settles fetch `number` of the resource with a value or an error.
void settle(JSContext* ctx, state::JsContextState& st, ResourceRecord& record, uint64_t number, bool is_error,
            JSValueConst outcome) {
  // Drops stale and repeated outcomes. If fetch 1 is aborted, the number becomes 2 and the next
  // fetch takes 3, so a late result of 1 matches nothing. The flag catches a thenable that calls
  // its callbacks twice.
  if (number != record.fetch_seq || !record.in_flight) return;
  record.in_flight = false;
  if (is_error) {
    // `has_value` and the data signal stay as they were, so the last good value remains readable
    // next to the error, and a later fetch counts as "refreshing".
    record.state_code = kErrored;
  } else {
    record.has_value = true;
    record.state_code = kReady;
  }
  // Settled: the signal is let go without being aborted.
  record.abort_controller = ScriptValue();
  reactive::RuntimeScope scope(*st.reactive);
  // One batch around the writes, so that dependents of several of these signals react to the
  // finished set and not to each write.
  const reactive::BatchToken token = reactive::open_batch(false);
  if (is_error) {
    write(ctx, st, record.error, outcome);
  } else {
    write(ctx, st, record.data, outcome);
    // A success clears the error of an earlier fetch.
    write(ctx, st, record.error, JS_UNDEFINED);
  }
  write_state(ctx, st, record);
  reactive::end_batch(token);
}

// The `then` callbacks: data[0] the resource, data[1] the fetch number;
// magic 1 for the error side.
JSValue settle_callback(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic,
                        JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  ResourceRecord* record = st != nullptr ? signals::resource_of(*st, data[0]) : nullptr;
  // The resource can be gone by the time a promise settles; the outcome is then dropped without an
  // exception.
  if (record == nullptr) return JS_UNDEFINED;
  double number = 0;
  // The number comes back through a double, which is exact up to 2^53.
  JS_ToFloat64(ctx, &number, data[1]);
  settle(ctx, *st, *record, static_cast<uint64_t>(number), magic == 1, resource_arg(argc, argv, 0));
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

// One run of the fetch effect.
dom::JsResult<> fetch_run(JSContext* ctx, const ScriptValue& resource_object) {
  // Runs in steps: tracked reads, abort cleanup, then the fetch itself untracked. An unexpected
  // result leaves the script exception pending for the effect's caller, whereas a failure of the
  // fetcher is stored in the resource and the run counts as successful.
  state::JsContextState* st = state::context_state(ctx);
  ResourceRecord* record = st != nullptr ? signals::resource_of(*st, resource_object.get()) : nullptr;
  if (record == nullptr) return {};
  // 1-2: the version and the source value, tracked.
  handles::Value version(ctx, JS_Call(ctx, record->version.get(), JS_UNDEFINED, 0, nullptr));
  if (version.is_exception()) return std::unexpected(dom::Pending{});
  handles::Value source_value;
  if (record->has_source) {
    // A callable source is called here, while the observer is still active, so that the effect
    // depends on it. Other values are passed on as they are and cause no reruns.
    if (JS_IsFunction(ctx, record->source.get())) {
      source_value = handles::Value(ctx, JS_Call(ctx, record->source.get(), JS_UNDEFINED, 0, nullptr));
      if (source_value.is_exception()) return std::unexpected(dom::Pending{});
    } else {
      source_value = handles::Value::dup(ctx, record->source.get());
    }
  }
  // 3: the abort cleanup, run before the next run and at disposal.
  auto held = std::make_shared<ScriptValue>(ctx, JS_DupValue(ctx, resource_object.get()));
  signals::add_native_cleanup(ctx, *st, [held](JSContext* c) {
    // The cleanup looks the record up from the held object instead of keeping a pointer, since it
    // may run after the record is gone.
    state::JsContextState* s = state::context_state(c);
    if (ResourceRecord* r = s != nullptr ? signals::resource_of(*s, held->get()) : nullptr) abort_fetch(c, *r);
  });

  // 4-5: the rest untracked; a source without value fetches nothing.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  // Restores the observer on every way out, including the early returns for exceptions. Without
  // it, code after this effect would go on untracked.
  struct Restore {
    const reactive::ObserverGuard& guard;
    ~Restore() { reactive::restore_observer(guard); }
  } restore{untracked};
  JSValueConst value = source_value.get();
  // Only null, undefined and false count as no value; 0 and the empty string do start a fetch.
  if (record->has_source && (JS_IsNull(value) || JS_IsUndefined(value) || (JS_IsBool(value) && !JS_ToBool(ctx, value)))) {
    // The flag is cleared here too, or a refetch that found no source value would mark some later
    // fetch as a refetch.
    record->refetching = false;
    ++record->fetch_seq;
    record->in_flight = false;
    // The data signal is not touched: a resource that had a value shows it again as "ready", one
    // that never had any becomes "unresolved".
    record->state_code = record->has_value ? kReady : kUnresolved;
    write_state(ctx, *st, *record);
    return {};
  }
  // Read and cleared before the fetcher runs, so a refetch() made from within the fetcher sets the
  // flag for the next run and is not wiped out by this one.
  const bool refetching = record->refetching;
  record->refetching = false;

  // 6-8: a new fetch with a new AbortSignal.
  const uint64_t number = ++record->fetch_seq;
  record->in_flight = true;
  // The first fetch without an initial value is "pending"; once there is a value, later fetches
  // are "refreshing".
  record->state_code = record->has_value ? kRefreshing : kPending;
  handles::Value controller_class(ctx, abort_controller_class(ctx));
  if (controller_class.is_exception()) return std::unexpected(dom::Pending{});
  handles::Value controller(ctx, JS_CallConstructor(ctx, controller_class.get(), 0, nullptr));
  if (controller.is_exception()) return std::unexpected(dom::Pending{});
  handles::Value abort_signal(ctx, JS_GetPropertyStr(ctx, controller.get(), "signal"));
  if (abort_signal.is_exception()) return std::unexpected(dom::Pending{});
  // Stored before the state is written and the fetcher called, so an abort from either can reach
  // this controller.
  record->abort_controller = ScriptValue(ctx, controller.release());
  write_state(ctx, *st, *record);

  // 9-10: the fetcher, with the info object.
  handles::Value info(ctx, JS_NewObject(ctx));
  // JS_SetPropertyStr takes over the value even when it fails, hence the release() of the signal.
  if (info.is_exception() || JS_SetPropertyStr(ctx, info.get(), "signal", abort_signal.release()) < 0 ||
      JS_SetPropertyStr(ctx, info.get(), "refetching", JS_NewBool(ctx, refetching)) < 0)
    return std::unexpected(dom::Pending{});
  // With a source the fetcher gets (value, info); without one the call starts at the second
  // element and passes (info) alone.
  JSValue args[2] = {value, info.get()};
  JSValueConst* call_args = record->has_source ? args : args + 1;
  const int call_argc = record->has_source ? 2 : 1;
  // A reference of its own keeps the function alive even if the record goes away during the call.
  handles::Value fetcher(ctx, JS_DupValue(ctx, record->fetcher.get()));
  handles::Value result(ctx, JS_Call(ctx, fetcher.get(), JS_UNDEFINED, call_argc, call_args));
  // The record may have been replaced by nothing meanwhile: look it up again.
  record = signals::resource_of(*st, resource_object.get());
  if (record == nullptr) return {};

  // 11: the outcome.
  if (result.is_exception()) {
    handles::Value error = handles::take_exception(ctx);
    // A fetcher that throws makes the resource "errored"; the exception is taken, so none is left
    // pending. If the fetcher itself caused a newer fetch, the number no longer matches and settle
    // ignores the error.
    settle(ctx, *st, *record, number, true, error.get());
    return {};
  }
  handles::Value then;
  // Primitives are not asked for `then`; a fetcher that returns 7 settles with 7 in this same run.
  if (JS_IsObject(result.get())) {
    then = handles::Value(ctx, JS_GetPropertyStr(ctx, result.get(), "then"));
    if (then.is_exception()) {
      // A failing lookup of "then" counts as no `then`.
      JS_FreeValue(ctx, JS_GetException(ctx));
      then = handles::Value();
    }
  }
  if (!JS_IsFunction(ctx, then.get())) {
    settle(ctx, *st, *record, number, false, result.get());
    return {};
  }
  // JS_NewCFunctionData duplicates the bound values, so the array can live on the stack. The
  // number ties the callbacks to this fetch and not to whichever is current when they run.
  JSValue bound[2] = {resource_object.get(), fetch_number(ctx, number)};
  handles::Value on_value(ctx, JS_NewCFunctionData(ctx, settle_callback, 1, 0, 2, bound));
  handles::Value on_error(ctx, JS_NewCFunctionData(ctx, settle_callback, 1, 1, 2, bound));
  if (on_value.is_exception() || on_error.is_exception()) return std::unexpected(dom::Pending{});
  JSValue callbacks[2] = {on_value.get(), on_error.get()};
  handles::Value chained(ctx, JS_Call(ctx, then.get(), result.get(), 2, callbacks));
  // A `then` that throws after it has already called a callback changes nothing, since settle
  // finds the fetch no longer in flight.
  if (chained.is_exception()) {
    handles::Value error = handles::take_exception(ctx);
    settle(ctx, *st, *record, number, true, error.get());
  }
  return {};
}

// The bound functions: data[0] the resource. Magic: 0 loading, 1 error,
// 2 state, 3 refetch, 4 mutate.
enum Bound { kLoading = 0, kError = 1, kState = 2, kRefetch = 3, kMutate = 4 };

// Shared body of the five functions defined on a resource object, told apart by `magic`. They use
// the bound resource and ignore `this`, so they still work when detached from the object.
JSValue bound_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic,
                       JSValueConst* data) noexcept {
  ResourceRecord* record = record_or_throw(ctx, data[0]);
  if (record == nullptr) return JS_EXCEPTION;
  state::JsContextState& st = *state::context_state(ctx);
  switch (magic) {
    case kLoading: {
      // Goes through the state signal's getter and not `state_code`, so that the caller depends on
      // the state and reruns when it changes.
      handles::Value name(ctx, JS_Call(ctx, record->state.get(), JS_UNDEFINED, 0, nullptr));
      if (name.is_exception()) return JS_EXCEPTION;
      handles::CString text(ctx, name.get());
      const bool loading = text.ok() && (text.view() == "pending" || text.view() == "refreshing");
      // A failed conversion answers false, and its exception has to be cleared because the call
      // returns normally.
      if (!text.ok()) JS_FreeValue(ctx, JS_GetException(ctx));
      return JS_NewBool(ctx, loading);
    }
    case kError:
      return JS_Call(ctx, record->error.get(), JS_UNDEFINED, 0, nullptr);
    case kState:
      return JS_Call(ctx, record->state.get(), JS_UNDEFINED, 0, nullptr);
    case kRefetch: {
      // Set before the version is written, because that write is what makes the fetch effect run
      // and read the flag.
      record->refetching = true;
      std::optional<reactive::ReactiveHandle> h = signals::live_signal(ctx, st, record->version.get());
      if (h) {
        handles::Value now(ctx, signals::current_value(ctx, st, *h));
        // Stands when the current version is not a number. Otherwise the version grows by one, 0
        // to 1 on the first refetch, so the signal gets a different value and its dependents
        // rerun.
        double next = 1;
        if (JS_IsNumber(now.get())) {
          JS_ToFloat64(ctx, &next, now.get());
          next += 1;
        }
        // Whole numbers in the 32-bit range are stored as integers: 2147483647 still is,
        // 2147483648 becomes a double.
        handles::Value stored(ctx, next == std::trunc(next) && std::abs(next) <= 2147483647.0
                                       ? JS_NewInt32(ctx, static_cast<int32_t>(next))
                                       : JS_NewFloat64(ctx, next));
        signals::write_signal(ctx, st, *h, stored.get());
      }
      return signals::finish_call(ctx, st, JS_UNDEFINED);
    }
    case kMutate:
    default: {
      JSValueConst value = resource_arg(argc, argv, 0);
      record->has_value = true;
      // A mutation does not cancel a fetch in flight. With a first fetch pending, mutate(5) makes
      // the data 5 while the state stays "pending", and the fetch's later success replaces the 5.
      if (!record->in_flight) record->state_code = kReady;
      {
        reactive::RuntimeScope scope(*st.reactive);
        const reactive::BatchToken token = reactive::open_batch(false);
        write(ctx, st, record->data, value);
        write(ctx, st, record->error, JS_UNDEFINED);
        write_state(ctx, st, *record);
        reactive::end_batch(token);
      }
      // The argument is borrowed, so the returned value needs a reference of its own.
      return signals::finish_call(ctx, st, JS_DupValue(ctx, value));
    }
  }
}

}  // namespace

// Accepts (fetcher, options) or (source, fetcher, options). The object, its signals and its
// methods are finished before the effect is created, so fetch_run finds a complete record.
JSValue resource(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) return JS_ThrowInternalError(ctx, "the reactive runtime is not set up");
  // The second argument alone decides the form: resource(f, {initialValue: 3}) has no source,
  // while resource(id, f) takes `id` as one, even if it is undefined.
  const bool with_source = JS_IsFunction(ctx, resource_arg(argc, argv, 1));
  JSValueConst source = with_source ? resource_arg(argc, argv, 0) : JS_UNDEFINED;
  JSValueConst fetcher = with_source ? resource_arg(argc, argv, 1) : resource_arg(argc, argv, 0);
  JSValueConst options = with_source ? resource_arg(argc, argv, 2) : resource_arg(argc, argv, 1);
  if (!JS_IsFunction(ctx, fetcher)) return JS_ThrowTypeError(ctx, "%s", kNotAFunction);

  auto record = std::make_unique<ResourceRecord>();
  record->has_source = with_source;
  if (with_source) {
    const bool reactive_source = JS_IsObject(source) && (JS_GetClassID(source) == st->signal_class ||
                                                         JS_GetClassID(source) == st->memo_class);
    // A plain function is wrapped in a memo, so the fetch effect depends on its result. Signals
    // and memos are used directly, as they already track their reads.
    if (JS_IsFunction(ctx, source) && !reactive_source) {
      handles::Value memo(ctx, signals::new_memo_object(ctx, *st, source));
      if (memo.is_exception()) return JS_EXCEPTION;
      record->source = ScriptValue(ctx, memo.release());
    } else {
      record->source = ScriptValue(ctx, JS_DupValue(ctx, source));
    }
  }
  // The initial value, own or inherited; a failing lookup counts as none.
  handles::Value initial;
  bool has_initial = false;
  if (JS_IsObject(options)) {
    const JSAtom atom = JS_NewAtom(ctx, "initialValue");
    // Testing for presence and not for the value lets {initialValue: undefined} count as an
    // initial value, so that resource starts "ready".
    const int has = JS_HasProperty(ctx, options, atom);
    if (has > 0) {
      initial = handles::Value(ctx, JS_GetProperty(ctx, options, atom));
      has_initial = !initial.is_exception();
    }
    JS_FreeAtom(ctx, atom);
    // Either lookup can run script, through a proxy or a getter. Its exception is cleared, so
    // creation goes on as if the option were absent.
    if (has < 0 || initial.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      initial = handles::Value();
    }
  }
  record->has_value = has_initial;
  record->state_code = has_initial ? kReady : kUnresolved;
  handles::Value state_name = handles::new_string(ctx, kStateNames[record->state_code]);
  handles::Value zero(ctx, JS_NewInt32(ctx, 0));
  // Creates the four signals with their first values; the version starts at 0 and is raised by
  // refetch.
  for (auto [slot, value] : {std::pair{&record->data, initial.get()}, std::pair{&record->error, JSValueConst(JS_UNDEFINED)},
                             std::pair{&record->state, state_name.get()}, std::pair{&record->version, zero.get()}}) {
    JSValue signal = signals::new_signal_object(ctx, *st, value);
    if (JS_IsException(signal)) return JS_EXCEPTION;
    *slot = ScriptValue(ctx, signal);
  }
  record->fetcher = ScriptValue(ctx, JS_DupValue(ctx, fetcher));

  handles::Value object(ctx, signals::new_resource_object(ctx, *st, std::move(record)));
  if (object.is_exception()) return JS_EXCEPTION;
  struct Method {
    const char* name;
    int length;
    Bound magic;
  };
  // A borrowed copy for the calls below; each function made from it takes its own reference.
  JSValue bound = object.get();
  for (const Method& m : {Method{"loading", 0, kLoading}, Method{"error", 0, kError}, Method{"state", 0, kState},
                          Method{"refetch", 0, kRefetch}, Method{"mutate", 1, kMutate}}) {
    JSValue fn = JS_NewCFunctionData(ctx, bound_function, m.length, m.magic, 1, &bound);
    // JS_DefinePropertyValueStr takes over `fn` even on failure, so it must not be freed here.
    if (JS_IsException(fn) || JS_DefinePropertyValueStr(ctx, object.get(), m.name, fn, JS_PROP_C_W_E) < 0)
      return JS_EXCEPTION;
  }
  // The effect's callback keeps the resource object alive for as long as the callback itself
  // exists.
  auto held = std::make_shared<ScriptValue>(ctx, JS_DupValue(ctx, object.get()));
  auto made = dom::create_render_effect(ctx, [held](JSContext* c) { return fetch_run(c, *held); });
  if (!made) return signals::finish_call(ctx, *st, JS_EXCEPTION);
  return signals::finish_call(ctx, *st, object.release());
}

}  // namespace qel_js::ui::resource
