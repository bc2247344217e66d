/*
 * Lets native code hold script values through numbered handles and call them. The registry's table
 * owns one reference per id, which the handle's destructor gives back. A direct call goes straight
 * to run_call; a posted one waits in the CallQueue until run_core_calls takes it from the front
 * and passes it to run_call, which replies through answer. Freeing values, destroying records and
 * running wakers may all re-enter this code, so they are kept outside the borrows of the table and
 * queue. release_state ends it all, though handles may live on.
 */
#include "qel_js/context/callbacks.h"

#include <algorithm>
#include <utility>

#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/protocol/json.h"
#include "qel_js/context/state.h"
#include "qel_util/panic.h"

namespace qel_js::inline context::callbacks {
namespace {

namespace op = qel_core::messages;
using value_host::JsHostFrame;
using value_host::ScriptValueHost;

// Removes `id` from the table and frees its value after the borrow ends
// (freeing may run finalizers that release other handles).
void remove_now(CallbackRegistry& registry, uint64_t id) {
  JSValue value = JS_UNDEFINED;
  bool found = false;
  {
    auto table = registry.table.borrow_mut();
    if (auto it = table->find(id); it != table->end()) {
      value = it->second;
      found = true;
      table->erase(it);
    }
  }
  if (found && registry.context != nullptr) JS_FreeValue(registry.context, value);
}

// Frees the ids whose release came while the table was borrowed. The id is popped before its value
// is freed, because that free may release more handles and come back here; both conditions are
// read again on each round for the same reason.
void flush_deferred(CallbackRegistry& registry) {
  while (!registry.deferred_releases.empty() && !registry.table.is_borrowed()) {
    uint64_t id = registry.deferred_releases.back();
    registry.deferred_releases.pop_back();
    remove_now(registry, id);
  }
}

// Releasing an id that is no longer in the table does nothing, so forget_target followed by the
// handle's destructor is harmless. An id deferred here waits for the next release_id that finds
// the table free, or for the next make_handle.
void release_id(CallbackRegistry& registry, uint64_t id) {
  if (registry.table.is_borrowed()) {
    registry.deferred_releases.push_back(id);
    return;
  }
  remove_now(registry, id);
  flush_deferred(registry);
}

bool holds(const CallbackRegistry& registry, uint64_t id) {
  auto table = registry.table.borrow();
  return table->contains(id);
}

// Owns one id in the registry. Sharing the registry and queue lets a handle outlive its context:
// after release_state the context is null, so a call is dropped and script_value answers nothing.
class ScriptHandle final : public CallTarget {
 public:
  ScriptHandle(std::shared_ptr<CallbackRegistry> registry, std::shared_ptr<CallQueue> queue, uint64_t id)
      : registry_(std::move(registry)), queue_(std::move(queue)), id_(id) {}
  ~ScriptHandle() override { release_id(*registry_, id_); }

  TypeId type_identity() const override { return kScriptHandleIdentity; }
  void call(CallRecord record) override;
  void post(CallRecord record) override;
  std::optional<handles::Value> script_value() const override {
    JSContext* ctx = registry_->context;
    if (ctx == nullptr) return std::nullopt;
    auto table = registry_->table.borrow();
    auto it = table->find(id_);
    if (it == table->end()) return std::nullopt;
    // The caller gets its own reference, so the value survives even if this handle is forgotten
    // while it is being called.
    return handles::Value::dup(ctx, it->second);
  }

  CallbackRegistry& registry() const { return *registry_; }
  uint64_t id() const { return id_; }

 private:
  std::shared_ptr<CallbackRegistry> registry_;
  std::shared_ptr<CallQueue> queue_;
  uint64_t id_;
};

const ScriptHandle* as_script_handle(const CallTarget& target) {
  // The identity check is what makes the static_cast below valid; other kinds of target give null.
  if (!(target.type_identity() == kScriptHandleIdentity)) return nullptr;
  return static_cast<const ScriptHandle*>(&target);
}

CallError failure(std::string message) { return CallError{std::move(message), std::nullopt, std::nullopt}; }

void ScriptHandle::call(CallRecord record) {
  JSContext* ctx = registry_->context;
  if (ctx == nullptr || !holds(*registry_, id_)) return;  // dropped unanswered
  // Script cannot run while the engine is finalizing objects, so the caller gets an error at once.
  if (native_functions::finalizer_depth() != 0) {
    answer(std::move(record), std::unexpected(failure(kCalledDuringCollection)));
    return;
  }
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return;
  // A direct call is only valid beneath native code that script called. Elsewhere it stops the
  // thread, and post is the way in.
  if (st->natives.sync_depth == 0) qel_util::invariant_stop(kCallOutsideScript);
  run_call(ctx, std::move(record));
}

namespace {

// Marks a held call ready when run; cancels it when dropped unrun.
class ReadyGuard {
 public:
  // Tied to one held call by its sequence. Copying is disabled because a copy that never ran would
  // cancel the call from its destructor.
  ReadyGuard(std::shared_ptr<CallQueue> queue, uint64_t sequence) : queue_(std::move(queue)), sequence_(sequence) {}
  ~ReadyGuard() {
    if (!ran_) (void)cancel_queued(*queue_, sequence_);
  }
  ReadyGuard(const ReadyGuard&) = delete;
  ReadyGuard& operator=(const ReadyGuard&) = delete;
  void run() {
    // Set first, so the destructor does not cancel a call that is being made ready. While applying
    // is raised, a call posted by the waker goes ahead of the held calls; see post.
    ran_ = true;
    ++queue_->applying;
    mark_ready(*queue_, sequence_);
    --queue_->applying;
  }

 private:
  std::shared_ptr<CallQueue> queue_;
  uint64_t sequence_;
  bool ran_ = false;
};

}  // namespace

// Takes one of two routes. Under running script the call is queued as held and a command is pushed
// that will make it ready, which keeps it in order with the commands before it. Otherwise it is
// queued as ready and the waker runs. On a closed queue the record is dropped unanswered.
void ScriptHandle::post(CallRecord record) {
  JSContext* ctx = registry_->context;
  state::JsContextState* st = ctx ? state::context_state(ctx) : nullptr;
  if (native_functions::finalizer_depth() == 0 && st != nullptr && holds(*registry_, id_) &&
      st->natives.sync_depth != 0) {
    // Posted by native code the script called: runnable once the commands
    // queued before it are applied.
    const uint64_t sequence = ++queue_->sequence;
    if (!queue_->closed) {
      // The entry must be in the queue before the command is pushed, since mark_ready and
      // cancel_queued look it up by sequence. The borrow also has to end first: if push_op drops
      // the closure, the guard cancels the call on the spot and borrows the entries again.
      auto entries = queue_->entries.borrow_mut();
      entries->push_back(QueueEntry{QueueEntry::Kind::Ordered, false, sequence, std::move(record)});
    }
    // The command that makes the call ready may never run (it is dropped
    // when it cannot be queued, or with a batch that is not applied): the
    // held call is then cancelled, so that it does not hold back every
    // call queued after it.
    auto run = std::make_shared<std::move_only_function<void()>>(
        [guard = std::make_shared<ReadyGuard>(queue_, sequence)] { guard->run(); });
    // A failed push leaves an exception pending, which must not surface in the script that is
    // running.
    if (!dom::push_op(ctx, op::OpRecord{op::CoreCall{op::CoreCallKind::MarkCallReady, sequence, std::move(run)}}))
      handles::take_exception(ctx);
    return;
  }
  if (queue_->closed) return;
  {
    auto entries = queue_->entries.borrow_mut();
    QueueEntry entry{QueueEntry::Kind::Ready, true, 0, std::move(record)};
    auto blocked = entries->end();
    // Normally the entry goes last. While a command is making a call ready, it goes before the
    // first held call instead: ready A, held B, held C becomes A, new, B, C, so the new call need
    // not wait for B.
    if (queue_->applying != 0)
      blocked = std::find_if(entries->begin(), entries->end(), [](const QueueEntry& e) {
        return e.kind == QueueEntry::Kind::Ordered && !e.ready;
      });
    entries->insert(blocked, std::move(entry));
  }
  // Woken after the borrow has ended, as the waker may look at the queue.
  wake(*queue_);
}

// Stores a new reference to the value under a fresh id; the caller keeps its own. Answers null
// when the context has no state. It is also a regular chance to free deferred ids.
CallTargetRef make_handle(JSContext* ctx, JSValueConst value) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return nullptr;
  CallbackRegistry& registry = *st->callbacks.registry;
  registry.context = ctx;
  flush_deferred(registry);
  const uint64_t id = ++registry.next_id;
  std::optional<JSValue> replaced;
  {
    auto table = registry.table.borrow_mut();
    auto [it, inserted] = table->try_emplace(id, JS_UNDEFINED);
    // If the id was already present, its old value is set aside and freed after the borrow, since
    // freeing may run finalizers that release other handles.
    if (!inserted) replaced = it->second;
    it->second = JS_DupValue(ctx, value);
  }
  if (replaced) JS_FreeValue(ctx, *replaced);
  return std::make_shared<ScriptHandle>(st->callbacks.registry, st->callbacks.queue, id);
}

// The reply of an awaited promise, shared by its two reactions.
struct PendingReply {
  CallRecord record;
  uint8_t state = 0;  // 2: answered
  bool details = false;
};

void enqueue_rethrow(JSContext* ctx, JSValueConst exception) {
  // JS_EnqueueJob takes its own reference to the argument, so the caller still owns the exception.
  JSValue arg = exception;
  JS_EnqueueJob(ctx, host::rethrow_job, 1, &arg);
}

// Answers the record with the promise's settled value.
void await_promise(JSContext* ctx, JSValueConst promise, CallRecord record) {
  // Both reactions share the record, and whichever runs first moves it out and sets the state to
  // 2. The check is needed because then is looked up as an ordinary property, which script can
  // replace with one that calls both reactions or calls one twice.
  auto cell = std::make_shared<PendingReply>();
  cell->details = record.details;
  cell->record = std::move(record);
  auto fulfilled = [cell](JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, bool,
                          std::span<const JSValue>) -> JSValue {
    if (cell->state == 2) return JS_UNDEFINED;
    cell->state = 2;
    JsHostFrame frame{ctx};
    // CallSuccess points at this host on the stack, so a reply may use it only until it returns.
    ScriptValueHost host(frame);
    answer(std::move(cell->record), CallSuccess{&host, argc > 0 ? argv[0] : JS_UNDEFINED});
    if (frame.exception) handles::take_exception(ctx);
    return JS_UNDEFINED;
  };
  auto rejected = [cell](JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, bool,
                         std::span<const JSValue>) -> JSValue {
    if (cell->state == 2) return JS_UNDEFINED;
    cell->state = 2;
    JSValueConst reason = argc > 0 ? argv[0] : JS_UNDEFINED;
    answer(std::move(cell->record), std::unexpected(exception_to_call_error(ctx, reason, cell->details)));
    return JS_UNDEFINED;
  };
  handles::Value on_fulfilled(ctx, native_functions::new_native_function(ctx, {"", 1}, std::move(fulfilled)));
  // The second function is made only if the first succeeded, so the one check below covers both.
  handles::Value on_rejected(ctx, on_fulfilled.is_exception()
                                      ? JS_EXCEPTION
                                      : native_functions::new_native_function(ctx, {"", 1}, std::move(rejected)));
  if (!on_rejected.is_exception()) {
    handles::Value then = handles::property(ctx, promise, "then");
    if (!then.is_exception()) {
      JSValue args[2] = {on_fulfilled.get(), on_rejected.get()};
      handles::Value derived(ctx, JS_Call(ctx, then.get(), promise, 2, args));
      if (!derived.is_exception()) {
        // Nobody sees the promise that then returns, so it is marked handled to keep it from
        // counting as an unhandled rejection.
        if (JS_IsPromise(derived.get())) JS_PromiseMarkAsHandled(ctx, derived.get());
        return;
      }
    }
  }
  // Attaching the reactions failed: the exception goes to a job and the reply is not called from
  // here.
  handles::Value exception = handles::take_exception(ctx);
  enqueue_rethrow(ctx, exception.get());
}

}  // namespace

void answer(CallRecord record, ReplyOutcome outcome) {
  // The reply is moved out before it is called, so one record answers at most once. A record
  // without a reply just drops the outcome.
  Reply reply = std::move(record.reply);
  if (reply) reply(std::move(outcome));
}

// Returns the waker that was there before, so it can be put back, and so that it is not destroyed
// under the borrow.
QueueWaker install_waker(CallQueue& queue, QueueWaker waker) {
  auto slot = queue.waker.borrow_mut();
  std::swap(*slot, waker);
  return waker;
}

void wake(CallQueue& queue) {
  QueueWaker waker;
  {
    auto slot = queue.waker.borrow();
    // The copy keeps the waker alive while it runs and lets it install another one without a
    // conflicting borrow.
    waker = *slot;
  }
  if (waker && *waker) (*waker)();
}

// An entry that has already left the queue is not found, and then nothing is woken.
void mark_ready(CallQueue& queue, uint64_t sequence) {
  bool found = false;
  {
    auto entries = queue.entries.borrow_mut();
    for (QueueEntry& e : *entries) {
      if (e.kind == QueueEntry::Kind::Ordered && e.sequence == sequence) {
        e.ready = true;
        found = true;
        break;
      }
    }
  }
  if (found) wake(queue);
}

// Only flags the entry; run_core_calls removes it and releases its record later, hence the wake.
// Answers false when the call has left the queue or was cancelled before.
bool cancel_queued(CallQueue& queue, uint64_t sequence) {
  bool found = false;
  {
    auto entries = queue.entries.borrow_mut();
    for (QueueEntry& e : *entries) {
      if (e.kind == QueueEntry::Kind::Ordered && !e.cancelled && e.sequence == sequence) {
        e.cancelled = true;
        found = true;
        break;
      }
    }
  }
  if (found) wake(queue);
  return found;
}

CallTargetRef make_function_handle(JSContext* ctx, JSValueConst value) {
  if (!JS_IsFunction(ctx, value)) return nullptr;
  return make_handle(ctx, value);
}

CallTargetRef make_value_handle(JSContext* ctx, JSValueConst value) {
  // Native code may look at the promise much later, so a rejection before then must not count as
  // unhandled.
  if (JS_IsPromise(value)) JS_PromiseMarkAsHandled(ctx, value);
  return make_handle(ctx, value);
}

// Builds the arguments, makes the call and sends the result to one place: the reply,
// posted_exception or a rethrow job. An uncatchable error is also stored in the context, where
// run_core_calls picks it up.
void run_call(JSContext* ctx, CallRecord record, std::optional<handles::Value>* posted_exception) {
  const ScriptHandle* handle = record.target ? as_script_handle(*record.target) : nullptr;
  std::optional<handles::Value> callee;
  // A forgotten id, a closed context and a handle from another context all end in the same error,
  // since none gives a value usable in ctx.
  if (handle != nullptr && handle->registry().context == ctx) callee = handle->script_value();
  if (!callee) {
    answer(std::move(record), std::unexpected(failure(kOtherVm)));
    return;
  }
  JsHostFrame frame{ctx};
  ScriptValueHost host(frame);
  std::vector<handles::Value> args;
  if (record.arguments) {
    auto built = record.arguments(host);
    if (!built) {
      if (frame.exception) handles::take_exception(ctx);
      answer(std::move(record), std::unexpected(failure(std::move(built.error()))));
      return;
    }
    args = std::move(*built);
  }
  // These are borrowed copies; args owns the references and must live until JS_Call returns.
  std::vector<JSValue> argv;
  argv.reserve(args.size());
  for (const handles::Value& a : args) argv.push_back(a.get());

  handles::Value result;
  // An awaited target that is not a function, such as a promise held by make_value_handle, is
  // itself the result. Without await it is called anyway, and the TypeError takes the exception
  // path below.
  if (!record.await || JS_IsFunction(ctx, callee->get())) {
    result = handles::Value(ctx, JS_Call(ctx, callee->get(), JS_UNDEFINED, static_cast<int>(argv.size()),
                                         argv.empty() ? nullptr : argv.data()));
  } else {
    result = callee->clone();
  }
  if (result.is_exception()) {
    handles::Value exception = handles::take_exception(ctx);
    if (JS_IsUncatchableError(exception.get())) {
      // The text is read before the exception is moved into the store, which keeps only the first
      // one. The store's borrow ends before the reply runs.
      std::string text = exception_text(ctx, exception.get());
      if (state::JsContextState* st = state::context_state(ctx)) {
        auto stored = st->natives.stored_uncatchable.borrow_mut();
        if (!*stored) *stored = std::move(exception);
      }
      answer(std::move(record), std::unexpected(failure(std::move(text))));
    } else if (record.reply) {
      // With a reply present, the error goes there alone and is not reported as an uncaught
      // exception.
      CallError error = exception_to_call_error(ctx, exception.get(), record.details);
      answer(std::move(record), std::unexpected(std::move(error)));
    } else if (posted_exception != nullptr) {
      // The first exception of a run is kept; later ones are dropped.
      if (!*posted_exception) *posted_exception = std::move(exception);
    } else {
      enqueue_rethrow(ctx, exception.get());
    }
    return;
  }
  // With no reply the result is discarded, and a returned promise is not awaited.
  if (!record.reply) return;
  if (record.await && JS_IsPromise(result.get())) {
    await_promise(ctx, result.get(), std::move(record));
    return;
  }
  answer(std::move(record), CallSuccess{&host, result.get()});
  if (frame.exception) handles::take_exception(ctx);
}

// Looks only at the front, because run_core_calls stops at a held call: held then ready answers
// false. A cancelled front counts as pending, so that a run comes to remove it.
bool has_pending_core_calls(host::JsHost& js) {
  if (!js.context.borrow()->has_value()) return false;
  bool pending = false;
  host::enter_lock_only(js, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    auto entries = st->callbacks.queue->entries.borrow();
    if (entries->empty()) return;
    const QueueEntry& front = entries->front();
    pending = front.kind != QueueEntry::Kind::Ordered || front.ready || front.cancelled;
  });
  return pending;
}

void run_core_calls(host::JsHost& js) {
  // Once the host has a fatal message no entry runs script: the queue is
  // closed and its records are dropped unanswered.
  if (js.shared->has_fatal()) {
    std::deque<QueueEntry> dropped;
    if (!js.context.borrow()->has_value()) return;
    host::enter_lock_only(js, [&](JSContext* ctx) {
      state::JsContextState* st = state::context_state(ctx);
      if (st == nullptr) return;
      // Closed before the entries are taken, so a call posted while the records are destroyed is
      // not queued again.
      st->callbacks.queue->closed = true;
      dropped = st->callbacks.queue->entries.take();
    });
    return;
  }
  host::enter_js(js, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    CallQueue& queue = *st->callbacks.queue;
    // The run is what stands ready at the front now, up to a held call that
    // is not ready or an end mark (which the run consumes). Calls posted
    // while it runs wait for a later run.
    std::vector<CallRecord> run;
    // Cancelled calls, released unrun once the queue is no longer borrowed.
    std::vector<CallRecord> cancelled;
    {
      auto entries = queue.entries.borrow_mut();
      // For cancelled 1, ready 2, held 3, ready 4, this cancels 1, runs 2 and stops at 3; 4 waits
      // although it is ready, which preserves the order.
      while (!entries->empty()) {
        QueueEntry& front = entries->front();
        if (front.cancelled) {
          cancelled.push_back(std::move(front.record));
          entries->pop_front();
          continue;
        }
        if (front.kind == QueueEntry::Kind::Ordered && !front.ready) break;
        const bool end_mark = front.kind == QueueEntry::Kind::Stop;
        if (!end_mark) run.push_back(std::move(front.record));
        entries->pop_front();
        if (end_mark) break;
      }
    }
    cancelled.clear();
    for (size_t i = 0; i < run.size(); ++i) {
      std::optional<handles::Value> thrown;
      run_call(ctx, std::move(run[i]), &thrown);
      // A stored uncatchable error takes the place of an ordinary one and ends the run even when
      // its call had a reply. Taking it leaves the store empty for the next run.
      if (std::optional<handles::Value> stored = st->natives.stored_uncatchable.take()) thrown = std::move(stored);
      if (!thrown) continue;
      // A call that throws ends its run: the exception is reported once and
      // the calls after it are dropped unrun.
      JS_Throw(ctx, thrown->release());
      host::report_pending_exception(js, ctx, JS_EXCEPTION);
      break;
    }
  });
}

// Tries the message property, then the value's own string form, then a fixed text. Each failed
// step takes its exception, so none is left pending. A thrown object with message 42 gives "42";
// one without a message gives its string conversion, such as "[object Object]".
std::string exception_text(JSContext* ctx, JSValueConst exception) {
  if (JS_IsObject(exception)) {
    handles::Value message = handles::property(ctx, exception, "message");
    if (message.is_exception()) {
      handles::take_exception(ctx);
    } else if (!message.is_undefined()) {
      handles::CString text(ctx, message.get());
      if (text.ok()) return text.str();
      handles::take_exception(ctx);
    }
  }
  handles::CString text(ctx, exception);
  if (text.ok()) return text.str();
  handles::take_exception(ctx);
  return kAnException;
}

CallError exception_to_call_error(JSContext* ctx, JSValueConst exception, bool details) {
  CallError error;
  if (JS_IsObject(exception)) {
    handles::Value stack = handles::property(ctx, exception, "stack");
    if (stack.is_exception()) {
      handles::Value thrown = handles::take_exception(ctx);
      if (JS_IsUncatchableError(thrown.get())) JS_Throw(ctx, thrown.release());
    } else if (!stack.is_undefined()) {
      handles::CString text(ctx, stack.get());
      // An empty stack is left out, so a present stack always has text.
      if (text.ok() && !text.view().empty()) error.stack = text.str();
      if (!text.ok()) handles::take_exception(ctx);
    }
  }
  if (details) {
    std::optional<qel_util::JsonValue> tree;
    // An Error is copied property by property, own enumerable string keys only, and one failure
    // gives up the whole tree. Other values are converted in one go.
    if (JS_IsError(exception)) {
      qel_util::json::JsonObject object;
      handles::PropertyList props{ctx};
      bool ok = JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, exception,
                                       JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) >= 0;
      for (uint32_t i = 0; ok && i < props.len; ++i) {
        handles::Value value(ctx, JS_GetProperty(ctx, exception, props.tab[i].atom));
        handles::AtomText key(ctx, props.tab[i].atom);
        if (value.is_exception() || !key.ok()) {
          ok = false;
          break;
        }
        std::string name = key.str();
        auto converted = protocol::js_to_native_value(ctx, value.get());
        if (!converted) {
          ok = false;
          break;
        }
        object[name] = std::move(*converted);
      }
      if (ok) tree = qel_util::JsonValue(std::move(object));
    } else if (auto converted = protocol::js_to_native_value(ctx, exception)) {
      tree = std::move(*converted);
    }
    // A getter or conversion that failed may have left an exception, which must not reach the
    // property reads below.
    if (JS_HasException(ctx)) handles::take_exception(ctx);
    if (tree && tree->is_object() && JS_IsObject(exception)) {
      // An Error's name is usually inherited and its message is not enumerable, so the copy above
      // misses them: an Error "full" with code "X" gives code first, then name "Error" and message
      // "full" are added. Keys already in the tree are kept, and values that are not strings are
      // skipped.
      for (const char* key : {"name", "message"}) {
        if (tree->as_object()->contains(key)) continue;
        handles::Value value = handles::property(ctx, exception, key);
        if (value.is_exception()) {
          handles::take_exception(ctx);
          continue;
        }
        if (!JS_IsString(value.get())) continue;
        handles::CString text(ctx, value.get());
        if (text.ok()) (*tree->as_object())[key] = qel_util::JsonValue(text.str());
      }
    }
    error.details = std::move(tree);
  }
  error.message = exception_text(ctx, exception);
  return error;
}

// Reports the reference a handle holds to the garbage collector, so that cycles through native
// code can be found. Values of another runtime must not be marked here.
void mark_target(JSRuntime* rt, const CallTarget& target, JS_MarkFunc* mark) {
  const ScriptHandle* handle = as_script_handle(target);
  if (handle == nullptr || handle->registry().context == nullptr) return;
  if (JS_GetRuntime(handle->registry().context) != rt) return;
  // Borrowing now could stop the thread. An unreported reference looks external to the collector,
  // so skipping it only keeps the value alive.
  if (handle->registry().table.is_borrowed()) return;
  auto table = handle->registry().table.borrow();
  if (auto it = table->find(handle->id()); it != table->end()) JS_MarkValue(rt, it->second, mark);
}

// Gives up the script value while the handle object lives on. Later direct calls through it are
// dropped.
void forget_target(const CallTarget& target) {
  const ScriptHandle* handle = as_script_handle(target);
  if (handle == nullptr) return;
  release_id(handle->registry(), handle->id());
}

void release_state(JSContext* ctx, CallbackState& state) {
  CallbackRegistry& registry = *state.registry;
  // The table is emptied and the context cleared before any value is freed: finalizers may release
  // other handles, which then find nothing and cannot free a value twice. Deferred ids are dropped
  // because their values are in the taken table.
  std::unordered_map<uint64_t, JSValue> table = registry.table.take();
  registry.context = nullptr;
  registry.deferred_releases.clear();
  for (auto& [id, value] : table) JS_FreeValue(ctx, value);
  state.queue->closed = true;
  // The records are destroyed unanswered when this function returns, with the borrow over and the
  // queue already closed to new calls.
  std::deque<QueueEntry> dropped = state.queue->entries.take();
  state.queue->waker.take();
}

}  // namespace qel_js::context::callbacks
