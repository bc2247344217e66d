// Piping a readable stream into a writable one: `pipeTo`, `pipeThrough`
// and the pipe they both run.
//
// A pipe keeps one read outstanding: it waits for the writer's `ready`,
// reads one chunk, writes it in a later job and asks again, so the
// destination's backpressure throttles the source. Closing and errors of
// either side arrive through the reader's and the writer's `closed`
// promises and shut the pipe down once: after the write in flight settles
// it runs the propagating action (abort the destination, cancel the
// source, close the destination), releases both locks, removes its abort
// algorithm from the signal and settles the pipe's promise.
//
// The pipe's state is the record of an `Internal` object that only the
// pipe's own native functions hold, so it lives while one can still run.
#include <memory>
#include <optional>

#include "qel_js/web/abort.h"
#include "qel_js/web/operations.h"
#include "qel_js/web/streams/readable.h"
#include "qel_js/web/streams/readable_internal.h"
#include "qel_js/web/streams/writable.h"

namespace qel_js::web::readable {

using namespace detail;

namespace {

// Holds everything a running pipe needs between jobs. Its steps are separate native functions that
// share nothing else, so whatever has to outlast one step is kept here or bound to the next
// function.
class PipeStateRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kPipeStateRecord;
  uint32_t record_type() const override { return kRecordType; }
  // Reports the JS values held by the record to the garbage collector. A new field that holds a JS
  // value must be added here too, or the collector cannot account for that reference when it looks
  // for cycles; the id and the flags hold none.
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    for (const Held* value : {&source, &dest, &reader, &writer, &signal, &current_write}) value->mark(rt, mark);
    mark_capability(rt, mark, promise);
  }

  Held source;
  Held dest;
  Held reader;
  Held writer;
  Held signal;  // undefined without one
  // The promise a shutdown waits for. It starts out fulfilled, and chunk_step replaces it for
  // every chunk, so it stands for the latest write and not for a list of writes.
  Held current_write;
  // The promise pipe_to returns, with its two settling functions. Only finalize settles it.
  PromiseCapability promise;
  // Stays 0 when the signal had already aborted as the pipe began, since no algorithm is
  // registered then.
  uint32_t abort_algorithm_id = 0;
  bool prevent_close = false;
  bool prevent_abort = false;
  bool prevent_cancel = false;
  // Goes from false to true once, in begin_shutdown, and is never reset.
  bool shutting_down = false;
};

// Borrows the record out of its object. The callers keep the borrow in a small scope and copy out
// what they need, so that it has ended before they call into streams or script, which may come
// back to the same record.
JsResult<Borrowed<PipeStateRecord>> pipe_of(JSContext* ctx, JSValueConst state) {
  return brand_check<PipeStateRecord>(ctx, state, kInternalName);
}

// What a step needs of the state, read under one borrow.
struct PipeView {
  Held source;
  Held dest;
  Held reader;
  Held writer;
  Held signal;
  Held current_write;
  bool prevent_close = false;
  bool prevent_abort = false;
  bool prevent_cancel = false;
  bool shutting_down = false;
};

// The clones own their references, so a caller can go on using them after the borrow ends, even if
// the record changes. The flags are a snapshot: a shutdown that starts later does not show in a
// view taken earlier, which is why begin_shutdown tests the record itself.
JsResult<PipeView> view_of(JSContext* ctx, JSValueConst state) {
  auto record = pipe_of(ctx, state);
  if (!record) return std::unexpected(record.error());
  const PipeStateRecord& r = **record;
  return PipeView{r.source.clone(), r.dest.clone(),          r.reader.clone(), r.writer.clone(),
                  r.signal.clone(), r.current_write.clone(), r.prevent_close,  r.prevent_abort,
                  r.prevent_cancel, r.shutting_down};
}

// Sets the shutting-down flag; false when it was set already.
JsResult<bool> begin_shutdown(JSContext* ctx, JSValueConst state) {
  auto record = pipe_of(ctx, state);
  if (!record) return std::unexpected(record.error());
  // The first cause of a shutdown wins. If the source errors and the destination errors
  // afterwards, the second call gets false here and neither its action nor its error is used.
  if ((*record)->shutting_down) return false;
  (*record)->shutting_down = true;
  return true;
}

using Body = StepBody;

// Stands in where a reaction is required but the event is dealt with elsewhere, as when a read
// ends because the source closed: the reader's `closed` promise reports the same thing.
JsResult<Held> ignore_call(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue>) {
  return undefined_value(ctx);
}

// An optional error as two bound values: whether there is one, and it.
std::vector<Held> with_error(JSContext* ctx, JSValueConst state, const JSValueConst* error) {
  // The flag is needed because undefined is a legal error value. Failing with undefined binds true
  // and undefined, while ending without an error binds false and undefined.
  return held_list(Held::dup(ctx, state), Held(ctx, JS_NewBool(ctx, error != nullptr)),
                   Held::dup(ctx, error != nullptr ? *error : JS_UNDEFINED));
}

// The last step of every shutdown. It copies the promise functions and the algorithm id out of the
// record first, because releasing the locks and settling the promise must not happen under a
// borrow.
JsResult<void> finalize(JSContext* ctx, JSValueConst state, const JSValueConst* error) {
  PipeView view;
  PromiseCapability promise;
  uint32_t id = 0;
  {
    auto current = view_of(ctx, state);
    if (!current) return std::unexpected(current.error());
    view = std::move(*current);
    auto record = pipe_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    promise = copy_capability((*record)->promise);
    id = (*record)->abort_algorithm_id;
  }
  // Both locks go before the promise is settled, so script that awaited the pipe finds the two
  // streams unlocked and can take a new reader or writer at once.
  if (auto released = writable::writer_release(ctx, view.writer.get()); !released) return released;
  bool reader_attached = false;
  {
    auto reader = reader_of(ctx, view.reader.get());
    if (!reader) return std::unexpected(reader.error());
    reader_attached = !is_undefined((*reader)->stream);
  }
  // A reader whose stream is already undefined has been detached and is passed over.
  if (reader_attached) {
    if (auto released = reader_release(ctx, view.reader.get()); !released) return released;
  }
  // Also done before settling, so a signal that outlives the pipe no longer refers to it by the
  // time anyone learns that the pipe ended.
  if (!is_undefined(view.signal)) abort::remove_abort_algorithm(ctx, view.signal.get(), id);
  if (error != nullptr)
    reject_capability(ctx, promise, *error);
  else
    resolve_capability(ctx, promise, JS_UNDEFINED);
  return {};
}

// Bound: state, has error, error.
JsResult<Held> finalize_step(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  // This value counts only when the flag in bound[1] is true. The call's own arguments are ignored
  // on purpose: the same function serves as fulfilment and rejection handler of the current write,
  // and a failed write must not replace the error the shutdown began with.
  const JSValueConst error = bound[2];
  return done_value(ctx, finalize(ctx, bound[0], JS_ToBool(ctx, bound[1]) ? &error : nullptr));
}

// Used when the propagating action itself fails: its reason takes the place of the error that
// started the shutdown. If a signal aborts with 'stop' and the source's cancel throws 'no cancel',
// the pipe rejects with 'no cancel'.
JsResult<Held> finalize_with_reason(JSContext* ctx, std::span<const JSValueConst> args,
                                    std::span<const JSValue> bound) {
  const JSValueConst reason = first(args);
  return done_value(ctx, finalize(ctx, bound[0], &reason));
}

// Runs `continuation` once the write current now settles, or at once when
// the destination is no longer writable or is closing.
JsResult<void> after_current_write(JSContext* ctx, JSValueConst state, JSValueConst continuation) {
  auto view = view_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  auto dest_state = writable::state_of(ctx, view->dest.get());
  if (!dest_state) return std::unexpected(dest_state.error());
  auto closing = writable::close_queued_or_in_flight(ctx, view->dest.get());
  if (!closing) return std::unexpected(closing.error());
  // Tested when the shutdown starts, not when the continuation runs. An action that depends on the
  // destination's state therefore has to look at it again, as close_dest_action does.
  if (*dest_state == writable::WritableState::Writable && !*closing) {
    // The continuation is passed for both outcomes, since a failed write must let the shutdown go
    // on just as a finished one does. Even if the current write is already fulfilled, the
    // continuation runs in a later job.
    auto derived = react(ctx, view->current_write.get(), continuation, continuation);
    if (!derived) return std::unexpected(derived.error());
    return {};
  }
  // On this path the rest of the shutdown starts inside this call: an action may have been begun,
  // or the locks released, before the caller regains control.
  auto called = call_function(ctx, continuation, JS_UNDEFINED);
  if (!called) return std::unexpected(called.error());
  return {};
}

// Ends the pipe without touching the other stream, for the cases where a prevent option rules the
// action out. It still waits for the current write. A null `error` resolves the pipe; any other
// pointer rejects it, and is read only during the call. A repeated call reports success and does
// nothing.
JsResult<void> shutdown(JSContext* ctx, JSValueConst state, const JSValueConst* error) {
  auto first_time = begin_shutdown(ctx, state);
  if (!first_time || !*first_time) return first_time ? JsResult<void>{} : std::unexpected(first_time.error());
  auto continuation = bound_step(ctx, finalize_step, with_error(ctx, state, error));
  if (!continuation) return std::unexpected(continuation.error());
  return after_current_write(ctx, state, continuation->get());
}

// Bound: state, has error, error, action.
JsResult<Held> run_action(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  const CallbackMember action{Held::dup(ctx, bound[3]), Held()};
  auto promise = promise_call(ctx, action);
  if (!promise) return std::unexpected(promise.error());
  // When the action succeeds the pipe ends with the error bound at the start, or with none. When
  // it fails, finalize_with_reason uses the action's reason instead.
  auto on_ok = bound_step(ctx, finalize_step, held_list(Held::dup(ctx, bound[0]), Held::dup(ctx, bound[1]),
                                                  Held::dup(ctx, bound[2])));
  if (!on_ok) return on_ok;
  auto on_failed = bound_step(ctx, finalize_with_reason, held_list(Held::dup(ctx, bound[0])));
  if (!on_failed) return on_failed;
  auto derived = react(ctx, promise->get(), on_ok->get(), on_failed->get());
  if (!derived) return std::unexpected(derived.error());
  return undefined_value(ctx);
}

// Like shutdown, but with `action` run between the current write and finalize. The action is
// appended as the fourth bound value, where run_action looks for it. If a shutdown is already
// under way the action is dropped without being run.
JsResult<void> shutdown_with_action(JSContext* ctx, JSValueConst state, Held action, const JSValueConst* error) {
  auto first_time = begin_shutdown(ctx, state);
  if (!first_time || !*first_time) return first_time ? JsResult<void>{} : std::unexpected(first_time.error());
  std::vector<Held> bound = with_error(ctx, state, error);
  bound.push_back(std::move(action));
  auto continuation = bound_step(ctx, run_action, std::move(bound));
  if (!continuation) return std::unexpected(continuation.error());
  return after_current_write(ctx, state, continuation->get());
}

// The actions, bound to state and error.
JsResult<Held> abort_dest_action(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  return writable::abort(ctx, view->dest.get(), bound[1]);
}

// bound[1] is what the source's cancel callback receives: the destination's error, or the
// TypeError made by dest_closed.
JsResult<Held> cancel_source_action(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  return cancel_stream(ctx, view->source.get(), bound[1]);
}

// Looks at the destination when it runs, not when it was bound, because the last write may have
// changed the destination's state in between.
JsResult<Held> close_dest_action(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  auto closing = writable::close_queued_or_in_flight(ctx, view->dest.get());
  if (!closing) return std::unexpected(closing.error());
  auto state = writable::state_of(ctx, view->dest.get());
  if (!state) return std::unexpected(state.error());
  // A close that is queued, running or done already gives what the pipe wants, so this counts as
  // success and no second close is requested.
  if (*closing || *state == writable::WritableState::Closed) return promise_resolved_with(ctx, JS_UNDEFINED);
  // Covers a source that closed while its last write was in flight and then failed. The shutdown
  // began without an error, and this rejection is what makes the pipe reject with the
  // destination's error instead of resolving.
  if (*state == writable::WritableState::Errored) {
    auto error = writable::stored_error(ctx, view->dest.get());
    if (!error) return error;
    return promise_rejected_with(ctx, error->get());
  }
  return writable::close(ctx, view->dest.get());
}

// `error` is bound to the action in either case, and `keep_error` decides whether the pipe also
// rejects with it. A closed source passes undefined and false, so a successful close resolves the
// pipe. The address of the parameter is enough, because with_error takes its own reference.
JsResult<void> with_action(JSContext* ctx, JSValueConst state, Body action, JSValueConst error, bool keep_error) {
  auto function = bound_step(ctx, action, held_list(Held::dup(ctx, state), Held::dup(ctx, error)));
  if (!function) return std::unexpected(function.error());
  return shutdown_with_action(ctx, state, std::move(*function), keep_error ? &error : nullptr);
}

// With preventAbort the destination is left open, but the pipe still waits for the current write
// and rejects with the source's error.
JsResult<void> source_errored(JSContext* ctx, JSValueConst state, JSValueConst error) {
  auto view = view_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  if (view->prevent_abort) return shutdown(ctx, state, &error);
  return with_action(ctx, state, abort_dest_action, error, true);
}

// The mirror of source_errored: the error travels back to the source as its cancel reason, unless
// preventCancel keeps the source as it is.
JsResult<void> dest_errored(JSContext* ctx, JSValueConst state, JSValueConst error) {
  auto view = view_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  if (view->prevent_cancel) return shutdown(ctx, state, &error);
  return with_action(ctx, state, cancel_source_action, error, true);
}

// The one ending that starts without an error. With preventClose the pipe only releases its locks
// and resolves, leaving the destination open for another writer.
JsResult<void> source_closed(JSContext* ctx, JSValueConst state) {
  auto view = view_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  if (view->prevent_close) return shutdown(ctx, state, nullptr);
  return with_action(ctx, state, close_dest_action, JS_UNDEFINED, false);
}

// Reached only from the check at the start of pipe_to. It has no stored error to pass on, so it
// makes a TypeError that serves both as cancel reason and as the pipe's rejection.
JsResult<void> dest_closed(JSContext* ctx, JSValueConst state) {
  auto view = view_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  Held error = new_type_error(ctx, kDestinationClosed);
  if (view->prevent_cancel) {
    const JSValueConst value = error.get();
    return shutdown(ctx, state, &value);
  }
  return with_action(ctx, state, cancel_source_action, error.get(), true);
}

// Declared early because the steps form a ring: loop_step waits for `ready`, read_one reads,
// chunk_step schedules the write, and write_step writes and calls loop_step again. The promise
// reactions between them start a fresh job, so a long stream does not deepen the stack.
JsResult<void> loop_step(JSContext* ctx, JSValueConst state);

// Bound: state, chunk, the resolve and reject functions of the pipe's
// current write. Writes the chunk, hands the write's promise to the
// current write and asks for the next chunk; a write that cannot be made
// rejects the current write, so a shutdown waiting for it goes on.
JsResult<Held> write_step(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  // Folds a failed state lookup and a failed write into one result, so both take the path below
  // that settles the current write.
  auto written = view ? writable::writer_write(ctx, view->writer.get(), bound[1]) : std::unexpected(view.error());
  if (!written) {
    // Takes the exception off the context, because this step then returns normally. The loop is
    // not continued from here, so no further chunk is requested.
    handles::Value error = handles::take_exception(ctx);
    const JSValueConst reason[1] = {error.get()};
    (void)call_function(ctx, bound[3], JS_UNDEFINED, reason);
    return undefined_value(ctx);
  }
  // The pipe does not look at this promise for errors. A failing sink reaches it through the
  // writer's `closed` promise, so the rejection must not be reported as unhandled.
  mark_handled(ctx, written->get());
  const JSValueConst args[1] = {written->get()};
  // Resolving with a promise makes the current write follow it: it stays pending until the sink
  // has finished with this chunk, and fails if the write fails.
  if (auto resolved = call_function(ctx, bound[2], JS_UNDEFINED, args); !resolved) return resolved;
  // Does not wait for the write to settle; only `ready` holds the next read back. A destination
  // with room for several chunks can thus have several writes queued, and the current write is
  // then the last of them.
  return done_value(ctx, loop_step(ctx, bound[0]));
}

// The chunk steps run inside the read that delivered the chunk, which may
// be the source's own `enqueue`: the write is left to a later job, so the
// sink never runs inside the source's call. The current write is replaced
// at once by a promise that follows the write to come, so a shutdown in
// between still waits for it.
JsResult<Held> chunk_step(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  auto pending = new_promise_capability(ctx);
  if (!pending) return std::unexpected(pending.error());
  // Often no shutdown is waiting for this promise, so a rejection by write_step could otherwise be
  // reported as unhandled.
  mark_handled(ctx, pending->promise.get());
  // Declared outside the borrow's scope so that the old promise is let go only after the record is
  // no longer borrowed.
  Held previous;
  {
    auto record = pipe_of(ctx, bound[0]);
    if (!record) return std::unexpected(record.error());
    previous = std::exchange((*record)->current_write, pending->promise.clone());
    record->release();
  }
  auto write = bound_step(ctx, write_step,
                          held_list(Held::dup(ctx, bound[0]), Held::dup(ctx, first(args)), pending->resolve.clone(),
                                    pending->reject.clone()));
  if (!write) return write;
  // Reacting to a promise that is already fulfilled is how the write gets a job of its own. It
  // runs once the call that delivered the chunk has returned.
  auto later = promise_resolved_with(ctx, JS_UNDEFINED);
  if (!later) return later;
  auto derived = react(ctx, later->get(), write->get(), write->get());
  if (!derived) return derived;
  return undefined_value(ctx);
}

JsResult<Held> read_one(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  // Checked again because a shutdown can begin between loop_step and the moment `ready` is
  // fulfilled. Reading now would take a chunk out of a source that the pipe is about to give up.
  if (view->shutting_down) return undefined_value(ctx);
  auto on_chunk = bound_step(ctx, chunk_step, held_list(Held::dup(ctx, bound[0])));
  if (!on_chunk) return on_chunk;
  // The end of the source and its errors need no work here: the reactions to the reader's `closed`
  // promise start the shutdown, and the loop stops because nothing asks for another chunk.
  auto on_close = bound_step(ctx, ignore_call, {});
  if (!on_close) return on_close;
  auto on_error = bound_step(ctx, ignore_call, {});
  if (!on_error) return on_error;
  ReadRequest request = ReadRequest::of_callbacks(std::move(*on_chunk), std::move(*on_close), std::move(*on_error));
  return done_value(ctx, default_reader_read(ctx, view->reader.get(), std::move(request)));
}

JsResult<void> loop_step(JSContext* ctx, JSValueConst state) {
  auto view = view_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  if (view->shutting_down) return {};
  Held ready;
  {
    auto writer = brand_check<writable::WriterRecord>(ctx, view->writer.get(), writable::kWriterName);
    if (!writer) return std::unexpected(writer.error());
    // Fetched anew on every turn, because the writer puts a new `ready` promise in place when
    // backpressure returns. One kept from an earlier turn would already be fulfilled and would no
    // longer slow the source.
    ready = (*writer)->ready.promise.clone();
  }
  auto on_ready = bound_step(ctx, read_one, held_list(Held::dup(ctx, state)));
  if (!on_ready) return std::unexpected(on_ready.error());
  // A rejected `ready` means that the destination failed, which dest_closed_rejected handles; here
  // the loop just ends.
  auto on_failed = bound_step(ctx, ignore_call, {});
  if (!on_failed) return std::unexpected(on_failed.error());
  auto derived = react(ctx, ready.get(), on_ready->get(), on_failed->get());
  if (!derived) return std::unexpected(derived.error());
  return {};
}

// Bound: state, reason. Aborts the destination and cancels the source,
// each unless prevented, through the global `Promise.all`.
JsResult<Held> abort_action(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  std::vector<Held> actions;
  if (!view->prevent_abort) {
    auto state = writable::state_of(ctx, view->dest.get());
    if (!state) return std::unexpected(state.error());
    // A destination that is no longer writable is not aborted again; a fulfilled promise takes the
    // action's place in the list.
    auto promise = *state == writable::WritableState::Writable ? writable::abort(ctx, view->dest.get(), bound[1])
                                                                : promise_resolved_with(ctx, JS_UNDEFINED);
    if (!promise) return promise;
    actions.push_back(std::move(*promise));
  }
  if (!view->prevent_cancel) {
    StreamState state;
    {
      auto record = stream_of(ctx, view->source.get());
      if (!record) return std::unexpected(record.error());
      // Copied out so that the borrow of the source has ended before cancel_stream, which can run
      // the source's own cancel callback.
      state = (*record)->state;
    }
    auto promise = state == StreamState::Readable ? cancel_stream(ctx, view->source.get(), bound[1])
                                                  : promise_resolved_with(ctx, JS_UNDEFINED);
    if (!promise) return promise;
    actions.push_back(std::move(*promise));
  }
  // With both actions prevented the list is empty, and waiting for an empty list succeeds without
  // delay. The pipe then rejects with the abort reason while both streams stay usable.
  auto list = array_from_values(ctx, std::move(actions));
  if (!list) return list;
  // Fails with the first rejection among the actions, and run_action passes that on as the pipe's
  // error in place of the abort reason.
  return operations::promise_all(ctx, list->get());
}

// Bound: state. Run when the signal aborts.
JsResult<Held> abort_algorithm(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto view = view_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  Held reason;
  {
    auto signal = abort::abort_signal_of(ctx, view->signal.get());
    if (!signal) return std::unexpected(signal.error());
    // The reason is read only when the algorithm runs, since a signal that has not aborted yet has
    // none to give.
    reason = (*signal)->reason.clone();
  }
  return done_value(ctx, with_action(ctx, bound[0], abort_action, reason.get(), true));
}

JsResult<Held> closed_fulfilled(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  return done_value(ctx, source_closed(ctx, bound[0]));
}

JsResult<Held> closed_rejected(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  return done_value(ctx, source_errored(ctx, bound[0], first(args)));
}

JsResult<Held> dest_closed_rejected(JSContext* ctx, std::span<const JSValueConst> args,
                                    std::span<const JSValue> bound) {
  return done_value(ctx, dest_errored(ctx, bound[0], first(args)));
}

// Each handler gets its own function bound to the state, and those functions are what keep the
// state alive while the pipe waits for a stream that may stay open for long.
JsResult<void> react_to_closed(JSContext* ctx, JSValueConst state, JSValueConst promise, Body on_ok, Body on_failed) {
  auto ok = bound_step(ctx, on_ok, held_list(Held::dup(ctx, state)));
  if (!ok) return std::unexpected(ok.error());
  auto failed = bound_step(ctx, on_failed, held_list(Held::dup(ctx, state)));
  if (!failed) return std::unexpected(failed.error());
  auto derived = react(ctx, promise, ok->get(), failed->get());
  if (!derived) return std::unexpected(derived.error());
  return {};
}

// The three results of a lock test; Pending means "not of the class".
JsResult<bool> writable_locked(JSContext* ctx, JSValueConst value) {
  // The type is tested first, so a value of another kind gives a TypeError here and does not reach
  // the lock test.
  if (peek_record_type(ctx, value) != kWritableStreamRecord)
    return std::unexpected(throw_type_error(ctx, writable::kNotAStream));
  return writable::is_locked(ctx, value);
}

}  // namespace

JsResult<PipeOptions> read_pipe_options(JSContext* ctx, JSValueConst options) {
  PipeOptions parsed;
  // Undefined and null both give the defaults: nothing prevented and no signal. Any other value
  // that is not an object is an error, so 5 is refused and not treated as empty.
  if (JS_IsUndefined(options) || JS_IsNull(options)) return parsed;
  if (!JS_IsObject(options)) return std::unexpected(throw_type_error(ctx, kPipeOptionsNotObject));
  // The order is visible to script through getters: preventAbort, preventCancel, preventClose and
  // then signal, each read once and converted before the next one is fetched.
  for (auto [name, flag] : {std::pair{"preventAbort", &parsed.prevent_abort},
                            std::pair{"preventCancel", &parsed.prevent_cancel},
                            std::pair{"preventClose", &parsed.prevent_close}}) {
    auto value = get_property(ctx, options, name);
    if (!value) return std::unexpected(value.error());
    const int truthy = JS_ToBool(ctx, value->get());
    // A negative result means that the conversion threw, and the exception is left pending for the
    // caller.
    if (truthy < 0) return std::unexpected(Pending{});
    *flag = truthy == 1;
  }
  auto signal = get_property(ctx, options, "signal");
  if (!signal) return std::unexpected(signal.error());
  // Only undefined means that there is no signal. Null is refused with a TypeError, as is a plain
  // object that merely has an `aborted` property.
  if (!JS_IsUndefined(signal->get())) {
    if (!abort::is_abort_signal(ctx, signal->get())) return std::unexpected(throw_type_error(ctx, kSignalNotSignal));
    parsed.signal = std::move(*signal);
  }
  return parsed;
}

// A readable stream counts as locked exactly while it has a reader, so no separate flag has to be
// kept in step.
JsResult<bool> is_readable_stream_locked(JSContext* ctx, JSValueConst value) {
  if (peek_record_type(ctx, value) != kReadableStreamRecord) return std::unexpected(throw_type_error(ctx, kNotAStream));
  auto reader = reader_of_stream(ctx, value);
  if (!reader) return std::unexpected(reader.error());
  return !is_undefined(*reader);
}

JsResult<bool> is_writable_stream_locked(JSContext* ctx, JSValueConst value) { return writable_locked(ctx, value); }

JsResult<Held> pipe_to(JSContext* ctx, JSValueConst source, JSValueConst dest, PipeOptions options) {
  // Taking the reader and the writer is what locks the two streams, until finalize. The script
  // entry points below check types and locks beforehand, so that their arguments are refused
  // before either lock is taken.
  auto reader = acquire_default_reader(ctx, JS_UNDEFINED, source);
  if (!reader) return reader;
  auto writer = writable::acquire_writer(ctx, dest, JS_UNDEFINED);
  if (!writer) return writer;
  {
    // The source counts as used from here on, even if the pipe ends without reading a chunk.
    auto record = stream_of(ctx, source);
    if (!record) return std::unexpected(record.error());
    (*record)->disturbed = true;
  }
  auto promise = new_promise_capability(ctx);
  if (!promise) return std::unexpected(promise.error());
  // Already fulfilled, so a shutdown that begins before the first chunk has nothing to wait for.
  auto current_write = promise_resolved_with(ctx, JS_UNDEFINED);
  if (!current_write) return current_write;
  auto record = std::make_unique<PipeStateRecord>();
  record->source = Held::dup(ctx, source);
  record->dest = Held::dup(ctx, dest);
  record->reader = reader->clone();
  record->writer = writer->clone();
  record->signal = options.signal.clone();
  record->current_write = std::move(*current_write);
  record->promise = copy_capability(*promise);
  record->prevent_close = options.prevent_close;
  record->prevent_abort = options.prevent_abort;
  record->prevent_cancel = options.prevent_cancel;
  // Hands the record over to its object. From here on the pipe's state is reached only through
  // `state` and pipe_of.
  auto state = create_web_object(ctx, JS_UNDEFINED, kInternalClass, std::move(record));
  if (!state) return state;
  if (!is_undefined(options.signal)) {
    auto algorithm = bound_step(ctx, abort_algorithm, held_list(state->clone()));
    if (!algorithm) return algorithm;
    // A signal that has already aborted runs the algorithm directly and returns before the loop
    // starts, so the pipe reads nothing. The locks are released later, by the shutdown this call
    // began.
    if (abort::signal_aborted(ctx, options.signal.get())) {
      auto ran = call_function(ctx, algorithm->get(), JS_UNDEFINED);
      if (!ran) return ran;
      return std::move(promise->promise);
    }
    // The id is stored before any of the steps below can start a shutdown, because finalize needs
    // it to take the algorithm off the signal.
    auto id = abort::add_abort_algorithm(ctx, options.signal.get(), std::move(*algorithm));
    if (!id) return std::unexpected(id.error());
    auto owner = pipe_of(ctx, state->get());
    if (!owner) return std::unexpected(owner.error());
    (*owner)->abort_algorithm_id = *id;
  }
  Held reader_closed;
  {
    auto reader_record = reader_of(ctx, reader->get());
    if (!reader_record) return std::unexpected(reader_record.error());
    reader_closed = (*reader_record)->closed.promise.clone();
  }
  // Registered before the states are examined, so no later change is missed. For a stream that has
  // already ended, the reaction still runs afterwards, finds the shutdown begun and does nothing.
  if (auto reacted = react_to_closed(ctx, state->get(), reader_closed.get(), closed_fulfilled, closed_rejected);
      !reacted)
    return std::unexpected(reacted.error());
  Held writer_closed;
  {
    auto writer_record = brand_check<writable::WriterRecord>(ctx, writer->get(), writable::kWriterName);
    if (!writer_record) return std::unexpected(writer_record.error());
    writer_closed = (*writer_record)->closed.promise.clone();
  }
  // Only a rejected `closed` matters for the writer after the start; its fulfilment is ignored, as
  // it also follows from the pipe's own close.
  if (auto reacted = react_to_closed(ctx, state->get(), writer_closed.get(), ignore_call, dest_closed_rejected); !reacted)
    return std::unexpected(reacted.error());
  // The states as they are now.
  StreamState source_state;
  Held source_error;
  {
    auto source_record = stream_of(ctx, source);
    if (!source_record) return std::unexpected(source_record.error());
    source_state = (*source_record)->state;
    source_error = (*source_record)->stored_error.clone();
  }
  auto dest_state = writable::state_of(ctx, dest);
  if (!dest_state) return std::unexpected(dest_state.error());
  // Counts as success when none of the branches below applies, which is the usual start with two
  // open streams.
  JsResult<void> checked;
  // The order decides which ending wins when several apply, because only the first shutdown takes
  // effect. With source and destination both closed, source_closed runs first, close_dest_action
  // finds nothing left to do and the pipe resolves; the dest_closed call further down then changes
  // nothing.
  if (source_state == StreamState::Errored) {
    checked = source_errored(ctx, state->get(), source_error.get());
  } else if (*dest_state == writable::WritableState::Errored) {
    auto error = writable::stored_error(ctx, dest);
    if (!error) return std::unexpected(error.error());
    checked = dest_errored(ctx, state->get(), error->get());
  } else if (source_state == StreamState::Closed) {
    checked = source_closed(ctx, state->get());
  }
  if (!checked) return std::unexpected(checked.error());
  auto closing = writable::close_queued_or_in_flight(ctx, dest);
  if (!closing) return std::unexpected(closing.error());
  auto now = writable::state_of(ctx, dest);
  if (!now) return std::unexpected(now.error());
  if (*closing || *now == writable::WritableState::Closed) {
    if (auto closed = dest_closed(ctx, state->get()); !closed) return std::unexpected(closed.error());
  }
  // Called even if a shutdown has just begun: loop_step sees the flag and returns without asking
  // for a read.
  if (auto looped = loop_step(ctx, state->get()); !looped) return std::unexpected(looped.error());
  return std::move(promise->promise);
}

namespace detail {

// Reports every failure as a rejected promise and never throws, whether it comes from a bad
// receiver, a bad argument or an options getter that threw.
JSValue stream_pipe_to(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  if (!stream_of(ctx, this_value)) return rejected_with_pending(ctx);
  const JSValueConst dest = arg(argc, argv, 0);
  if (peek_record_type(ctx, dest) != kWritableStreamRecord) return rejected_with_type_error(ctx, kPipeToNeedsWritable);
  auto options = read_pipe_options(ctx, arg(argc, argv, 1));
  if (!options) return rejected_with_pending(ctx);
  // The locks are tested after the options are read, because a getter is script and may itself
  // lock one of the streams.
  auto source_locked = is_readable_stream_locked(ctx, this_value);
  if (!source_locked) return rejected_with_pending(ctx);
  if (*source_locked) return rejected_with_type_error(ctx, kLocked);
  auto dest_locked = writable_locked(ctx, dest);
  if (!dest_locked) return rejected_with_pending(ctx);
  if (*dest_locked) return rejected_with_type_error(ctx, writable::kLocked);
  return wrapped(ctx, pipe_to(ctx, this_value, dest, std::move(*options)));
}

// Unlike stream_pipe_to, this throws at once. `readable` is fetched and checked before `writable`
// is touched, so a pair with a bad `readable` fails before the second getter runs.
JSValue stream_pipe_through(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  if (!stream_of(ctx, this_value)) return JS_EXCEPTION;
  const JSValueConst transform = arg(argc, argv, 0);
  if (!JS_IsObject(transform)) return JS_ThrowTypeError(ctx, "%s", kPipeThroughNeedsPair);
  auto readable = get_property(ctx, transform, "readable");
  if (!readable) return JS_EXCEPTION;
  if (peek_record_type(ctx, readable->get()) != kReadableStreamRecord)
    return JS_ThrowTypeError(ctx, "%s", kReadableNotAStream);
  auto writable = get_property(ctx, transform, "writable");
  if (!writable) return JS_EXCEPTION;
  if (peek_record_type(ctx, writable->get()) != kWritableStreamRecord)
    return JS_ThrowTypeError(ctx, "%s", kWritableNotAStream);
  auto options = read_pipe_options(ctx, arg(argc, argv, 1));
  if (!options) return JS_EXCEPTION;
  auto source_locked = is_readable_stream_locked(ctx, this_value);
  if (!source_locked) return JS_EXCEPTION;
  if (*source_locked) return JS_ThrowTypeError(ctx, "%s", kLocked);
  auto dest_locked = writable_locked(ctx, writable->get());
  if (!dest_locked) return JS_EXCEPTION;
  if (*dest_locked) return JS_ThrowTypeError(ctx, "%s", writable::kLocked);
  auto piped = pipe_to(ctx, this_value, writable->get(), std::move(*options));
  if (!piped) return JS_EXCEPTION;
  // Script is never given this promise, so it could not handle a rejection. The failure shows on
  // the streams themselves instead.
  mark_handled(ctx, piped->get());
  // Returns the very object read from the pair at the start, without asking the getter again, and
  // passes its reference to the caller.
  return readable->release();
}

}  // namespace detail
}  // namespace qel_js::web::readable
