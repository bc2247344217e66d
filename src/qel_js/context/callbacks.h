// Callback handles: native code keeps script functions (and promises) and
// calls them later, often from where no script runs (a task, a node
// command being applied, a finalizer).
//
// A handle carries only a numeric id into its context's `CallbackRegistry`,
// which owns the script value; releasing the last reference to the handle
// removes the entry. Three ways of calling:
// - `call` runs the function at once, and only inside a synchronous call
//   from the script (anything else is a misuse of the handle);
// - `post` files the call into the context's `CallQueue`, which the engine
//   drains in order. A post made by native code that the script called is
//   held back until the node commands the script queued before it have been
//   applied (a `CoreCall` command marks it ready), so calls and node
//   commands keep their order;
// - a record with the await flag answers with the settled value of the
//   promise that the function returns (or of the held promise).
// A script exception comes back to the native caller as a `CallError`.
//
// Engine thread only; the queue's waker is the one cross-thread part.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/script_call.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/value_host.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::inline context::callbacks {

inline constexpr const char* kCalledDuringCollection =
    "a JS function cannot be called while JS collects garbage (a value dropped by the collector): use `post`";
inline constexpr const char* kCallOutsideScript =
    "`Callback::call` runs the function inside a synchronous call from JS; elsewhere (in a task) use `post` or "
    "`call_async`";
inline constexpr const char* kOtherVm = "the function belongs to another VM";
inline constexpr const char* kAnException = "an exception";

using TypeId = qel_core::reactive::TypeId;
using CallError = qel_core::executor::CallFailure;

// The identity only script callback handles answer.
inline constexpr TypeId kScriptHandleIdentity =
    qel_core::reactive::detail::fnv1a_128("qel_js::callbacks::ScriptHandle");

// A successful call: the returned value, readable through the call's host
// for the duration of the reply.
struct CallSuccess {
  value_host::ScriptValueHost* host = nullptr;
  JSValueConst value = JS_UNDEFINED;
};
using ReplyOutcome = std::expected<CallSuccess, CallError>;

using ArgumentBuilder =
    std::move_only_function<std::expected<std::vector<handles::Value>, std::string>(value_host::ScriptValueHost&)>;
using Reply = std::move_only_function<void(ReplyOutcome)>;

class CallTarget;
using CallTargetRef = std::shared_ptr<CallTarget>;

// One request to call a target; moved, never shared. Dropping it unanswered
// drops the builder and the reply without calling them.
struct CallRecord {
  ArgumentBuilder arguments;
  Reply reply;
  CallTargetRef target;
  bool await = false;
  bool details = false;
};

// Calls the reply (if any) once with the outcome, then drops the record.
void answer(CallRecord record, ReplyOutcome outcome);

class CallTarget {
 public:
  virtual ~CallTarget() = default;
  virtual TypeId type_identity() const = 0;
  virtual void call(CallRecord record) = 0;
  virtual void post(CallRecord record) = 0;
  // A new reference to the held value while it is held.
  virtual std::optional<handles::Value> script_value() const = 0;
};

// What `NativeObject::visit_callbacks` reports targets to.
class CallbackVisitor {
 public:
  virtual ~CallbackVisitor() = default;
  virtual void visit(const CallTargetRef& target) = 0;
};

// The context's table of held script values.
struct CallbackRegistry {
  // Set each time a handle is made; cleared at teardown.
  JSContext* context = nullptr;
  borrow::BorrowCell<std::unordered_map<uint64_t, JSValue>> table;
  uint64_t next_id = 0;
  // Ids whose handle went while the table was borrowed; removed at the next
  // chance, so releases during a borrow cannot make the table grow for ever.
  std::vector<uint64_t> deferred_releases;
};

struct QueueEntry {
  enum class Kind : uint8_t { Ready = 0, Ordered = 1, Stop = 2 };
  Kind kind = Kind::Ready;
  bool ready = false;
  uint64_t sequence = 0;
  CallRecord record;
  // A cancelled held call never runs: the drain drops it where it stands,
  // and it holds back nothing behind it.
  bool cancelled = false;
};

using QueueWaker = std::shared_ptr<const std::function<void()>>;

// The element call queue of one context.
struct CallQueue {
  borrow::BorrowCell<std::deque<QueueEntry>> entries;
  uint64_t sequence = 0;
  borrow::BorrowCell<QueueWaker> waker;
  // Raised while node commands are being applied.
  uint32_t applying = 0;
  bool closed = false;
};

// Installs `waker` as the queue's notifier, replacing any other (none
// removes it); answers the one it replaced. A notifier may call this while
// it runs: `wake` holds its own reference for the call.
QueueWaker install_waker(CallQueue& queue, QueueWaker waker);
// Calls the installed waker once (nothing when none is installed).
void wake(CallQueue& queue);
// Marks the ordered entry with `sequence` ready and wakes the queue.
void mark_ready(CallQueue& queue, uint64_t sequence);
// Cancels the oldest held entry with `sequence` that is not cancelled yet
// and wakes the queue, so that the drain drops it; answers whether one
// was. Nothing matching: nothing changes and nobody is woken.
bool cancel_queued(CallQueue& queue, uint64_t sequence);

// The per-context part of this module, kept in the context state.
struct CallbackState {
  std::shared_ptr<CallbackRegistry> registry = std::make_shared<CallbackRegistry>();
  std::shared_ptr<CallQueue> queue = std::make_shared<CallQueue>();
};

// A handle on a function (ValueHost operation 25); none for other values.
CallTargetRef make_function_handle(JSContext* ctx, JSValueConst value);
// A handle on any value; a promise is marked handled first (operation 26).
CallTargetRef make_value_handle(JSContext* ctx, JSValueConst value);

// Runs one call record in the context. A reply-less call that throws leaves
// its exception in `posted_exception` when one is given and empty (else the
// exception is thrown again from a job, to be reported).
void run_call(JSContext* ctx, CallRecord record, std::optional<handles::Value>* posted_exception = nullptr);

// Whether a call is ready at the front of the context's queue: false with no
// context or an empty queue, or while the front is a held call whose flag is
// clear; true otherwise (an end mark at the front counts).
bool has_pending_core_calls(host::JsHost& host);
// One run of the queue, in a full entry: the entries ready at the front are
// taken (up to a held call that is not ready, or up to and including an end
// mark, which is consumed) before any of them runs. A call that throws ends
// the run: its exception is reported and the rest of the run is dropped.
// Once the host has a fatal message the queue is closed and emptied unrun.
void run_core_calls(host::JsHost& host);

std::string exception_text(JSContext* ctx, JSValueConst exception);
CallError exception_to_call_error(JSContext* ctx, JSValueConst exception, bool details);

// For native objects' collector hooks: reports a script handle's held value
// to the mark function; takes a script handle's entry out of its registry
// at once. Other targets are left alone.
void mark_target(JSRuntime* rt, const CallTarget& target, JS_MarkFunc* mark);
void forget_target(const CallTarget& target);

// Teardown: forgets the context and frees the held values.
void release_state(JSContext* ctx, CallbackState& state);

}  // namespace qel_js::context::callbacks
