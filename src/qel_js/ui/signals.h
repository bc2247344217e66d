// Script values in the reactive runtime, `set` and `update` of script
// signals, and the Signal, SignalSetter, Memo and Resource wrapper classes
// that carry reactive handles.
//
// A script signal is a signal node of the engine thread's reactive runtime
// whose value cell holds one reference to a script value; a script memo is a
// memo node whose compute closure calls the script function (with the
// previous value) through the host's JS entry; a script effect is an effect
// node whose closure calls its function and keeps a returned function as a
// cleanup. Each compares by its equality mode: strict (`===`: NaN never
// equal, +0 equal to -0), never equal, equal truthiness, or a script
// `equals(previous, next)` whose truthy answer drops the write. The runtime
// is the one the context state found installed at set-up; every operation
// here installs it on the thread for its duration, so that finalizers,
// which may run at any time, reach it too.
//
// Script exceptions never unwind the runtime. One thrown by a compute
// function goes to the error boundary that the computation's context chain
// provides, else it becomes the state's single pending exception (later ones
// are dropped while it waits); those of cleanups and `equals` functions
// always become the pending exception. Every script-facing operation returns
// through `finish_call`, which (outside a batch) turns a runaway-guard trip
// into the pending "potential infinite loop" Error, writes the queued boundary
// errors as one-element arrays, and throws the pending exception in place of
// the result. A computation that a native flush runs outside any script
// entry gets an entry of its own, and that entry reports what is left.
//
// Reading `set` or `update` off a live signal makes a bound setter (a native
// function carrying the node index and generation) and caches it as an own
// property of the signal, so compiled code may take it off and call it
// later without `this`. A setter of a disposed signal does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::signals {

namespace reactive = qel_core::reactive;
using reactive::ReactiveHandle;

inline constexpr const char* kNotALiveSignal = "not a live signal";
inline constexpr const char* kNotAResource = "not a resource";

enum class SetterMode : int { Set = 0, Update = 1 };

using handles::ScriptValue;

// Strict equality of two cells holding script values.
bool strict_equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value);
// Equal when both cells hold truthy values or both falsy ones.
bool truthy_equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value);

// How a node decides whether a new value changes it.
enum class EqualityMode : uint8_t { Strict = 0, Never = 1, Truthiness = 2, Custom = 3 };
struct Equality {
  EqualityMode mode = EqualityMode::Strict;
  handles::Value equals;  // the Custom mode's function
};
// The equality that an options argument asks for through its `equals`
// property: a function is Custom, `false` is Never, anything else (also no
// options object) Strict. Nothing, with the exception pending, when reading
// the property threw.
std::optional<Equality> equality_of_options(JSContext* ctx, JSValueConst options);
// Gives a live node the equality (a Custom one holds its function).
void set_equality(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, const Equality& equality);

// --- Exceptions and the post-call step ------------------------------------

// Keeps a script exception that a computation, a cleanup or an `equals`
// function threw: delivered to the error boundary of `node`'s context chain
// when `to_boundary` and one is provided, else the pending exception (or
// dropped when one is pending).
void keep_exception(JSContext* ctx, state::JsContextState& st, handles::Value exception, uint32_t node,
                    bool to_boundary);
// Hands `exception` to the error boundary that the context chain of the
// live owner `owner` provides (the boundary's error is written by the next
// `finish_call`); false, the exception untouched, when the owner is dead or
// has no boundary.
bool offer_to_boundary(JSContext* ctx, state::JsContextState& st, handles::Value& exception, ReactiveHandle owner);
// Makes `signal` (a Signal object) the error boundary of the computations
// created under the current owner from now on; nothing without an owner.
void provide_error_boundary(JSContext* ctx, state::JsContextState& st, JSValueConst signal);
// The post-call step: takes `result` (an owned value or the exception
// marker) and answers it, or the exception marker with the pending
// exception thrown in its place.
JSValue finish_call(JSContext* ctx, state::JsContextState& st, JSValue result);

// --- Nodes ------------------------------------------------------------------

// A signal node holding a new reference to `value`, owned by the current
// owner and listed for teardown.
ReactiveHandle create_signal_node(JSContext* ctx, state::JsContextState& st, JSValueConst value,
                                  const Equality& equality = {});
// Alive and not being disposed.
bool is_live(const state::JsContextState& st, ReactiveHandle handle);
// A new reference to the node's value, not tracked as a read; undefined for
// a dead node or one without a value.
JSValue current_value(JSContext* ctx, const state::JsContextState& st, ReactiveHandle handle);
// Stores a new reference to `value` into a live signal node unless its
// equality finds it equal to the held one, and notifies the subscribers
// (running the flush when no batch is open). A dead handle changes nothing.
// Exceptions of the flush wait for the caller's `finish_call`.
void write_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst value);
// Disposes a live node and what it owns.
void dispose_node(state::JsContextState& st, ReactiveHandle handle);
// Lists a node made outside these operations (a row's owner) so that the
// teardown disposes it.
void list_for_teardown(state::JsContextState& st, ReactiveHandle handle);
// Disposes every node the script side made (teardown).
void dispose_all(state::JsContextState& st);

// --- Wrapper classes --------------------------------------------------------

// Registers the four classes in the runtime and sets their prototypes in
// the context (the Signal prototype carries the `set`/`update` accessors).
// False with an exception pending on failure.
bool register_classes(JSContext* ctx, state::JsContextState& st);

// A new Signal wrapper around a new signal node holding `value`.
JSValue new_signal_object(JSContext* ctx, state::JsContextState& st, JSValueConst value,
                          const Equality& equality = {});
// A new Memo wrapper around a memo node computed by `compute` (called with
// the previous value, undefined at first); the memo runs once now, then
// whenever what it read changed and it is read or flushed. Answers through
// the post-call step, so a first run that throws throws here.
JSValue new_memo_object(JSContext* ctx, state::JsContextState& st, JSValueConst compute,
                        const Equality& equality = {});
// Creates an effect node (an effect, or a render effect) under the current
// owner whose closure calls `function` with no arguments (a returned
// function becomes a cleanup of the effect); it runs now, or an effect is
// queued when a batch is open.
void create_script_effect(JSContext* ctx, state::JsContextState& st, JSValueConst function,
                          reactive::NodeKind kind = reactive::NodeKind::Effect);
// Registers `function` as a cleanup of the current owner; false (nothing
// stored) when there is no owner or it is detached.
bool add_script_cleanup(JSContext* ctx, state::JsContextState& st, JSValueConst function);
// The handle of a Signal wrapper, when `value` is one with a live node.
std::optional<ReactiveHandle> live_signal(JSContext* ctx, const state::JsContextState& st, JSValueConst value);
// The handle of a Signal or Memo wrapper, when `value` is one with a live
// node.
std::optional<ReactiveHandle> live_reactive(JSContext* ctx, const state::JsContextState& st, JSValueConst value);

// The native record of a Resource object (resource.h drives it): its
// source, the fetch bookkeeping, the four Signal objects of its data, error,
// state name and refetch version, the fetcher, and the AbortController of
// the fetch in flight.
struct ResourceRecord {
  bool has_source = false;
  ScriptValue source;
  uint64_t fetch_seq = 0;
  uint8_t state_code = 0;
  bool in_flight = false;
  bool has_value = false;
  bool refetching = false;
  ScriptValue data;
  ScriptValue error;
  ScriptValue state;
  ScriptValue version;
  ScriptValue fetcher;
  ScriptValue abort_controller;
};
// A Resource wrapper around the record; calling it reads the data signal.
JSValue new_resource_object(JSContext* ctx, state::JsContextState& st, std::unique_ptr<ResourceRecord> record);
// The record of a Resource object; null for any other value.
ResourceRecord* resource_of(const state::JsContextState& st, JSValueConst value);

// Registers a cleanup of the current owner that runs `body` inside a script
// entry (the one in progress, or one of its own); false (nothing stored)
// without an owner.
bool add_native_cleanup(JSContext* ctx, state::JsContextState& st, std::function<void(JSContext*)> body);

// The getter body of the `set` (mode 0) and `update` (mode 1) accessors.
JSValue setter_accessor(JSContext* ctx, JSValueConst this_val, SetterMode mode);
// Writes through `updater(current)`; the exception marker when it threw.
JSValue update_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst updater);

}  // namespace qel_js::ui::signals
