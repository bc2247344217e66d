// Script values in the reactive runtime, `set` and `update` of script
// signals, and the Signal, SignalSetter, Memo and Resource wrapper classes
// that carry reactive handles.
//
// A script signal is a signal node of the engine thread's reactive runtime
// whose value cell holds one reference to a script value; a script memo is a
// memo node whose compute closure calls the script function through the
// host's JS entry. Both compare with strict equality: a write or a new
// result strictly equal to the held value changes nothing and notifies no
// one. The runtime is the one the context state found installed at set-up;
// every operation here installs it on the thread for its duration, so that
// finalizers, which may run at any time, reach it too.
//
// Reading `set` or `update` off a live signal makes a bound setter (a native
// function carrying the node index and generation) and caches it as an own
// property of the signal, so compiled code may take it off and call it
// later without `this`. A setter of a disposed signal does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "qel_core/element/reactive.h"
#include "qel_js/state.h"

namespace qel_js::signals {

namespace reactive = qel_core::element::reactive;
using reactive::ReactiveHandle;

inline constexpr const char* kNotALiveSignal = "not a live signal";
inline constexpr const char* kNotAResource = "not a resource";

enum class SetterMode : int { Set = 0, Update = 1 };

// One reference to a script value, released at runtime level (finalizers
// and the reactive runtime see no context). The context is kept for
// comparisons; it outlives every value of the state's nodes, which are
// disposed at teardown.
class ScriptValue {
 public:
  ScriptValue() = default;
  // Takes over one reference of `value`.
  ScriptValue(JSContext* ctx, JSValue value) : ctx_(ctx), rt_(JS_GetRuntime(ctx)), value_(value) {}
  ScriptValue(const ScriptValue&) = delete;
  ScriptValue& operator=(const ScriptValue&) = delete;
  ScriptValue(ScriptValue&& o) noexcept : ctx_(o.ctx_), rt_(o.rt_), value_(std::exchange(o.value_, JS_UNDEFINED)) {}
  ScriptValue& operator=(ScriptValue&& o) noexcept;
  ~ScriptValue() {
    if (rt_ != nullptr) JS_FreeValueRT(rt_, value_);
  }

  JSValueConst get() const { return value_; }
  JSContext* context() const { return ctx_; }

 private:
  JSContext* ctx_ = nullptr;
  JSRuntime* rt_ = nullptr;
  JSValue value_ = JS_UNDEFINED;
};

// Strict equality of two cells holding script values (the equality of
// every script signal and memo).
bool strict_equal(const reactive::ValueBox& old_value, const reactive::ValueBox& new_value);

// --- Nodes ------------------------------------------------------------------

// A signal node holding a new reference to `value`, owned by the current
// owner and listed for teardown.
ReactiveHandle create_signal_node(JSContext* ctx, state::JsContextState& st, JSValueConst value);
// Alive and not being disposed.
bool is_live(const state::JsContextState& st, ReactiveHandle handle);
// A new reference to the node's value, not tracked as a read; undefined for
// a dead node or one without a value.
JSValue current_value(JSContext* ctx, const state::JsContextState& st, ReactiveHandle handle);
// Stores a new reference to `value` into a live signal node unless it is
// strictly equal to the held one, and notifies the subscribers (running the
// flush when no batch is open). A dead handle changes nothing.
void write_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst value);
// Disposes a live node and what it owns.
void dispose_node(state::JsContextState& st, ReactiveHandle handle);
// Disposes every node the script side made (teardown).
void dispose_all(state::JsContextState& st);

// --- Wrapper classes --------------------------------------------------------

// Registers the four classes in the runtime and sets their prototypes in
// the context (the Signal prototype carries the `set`/`update` accessors).
// False with an exception pending on failure.
bool register_classes(JSContext* ctx, state::JsContextState& st);

// A new Signal wrapper around a new signal node holding `value`.
JSValue new_signal_object(JSContext* ctx, state::JsContextState& st, JSValueConst value);
// A new Memo wrapper around a memo node computed by `getter` (called with no
// arguments); the memo runs once now, then whenever what it read changed
// and it is read or flushed.
JSValue new_memo_object(JSContext* ctx, state::JsContextState& st, JSValueConst getter);
// The handle of a Signal wrapper, when `value` is one with a live node.
std::optional<ReactiveHandle> live_signal(JSContext* ctx, const state::JsContextState& st, JSValueConst value);

// A Resource wrapper holding seven values: an optional one, then six, the
// first of which is the resource's read function. Takes the references.
JSValue new_resource_object(JSContext* ctx, state::JsContextState& st, std::array<JSValue, 7> values);

// The getter body of the `set` (mode 0) and `update` (mode 1) accessors.
JSValue setter_accessor(JSContext* ctx, JSValueConst this_val, SetterMode mode);
// Writes through `updater(current)`; the exception marker when it threw.
JSValue update_signal(JSContext* ctx, state::JsContextState& st, ReactiveHandle handle, JSValueConst updater);

}  // namespace qel_js::signals
