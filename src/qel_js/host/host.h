// The JS runtime host: the engine thread's record of the application's one
// JavaScript VM.
//
// `JsHost` holds the VM (a QuickJS runtime with its heap account) and its one
// context, the runtime lock guarding both, the time budget of the running
// script, the heap limit and the out-of-memory flag, the callbacks through
// which script failures leave the VM, and the orderly teardown.
//
// Every entry into script goes through `enter_js`: it runs nothing once a
// fatal message is recorded, sets the deadline when it is the outermost
// entry, takes the runtime lock without waiting, runs its body with the
// context, drains the jobs, turns an exhausted heap into the "out of memory"
// report, and shuts the VM down when it is the last to leave with a fatal
// message recorded.
//
// Engine thread only; the wake cell is the one part other threads touch.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/element/value_host.h"
#include "qel_core/messages/op_list.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/paint/display_list.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/heap.h"
#include "qel_js/context/runtime.h"
#include "qel_js/context/deadline.h"
#include "qel_js/context/timers.h"
#include "qel_util/clock.h"
#include "qel_util/error.h"
#include "qel_util/rc.h"

namespace qel_js::inline context::host_channel {
class Channel;
}

namespace qel_js::host {

// Fixed texts of the host.
inline constexpr const char* kLiveContext = "live JS context";
inline constexpr const char* kLiveVm = "live VM";
inline constexpr const char* kOutOfMemory = "out of memory";
inline constexpr const char* kUnrelatedRuntime = "Restoring Persistent in an unrelated runtime";
inline constexpr const char* kInterrupted = "the script was interrupted: {} exceeded its budget of {} ms";
inline constexpr const char* kOutOfMemorySentence =
    "the script ran out of memory (the JS heap is limited to {} MB) and was stopped. Keep large data out of "
    "JS: load it in pages, or keep it on the native side (a server, a native module) and hand JS only what it "
    "shows.";
// The head of the report of a thrown value that is not an Error object
// (`throw "boom"`), followed by the value as `thrown_value_text` writes it.
inline constexpr const char* kThrownNotAnError = "a value that is not an Error was thrown: ";
inline constexpr const char* kConversionError = "Error converting from js '{}' into type '{}'";
inline constexpr const char* kInternalNul =
    "String contained internal null bytes: nul byte found in provided data at position: {}";
inline constexpr const char* kLogTarget = "js";

enum class JsPhase : uint8_t { LoadingBundle = 0, CallIntoJs = 1 };
inline constexpr uint8_t kNoPhase = 2;
// "loading the bundle", "a call into JS".
const char* phase_text(uint8_t phase);

// One failure that leaves the VM.
struct ScriptErrorReport {
  std::string text;
  // The thrown value was null (QuickJS throws null when even the error
  // object of an allocation failure cannot be made).
  bool thrown_null = false;
  friend bool operator==(const ScriptErrorReport&, const ScriptErrorReport&) = default;
};
using ReportCallback = std::function<void(const ScriptErrorReport&)>;

struct RejectionRecord {
  handles::HeldValue promise;
  handles::HeldValue reason;
  // The promise's engine object (its identity).
  const void* identity = nullptr;
};

using SharedHook = std::shared_ptr<std::function<void()>>;

struct DisposeCallback {
  std::shared_ptr<std::function<void()>> callback;
};

struct JsHost;

// The host's shared record: reference counted, engine thread only; the
// timers and the context state hold references to it too.
// Canvas text measuring that the engine installs over its text system:
// the advance width of a text in a font, and the font's ascent and
// descent. Unset: widths and metrics are 0.
struct CanvasTextServices {
  std::function<float(const qel_core::paint::CanvasFont&, std::string_view)> width;
  std::function<std::pair<float, float>(const qel_core::paint::CanvasFont&, std::string_view)> metrics;
};

struct JsHostShared : qel_util::RcCounted {
  // Only the first message is kept.
  borrow::BorrowCell<std::optional<std::string>> fatal_message;
  borrow::BorrowCell<std::vector<RejectionRecord>> pending_rejections;
  // Script values kept alive for native services.
  borrow::BorrowCell<std::vector<std::pair<uint64_t, handles::HeldValue>>> held_list;
  borrow::BorrowCell<std::unordered_map<uint64_t, handles::HeldValue>> held_map;
  borrow::BorrowCell<SharedHook> wake_hook;
  // Kept for the engine's own use; cleared at teardown.
  borrow::BorrowCell<SharedHook> second_hook;
  // The system services' dispose callbacks, run when the context is released.
  borrow::BorrowCell<std::vector<DisposeCallback>> dispose_callbacks;
  timers::TimerGroups timers;
  // The node commands the script queued since the engine's last op batch,
  // in append order, and how many may wait at once.
  borrow::BorrowCell<qel_core::messages::OpList> pending_ops;
  uint64_t batch_cap = 8'000'000;
  // The most cells one canvas call list may hold when it is converted (a
  // draw run or an offscreen encode).
  uint64_t canvas_value_limit = 4'194'304;
  CanvasTextServices canvas_text;
  // Animation operations queued where no command can be (finalizers of
  // animated values), for the engine to hand to the animation graph.
  borrow::BorrowCell<std::vector<qel_core::messages::AnimationOp>> deferred_animations;
  // Node ids whose script objects were collected, for the core to release
  // (finalizers cannot queue commands either).
  borrow::BorrowCell<std::vector<uint32_t>> released_nodes;
  // The font files the script named with `font`, in call order, for the
  // engine's next font loading step.
  borrow::BorrowCell<std::vector<std::string>> font_requests;
  // Asynchronous native calls that run as tasks of the engine's executor
  // and have not ended yet (the engine is not idle while any run).
  std::uint64_t running_native_calls = 0;
  // Set when the root's state changed on the script side; handed over as
  // one ExitApp view command for node 1.
  bool root_changed = false;
  // The channel to the embedding application; none: this platform has no
  // host.
  std::shared_ptr<host_channel::Channel> channel;
  // What native services reach through the value host: the runtime's
  // grants (everything granted until the engine hands over the
  // application's) and its registry of per-runtime services.
  qel_core::element::ServiceContext services{
      .capabilities = qel_core::access::share_grants(qel_core::access::allow_all_capabilities())};
  // The `process` global's one-shot installer mark.
  bool process_installed = false;
  // The platform's pacing byte as last reported (nonzero: attaching is
  // paced by distance from the visible area).
  std::uint8_t pacing_flag = 1;
  // The clock the host was given (deterministic runs and tests); none: the
  // real clock, and the script's Date and performance stay the engine's.
  const qel_util::Clock* clock_override = nullptr;

  const qel_util::Clock& clock() const { return clock_override ? *clock_override : qel_util::real_clock(); }
  // The host, for native code that must enter the script from a context
  // (reactive memos); none once the host is gone.
  JsHost* host = nullptr;

  // Records `message` unless one is recorded; true when it was recorded.
  bool record_fatal(std::string message);
  bool has_fatal() const;
};

// The cells the interrupt check shares with the host.
struct InterruptCells : qel_util::RcCounted {
  std::optional<deadline::Instant> deadline;
  uint8_t phase = static_cast<uint8_t>(JsPhase::CallIntoJs);
  uint8_t interrupted_phase = kNoPhase;
  // Set by the engine (from any thread) to stop the running script.
  std::shared_ptr<std::atomic<uint8_t>> stop;
};

// The wake cell: the only part of the host that other threads touch.
class WakeCell {
 public:
  void set(SharedHook hook);
  void clear();
  // Takes a reference to the hook under the lock and calls it after
  // releasing the lock; nothing when none is installed.
  void wake();

 private:
  std::mutex mutex_;
  SharedHook hook_;
};

struct LiveContext {
  handles::Context context;
  qel_util::Rc<runtime::RuntimeLock> lock;
};

// A promise that a call into JS returned and that has not settled yet, and
// who hears of its rejection (none: the host error handler).
struct WatchedPromise {
  handles::HeldValue promise;
  ReportCallback on_reject;
};

struct CoverageMapEntry {
  uint32_t number = 0;
  std::optional<std::string> label;
  friend bool operator==(const CoverageMapEntry&, const CoverageMapEntry&) = default;
};
struct CoverageFile {
  std::string file;
  std::vector<CoverageMapEntry> map;
  std::vector<uint64_t> counters;
  friend bool operator==(const CoverageFile&, const CoverageFile&) = default;
};
using CoverageResult = std::variant<std::vector<CoverageFile>, std::string>;
using CoverageSink = std::shared_ptr<std::function<void(CoverageResult)>>;

struct JsHost {
  borrow::BorrowCell<std::vector<WatchedPromise>> watched;
  borrow::BorrowCell<std::optional<LiveContext>> context;
  borrow::BorrowCell<std::unique_ptr<runtime::Vm>> vm;
  ReportCallback on_error;
  ReportCallback on_rejection;
  uint64_t depth = 0;
  borrow::BorrowCell<CoverageSink> coverage_sink;
  std::shared_ptr<WakeCell> wake_cell = std::make_shared<WakeCell>();
  heap::OomFlag oom;
  qel_util::Rc<JsHostShared> shared;
  qel_util::Rc<InterruptCells> cells;
  uint64_t heap_limit = 0;
  // Index 0: "loading the bundle"; index 1: "a call into JS".
  std::array<deadline::Duration, 2> budgets{};
  // The clock the budgets are measured on; never null once created.
  const qel_util::Clock* budget_clock = nullptr;
  bool entered = false;
  // The next outermost bundle entry holds its raised collection threshold
  // past its end (runtime::end_bundle_collection), until
  // release_bundle_collection; cleared by that entry.
  bool hold_bundle_collection = false;

  JsHost() = default;
  JsHost(const JsHost&) = delete;
  JsHost& operator=(const JsHost&) = delete;
  // Tears the VM down when the owner did not.
  ~JsHost();
};

struct HostOptions {
  uint64_t heap_limit = 268'435'456;
  uint64_t stack_size = 4'194'304;
  deadline::Duration bundle_budget = std::chrono::seconds(10);
  deadline::Duration call_budget = std::chrono::seconds(2);
  // The clock of every deadline (the budgets' too, unless `budget_clock` is
  // given) and of the script's time; it must outlive the host. None: the
  // real clock.
  const qel_util::Clock* clock = nullptr;
  // The clock of the entry budgets only, when it is not `clock`: a host on
  // virtual time still measures its budgets in real time. It must outlive
  // the host. None: `clock`.
  const qel_util::Clock* budget_clock = nullptr;
};

// Creates the runtime with the heap account and the stack size, its one
// context, and a host around them with the interrupt check and the
// rejection tracker installed (what the engine's run loop does at start;
// the context set-up runs afterwards).
qel_util::Result<std::unique_ptr<JsHost>> create(const HostOptions& options);

// The interrupt check of the running script: the stop flag, then the
// deadline (an instant strictly later than it interrupts).
bool interrupt_check(InterruptCells& cells, const qel_util::Clock& clock);

// --- Entries ---------------------------------------------------------------

// What an entry remembers between its start and its end.
struct EntryFrame {
  bool was_entered = false;
  // The collector's threshold before an outermost bundle entry raised it
  // (runtime::begin_bundle_collection); 0 for other entries.
  size_t collection_threshold = 0;
  // The threshold is held past the entry's end (JsHost::hold_bundle_collection).
  bool hold_collection = false;
};
// The start of an entry: the fatal check (shutting the VM down when no
// entry is active), the depth, the outermost deadline. False when nothing
// may run.
bool begin_entry(JsHost& host, EntryFrame& frame, JsPhase phase, size_t budget_index);
// The end of an entry: the job pump (unless `drain_jobs` is false), the
// deadline cleared by the outermost entry, the out-of-memory report, the
// depth, and the shutdown by the last one out.
void end_entry(JsHost& host, const EntryFrame& frame, bool drain_jobs = true);
// Ends the hold a bundle entry left (JsHost::hold_bundle_collection): the
// threshold the bundle raised is the engine's again.
void release_bundle_collection(JsHost& host);
// The deadline of an outermost entry or pump.
void start_budget(JsHost& host, JsPhase phase, size_t budget_index);
void clear_budget(JsHost& host);

// The full entry sequence around `body(JSContext*)`, which runs with the
// runtime lock held. Entries nest only through the job pump.
template <class Body>
void enter_js(JsHost& host, Body&& body, JsPhase phase = JsPhase::CallIntoJs, size_t budget_index = 1) {
  EntryFrame frame;
  if (!begin_entry(host, frame, phase, budget_index)) return;
  {
    auto live = host.context.borrow();
    if (!live->has_value()) qel_util::invariant_stop(kLiveContext);
    runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
    body((*live)->context.get());
  }
  end_entry(host, frame);
}

// An entry that only stores something: the context borrow and the lock,
// nothing else (no deadline, no depth, no jobs, no out-of-memory check).
template <class Body>
void enter_lock_only(JsHost& host, Body&& body) {
  auto live = host.context.borrow();
  if (!live->has_value()) qel_util::invariant_stop(kLiveContext);
  runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
  body((*live)->context.get());
}

// Runs `body(JSContext*)` inside the entry in progress when the runtime lock
// is held (the script is running, or the context is being set up), else in
// a full entry. Nothing when the context is gone or a fatal message stops
// every entry.
template <class Body>
void enter_or_continue(JsHost& host, Body&& body) {
  {
    auto live = host.context.borrow();
    if (!live->has_value()) return;
    if ((*live)->lock->held()) {
      body((*live)->context.get());
      return;
    }
  }
  enter_js(host, body);
}

// Platform entry: hands an element event (target node, event kind, payload
// record) to the context's responder dispatch inside a full entry.
void run_touch_dispatch(JsHost& host, uint32_t node, uint8_t event_kind, std::shared_ptr<const void> payload);

// Tears the VM down: hooks cleared, held values released, the coverage
// handed to the sink, the context state released, then the context and the
// runtime freed. A second call does nothing more.
void shut_down_vm(JsHost& host);

// Releases the context's host data (the JsContextState) under the lock.
void release_context_data(JSContext* ctx);

// Checks a promise that a call into JS returned (after pumping jobs): a
// rejected one gives its report, a pending one is watched. A watched
// promise that rejects later is reported through `on_reject` when given,
// else through the host error handler.
std::optional<ScriptErrorReport> watch_returned_promise(JsHost& host, handles::HeldValue promise,
                                                        ReportCallback on_reject = nullptr);

// Evaluates a script source. The source bytes must hold no NUL.
qel_util::Result<handles::Value> evaluate(JSContext* ctx, std::string_view source, const char* file_name,
                                          int flags);

// --- The script's node commands ------------------------------------------------

// Moves the script's queued changes to the end of `ops`, in this order: the
// pending commands (the two lists are swapped whole when `ops` is empty, so
// the script keeps the buffer's empty blocks; otherwise the pending list's
// blocks are linked after the buffer's: no command moves either way), a
// ReleaseNodeRecord per released node id, an Animate command per deferred
// animation change, and the root-change notice. Every list is empty
// afterwards.
void flush_pending_changes(JsHostShared& shared, qel_core::messages::OpList& ops);

// --- Errors ----------------------------------------------------------------

void report_script_error(JsHost& host, const ScriptErrorReport& report);
ScriptErrorReport decorate_script_error(JsHost& host, const ScriptErrorReport& report);
// The report of an exception value taken out of the context.
ScriptErrorReport script_error_from_exception(JSContext* ctx, JSValueConst exception);
// The report of a binding error text (not an exception).
ScriptErrorReport script_error_from_text(std::string text);
// When `result` is an exception marker, takes the pending exception and
// reports it.
void report_pending_exception(JsHost& host, JSContext* ctx, JSValueConst result);
// The text of any script value (unhandled rejections, the console).
std::string describe_value(JSContext* ctx, JSValueConst value);
// "Error:", the message and the stack of an Error object.
std::string error_text(JSContext* ctx, JSValueConst error);
// The same headed by the error's class instead ("TypeError:", from its
// `name` when that is a non-empty string, else "Error:"): the text by which
// a thrown error is reported, so a report tells what kind of fault it was.
std::string thrown_error_text(JSContext* ctx, JSValueConst error);
// A thrown value as the script would write it: a string quoted as JSON, a
// number or boolean as its text, an array or object as its JSON (where it
// has one), an Error as its error text, null and undefined by name, and
// any other kind (a function, a symbol) by its kind name.
std::string thrown_value_text(JSContext* ctx, JSValueConst value);
// The value kinds of conversion errors (0 "uninitialized" ... 17).
uint8_t value_kind(JSContext* ctx, JSValueConst value);
const char* value_kind_name(uint8_t kind);

// A job that throws its first argument: queued with one argument so that an
// exception is reported through the job pump.
JSValue rethrow_job(JSContext* ctx, int argc, JSValueConst* argv) noexcept;

// Throws `message` into the script as a RangeError after recording it as
// the fatal message (unless one is recorded).
JSValue stop_with_message(JSContext* ctx, JsHostShared& shared, std::string_view message);

// --- Values the native side writes -------------------------------------------

// The script's `fpsEnabled` (false until written), `perfStats` (null until
// written) and `inputModality` (null until written), whose accessors module
// "qel/device" exports. Each is an environment slot's signal of the context
// (14, 15 and 22), so every computation that reads it reruns on a write.
// Each writer is one full entry that writes the value, runs the post-call
// step (the effects the write made due) and reports what it throws.
enum class DeviceValue : uint8_t { FpsEnabled = 0, PerfStats = 1, InputModality = 2 };
inline constexpr size_t kDeviceSlots[3] = {14, 15, 22};
inline constexpr const char* kPointerModality = "pointer";
inline constexpr const char* kKeyboardModality = "keyboard";

// The value's Signal wrapper: a new reference, or the exception marker.
JSValue device_signal(JSContext* ctx, DeviceValue which);
// Writes the frame figures into `perfStats` as {fps, refreshRate, dropped,
// memory} (absent figures as null), or null when there are none. A failure
// to build the object writes undefined and discards its exception.
void update_perf_overlay(JsHost& host, const qel_core::ambient::FrameStatsSummary& snapshot);
// Writes whether the frame-rate display is on into `fpsEnabled`.
void set_fps_enabled(JsHost& host, bool on);
// Writes "pointer" (true) or "keyboard" (false) into `inputModality`.
void set_input_modality(JsHost& host, bool pointer);

// The script engine's allocated heap bytes and live objects (negative
// readings as 0).
struct MemoryUsage {
  uint64_t heap_bytes = 0;
  uint64_t objects = 0;
};
MemoryUsage memory_usage(JsHost& host);
// A full entry that runs the script engine's collector over the whole
// runtime and then trims the reactive runtime's arena (trailing free slots
// go, storage is given back; reactive.h `trim_arena`).
void collect_garbage(JsHost& host);

// --- Test coverage ---------------------------------------------------------

// Reads `__qel_test_coverage` and calls the sink once with the files or an
// error text. Run by shut_down_vm when a sink is installed.
void read_test_coverage(JsHost& host, const CoverageSink& sink);

}  // namespace qel_js::host
