// `set` and `update` of script signals, and the Signal, SignalSetter, Memo
// and Resource wrapper classes that carry reactive handles.
//
// Reading `set` or `update` off a live signal makes a bound setter (a native
// function carrying the node index and generation) and caches it as an own
// property of the signal, so compiled code may take it off and call it
// later without `this`. A setter of a disposed signal does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qel_js/js_reactive.h"
#include "qel_js/state.h"

namespace qel_js::signals {

inline constexpr const char* kNotALiveSignal = "not a live signal";
inline constexpr const char* kNotAResource = "not a resource";

enum class SetterMode : int { Set = 0, Update = 1 };

// Registers the four classes in the runtime and sets their prototypes in
// the context (the Signal prototype carries the `set`/`update` accessors).
// False with an exception pending on failure.
bool register_classes(JSContext* ctx, state::JsContextState& st);

// A new Signal wrapper around a new signal node holding `value`.
JSValue new_signal_object(JSContext* ctx, state::JsContextState& st, JSValueConst value);
// A new Memo wrapper around a memo node computed by `getter`.
JSValue new_memo_object(JSContext* ctx, state::JsContextState& st, JSValueConst getter);
// The handle of a Signal wrapper, when `value` is one with a live node.
std::optional<js_reactive::ReactiveHandle> live_signal(JSContext* ctx, const state::JsContextState& st,
                                                       JSValueConst value);

// A Resource wrapper holding seven values: an optional one, then six, the
// first of which is the resource's read function. Takes the references.
JSValue new_resource_object(JSContext* ctx, state::JsContextState& st, std::array<JSValue, 7> values);

// The getter body of the `set` (mode 0) and `update` (mode 1) accessors.
JSValue setter_accessor(JSContext* ctx, JSValueConst this_val, SetterMode mode);
// Writes through `updater(current)`; the exception marker when it threw.
JSValue update_signal(JSContext* ctx, state::JsContextState& st, uint32_t index, JSValueConst updater);

}  // namespace qel_js::signals
