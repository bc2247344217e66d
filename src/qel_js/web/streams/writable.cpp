/*
 * Implements writable streams: chunks wait in a queue on the controller and are handed to the sink
 * one at a time. A write measures its chunk, queues it with a promise, and calls
 * `advance_queue_if_needed`; the reaction to the sink's promise settles the write and calls it
 * again for the next entry. Failure has two phases, Erroring while a sink call or the start is
 * still running and Errored once the remaining requests are rejected. State is spread over the
 * stream, writer and controller records, which refer to each other. Functions copy what they need
 * out of a record and end the borrow before they call script, then read the state again where
 * script may have changed it.
 */
#include "qel_js/web/streams/writable.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "qel_js/web/abort.h"
#include "qel_js/web/streams/readable_internal.h"
#include "qel_js/web/streams/strategy.h"

namespace qel_js::web::writable {
namespace {

using readable::detail::copy_capability;
using readable::detail::copy_member;
using readable::detail::first;
using readable::detail::is_undefined;
using readable::detail::mark_capability;
using readable::detail::mark_handled;
using readable::detail::mark_member;
using readable::detail::native;
using readable::detail::new_type_error;
using readable::detail::react;
using readable::detail::rejected_with_pending;
using readable::detail::rejected_with_type_error;
using readable::detail::undefined_value;
using readable::detail::wrapped;

// This and the next two lookups are the way into the records. A value of the wrong kind gives an
// error, with the exception left pending, which callers pass up.
JsResult<Borrowed<WritableStreamRecord>> stream_of(JSContext* ctx, JSValueConst value) {
  return brand_check<WritableStreamRecord>(ctx, value, kStreamName);
}

JsResult<Borrowed<WriterRecord>> writer_of(JSContext* ctx, JSValueConst value) {
  return brand_check<WriterRecord>(ctx, value, kWriterName);
}

JsResult<Borrowed<WritableControllerRecord>> controller_of(JSContext* ctx, JSValueConst value) {
  return brand_check<WritableControllerRecord>(ctx, value, kControllerName);
}

// An already fulfilled promise for a writer that has nothing to wait for, such as `ready` without
// backpressure.
JsResult<PromiseCapability> resolved_capability(JSContext* ctx) {
  auto capability = new_promise_capability(ctx);
  if (capability) resolve_capability(ctx, *capability, JS_UNDEFINED);
  return capability;
}

// A reaction's body with the bound values and its first argument.
template <class F>
JsResult<Held> reaction(JSContext* ctx, std::vector<Held> bound, F body) {
  // `body` is copied into the native function, so it should capture no script values; those travel
  // in `bound` and come back in the same order as `values`. `first(args)` is the fulfilment value
  // or the rejection reason.
  return native(
      ctx,
      [body](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
             std::span<const JSValue> values) -> JsResult<Held> {
        if (auto done = body(ctx, values, first(args)); !done) return std::unexpected(done.error());
        return undefined_value(ctx);
      },
      std::move(bound));
}

// Reacts to `promise` with two bodies over the same bound values; the
// derived promise is marked handled and dropped.
template <class Ok, class Failed>
JsResult<void> react_with(JSContext* ctx, JSValueConst promise, const std::vector<Held>& bound, Ok ok,
                          Failed failed) {
  // `reaction` takes its list by move, so each of the two functions needs clones of its own.
  auto copy = [&] {
    std::vector<Held> list;
    for (const Held& value : bound) list.push_back(value.clone());
    return list;
  };
  auto on_ok = reaction(ctx, copy(), ok);
  if (!on_ok) return std::unexpected(on_ok.error());
  auto on_failed = reaction(ctx, copy(), failed);
  if (!on_failed) return std::unexpected(on_failed.error());
  auto derived = react(ctx, promise, on_ok->get(), on_failed->get());
  if (!derived) return std::unexpected(derived.error());
  return {};
}

// A snapshot of the stream's state. It goes stale as soon as script runs or a function below
// changes the stream, so take a new one after such a call.
struct StreamView {
  WritableState state = WritableState::Writable;
  Held writer;
  Held controller;
  Held error;
  bool backpressure = false;
  bool closing = false;  // a close queued or in flight
  bool in_flight = false;
};

// Clones the values so that the caller holds no borrow on the record afterwards.
JsResult<StreamView> view_of(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  StreamView view;
  view.state = (*record)->state;
  view.writer = (*record)->writer.clone();
  view.controller = (*record)->controller.clone();
  view.error = (*record)->stored_error.clone();
  view.backpressure = (*record)->backpressure;
  // A close sits in `close_request` while its marker is queued and in `in_flight_close` once the
  // sink's close was called, so both places count.
  view.closing = (*record)->close_request.has_value() || (*record)->in_flight_close.has_value();
  view.in_flight = (*record)->in_flight_write.has_value() || (*record)->in_flight_close.has_value();
  return view;
}

// The copy shares the writer's promise and its functions: settling the copy settles what script
// sees as `ready` (true) or `closed` (false).
JsResult<PromiseCapability> writer_capability(JSContext* ctx, JSValueConst writer, bool ready) {
  auto record = writer_of(ctx, writer);
  if (!record) return std::unexpected(record.error());
  return copy_capability(ready ? (*record)->ready : (*record)->closed);
}

JsResult<bool> controller_started(JSContext* ctx, JSValueConst controller) {
  auto record = controller_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  return (*record)->started;
}

JsResult<Held> stream_of_controller(JSContext* ctx, JSValueConst controller) {
  auto record = controller_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  return (*record)->stream.clone();
}

// True when the queue has reached the high water mark. With a mark of 1, an empty queue leaves 1
// and gives false; one chunk of size 1 leaves 0 and gives true. The negated comparison makes a NaN
// difference count as backpressure as well.
JsResult<bool> controller_backpressure(JSContext* ctx, JSValueConst controller) {
  auto record = controller_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  return !((*record)->high_water_mark - (*record)->queue.total > 0);
}

// Common end of a failed start, write or close. From Writable it begins the erroring; otherwise
// the erroring was already under way and was waiting for this call to settle, so it can finish
// now.
JsResult<void> deal_with_rejection(JSContext* ctx, JSValueConst stream, JSValueConst error) {
  auto state = state_of(ctx, stream);
  if (!state) return std::unexpected(state.error());
  if (*state == WritableState::Writable) return start_erroring(ctx, stream, error);
  return finish_erroring(ctx, stream);
}

// Takes one of the stream's optional requests out.
JsResult<std::optional<PromiseCapability>> take_request(JSContext* ctx, JSValueConst stream,
                                                        std::optional<PromiseCapability> WritableStreamRecord::*field) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  // The swap leaves the field empty, so a request cannot be settled twice from here. An empty
  // field simply gives nullopt.
  return std::exchange((**record).*field, std::nullopt);
}

// Emptying the slot matters as much as resolving the promise: `advance_queue_if_needed` starts
// nothing while it is filled.
JsResult<void> finish_in_flight_write(JSContext* ctx, JSValueConst stream) {
  auto request = take_request(ctx, stream, &WritableStreamRecord::in_flight_write);
  if (!request) return std::unexpected(request.error());
  if (*request) resolve_capability(ctx, **request, JS_UNDEFINED);
  return {};
}

// The slot must be empty before `deal_with_rejection`, because `start_erroring` stops early while
// a request is in flight and the stream would then stay in Erroring.
JsResult<void> finish_in_flight_write_with_error(JSContext* ctx, JSValueConst stream, JSValueConst error) {
  auto request = take_request(ctx, stream, &WritableStreamRecord::in_flight_write);
  if (!request) return std::unexpected(request.error());
  if (*request) reject_capability(ctx, **request, error);
  return deal_with_rejection(ctx, stream, error);
}

// A close that succeeds wins over an error that arrived while it ran. Example: `close()` is at the
// sink, `abort('x')` sets Erroring and a pending abort, then the sink's close fulfils: the state
// becomes Closed and the close, the abort and the writer's `closed` all resolve.
JsResult<void> finish_in_flight_close(JSContext* ctx, JSValueConst stream) {
  std::optional<PromiseCapability> close;
  std::optional<PendingAbortRequest> abort;
  Held writer;
  Held old_error;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    close = std::exchange((*record)->in_flight_close, std::nullopt);
    // The error and the abort request are moved to locals declared outside this block, so they are
    // freed after the borrow has ended.
    if ((*record)->state == WritableState::Erroring) {
      old_error = std::exchange((*record)->stored_error, Held());
      abort = std::exchange((*record)->pending_abort, std::nullopt);
    }
    (*record)->state = WritableState::Closed;
    writer = (*record)->writer.clone();
  }
  if (close) resolve_capability(ctx, *close, JS_UNDEFINED);
  if (abort) resolve_capability(ctx, abort->promise, JS_UNDEFINED);
  // Without a writer there is no `closed` promise to settle; `acquire_writer` makes a resolved one
  // for a closed stream.
  if (!is_undefined(writer)) {
    auto closed = writer_capability(ctx, writer.get(), false);
    if (!closed) return std::unexpected(closed.error());
    resolve_capability(ctx, *closed, JS_UNDEFINED);
  }
  return {};
}

// The pending abort fails with the error of the close. Since it is taken out here,
// `finish_erroring` finds none and does not call the sink's abort.
JsResult<void> finish_in_flight_close_with_error(JSContext* ctx, JSValueConst stream, JSValueConst error) {
  std::optional<PromiseCapability> close;
  std::optional<PendingAbortRequest> abort;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    close = std::exchange((*record)->in_flight_close, std::nullopt);
    abort = std::exchange((*record)->pending_abort, std::nullopt);
  }
  if (close) reject_capability(ctx, *close, error);
  if (abort) reject_capability(ctx, abort->promise, error);
  return deal_with_rejection(ctx, stream, error);
}

// The controller's abort steps: the sink's abort as a promise, then the
// algorithms cleared.
JsResult<Held> controller_abort_steps(JSContext* ctx, JSValueConst controller, JSValueConst reason) {
  // A copy, so that the call to the sink runs without a borrow on the controller.
  CallbackMember abort;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    abort = copy_member((*record)->abort);
  }
  const JSValueConst args[1] = {reason};
  auto promise = promise_call(ctx, abort, args);
  if (!promise) return promise;
  // Cleared right after the call, without waiting for the promise: the stream is Errored by now,
  // and the controller need not keep the sink alive any longer.
  if (auto cleared = controller_clear_algorithms(ctx, controller); !cleared) return std::unexpected(cleared.error());
  return promise;
}

// Hands the front chunk to the sink. The chunk stays in the queue until the sink's promise
// fulfils, so it still counts towards the total: with a mark of 1 and one chunk of size 1 being
// written, `desiredSize` is 0, not 1.
JsResult<void> process_write(JSContext* ctx, JSValueConst controller, JSValueConst stream, JSValueConst chunk) {
  CallbackMember write;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    // Requests and queued chunks run in step, since `writer_write` adds a request for the chunk it
    // queues; the front request therefore belongs to the front chunk. It moves before the sink is
    // called, so that an error raised inside the sink sees a write in flight.
    if (!(*record)->write_requests.empty()) {
      (*record)->in_flight_write = std::move((*record)->write_requests.front());
      (*record)->write_requests.pop_front();
    }
  }
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    write = copy_member((*record)->write);
  }
  const JSValueConst args[2] = {chunk, controller};
  auto promise = promise_call(ctx, write, args);
  if (!promise) return std::unexpected(promise.error());
  // In both reactions `bound[0]` is the stream and `bound[1]` the controller.
  return react_with(
      ctx, promise->get(), held_list(Held::dup(ctx, stream), Held::dup(ctx, controller)),
      [](JSContext* ctx, std::span<const JSValue> bound, JSValueConst) -> JsResult<void> {
        if (auto done = finish_in_flight_write(ctx, bound[0]); !done) return done;
        {
          // Declared before the borrow so that the finished chunk is freed after it.
          Held dropped;
          auto record = controller_of(ctx, bound[1]);
          if (!record) return std::unexpected(record.error());
          // An error may have emptied the queue in the meantime, so it is checked first.
          if (!(*record)->queue.entries.empty()) dropped = readable::queue::dequeue((*record)->queue);
          record->release();
        }
        auto view = view_of(ctx, bound[0]);
        if (!view) return std::unexpected(view.error());
        // While a close is pending or the stream is erroring, `ready` has already been settled for
        // good by `close` or `start_erroring`, and a new backpressure value must not replace it.
        if (!view->closing && view->state == WritableState::Writable) {
          auto backpressure = controller_backpressure(ctx, bound[1]);
          if (!backpressure) return std::unexpected(backpressure.error());
          if (auto updated = update_backpressure(ctx, bound[0], *backpressure); !updated) return updated;
        }
        // Starts the next entry. If the stream turned Erroring during the write, this is also the
        // call that finishes the erroring.
        return advance_queue_if_needed(ctx, bound[1]);
      },
      [](JSContext* ctx, std::span<const JSValue> bound, JSValueConst reason) -> JsResult<void> {
        auto state = state_of(ctx, bound[0]);
        if (!state) return std::unexpected(state.error());
        // In Writable no abort is pending, so the callbacks can go. In Erroring they have to stay,
        // because `finish_erroring` may still need the sink's abort; `controller_abort_steps`
        // clears them afterwards.
        if (*state == WritableState::Writable) {
          if (auto cleared = controller_clear_algorithms(ctx, bound[1]); !cleared) return cleared;
        }
        return finish_in_flight_write_with_error(ctx, bound[0], reason);
      });
}

// Runs when the close marker has reached the front, so the writes queued before it have finished.
JsResult<void> process_close(JSContext* ctx, JSValueConst controller, JSValueConst stream) {
  {
    // Moving the request keeps the stream counted as closing and as busy, so an error raised
    // inside the sink's close waits for its outcome.
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->in_flight_close = std::exchange((*record)->close_request, std::nullopt);
  }
  CallbackMember close;
  {
    Held sentinel;
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    // Removes the marker, which leaves the queue empty.
    if (!(*record)->queue.entries.empty()) sentinel = readable::queue::dequeue((*record)->queue);
    close = copy_member((*record)->close);
    record->release();
  }
  auto promise = promise_call(ctx, close, {});
  if (!promise) return std::unexpected(promise.error());
  // Nothing calls the sink after its close has been called: an abort that arrives now is settled
  // by the outcome of the close, so the callbacks are not needed.
  if (auto cleared = controller_clear_algorithms(ctx, controller); !cleared) return cleared;
  return react_with(
      ctx, promise->get(), held_list(Held::dup(ctx, stream)),
      [](JSContext* ctx, std::span<const JSValue> bound, JSValueConst) { return finish_in_flight_close(ctx, bound[0]); },
      [](JSContext* ctx, std::span<const JSValue> bound, JSValueConst reason) {
        return finish_in_flight_close_with_error(ctx, bound[0], reason);
      });
}

}  // namespace

// --- Records ---------------------------------------------------------------------

void WritableStreamRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  // Stream, controller and writer refer to each other, so they are freed only if the cycle
  // collector can follow these edges. A held value that is not marked looks like a reference from
  // outside, and the cycle would leak. A new field that holds a script value needs a line here.
  stored_error.mark(rt, mark);
  writer.mark(rt, mark);
  controller.mark(rt, mark);
  for (const auto* request : {&in_flight_write, &close_request, &in_flight_close})
    if (*request) mark_capability(rt, mark, **request);
  // Both the promise and the reason belong to script and can lead back to the stream.
  if (pending_abort) {
    mark_capability(rt, mark, pending_abort->promise);
    pending_abort->reason.mark(rt, mark);
  }
  for (const PromiseCapability& request : write_requests) mark_capability(rt, mark, request);
}

// The link to the stream closes the cycle with the stream's `writer` field.
void WriterRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  stream.mark(rt, mark);
  mark_capability(rt, mark, ready);
  mark_capability(rt, mark, closed);
}

void WritableControllerRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  stream.mark(rt, mark);
  // A chunk can be any script value, even one that refers back to this stream, so the queue is
  // part of the graph.
  for (const readable::ValueWithSize& entry : queue.entries) entry.value.mark(rt, mark);
  abort_controller.mark(rt, mark);
  size.mark(rt, mark);
  mark_member(rt, mark, write);
  mark_member(rt, mark, close);
  mark_member(rt, mark, abort);
}

// --- Streams -------------------------------------------------------------------------

JsResult<Held> new_stream_object(JSContext* ctx, JSValueConst new_target) {
  // The new stream has no controller yet. `set_up_default_controller` has to follow before it is
  // used, because `abort`, `close` and writes look the controller up.
  return create_web_object(ctx, new_target, kWritableStreamClass, std::make_unique<WritableStreamRecord>());
}

// Entry for native callers that bring their own sink algorithms. The start algorithm has been
// called by the time this returns, but the stream begins to write in a later job.
JsResult<StreamAndController> create_writable_stream(JSContext* ctx, SinkAlgorithms algorithms,
                                                     double high_water_mark, Held size) {
  auto stream = new_stream_object(ctx, JS_UNDEFINED);
  if (!stream) return std::unexpected(stream.error());
  auto controller = set_up_default_controller(ctx, stream->get(), std::move(algorithms), high_water_mark,
                                              std::move(size));
  if (!controller) return std::unexpected(controller.error());
  return StreamAndController{std::move(*stream), std::move(*controller)};
}

// The `writer` field is the lock: it is set by `acquire_writer` and emptied by `writer_release`.
JsResult<bool> is_locked(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return !is_undefined((*record)->writer);
}

JsResult<WritableState> state_of(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->state;
}

// The script members ask this before they call `close`, which does not check it itself.
JsResult<bool> close_queued_or_in_flight(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->close_request.has_value() || (*record)->in_flight_close.has_value();
}

JsResult<Held> stored_error(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->stored_error.clone();
}

// Keeps the writer's `ready` in line with the flag. With a mark of 1, queueing a chunk of size 1
// turns the flag on and gives the writer a new pending promise; finishing that write turns it off
// and resolves the promise.
JsResult<void> update_backpressure(JSContext* ctx, JSValueConst stream, bool backpressure) {
  Held writer;
  bool old = false;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    writer = (*record)->writer.clone();
    old = (*record)->backpressure;
  }
  // Without a writer just the flag is stored, and `acquire_writer` derives `ready` from it later.
  // An unchanged flag leaves the promise alone, so waiters keep the one they have.
  if (!is_undefined(writer) && backpressure != old) {
    if (backpressure) {
      auto fresh = new_promise_capability(ctx);
      if (!fresh) return std::unexpected(fresh.error());
      // Takes the old promise, and being declared before the borrow it is freed after it.
      PromiseCapability replaced;
      auto record = writer_of(ctx, writer.get());
      if (!record) return std::unexpected(record.error());
      replaced = std::exchange((*record)->ready, std::move(*fresh));
      record->release();
    } else {
      auto ready = writer_capability(ctx, writer.get(), true);
      if (!ready) return std::unexpected(ready.error());
      resolve_capability(ctx, *ready, JS_UNDEFINED);
    }
  }
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  (*record)->backpressure = backpressure;
  return {};
}

// Signals the abort to the sink first, then records a pending request and starts the erroring. The
// returned promise settles once the sink's abort has settled, or earlier if the stream was failing
// already.
JsResult<Held> abort(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
  auto view = view_of(ctx, stream);
  if (!view) return std::unexpected(view.error());
  // A stream that has ended has nothing left to abort, so this is a success and not an error.
  if (view->state == WritableState::Closed || view->state == WritableState::Errored)
    return promise_resolved_with(ctx, JS_UNDEFINED);
  Held abort_controller;
  {
    auto record = controller_of(ctx, view->controller.get());
    if (!record) return std::unexpected(record.error());
    abort_controller = (*record)->abort_controller.clone();
  }
  auto signal = get_property(ctx, abort_controller.get(), "signal");
  if (!signal) return std::unexpected(signal.error());
  if (auto aborted = abort::signal_abort(ctx, signal->get(), reason); !aborted) return std::unexpected(aborted.error());
  // The signal's algorithms and listeners may have changed the stream.
  PromiseCapability capability;
  bool was_already_erroring = false;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    const WritableState state = (*record)->state;
    if (state == WritableState::Closed || state == WritableState::Errored) {
      record->release();
      return promise_resolved_with(ctx, JS_UNDEFINED);
    }
    // A second abort gets the promise of the first, and its reason is not used. This also covers
    // an abort made by a listener of the signal just above.
    if ((*record)->pending_abort) return (*record)->pending_abort->promise.promise.clone();
    // Remembers that another error came first; that error stays the stored one, and the sink's
    // abort is then not called.
    was_already_erroring = state == WritableState::Erroring;
  }
  auto fresh = new_promise_capability(ctx);
  if (!fresh) return std::unexpected(fresh.error());
  capability = std::move(*fresh);
  {
    // The request must be stored before `start_erroring`, which can go straight on to
    // `finish_erroring` and look for it there.
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->pending_abort = PendingAbortRequest{
        copy_capability(capability), was_already_erroring ? Held() : Held::dup(ctx, reason), was_already_erroring};
  }
  // An erroring already under way will pick the request up when it finishes.
  if (!was_already_erroring) {
    if (auto erroring = start_erroring(ctx, stream, reason); !erroring) return std::unexpected(erroring.error());
  }
  return std::move(capability.promise);
}

// Callers must have ruled out a close that is queued or in flight, because a second request would
// overwrite the first and leave its promise pending.
JsResult<Held> close(JSContext* ctx, JSValueConst stream) {
  auto view = view_of(ctx, stream);
  if (!view) return std::unexpected(view.error());
  // Erroring is let through: the request is stored and later rejected with the stream's error by
  // `reject_close_and_closed_promise_if_needed`.
  if (view->state == WritableState::Closed || view->state == WritableState::Errored) {
    Held error = new_type_error(ctx, kClosedOrErrored);
    return promise_rejected_with(ctx, error.get());
  }
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->close_request = copy_capability(*capability);
  }
  // Releases a producer that waits on `ready`. Later backpressure updates are skipped while a
  // close is pending, so nothing else would resolve it.
  if (view->state == WritableState::Writable && !is_undefined(view->writer) && view->backpressure) {
    auto ready = writer_capability(ctx, view->writer.get(), true);
    if (!ready) return std::unexpected(ready.error());
    resolve_capability(ctx, *ready, JS_UNDEFINED);
  }
  // The controller's close step: the close marker joins the queue.
  auto sentinel = create_web_object(ctx, JS_UNDEFINED, kInternalClass, std::make_unique<CloseSentinelRecord>());
  if (!sentinel) return std::unexpected(sentinel.error());
  {
    // The marker has size 0, so `desiredSize` does not change, and being last in the queue it lets
    // the chunks before it be written first.
    auto record = controller_of(ctx, view->controller.get());
    if (!record) return std::unexpected(record.error());
    (*record)->queue.entries.push_back({std::move(*sentinel), 0});
  }
  // With an empty queue and a started controller this calls the sink's close right away.
  if (auto advanced = advance_queue_if_needed(ctx, view->controller.get()); !advanced)
    return std::unexpected(advanced.error());
  return std::move(capability->promise);
}

// First phase of a failure: stores the reason, rejects `ready`, and leaves the rest to
// `finish_erroring`. Expects a Writable stream; a second call would replace the stored error.
JsResult<void> start_erroring(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
  StreamView view;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->state = WritableState::Erroring;
    (*record)->stored_error = Held::dup(ctx, reason);
    view.writer = (*record)->writer.clone();
    view.controller = (*record)->controller.clone();
    view.in_flight = (*record)->in_flight_write.has_value() || (*record)->in_flight_close.has_value();
  }
  if (!is_undefined(view.writer)) {
    // Producers learn of the failure at once through `ready`, whereas `closed` stays pending until
    // the second phase.
    if (auto rejected = ensure_ready_promise_rejected(ctx, view.writer.get(), reason); !rejected) return rejected;
  }
  // The sink is still busy. The reaction to its write or close calls on to the second phase when
  // it settles.
  if (view.in_flight) return {};
  auto started = controller_started(ctx, view.controller.get());
  if (!started) return std::unexpected(started.error());
  // Before the start has settled this waits as well; the start's reactions finish the erroring
  // through `advance_queue_if_needed` or `deal_with_rejection`.
  if (*started) return finish_erroring(ctx, stream);
  return {};
}

// Second phase of a failure: the state becomes Errored, the queue is dropped, the waiting writes
// are rejected, and a pending abort is carried out. No sink call may be in flight here.
JsResult<void> finish_erroring(JSContext* ctx, JSValueConst stream) {
  Held controller;
  Held error;
  std::deque<PromiseCapability> requests;
  std::optional<PendingAbortRequest> abort;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->state = WritableState::Errored;
    controller = (*record)->controller.clone();
    error = (*record)->stored_error.clone();
    // Requests and abort are taken out while the record is borrowed and settled afterwards, so a
    // repeated call finds nothing to settle twice.
    requests = std::exchange((*record)->write_requests, {});
    abort = std::exchange((*record)->pending_abort, std::nullopt);
  }
  {
    // The controller's error steps: the queue is dropped.
    std::deque<readable::ValueWithSize> dropped;
    auto record = controller_of(ctx, controller.get());
    if (!record) return std::unexpected(record.error());
    dropped = readable::queue::reset((*record)->queue);
    record->release();
  }
  // Oldest first, with the stored error. A write that was in flight is not among them; it has been
  // settled by its own reaction.
  for (const PromiseCapability& request : requests) reject_capability(ctx, request, error.get());
  // Without an abort nothing is left to wait for, so the close and `closed` are rejected now.
  if (!abort) return reject_close_and_closed_promise_if_needed(ctx, stream);
  // The abort came after another error, so it fails with that error and the sink's abort is not
  // called.
  if (abort->was_already_erroring) {
    reject_capability(ctx, abort->promise, error.get());
    return reject_close_and_closed_promise_if_needed(ctx, stream);
  }
  auto promise = controller_abort_steps(ctx, controller.get(), abort->reason.get());
  if (!promise) return std::unexpected(promise.error());
  // `bound[1]` and `bound[2]` are the resolve and reject functions of the abort's promise.
  // `closed` is rejected in both reactions, so script sees it fail after the sink's abort has
  // settled: `abort('x')` with a working sink gives a fulfilled abort and then `closed` rejected
  // with 'x'.
  return react_with(
      ctx, promise->get(),
      held_list(Held::dup(ctx, stream), abort->promise.resolve.clone(), abort->promise.reject.clone()),
      [](JSContext* ctx, std::span<const JSValue> bound, JSValueConst) -> JsResult<void> {
        const JSValueConst args[1] = {JS_UNDEFINED};
        if (!call_function(ctx, bound[1], JS_UNDEFINED, args)) return std::unexpected(Pending{});
        return reject_close_and_closed_promise_if_needed(ctx, bound[0]);
      },
      [](JSContext* ctx, std::span<const JSValue> bound, JSValueConst reason) -> JsResult<void> {
        const JSValueConst args[1] = {reason};
        if (!call_function(ctx, bound[2], JS_UNDEFINED, args)) return std::unexpected(Pending{});
        return reject_close_and_closed_promise_if_needed(ctx, bound[0]);
      });
}

// Last step of a failure. It takes the queued close request, if there is one, and rejects it
// together with the writer's `closed`, both with the stored error.
JsResult<void> reject_close_and_closed_promise_if_needed(JSContext* ctx, JSValueConst stream) {
  Held error;
  Held writer;
  std::optional<PromiseCapability> close;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    error = (*record)->stored_error.clone();
    writer = (*record)->writer.clone();
    close = std::exchange((*record)->close_request, std::nullopt);
  }
  if (close) reject_capability(ctx, *close, error.get());
  if (is_undefined(writer)) return {};
  auto closed = writer_capability(ctx, writer.get(), false);
  if (!closed) return std::unexpected(closed.error());
  reject_capability(ctx, *closed, error.get());
  // A script that does not look at `closed` should get no report of an unhandled rejection for it.
  mark_handled(ctx, closed->promise.get());
  return {};
}

// --- The default controller ------------------------------------------------------------

JsResult<Held> run_start_algorithm(JSContext* ctx, const CallbackMember& start, JSValueConst controller) {
  // The start is optional. A plain call is used, not a promise call, so that an exception in it
  // comes out of the constructor.
  if (is_undefined(start.function)) return undefined_value(ctx);
  const JSValueConst args[1] = {controller};
  return call_function(ctx, start.function.get(), start.this_value.get(), args);
}

// Links a new controller to the stream, calls the start algorithm, and lets writing begin once its
// result has settled. `algorithms.start` is used once here and is not stored in the record.
JsResult<Held> set_up_default_controller(JSContext* ctx, JSValueConst stream, SinkAlgorithms algorithms,
                                         double high_water_mark, Held size) {
  WebCache* cache = ensure_intrinsics(ctx);
  if (cache == nullptr) return std::unexpected(Pending{});
  // Built from the cached constructor and not from the global name, which script can reassign.
  Held abort_controller(ctx, JS_CallConstructor(ctx, cache->constructors[kAbortControllerClass].get(), 0, nullptr));
  if (JS_IsException(abort_controller.get())) return std::unexpected(Pending{});
  auto record = std::make_unique<WritableControllerRecord>();
  record->stream = Held::dup(ctx, stream);
  record->abort_controller = std::move(abort_controller);
  record->high_water_mark = high_water_mark;
  record->size = std::move(size);
  record->write = std::move(algorithms.write);
  record->close = std::move(algorithms.close);
  record->abort = std::move(algorithms.abort);
  auto controller = create_web_object(ctx, JS_UNDEFINED, kWritableStreamDefaultControllerClass, std::move(record));
  if (!controller) return controller;
  {
    // The link must be in place before the start runs, as the start gets the controller and may
    // call `error` on it.
    auto owner = stream_of(ctx, stream);
    if (!owner) return std::unexpected(owner.error());
    (*owner)->controller = controller->clone();
  }
  // The queue is still empty, so the mark decides alone: 0 gives backpressure, 1 gives none.
  if (auto updated = update_backpressure(ctx, stream, !(high_water_mark > 0)); !updated)
    return std::unexpected(updated.error());
  auto started = run_start_algorithm(ctx, algorithms.start, controller->get());
  if (!started) return std::unexpected(started.error());
  auto set_started = [](JSContext* ctx, JSValueConst controller) -> JsResult<void> {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->started = true;
    return {};
  };
  // As for a readable stream, a new promise adopts the start result.
  auto start_promise = promise_resolved_with(ctx, started->get());
  if (!start_promise) return std::unexpected(start_promise.error());
  // Even a start that returns at once is handled in a later job, so writes made right after
  // construction are queued first.
  auto reacted = react_with(
      ctx, start_promise->get(), held_list(controller->clone()),
      [set_started](JSContext* ctx, std::span<const JSValue> bound, JSValueConst) -> JsResult<void> {
        // The order matters: `advance_queue_if_needed` does nothing while `started` is false.
        if (auto done = set_started(ctx, bound[0]); !done) return done;
        return advance_queue_if_needed(ctx, bound[0]);
      },
      [set_started](JSContext* ctx, std::span<const JSValue> bound, JSValueConst reason) -> JsResult<void> {
        // Set for a failed start too, because `start_erroring` goes on to the second phase only
        // for a started controller.
        if (auto done = set_started(ctx, bound[0]); !done) return done;
        auto owner = stream_of_controller(ctx, bound[0]);
        if (!owner) return std::unexpected(owner.error());
        return deal_with_rejection(ctx, owner->get(), reason);
      });
  if (!reacted) return std::unexpected(reacted.error());
  return controller;
}

// Lets go of the sink's callbacks and the size function, after which the sink is not called any
// more. Calling it twice does no harm, since the second call swaps empty values.
JsResult<void> controller_clear_algorithms(JSContext* ctx, JSValueConst controller) {
  SinkAlgorithms dropped;
  Held size;
  auto record = controller_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  // The old callbacks move to locals declared before the borrow, so they are freed after it has
  // ended.
  dropped.write = std::exchange((*record)->write, {});
  dropped.close = std::exchange((*record)->close, {});
  dropped.abort = std::exchange((*record)->abort, {});
  size = std::exchange((*record)->size, Held());
  record->release();
  return {};
}

// Does not look at the state; the two callers in this file first make sure that the stream is
// Writable.
JsResult<void> controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
  auto stream = stream_of_controller(ctx, controller);
  if (!stream) return std::unexpected(stream.error());
  if (auto cleared = controller_clear_algorithms(ctx, controller); !cleared) return cleared;
  return start_erroring(ctx, stream->get(), error);
}

// Does nothing once the stream has left Writable, so the first error is the one that is kept.
JsResult<void> controller_error_if_needed(JSContext* ctx, JSValueConst controller, JSValueConst error) {
  auto stream = stream_of_controller(ctx, controller);
  if (!stream) return std::unexpected(stream.error());
  auto state = state_of(ctx, stream->get());
  if (!state) return std::unexpected(state.error());
  if (*state != WritableState::Writable) return {};
  return controller_error(ctx, controller, error);
}

JsResult<double> controller_chunk_size(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
  Held size;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    size = (*record)->size.clone();
  }
  auto result = readable::queue::run_size_algorithm(ctx, size.get(), chunk);
  if (result) return *result;
  // Takes the exception off the context, so that the code after it runs without one pending.
  handles::Value error = handles::take_exception(ctx);
  if (auto errored = controller_error_if_needed(ctx, controller, error.get()); !errored)
    return std::unexpected(errored.error());
  return 1.0;
}

// Queues the chunk and updates the backpressure. With a mark of 3, a chunk of size 2 leaves 1 and
// no backpressure; a second one brings the total to 4, leaves -1 and turns it on.
JsResult<void> controller_write(JSContext* ctx, JSValueConst controller, JSValueConst chunk, double size) {
  Held stream;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    // A size the queue refuses errors the stream. The write request is already stored by then, so
    // the erroring rejects it, and the writer still gets its promise.
    if (!readable::queue::enqueue_value_with_size(ctx, (*record)->queue, Held::dup(ctx, chunk), size)) {
      // The borrow has to end before the error path, which looks up the same controller.
      record->release();
      handles::Value error = handles::take_exception(ctx);
      return controller_error_if_needed(ctx, controller, error.get());
    }
  }
  auto view = view_of(ctx, stream.get());
  if (!view) return std::unexpected(view.error());
  // The size was accepted, but a stream that is closing or erroring has already settled `ready`
  // and must keep it.
  if (!view->closing && view->state == WritableState::Writable) {
    auto backpressure = controller_backpressure(ctx, controller);
    if (!backpressure) return std::unexpected(backpressure.error());
    if (auto updated = update_backpressure(ctx, stream.get(), *backpressure); !updated) return updated;
  }
  return advance_queue_if_needed(ctx, controller);
}

// The single place that starts sink writes and closes. It is safe to call at any time, as it
// returns without effect when there is nothing to do or something is still running.
JsResult<void> advance_queue_if_needed(JSContext* ctx, JSValueConst controller) {
  Held stream;
  Held front;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    // The start's reaction calls this again, so chunks queued early are not lost.
    if (!(*record)->started) return {};
    stream = (*record)->stream.clone();
    // Only looks at the entry; it is removed by the write's reaction or by `process_close`.
    if (!(*record)->queue.entries.empty()) front = readable::queue::peek((*record)->queue);
  }
  {
    auto record = stream_of(ctx, stream.get());
    if (!record) return std::unexpected(record.error());
    // Keeps writes strictly one after another. The reaction of the current one calls back here.
    if ((*record)->in_flight_write) return {};
    const WritableState state = (*record)->state;
    if (state == WritableState::Closed || state == WritableState::Errored) return {};
    // Queued chunks of a failing stream are not written; `finish_erroring` drops them.
    if (state == WritableState::Erroring) {
      record->release();
      return finish_erroring(ctx, stream.get());
    }
  }
  // A default `Held` has no context, which here means that the queue was empty. A chunk whose
  // value is undefined still has one, so it is written like any other.
  if (front.context() == nullptr) return {};
  if (is_close_sentinel(ctx, front.get())) return process_close(ctx, controller, stream.get());
  return process_write(ctx, controller, stream.get(), front.get());
}

// The marker is told by its record type, so no chunk value has to be reserved for it.
bool is_close_sentinel(JSContext* ctx, JSValueConst value) {
  return peek_record_type(ctx, value) == kCloseSentinelRecord;
}

// --- Writers -----------------------------------------------------------------------------------

JsResult<Held> acquire_writer(JSContext* ctx, JSValueConst stream, JSValueConst new_target) {
  // Checked by hand so that `new WritableStreamDefaultWriter(x)` with a wrong argument gets a
  // message about the argument.
  if (peek_record_type(ctx, stream) != kWritableStreamRecord) return std::unexpected(throw_type_error(ctx, kNotAStream));
  StreamView view;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    if (!is_undefined((*record)->writer)) {
      record->release();
      return std::unexpected(throw_type_error(ctx, kLocked));
    }
  }
  auto current = view_of(ctx, stream);
  if (!current) return std::unexpected(current.error());
  view = std::move(*current);
  // Kept as functions so that just the promises the state calls for are made.
  auto pending = [&] { return new_promise_capability(ctx); };
  auto resolved = [&] { return resolved_capability(ctx); };
  auto rejected = [&] { return readable::new_rejected_closed_promise(ctx, view.error.get()); };
  // Placeholders; the cases below assign both.
  JsResult<PromiseCapability> ready = std::unexpected(Pending{});
  JsResult<PromiseCapability> closed = std::unexpected(Pending{});
  switch (view.state) {
    case WritableState::Writable:
      // With a close pending `ready` is resolved even under backpressure, the same result that
      // `close` gives a writer which was there before.
      ready = !view.closing && view.backpressure ? pending() : resolved();
      closed = pending();
      break;
    // The same split as in `start_erroring`: `ready` has failed already, while `closed` waits for
    // the second phase.
    case WritableState::Erroring:
      ready = rejected();
      closed = pending();
      break;
    case WritableState::Closed:
      ready = resolved();
      closed = resolved();
      break;
    case WritableState::Errored:
      ready = rejected();
      closed = rejected();
      break;
  }
  if (!ready) return std::unexpected(ready.error());
  if (!closed) return std::unexpected(closed.error());
  auto record = std::make_unique<WriterRecord>();
  record->stream = Held::dup(ctx, stream);
  record->ready = std::move(*ready);
  record->closed = std::move(*closed);
  auto writer = create_web_object(ctx, new_target, kWritableStreamDefaultWriterClass, std::move(record));
  if (!writer) return writer;
  // new.target's `prototype` getter may have locked the stream meanwhile.
  auto owner = stream_of(ctx, stream);
  if (!owner) return std::unexpected(owner.error());
  // Checked a second time just before the lock is set, so that two writers cannot hold one stream.
  if (!is_undefined((*owner)->writer)) {
    owner->release();
    return std::unexpected(throw_type_error(ctx, kLocked));
  }
  (*owner)->writer = writer->clone();
  return writer;
}

// For the members that need a stream: a released writer throws a TypeError here, which the
// promise-returning members turn into a rejection.
JsResult<Held> writer_stream(JSContext* ctx, JSValueConst writer) {
  auto record = writer_of(ctx, writer);
  if (!record) return std::unexpected(record.error());
  if (is_undefined((*record)->stream)) {
    record->release();
    return std::unexpected(throw_type_error(ctx, kWriterReleased));
  }
  return (*record)->stream.clone();
}

// Measures the chunk, checks the state again, then stores the request and queues the chunk.
// Failures of the stream come back as a rejected promise; an error result means that an operation
// of the engine failed.
JsResult<Held> writer_write(JSContext* ctx, JSValueConst writer, JSValueConst chunk) {
  auto rejected_type_error = [&](const char* message) {
    Held error = new_type_error(ctx, message);
    return promise_rejected_with(ctx, error.get());
  };
  Held stream;
  {
    auto record = writer_of(ctx, writer);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
  }
  if (is_undefined(stream)) return rejected_type_error(kWriterReleased);
  auto view = view_of(ctx, stream.get());
  if (!view) return std::unexpected(view.error());
  // May run script, which can release the writer or close, abort or error the stream. The checks
  // below therefore come after it and not before.
  auto size = controller_chunk_size(ctx, view->controller.get(), chunk);
  if (!size) return std::unexpected(size.error());
  {
    // The size function may have released the writer.
    auto record = writer_of(ctx, writer);
    if (!record) return std::unexpected(record.error());
    // Compares with the stream from the start, so a writer that was released meanwhile is refused.
    if (!same_object((*record)->stream.get(), stream.get())) {
      record->release();
      return rejected_type_error(kWriterReleased);
    }
  }
  // The first view is stale after the size function.
  auto now = view_of(ctx, stream.get());
  if (!now) return std::unexpected(now.error());
  if (now->state == WritableState::Errored) return promise_rejected_with(ctx, now->error.get());
  // Tested before Erroring, so a stream that is both closing and erroring gives the TypeError and
  // not the stored error.
  if (now->closing || now->state == WritableState::Closed) return rejected_type_error(kClosingOrClosed);
  if (now->state == WritableState::Erroring) return promise_rejected_with(ctx, now->error.get());
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  {
    // The request goes in before the chunk: `controller_write` can start the write at once, and
    // `process_write` then takes the front request.
    auto record = stream_of(ctx, stream.get());
    if (!record) return std::unexpected(record.error());
    (*record)->write_requests.push_back(copy_capability(*capability));
  }
  if (auto written = controller_write(ctx, view->controller.get(), chunk, *size); !written)
    return std::unexpected(written.error());
  return std::move(capability->promise);
}

// Makes sure that `ready` ends up rejected. A pending promise is rejected in place so that its
// waiters hear of it; a settled one cannot change, so the writer gets a new rejected promise.
JsResult<void> ensure_ready_promise_rejected(JSContext* ctx, JSValueConst writer, JSValueConst error) {
  auto ready = writer_capability(ctx, writer, true);
  if (!ready) return std::unexpected(ready.error());
  if (JS_PromiseState(ctx, ready->promise.get()) == JS_PROMISE_PENDING) {
    reject_capability(ctx, *ready, error);
    mark_handled(ctx, ready->promise.get());
    return {};
  }
  auto fresh = readable::new_rejected_closed_promise(ctx, error);
  if (!fresh) return std::unexpected(fresh.error());
  // Holds the old promise until the borrow is over.
  PromiseCapability replaced;
  auto record = writer_of(ctx, writer);
  if (!record) return std::unexpected(record.error());
  replaced = std::exchange((*record)->ready, std::move(*fresh));
  record->release();
  return {};
}

// Unlocks the stream and makes the writer unusable. Chunks already queued are not touched and are
// still written. Releasing twice does nothing the second time.
JsResult<void> writer_release(JSContext* ctx, JSValueConst writer) {
  Held stream;
  {
    auto record = writer_of(ctx, writer);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
  }
  if (is_undefined(stream)) return {};
  Held released = new_type_error(ctx, kWriterReleased);
  // Both promises are rejected before the links are cut, so later reads of `ready` and `closed`
  // report the release.
  if (auto rejected = ensure_ready_promise_rejected(ctx, writer, released.get()); !rejected) return rejected;
  auto closed = writer_capability(ctx, writer, false);
  if (!closed) return std::unexpected(closed.error());
  // The same rule as for `ready`: reject in place while pending, otherwise replace.
  if (JS_PromiseState(ctx, closed->promise.get()) == JS_PROMISE_PENDING) {
    reject_capability(ctx, *closed, released.get());
    mark_handled(ctx, closed->promise.get());
  } else {
    auto fresh = readable::new_rejected_closed_promise(ctx, released.get());
    if (!fresh) return std::unexpected(fresh.error());
    PromiseCapability replaced;
    auto record = writer_of(ctx, writer);
    if (!record) return std::unexpected(record.error());
    replaced = std::exchange((*record)->closed, std::move(*fresh));
    record->release();
  }
  // Both directions are cut: the empty `writer` unlocks the stream, and the empty `stream` marks
  // the writer as released.
  Held old_writer;
  {
    auto record = stream_of(ctx, stream.get());
    if (!record) return std::unexpected(record.error());
    old_writer = std::exchange((*record)->writer, Held());
  }
  Held old_stream;
  auto record = writer_of(ctx, writer);
  if (!record) return std::unexpected(record.error());
  old_stream = std::exchange((*record)->stream, Held());
  record->release();
  return {};
}

// --- Script members ---------------------------------------------------------------------------

namespace {

// Reads the strategy before the sink's members, then the members in alphabetical order: abort,
// close, start, type, write. Script can see this order through getters, so keep it.
JSValue stream_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  const JSValueConst sink = arg(argc, argv, 0);
  const bool is_object = JS_IsObject(sink);
  // A missing or null sink counts as one without callbacks; other primitives are refused.
  if (!is_object && !JS_IsUndefined(sink) && !JS_IsNull(sink)) return JS_ThrowTypeError(ctx, "%s", kSinkNotObject);
  auto strategy = streams::read_queuing_strategy(ctx, arg(argc, argv, 1));
  if (!strategy) return JS_EXCEPTION;
  std::array<std::optional<Held>, 4> members;  // abort, close, start, write
  if (is_object) {
    const std::array<const char*, 3> names = {"abort", "close", "start"};
    for (size_t i = 0; i < names.size(); ++i) {
      auto member = get_callback_member(ctx, sink, names[i]);
      if (!member) return JS_EXCEPTION;
      members[i] = std::move(*member);
    }
    auto type = get_property(ctx, sink, "type");
    if (!type) return JS_EXCEPTION;
    // Any `type` except undefined is refused, and `write` is then not read at all.
    if (!JS_IsUndefined(type->get())) return JS_ThrowRangeError(ctx, "%s", kSinkHasNoType);
    auto write = get_callback_member(ctx, sink, "write");
    if (!write) return JS_EXCEPTION;
    members[3] = std::move(*write);
  }
  // A strategy without a high water mark gets 1, so one chunk of size 1 fills the queue.
  auto mark = streams::high_water_mark_or(ctx, *strategy, 1);
  if (!mark) return JS_EXCEPTION;
  auto stream = new_stream_object(ctx, new_target);
  if (!stream) return JS_EXCEPTION;
  // The callbacks are called with the sink as `this`. A member that is missing leaves an undefined
  // function.
  auto bound = [&](size_t i) {
    return CallbackMember{members[i] ? std::move(*members[i]) : Held(), Held::dup(ctx, sink)};
  };
  // The algorithms are listed as start, write, close, abort, while `members` is in reading order,
  // hence the indices 2, 3, 1, 0.
  SinkAlgorithms algorithms{bound(2), bound(3), bound(1), bound(0)};
  if (!set_up_default_controller(ctx, stream->get(), std::move(algorithms), *mark, std::move(strategy->size)))
    return JS_EXCEPTION;
  return stream->release();
}

JSValue stream_locked(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto locked = is_locked(ctx, this_value);
  return locked ? JS_NewBool(ctx, *locked) : JS_EXCEPTION;
}

// Returns a promise, so a wrong `this` or a locked stream comes back as a rejection and not as a
// throw. While a writer holds the stream, the abort has to go through the writer.
JSValue stream_abort(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto locked = is_locked(ctx, this_value);
  if (!locked) return rejected_with_pending(ctx);
  if (*locked) return rejected_with_type_error(ctx, kLocked);
  return wrapped(ctx, abort(ctx, this_value, arg(argc, argv, 0)));
}

JSValue stream_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto locked = is_locked(ctx, this_value);
  if (!locked) return rejected_with_pending(ctx);
  if (*locked) return rejected_with_type_error(ctx, kLocked);
  auto closing = close_queued_or_in_flight(ctx, this_value);
  if (!closing) return rejected_with_pending(ctx);
  // Protects the request already stored, which `close` would overwrite.
  if (*closing) return rejected_with_type_error(ctx, kAlreadyClosing);
  return wrapped(ctx, close(ctx, this_value));
}

JSValue stream_get_writer(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return returned(acquire_writer(ctx, this_value, JS_UNDEFINED));
}

// Passes new.target on, so that a subclass gets its own prototype.
JSValue writer_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  return returned(acquire_writer(ctx, arg(argc, argv, 0), new_target));
}

// Unlike the stream's own `abort`, this needs no lock check, because the writer is the holder of
// the lock.
JSValue writer_abort(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto stream = writer_stream(ctx, this_value);
  if (!stream) return rejected_with_pending(ctx);
  return wrapped(ctx, abort(ctx, stream->get(), arg(argc, argv, 0)));
}

JSValue writer_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto stream = writer_stream(ctx, this_value);
  if (!stream) return rejected_with_pending(ctx);
  auto closing = close_queued_or_in_flight(ctx, stream->get());
  if (!closing) return rejected_with_pending(ctx);
  if (*closing) return rejected_with_type_error(ctx, kAlreadyClosing);
  return wrapped(ctx, close(ctx, stream->get()));
}

JSValue writer_release_lock(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return returned(writer_release(ctx, this_value));
}

JSValue writer_write_member(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // Asked first so that a released writer is refused before the size function runs. The stream is
  // dropped here, and `writer_write` fetches it again.
  if (!writer_stream(ctx, this_value)) return rejected_with_pending(ctx);
  return wrapped(ctx, writer_write(ctx, this_value, arg(argc, argv, 0)));
}

// Hands out the promise held at this moment. `ready` is replaced when backpressure returns, so
// script has to read the property again for each wait.
JSValue writer_promise(JSContext* ctx, JSValueConst this_value, bool ready) {
  auto record = writer_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_DupValue(ctx, (ready ? (*record)->ready : (*record)->closed).promise.get());
}

JSValue writer_closed(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return writer_promise(ctx, this_value, false);
}

JSValue writer_ready(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return writer_promise(ctx, this_value, true);
}

// Null once the stream is failing, 0 when closed, otherwise the mark minus the queued total. It
// can be negative: a mark of 3 with 4 queued gives -1. A released writer throws.
JSValue writer_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto stream = writer_stream(ctx, this_value);
  if (!stream) return JS_EXCEPTION;
  auto view = view_of(ctx, stream->get());
  if (!view) return JS_EXCEPTION;
  if (view->state == WritableState::Erroring || view->state == WritableState::Errored) return JS_NULL;
  if (view->state == WritableState::Closed) return JS_NewInt32(ctx, 0);
  auto record = controller_of(ctx, view->controller.get());
  if (!record) return JS_EXCEPTION;
  return number_value(ctx, (*record)->high_water_mark - (*record)->queue.total);
}

JSValue controller_error_member(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto stream = stream_of_controller(ctx, this_value);
  if (!stream) return JS_EXCEPTION;
  auto state = state_of(ctx, stream->get());
  if (!state) return JS_EXCEPTION;
  // Outside Writable the call is ignored without an exception, so a late error from the sink does
  // not replace the first one.
  if (*state != WritableState::Writable) return JS_UNDEFINED;
  return returned(controller_error(ctx, this_value, arg(argc, argv, 0)));
}

// The signal that `abort` fires before it changes the state, which lets the sink stop a write that
// is still running.
JSValue controller_signal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  Held abort_controller;
  {
    auto record = controller_of(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    abort_controller = (*record)->abort_controller.clone();
  }
  return returned(get_property(ctx, abort_controller.get(), "signal"));
}

constexpr std::array<MethodEntry, 3> kStreamMethods = {{
    {MethodKind::Named, "abort", stream_abort, 0},
    {MethodKind::Named, "close", stream_close, 0},
    {MethodKind::Named, "getWriter", stream_get_writer, 0},
}};
constexpr std::array<AccessorEntry, 1> kStreamAccessors = {{{"locked", stream_locked, nullptr}}};

constexpr std::array<MethodEntry, 4> kWriterMethods = {{
    {MethodKind::Named, "abort", writer_abort, 0},
    {MethodKind::Named, "close", writer_close, 0},
    {MethodKind::Named, "releaseLock", writer_release_lock, 0},
    {MethodKind::Named, "write", writer_write_member, 0},
}};
constexpr std::array<AccessorEntry, 3> kWriterAccessors = {{
    {"closed", writer_closed, nullptr},
    {"desiredSize", writer_desired_size, nullptr},
    {"ready", writer_ready, nullptr},
}};

constexpr std::array<MethodEntry, 1> kControllerMethods = {{{MethodKind::Named, "error", controller_error_member, 0}}};
constexpr std::array<AccessorEntry, 1> kControllerAccessors = {{{"signal", controller_signal, nullptr}}};

}  // namespace

ClassMembers stream_members() { return {kStreamMethods, kStreamAccessors, {}, {}, stream_construct}; }

ClassMembers writer_members() { return {kWriterMethods, kWriterAccessors, {}, {}, writer_construct}; }

// No construct function is given: controllers are made by `set_up_default_controller` together
// with their stream.
ClassMembers controller_members() { return {kControllerMethods, kControllerAccessors, {}, {}, nullptr}; }

}  // namespace qel_js::web::writable
