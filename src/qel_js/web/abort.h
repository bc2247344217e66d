// AbortController and AbortSignal: a controller owns a signal; aborting it
// (or a time-out signal, or a signal that depends on others through
// `AbortSignal.any`) runs the abort algorithms registered on the signal,
// in registration order, then fires a trusted "abort" event at it.
//
// An AbortSignal is an event target: its record begins with an
// `EventTargetRecord` (web/event.h). Abort algorithms are script functions
// with numeric ids: native users register one with `add_abort_algorithm`,
// keep the id and remove it with `remove_abort_algorithm` when done. A
// dependent signal holds its sources strongly and is held by them only
// through `WeakRef` objects, pruned once a source's list reaches 32.
//
// What an algorithm or an "abort" listener throws is reported, never passed
// to the code that aborted. The default reason is a DOMException
// "AbortError" ("signal is aborted without reason"), a time-out's a
// "TimeoutError" ("signal timed out"), both made with the engine's own
// `DOMException`; `AbortSignal.timeout` arms the runner's own `setTimeout`
// (web/operations.h), whatever the globals of those names hold.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/event.h"

namespace qel_js::web::abort {

inline constexpr const char* kBadTimeout = "the timeout must be a non-negative number";
inline constexpr const char* kAnyTakesSignals = "AbortSignal.any takes AbortSignals";
inline constexpr const char* kDefaultReason = "signal is aborted without reason";
inline constexpr const char* kAbortError = "AbortError";
inline constexpr const char* kTimedOut = "signal timed out";
inline constexpr const char* kTimeoutError = "TimeoutError";
// The id `add_abort_algorithm` answers when the signal had aborted already.
inline constexpr uint32_t kNoAlgorithm = std::numeric_limits<uint32_t>::max();
// A source's dependents list is pruned of dead entries from this length on.
inline constexpr size_t kPruneThreshold = 32;

struct AbortAlgorithm {
  uint32_t id = 0;
  Held function;
};

class AbortSignalRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kAbortSignalRecord;
  uint32_t record_type() const override { return kRecordType; }
  void* event_target_part() override { return &target; }
  // Listeners, handlers, reason, algorithms, sources, dependents.
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  event::EventTargetRecord target;
  std::vector<AbortAlgorithm> algorithms;
  std::vector<Held> sources;     // AbortSignal objects (strong)
  std::vector<Held> dependents;  // WeakRef objects of dependent signals
  Held reason;                   // undefined until aborted
  uint32_t next_algorithm_id = 0;
  bool aborted = false;
  bool dependent = false;
};

class AbortControllerRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kAbortControllerRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override { signal.mark(rt, mark); }
  Held signal;
};

ClassMembers abort_signal_members();
ClassMembers abort_controller_members();

// A new signal: not aborted, no listeners, algorithms or links.
JsResult<Held> new_abort_signal(JSContext* ctx);
// `AbortSignal.any(iterable)`: a new signal that aborts with the first of
// the signals the iterable yields; the new value or JS_EXCEPTION.
JSValue signal_any(JSContext* ctx, JSValueConst iterable);
// Aborts `signal` with `reason` (undefined: the default AbortError), then
// its dependents; nothing when it had aborted already.
JsResult<void> signal_abort(JSContext* ctx, JSValueConst signal, JSValueConst reason);
// Runs and empties the algorithms, then fires "abort".
JsResult<void> run_abort_steps(JSContext* ctx, JSValueConst signal);
// Registers `function` (called with no arguments at the abort): its id, or
// kNoAlgorithm when the signal had aborted (the function is dropped).
// Pending when `signal` is no AbortSignal.
JsResult<uint32_t> add_abort_algorithm(JSContext* ctx, JSValueConst signal, Held function);
// Drops the algorithm of `id`; nothing when it is gone (ran or removed).
void remove_abort_algorithm(JSContext* ctx, JSValueConst signal, uint32_t id);

JsResult<Borrowed<AbortSignalRecord>> abort_signal_of(JSContext* ctx, JSValueConst value);
JsResult<Borrowed<AbortControllerRecord>> abort_controller_of(JSContext* ctx, JSValueConst value);
// Whether `value` is an AbortSignal (never throws, keeps no borrow).
bool is_abort_signal(JSContext* ctx, JSValueConst value);
// Whether `value` is an AbortSignal that has aborted.
bool signal_aborted(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::web::abort
