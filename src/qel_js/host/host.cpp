/*
 * Keeps a script runtime and its context from creation to teardown and runs script inside budgeted
 * entries. `create` installs the interrupt and rejection hooks, `begin_entry` and `end_entry`
 * count nesting and manage the deadline, and `shut_down_vm` takes everything apart in a fixed
 * order. Exceptions are turned into text, given a timeout or out-of-memory sentence where one
 * applies, and sent to the host's error callback or the log. A fatal message in the shared state
 * closes the host: new entries are refused, and the VM goes when the outermost entry ends.
 */
#include "qel_js/host/host.h"

#include "qel_js/web/binding.h"

#include <cstring>

#include <fmt/format.h>

#include "qel_js/context/rejections.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/context/state.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_js::host {

const char* phase_text(uint8_t phase) {
  switch (phase) {
    case static_cast<uint8_t>(JsPhase::LoadingBundle):
      return "loading the bundle";
    case static_cast<uint8_t>(JsPhase::CallIntoJs):
      return "a call into JS";
    default:
      return "";
  }
}

// The first message stays. A later call changes nothing and answers false, so the text kept is the
// one that began the stop.
bool JsHostShared::record_fatal(std::string message) {
  auto slot = fatal_message.borrow_mut();
  if (slot->has_value()) return false;
  *slot = std::move(message);
  return true;
}

bool JsHostShared::has_fatal() const { return fatal_message.borrow()->has_value(); }

// Appends to `ops` in a fixed order: queued commands, node releases, deferred animations, then the
// exit command. Each source is emptied as it is read, so a second call without new changes adds
// nothing.
void flush_pending_changes(JsHostShared& shared, qel_core::messages::OpList& ops) {
  namespace op = qel_core::messages;
  {
    auto pending = shared.pending_ops.borrow_mut();
    if (ops.empty()) {
      // With nothing in `ops` yet, the swap hands over the whole queue and leaves the empty list
      // behind as the new one.
      ops.swap(*pending);
    } else {
      ops.append(std::move(*pending));
    }
  }
  {
    auto released = shared.released_nodes.borrow_mut();
    for (uint32_t id : *released) ops.push_back(op::OpRecord{op::ReleaseNodeRecord{id}});
    released->clear();
  }
  {
    auto animations = shared.deferred_animations.borrow_mut();
    for (const op::AnimationOp& change : *animations) ops.push_back(op::OpRecord{op::Animate{change}});
    animations->clear();
  }
  // The exchange resets the flag, so one root change gives one exit command.
  if (std::exchange(shared.root_changed, false)) {
    ops.push_back(op::OpRecord{op::ViewCommand{op::ViewCommandKind::ExitApp, qel_core::records::kRootNode, {}}});
  }
}

void WakeCell::set(SharedHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void WakeCell::clear() { set(nullptr); }

void WakeCell::wake() {
  SharedHook hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the mutex and called after its release. It may therefore call `set`
    // or `clear` itself without a deadlock, and the copy keeps the function alive if another
    // thread replaces it meanwhile.
    hook = hook_;
  }
  if (hook && *hook) (*hook)();
}

JsHost::~JsHost() {
  // A host that was already shut down has neither context nor VM, so the teardown is not run
  // again.
  if (context.borrow()->has_value() || *vm.borrow()) shut_down_vm(*this);
  if (shared && shared->host == this) shared->host = nullptr;
  // Nothing reads the queued commands once their host is gone (the turn
  // flushes them only while it has one), and a queued task holds the shared
  // state that holds it: dropped here, while this host still holds the
  // state, so the two do not keep each other alive.
  if (shared) (void)shared->pending_ops.take();
}

qel_util::Result<std::unique_ptr<JsHost>> create(const HostOptions& options) {
  auto host = std::make_unique<JsHost>();
  host->oom = std::make_shared<std::atomic<bool>>(false);
  host->shared = qel_util::Rc<JsHostShared>::make();
  host->cells = qel_util::Rc<InterruptCells>::make();
  host->heap_limit = options.heap_limit;
  host->budgets = {options.bundle_budget, options.call_budget};
  host->shared->clock_override = options.clock;
  // The fallback clock belongs to the shared state. The interrupt handler keeps only this pointer,
  // so an outside clock must outlive the VM.
  host->budget_clock = options.budget_clock != nullptr ? options.budget_clock : &host->shared->clock();
  host->shared->host = host.get();

  std::unique_ptr<runtime::Vm> vm =
      runtime::new_vm({.heap_limit = options.heap_limit, .stack_size = options.stack_size, .oom = host->oom});
  if (!vm) return qel_util::fail("the JS runtime could not be created");
  JSContext* ctx = JS_NewContext(vm->runtime.get());
  if (ctx == nullptr) return qel_util::fail("the JS context could not be created");
  host->context.replace(LiveContext{handles::Context(ctx), vm->lock});

  // The handler holds the cells by reference count and not the host, so it can run without
  // touching the host object.
  runtime::set_interrupt_handler(*vm, [cells = host->cells, clock = host->budget_clock] { return interrupt_check(*cells, *clock); });
  runtime::set_rejection_tracker(
      *vm, [shared = host->shared](JSContext* c, JSValueConst promise, JSValueConst reason, bool handled) {
        rejections::track(*shared, c, promise, reason, handled);
      });
  // Handed over last. When an earlier step fails, the local `vm` frees the runtime and the host's
  // destructor finds nothing to shut down.
  host->vm.replace(std::move(vm));
  return host;
}

// True tells the engine to cut the script off. A stop request comes first and records no phase, so
// it is not later described as a timeout.
bool interrupt_check(InterruptCells& cells, const qel_util::Clock& clock) {
  if (cells.stop && cells.stop->load(std::memory_order_relaxed) != 0) return true;
  if (!cells.deadline) return false;
  // Strictly later: at exactly the deadline the script still runs. The phase noted here is what
  // `decorate_script_error` turns into the timeout sentence.
  if (clock.now() > *cells.deadline) {
    cells.interrupted_phase = cells.phase;
    return true;
  }
  return false;
}

void start_budget(JsHost& host, JsPhase phase, size_t budget_index) {
  host.cells->phase = static_cast<uint8_t>(phase);
  // Forgets an interruption left from earlier work, so that it is not blamed on this entry.
  host.cells->interrupted_phase = kNoPhase;
  host.cells->deadline = deadline::checked_add(host.budget_clock->now(), host.budgets[budget_index]);
  host.entered = true;
}

void clear_budget(JsHost& host) {
  host.entered = false;
  host.cells->deadline.reset();
}

// On false nothing was counted or started, and the caller must not call `end_entry`. With a fatal
// message set, the VM is shut down here only at depth 0; deeper down, script is still on the stack
// and the outermost `end_entry` does it.
bool begin_entry(JsHost& host, EntryFrame& frame, JsPhase phase, size_t budget_index) {
  if (host.shared->has_fatal()) {
    if (host.depth == 0) shut_down_vm(host);
    return false;
  }
  ++host.depth;
  frame.was_entered = host.entered;
  // A nested entry runs on what is left of the outer deadline. Giving it a fresh one would let
  // script extend its time by entering again.
  if (!frame.was_entered) start_budget(host, phase, budget_index);
  if (!frame.was_entered && phase == JsPhase::LoadingBundle) {
    if (const auto& vm = *host.vm.borrow()) frame.collection_threshold = runtime::begin_bundle_collection(*vm);
    // The hold request is used up by one outermost bundle load; later loads start without it.
    frame.hold_collection = std::exchange(host.hold_bundle_collection, false);
  }
  return true;
}

// The order matters. Jobs are drained while the deadline still applies, so endless promise
// reactions are cut off too. The depth drops before the shutdown check: going from 2 to 1 leaves
// the VM alone, going from 1 to 0 with a fatal message ends it.
void end_entry(JsHost& host, const EntryFrame& frame, bool drain_jobs) {
  if (drain_jobs) standard::scheduler::drain_pending_jobs(host);
  if (!frame.was_entered) clear_budget(host);
  if (frame.collection_threshold != 0) {
    if (const auto& vm = *host.vm.borrow()) runtime::end_bundle_collection(*vm, frame.collection_threshold, frame.hold_collection);
  }
  // Catches an out-of-memory state that no report has made fatal yet. If a script was both
  // interrupted and out of memory, its own report used the timeout sentence; that cleared the
  // phase, so this report reaches the memory branch and records the fatal message.
  if (host.oom->load(std::memory_order_relaxed) && !host.shared->has_fatal())
    report_script_error(host, ScriptErrorReport{kOutOfMemory, false});
  --host.depth;
  if (host.depth == 0 && host.shared->has_fatal()) shut_down_vm(host);
}

void release_bundle_collection(JsHost& host) {
  if (const auto& vm = *host.vm.borrow()) runtime::release_bundle_collection(*vm);
}

// Everything that holds script values goes first, then the context, then the runtime they belong
// to. Must not run while script is on the stack or the context is borrowed. Each part copes with
// being empty already.
void shut_down_vm(JsHost& host) {
  // Later wake-ups call nothing.
  host.wake_cell->clear();
  JsHostShared& shared = *host.shared;
  shared.wake_hook.replace(nullptr);
  shared.second_hook.replace(nullptr);
  // Script values that native code holds.
  { auto watched = host.watched.take(); }
  {
    auto map = shared.held_map.borrow_mut();
    for (auto& [key, value] : *map) value.reset();
    map->clear();
  }
  {
    auto list = shared.held_list.borrow_mut();
    for (auto& [key, value] : *list) value.reset();
    list->clear();
  }
  // The timer callbacks and frame callbacks hold script values too.
  { auto timers = shared.timers.timers.take(); }
  { auto frames = shared.timers.frames.take(); }
  // The per-runtime services end with the runtime (child processes, for
  // one, are stopped by their service's hook).
  if (shared.services.registry) shared.services.registry->run_teardown();

  if (host.context.borrow()->has_value()) {
    // The coverage, when a sink is installed.
    CoverageSink sink = host.coverage_sink.take();
    // Must come before the context's data is released: the read needs the live context and its
    // globals. The sink was taken out of the host, so it is used once.
    if (sink) read_test_coverage(host, sink);
    // The context's host data, under the lock.
    {
      auto live = host.context.borrow();
      runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
      state::release_context_data((*live)->context.get());
    }
    // The context itself; no borrow of it may be active.
    if (host.context.is_borrowed()) qel_util::invariant_stop(borrow::kAlreadyBorrowed);
    // The borrow and lock guard above ended with their block, as the context cannot be replaced
    // while borrowed.
    host.context.replace(std::nullopt);
  }
  // No more rejection notices.
  {
    auto vm = host.vm.borrow();
    // The tracker holds a reference to the shared state. Removing it drops that reference and
    // keeps the runtime's end from adding records to the list emptied next.
    if (*vm) runtime::set_rejection_tracker(**vm, std::nullopt);
  }
  // The rejections nobody reported.
  { auto records = shared.pending_rejections.take(); }
  // The runtime, with its last reference.
  host.vm.replace(nullptr);
}

void release_context_data(JSContext* ctx) { state::release_context_data(ctx); }

// Runs as a full entry; without context data or a registered dispatcher the event is dropped.
void run_touch_dispatch(JsHost& host, uint32_t node, uint8_t event_kind, std::shared_ptr<const void> payload) {
  enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st != nullptr && st->touch_dispatcher) st->touch_dispatcher(ctx, node, event_kind, payload);
  });
}

// Answers a report only when the promise has already been rejected, or belongs to another runtime;
// the caller passes it on. A pending promise is stored with `on_reject` for later.
std::optional<ScriptErrorReport> watch_returned_promise(JsHost& host, handles::HeldValue promise,
                                                        ReportCallback on_reject) {
  // Drained first, so a promise that only waits for queued jobs is judged by its final state and
  // not stored as pending.
  standard::scheduler::drain_pending_jobs(host);
  std::optional<ScriptErrorReport> report;
  {
    auto live = host.context.borrow();
    if (!live->has_value()) qel_util::invariant_stop(kLiveContext);
    runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
    JSContext* ctx = (*live)->context.get();
    // Checked before the promise is handed to this context, which must not touch another runtime's
    // values.
    if (promise.runtime() != JS_GetRuntime(ctx)) {
      report = script_error_from_text(kUnrelatedRuntime);
    } else {
      switch (JS_PromiseState(ctx, promise.get())) {
        case JS_PROMISE_PENDING:
          host.watched.borrow_mut()->push_back(WatchedPromise{std::move(promise), std::move(on_reject)});
          break;
        case JS_PROMISE_REJECTED: {
          handles::Value reason(ctx, JS_PromiseResult(ctx, promise.get()));
          report = script_error_from_exception(ctx, reason.get());
          break;
        }
        default:
          // Fulfilled, or not a promise at all: nothing to report.
          break;
      }
    }
    // Any reference still held here is released while the lock is held, not when the parameter
    // goes out of scope after it.
    promise.reset();
  }
  if (report) return decorate_script_error(host, *report);
  return std::nullopt;
}

// Two kinds of failure: a NUL inside the source fails the result itself, naming its offset (1 for
// "a", NUL, "b"), while a script that does not parse or throws gives a successful result holding
// the exception marker.
qel_util::Result<handles::Value> evaluate(JSContext* ctx, std::string_view source, const char* file_name,
                                          int flags) {
  // An empty view may have no data at all, which memchr must not see.
  if (const void* nul = source.empty() ? nullptr : std::memchr(source.data(), '\0', source.size()))
    return qel_util::fail(fmt::runtime(kInternalNul), static_cast<const char*>(nul) - source.data());
  // QuickJS reads the source as a terminated buffer.
  std::string buffer(source);
  return handles::Value(ctx, JS_Eval(ctx, buffer.c_str(), buffer.size(), file_name, flags));
}

// --- Errors ----------------------------------------------------------------

void report_script_error(JsHost& host, const ScriptErrorReport& report) {
  // A script cut off because the engine is stopping (its window closed in
  // the middle of a timer's work) did not fail: the stop's interruption is
  // no uncaught error of the application's.
  if (host.cells->stop && host.cells->stop->load(std::memory_order_relaxed) != 0) {
    QEL_DEBUG(kLogTarget, "script stopped with the engine: {}", report.text);
    return;
  }
  // Decorated once, because doing so uses up the recorded interruption.
  ScriptErrorReport decorated = decorate_script_error(host, report);
  if (host.on_error) {
    host.on_error(decorated);
  } else {
    QEL_ERROR(kLogTarget, "uncaught exception: {}", decorated.text);
  }
}

// An interruption is looked at before memory, and the exchange makes it count for one report only.
// The out-of-memory flag is not reset here, so later reports carry that sentence too.
ScriptErrorReport decorate_script_error(JsHost& host, const ScriptErrorReport& report) {
  const uint8_t interrupted = std::exchange(host.cells->interrupted_phase, kNoPhase);
  if (interrupted != kNoPhase) {
    // Phase value 0 picks the first budget, the bundle's; any other picks the call budget. A
    // budget of 2 seconds is shown as 2000.
    const deadline::Duration budget = host.budgets[interrupted == 0 ? 0 : 1];
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(budget).count();
    return {fmt::format(fmt::runtime(kInterrupted), phase_text(interrupted), millis) + "\n" +
                report.text,
            report.thrown_null};
  }
  if (host.oom->load(std::memory_order_relaxed)) {
    std::string sentence = fmt::format(fmt::runtime(kOutOfMemorySentence), host.heap_limit / 1'048'576);
    // From here on the host is closing: `begin_entry` refuses new work. A limit of 67108864 bytes
    // is named as 64 in the sentence.
    host.shared->record_fatal(sentence);
    return {sentence + "\n" + report.text, report.thrown_null};
  }
  return report;
}

namespace {

// Reading a property can run a getter that throws. Such a failure is taken off the context and
// answered as nullopt, as is a value that is not a string, so describing one error does not leave
// another pending.
std::optional<std::string> string_property(JSContext* ctx, JSValueConst object, const char* name) {
  handles::Value value = handles::property(ctx, object, name);
  if (value.is_exception()) {
    handles::take_exception(ctx);
    return std::nullopt;
  }
  if (!JS_IsString(value.get())) return std::nullopt;
  handles::CString text(ctx, value.get());
  if (!text.ok()) {
    handles::take_exception(ctx);
    return std::nullopt;
  }
  return text.str();
}

// String(value); empty when the conversion throws.
std::string to_string_lossy(JSContext* ctx, JSValueConst value) {
  if (JS_IsSymbol(value)) {
    // String() describes a symbol; a plain conversion would throw.
    std::optional<std::string> description = string_property(ctx, value, "description");
    // A symbol without a description gives "Symbol()".
    return "Symbol(" + description.value_or("") + ")";
  }
  auto text = web::value_to_string(ctx, value);
  if (!text) {
    handles::take_exception(ctx);
    return {};
  }
  return std::move(*text);
}

}  // namespace

namespace {

// A TypeError with message "bad" gives "TypeError: bad", then its stack on the next line. A
// message or stack that cannot be read as a string is left out, but the colon stays.
std::string headed_error_text(JSContext* ctx, JSValueConst error, std::string_view head) {
  std::string text(head);
  text += ':';
  if (auto message = string_property(ctx, error, "message")) text += " " + *message;
  if (auto stack = string_property(ctx, error, "stack")) text += "\n" + *stack;
  return text;
}

}  // namespace

std::string error_text(JSContext* ctx, JSValueConst error) { return headed_error_text(ctx, error, "Error"); }

// Uses the error's own name, unlike `error_text`, which heads every error with "Error".
std::string thrown_error_text(JSContext* ctx, JSValueConst error) {
  std::optional<std::string> name = string_property(ctx, error, "name");
  return headed_error_text(ctx, error, name && !name->empty() ? *name : std::string("Error"));
}

// The numbers are indexes into the table in `value_kind_name` and are compared as literals below,
// so all of these must change together.
uint8_t value_kind(JSContext* ctx, JSValueConst value) {
  switch (handles::kind_tag(value)) {
    case JS_TAG_UNINITIALIZED:
      return 0;
    case JS_TAG_UNDEFINED:
      return 1;
    case JS_TAG_NULL:
      return 2;
    case JS_TAG_BOOL:
      return 3;
    case JS_TAG_INT:
      return 4;
    case JS_TAG_FLOAT64:
      return 5;
    case JS_TAG_STRING:
      return 6;
    case JS_TAG_SYMBOL:
      return 7;
    case JS_TAG_MODULE:
      return 15;
    case JS_TAG_BIG_INT:
    case JS_TAG_SHORT_BIG_INT:
      return 16;
    case JS_TAG_OBJECT:
      // The first match wins. An ordinary function can be constructed and is 9, an arrow function
      // is 10, and a proxy around a function is caught by one of those two before the proxy test.
      if (JS_IsArray(value)) return 8;
      if (JS_IsConstructor(ctx, value)) return 9;
      if (JS_IsFunction(ctx, value)) return 10;
      if (JS_IsPromise(value)) return 11;
      if (JS_IsError(value)) return 12;
      if (JS_IsProxy(value)) return 13;
      return 14;
    default:
      return 17;
  }
}

const char* value_kind_name(uint8_t kind) {
  static constexpr const char* kNames[] = {
      "uninitialized", "undefined", "null",    "bool",  "int",   "float",  "string", "symbol",  "array",
      "constructor",   "function",  "promise", "exception", "proxy", "object", "module", "big_int", "Unknown type"};
  // Kinds 0 to 16 have names of their own; anything above shares the last one.
  return kNames[kind < 17 ? kind : 17];
}

std::string thrown_value_text(JSContext* ctx, JSValueConst value) {
  const uint8_t kind = value_kind(ctx, value);
  switch (kind) {
    case 3:
    case 4:
    case 5:
      return to_string_lossy(ctx, value);
    case 6: {
      // A thrown string is shown as JSON, in quotes and with escapes, so that 'a' reads as "a"
      // with its quotes. If that fails, the bare string is used.
      handles::Value json(ctx, JS_JSONStringify(ctx, value, JS_UNDEFINED, JS_UNDEFINED));
      if (JS_IsString(json.get())) return to_string_lossy(ctx, json.get());
      if (json.is_exception()) handles::take_exception(ctx);
      return to_string_lossy(ctx, value);
    }
    case 8:
    case 14:
    case 12:
      return describe_value(ctx, value);
    default:
      // The remaining kinds show only their name: a thrown function reads "constructor" or
      // "function", a thrown null "null".
      return value_kind_name(kind);
  }
}

ScriptErrorReport script_error_from_exception(JSContext* ctx, JSValueConst exception) {
  if (JS_IsError(exception)) return {thrown_error_text(ctx, exception), false};
  // A thrown null is flagged as well as described, since its text alone equals that of no other
  // thrown kind but is no reliable test.
  return {std::string(kThrownNotAnError) + thrown_value_text(ctx, exception) + "\n", JS_IsNull(exception)};
}

ScriptErrorReport script_error_from_text(std::string text) { return {std::move(text), false}; }

// Does nothing unless `result` is the exception marker. Otherwise it takes the exception off the
// context, so the next call starts without one; `result` stays the caller's to free.
void report_pending_exception(JsHost& host, JSContext* ctx, JSValueConst result) {
  if (!JS_IsException(result)) return;
  handles::Value exception = handles::take_exception(ctx);
  report_script_error(host, script_error_from_exception(ctx, exception.get()));
}

// Unlike `thrown_value_text`, this leaves a string unquoted. Arrays and plain objects become JSON:
// {a: 1} gives {"a":1}.
std::string describe_value(JSContext* ctx, JSValueConst value) {
  if (JS_IsString(value)) return to_string_lossy(ctx, value);
  const uint8_t kind = value_kind(ctx, value);
  if (kind == 8 || kind == 14) {
    handles::Value json(ctx, JS_JSONStringify(ctx, value, JS_UNDEFINED, JS_UNDEFINED));
    if (json.is_exception()) {
      handles::take_exception(ctx);
    } else if (JS_IsString(json.get())) {
      return to_string_lossy(ctx, json.get());
    } else if (!json.is_undefined()) {
      qel_util::invariant_stop("JS_JSONStringify did not return either an exception, undefined, or a string");
    }
    // Reached when JSON gives no text: a cycle makes it throw, and a `toJSON` returning undefined
    // gives undefined. A plain object then reads "[object Object]".
    return to_string_lossy(ctx, value);
  }
  if (kind == 9 || kind == 10) {
    std::optional<std::string> name = string_property(ctx, value, "name");
    return fmt::format("[Function {}]", name && !name->empty() ? *name : "(anonymous)");
  }
  if (kind == 12) return error_text(ctx, value);
  return to_string_lossy(ctx, value);
}

JSValue rethrow_job(JSContext* ctx, int argc, JSValueConst* argv) noexcept {
  // The arguments are borrowed while a throw takes its value over, hence the extra reference.
  return JS_Throw(ctx, argc > 0 ? JS_DupValue(ctx, argv[0]) : JS_UNDEFINED);
}

JSValue stop_with_message(JSContext* ctx, JsHostShared& shared, std::string_view message) {
  // Recorded before the throw: script may catch the RangeError, but the fatal message still ends
  // the VM when the outermost entry does. The record keeps the message whole, while the
  // exception's text is empty if it holds a NUL.
  shared.record_fatal(std::string(message));
  const bool has_nul = message.find('\0') != std::string_view::npos;
  const std::string text = has_nul ? std::string() : std::string(message);
  return JS_ThrowRangeError(ctx, "%s", text.c_str());
}

}  // namespace qel_js::host
