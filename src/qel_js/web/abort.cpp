/*
 * Implements abort signals and their controllers as native records behind script objects. An abort
 * goes through signal_abort, which first marks the signal and its live dependents as aborted with
 * one shared reason, and then has run_abort_steps call the algorithms and fire the event on each.
 * signal_any builds dependents, linking them directly to signals that are not dependents
 * themselves, so one pass over a dependents list reaches all of them. Script may run during these
 * steps, so records are borrowed in short blocks, and lists are moved out before they are walked.
 */
#include "qel_js/web/abort.h"

#include <array>
#include <cmath>
#include <utility>

#include "qel_js/web/iteration.h"
#include "qel_js/web/operations.h"

namespace qel_js::web::abort {
namespace {

constexpr std::string_view kSignalName = "AbortSignal";
constexpr std::string_view kControllerName = "AbortController";


// --- AbortSignal members ---------------------------------------------------------

JSValue throw_if_aborted(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = abort_signal_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  if (!(*record)->aborted) return JS_UNDEFINED;
  // JS_Throw takes over the reference it is given, so the reason is duplicated and the record
  // keeps its own. Repeated calls throw the same value.
  return JS_Throw(ctx, JS_DupValue(ctx, (*record)->reason.get()));
}

JSValue aborted_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = abort_signal_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return JS_NewBool(ctx, (*record)->aborted);
}

JSValue reason_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = abort_signal_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return JS_DupValue(ctx, (*record)->reason.get());
}

JSValue onabort_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = abort_signal_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return event::event_handler_value(ctx, (*record)->target, "abort");
}

JSValue onabort_setter(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto record = abort_signal_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  event::set_event_handler(ctx, (*record)->target, "abort", arg(argc, argv, 0));
  return JS_UNDEFINED;
}

JSValue static_abort(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  auto signal = new_abort_signal(ctx);
  if (!signal) return JS_EXCEPTION;
  // Nothing can be listening to a signal this new, so the abort only sets its state. An undefined
  // argument selects the default reason.
  if (!signal_abort(ctx, signal->get(), arg(argc, argv, 0))) return JS_EXCEPTION;
  return signal->release();
}

JSValue static_timeout(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  double delay = 0;
  if (JS_ToFloat64(ctx, &delay, arg(argc, argv, 0)) < 0) return JS_EXCEPTION;
  // The conversion above follows script rules: "5" becomes 5 and null becomes 0, while undefined
  // becomes NaN and is refused here along with infinities and negative numbers.
  if (!std::isfinite(delay) || delay < 0) return (throw_type_error(ctx, kBadTimeout), JS_EXCEPTION);
  auto signal = new_abort_signal(ctx);
  if (!signal) return JS_EXCEPTION;
  // The callback gets the signal as bound[0], from its own clone in the bound list, since the
  // locals here are gone when the timer fires. The reason is made at that point, not when the
  // timer is set.
  auto fire = new_native_function(
      ctx, "", 0,
      [](JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue> bound) -> JsResult<Held> {
        auto reason = new_dom_exception(ctx, kTimedOut, kTimeoutError);
        if (!reason) return std::unexpected(reason.error());
        auto done = signal_abort(ctx, bound[0], reason->get());
        if (!done) return std::unexpected(done.error());
        return Held(ctx, JS_UNDEFINED);
      },
      held_list(signal->clone()));
  if (!fire) return JS_EXCEPTION;
  if (!operations::set_timeout(ctx, fire->get(), delay)) return JS_EXCEPTION;
  return signal->release();
}

// The signals of `any`'s argument, taken through its iterator.
JsResult<std::vector<Held>> collect_signals(JSContext* ctx, JSValueConst iterable) {
  std::vector<Held> signals;
  auto collected = iteration::for_each_value(ctx, iterable, [&](JSValueConst value) -> JsResult<void> {
    if (peek_record_type(ctx, value) != AbortSignalRecord::kRecordType)
      return std::unexpected(throw_type_error(ctx, kAnyTakesSignals));
    signals.push_back(Held::dup(ctx, value));
    return {};
  });
  if (!collected) return std::unexpected(collected.error());
  return signals;
}

// Keeps the entries of `list` whose target lives, in order.
JsResult<std::vector<Held>> live_refs(JSContext* ctx, std::vector<Held> list) {
  std::vector<Held> kept;
  for (Held& ref : list) {
    auto target = operations::weak_ref_target(ctx, ref.get());
    if (!target) return std::unexpected(target.error());
    if (!JS_IsUndefined(target->get())) kept.push_back(std::move(ref));
  }
  return kept;
}

}  // namespace

// An empty iterable passes through the loops untouched and yields a signal with no source to abort
// it.
JSValue signal_any(JSContext* ctx, JSValueConst iterable) {
  auto signals = collect_signals(ctx, iterable);
  if (!signals) return JS_EXCEPTION;
  auto result = new_abort_signal(ctx);
  if (!result) return JS_EXCEPTION;
  // If some input has aborted already, the first such one in iteration order supplies the reason,
  // and the result is returned aborted without links.
  for (const Held& signal : *signals) {
    // Declared outside the block so that the borrow of the input ends before the result's record
    // is borrowed.
    Held reason;
    {
      auto record = abort_signal_of(ctx, signal.get());
      if (!record) return JS_EXCEPTION;
      if (!(*record)->aborted) continue;
      reason = (*record)->reason.clone();
    }
    auto own = abort_signal_of(ctx, result->get());
    if (!own) return JS_EXCEPTION;
    (*own)->aborted = true;
    (*own)->reason = std::move(reason);
    own->release();
    return result->release();
  }
  {
    // The flag makes later signal_any calls look through this signal to its sources.
    auto own = abort_signal_of(ctx, result->get());
    if (!own) return JS_EXCEPTION;
    (*own)->dependent = true;
  }
  for (const Held& signal : *signals) {
    std::vector<Held> sources;
    {
      auto record = abort_signal_of(ctx, signal.get());
      if (!record) return JS_EXCEPTION;
      // A dependent input is replaced by its sources, which keeps the links one level deep. With
      // plain signals a and b and d = any([a, b]), the call any([d, a]) links a and b through d,
      // then meets a again and skips it.
      if ((*record)->dependent) {
        for (const Held& s : (*record)->sources) sources.push_back(s.clone());
      } else {
        sources.push_back(signal.clone());
      }
    }
    for (Held& source : sources) {
      {
        auto own = abort_signal_of(ctx, result->get());
        if (!own) return JS_EXCEPTION;
        bool linked = false;
        for (const Held& s : (*own)->sources) linked = linked || same_object(s.get(), source.get());
        if (linked) continue;
      }
      // The source gets a weak reference only, so a long-lived source does not keep its dependents
      // alive.
      auto ref = operations::new_weak_ref(ctx, result->get());
      if (!ref) return JS_EXCEPTION;
      std::vector<Held> to_prune;
      {
        auto record = abort_signal_of(ctx, source.get());
        if (!record) return JS_EXCEPTION;
        // The length is read before the new entry goes in: at 31 the list grows to 32 and is left
        // alone, at 32 it grows to 33 and is taken out for filtering.
        const bool prune = (*record)->dependents.size() >= kPruneThreshold;
        (*record)->dependents.push_back(std::move(*ref));
        if (prune) to_prune = std::exchange((*record)->dependents, {});
      }
      if (!to_prune.empty()) {
        auto kept = live_refs(ctx, std::move(to_prune));
        if (!kept) return JS_EXCEPTION;
        // The record is borrowed afresh because none was held during filtering. Survivors are
        // appended, not assigned, which preserves anything the list holds by now.
        auto record = abort_signal_of(ctx, source.get());
        if (!record) return JS_EXCEPTION;
        for (Held& ref_kept : *kept) (*record)->dependents.push_back(std::move(ref_kept));
      }
      auto own = abort_signal_of(ctx, result->get());
      if (!own) return JS_EXCEPTION;
      (*own)->sources.push_back(std::move(source));
    }
  }
  return result->release();
}

namespace {

JSValue static_any(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  return signal_any(ctx, arg(argc, argv, 0));
}

constexpr std::array<MethodEntry, 1> kSignalMethods = {{
    {MethodKind::Named, "throwIfAborted", throw_if_aborted, 0},
}};
// A null setter makes the accessor read-only; `onabort` is the one that script can assign.
constexpr std::array<AccessorEntry, 3> kSignalAccessors = {{
    {"aborted", aborted_getter, nullptr},
    {"reason", reason_getter, nullptr},
    {"onabort", onabort_getter, onabort_setter},
}};
constexpr std::array<StaticEntry, 3> kSignalStatics = {{
    {"abort", static_abort, 0},
    {"timeout", static_timeout, 1},
    {"any", static_any, 1},
}};

// --- AbortController members -------------------------------------------------------

JSValue controller_construct(JSContext* ctx, JSValueConst new_target, int, JSValueConst*) {
  // The signal comes first, so no controller is created without one, and the getter and `abort`
  // below can rely on it.
  auto signal = new_abort_signal(ctx);
  if (!signal) return JS_EXCEPTION;
  auto record = std::make_unique<AbortControllerRecord>();
  record->signal = std::move(*signal);
  return returned(create_web_object(ctx, new_target, kAbortControllerClass, std::move(record)));
}

JSValue controller_signal(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = abort_controller_of(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return JS_DupValue(ctx, (*record)->signal.get());
}

// Holds its own reference to the signal and ends the controller's borrow before aborting, because
// listeners may use the same controller again.
JSValue controller_abort(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  Held signal;
  {
    auto record = abort_controller_of(ctx, this_val);
    if (!record) return JS_EXCEPTION;
    signal = (*record)->signal.clone();
  }
  return returned(signal_abort(ctx, signal.get(), arg(argc, argv, 0)));
}

constexpr std::array<MethodEntry, 1> kControllerMethods = {{
    {MethodKind::Named, "abort", controller_abort, 0},
}};
constexpr std::array<AccessorEntry, 1> kControllerAccessors = {{
    {"signal", controller_signal, nullptr},
}};

}  // namespace

// The engine's cycle collector needs each owned reference reported exactly once: a missed one can
// leave a cycle uncollected. A new Held field must be added here too. For dependents this marks
// the WeakRef objects, not the signals they point to.
void AbortSignalRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  target.trace(rt, mark);
  reason.mark(rt, mark);
  for (const AbortAlgorithm& a : algorithms) a.function.mark(rt, mark);
  for (const Held& s : sources) s.mark(rt, mark);
  for (const Held& d : dependents) d.mark(rt, mark);
}

// The null last member means signals have no native constructor, unlike controllers.
ClassMembers abort_signal_members() { return {kSignalMethods, kSignalAccessors, kSignalStatics, {}, nullptr}; }

ClassMembers abort_controller_members() {
  return {kControllerMethods, kControllerAccessors, {}, {}, controller_construct};
}

JsResult<Held> new_abort_signal(JSContext* ctx) {
  return create_web_object(ctx, JS_UNDEFINED, kAbortSignalClass, std::make_unique<AbortSignalRecord>());
}

JsResult<void> signal_abort(JSContext* ctx, JSValueConst signal, JSValueConst reason) {
  Held held_reason;
  // Only undefined selects the default; null is kept as a reason. The reason is made before any
  // state changes, so a failure here leaves the signal not aborted.
  if (JS_IsUndefined(reason)) {
    auto made = new_dom_exception(ctx, kDefaultReason, kAbortError);
    if (!made) return std::unexpected(made.error());
    held_reason = std::move(*made);
  } else {
    held_reason = Held::dup(ctx, reason);
  }
  std::vector<Held> dependents;
  {
    auto record = abort_signal_of(ctx, signal);
    if (!record) return std::unexpected(record.error());
    // A second abort ends here, so the first reason stands and nothing runs twice.
    if ((*record)->aborted) return {};
    (*record)->aborted = true;
    (*record)->reason = held_reason.clone();
    dependents = std::exchange((*record)->dependents, {});
  }
  // Marks the dependents before any callback runs, so a listener on the source already sees them
  // aborted. The strong references collected here keep them alive until their own steps have run.
  std::vector<Held> to_abort;
  for (const Held& ref : dependents) {
    auto target = operations::weak_ref_target(ctx, ref.get());
    if (!target) return std::unexpected(target.error());
    if (JS_IsUndefined(target->get())) continue;
    auto record = abort_signal_of(ctx, target->get());
    if (!record) return std::unexpected(record.error());
    // Reached when a dependent has several sources: if d follows a and b and a aborted it earlier,
    // b still lists d but must not abort it again.
    if ((*record)->aborted) continue;
    (*record)->aborted = true;
    (*record)->reason = held_reason.clone();
    record->release();
    to_abort.push_back(std::move(*target));
  }
  // The signal's own steps come first, then those of the dependents in list order.
  if (auto done = run_abort_steps(ctx, signal); !done) return done;
  for (const Held& dependent : to_abort)
    if (auto done = run_abort_steps(ctx, dependent.get()); !done) return done;
  return {};
}

JsResult<void> run_abort_steps(JSContext* ctx, JSValueConst signal) {
  std::vector<AbortAlgorithm> algorithms;
  {
    auto record = abort_signal_of(ctx, signal);
    if (!record) return std::unexpected(record.error());
    // Taking the list out makes each algorithm run at most once and lets an algorithm call
    // remove_abort_algorithm without disturbing the loop. None can be added meanwhile when
    // signal_abort is the caller, as the signal is already marked.
    algorithms = std::exchange((*record)->algorithms, {});
  }
  // An algorithm that throws is reported and the loop goes on, so the others and the event are not
  // lost.
  for (const AbortAlgorithm& algorithm : algorithms)
    if (!call_function(ctx, algorithm.function.get(), JS_UNDEFINED)) report_pending_exception(ctx);
  return event::fire_event(ctx, signal, "abort");
}

JsResult<uint32_t> add_abort_algorithm(JSContext* ctx, JSValueConst signal, Held function) {
  auto record = abort_signal_of(ctx, signal);
  if (!record) return std::unexpected(record.error());
  if ((*record)->aborted) {
    record->release();
    return kNoAlgorithm;
  }
  // Ids count up from 1 and removal does not free them for reuse: after adding 1 and 2 and
  // removing 1, the next is 3.
  const uint32_t id = ++(*record)->next_algorithm_id;
  (*record)->algorithms.push_back(AbortAlgorithm{id, std::move(function)});
  return id;
}

void remove_abort_algorithm(JSContext* ctx, JSValueConst signal, uint32_t id) {
  // Declared before the borrow so that it is destroyed after it: the function may be freed here,
  // and that must not happen while the list is borrowed or being erased from.
  AbortAlgorithm removed;
  auto record = abort_signal_of(ctx, signal);
  if (!record) {
    // There is no way to return an error, so the exception from the failed check is cleared
    // instead of being left for unrelated code to find.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return;
  }
  auto& list = (*record)->algorithms;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id != id) continue;
    removed = std::move(*it);
    list.erase(it);
    break;
  }
  record->release();
}

// On a wrong type the exception is already pending, so callers just return JS_EXCEPTION or pass
// the error on.
JsResult<Borrowed<AbortSignalRecord>> abort_signal_of(JSContext* ctx, JSValueConst value) {
  return brand_check<AbortSignalRecord>(ctx, value, kSignalName);
}

JsResult<Borrowed<AbortControllerRecord>> abort_controller_of(JSContext* ctx, JSValueConst value) {
  return brand_check<AbortControllerRecord>(ctx, value, kControllerName);
}

bool is_abort_signal(JSContext* ctx, JSValueConst value) {
  return peek_record_type(ctx, value) == AbortSignalRecord::kRecordType;
}

bool signal_aborted(JSContext* ctx, JSValueConst value) {
  // Must come before the cast: the cell is read and its record treated as a signal without any
  // further check.
  if (!is_abort_signal(ctx, value)) return false;
  auto* cell = native_functions::web_object_cell(ctx, value);
  return static_cast<const AbortSignalRecord*>(cell->record.get())->aborted;
}

}  // namespace qel_js::web::abort
