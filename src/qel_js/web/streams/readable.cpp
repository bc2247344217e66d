/*
 * Runs a ReadableStream as linked records: a source's callbacks feed a controller, which hands a
 * chunk to a waiting read request or keeps it in a sized queue that later reads drain. Stream,
 * controller and reader hold one another as JS values and are looked up again by brand check, so
 * functions pass values, not record pointers. State is typically copied out in a short block that
 * ends the borrow before script runs or promises settle. A default controller's start must fulfil
 * before its first pull. Tee, `from` and async iteration sit on the same read requests, and byte
 * streams branch off by the controller's record type.
 */
#include "qel_js/web/streams/readable.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include <fmt/format.h>


#include "qel_js/web/operations.h"
#include "qel_js/web/streams/readable_internal.h"
#include "qel_js/web/streams/strategy.h"

namespace qel_js::web::readable {
namespace detail {

// A missing argument reads as undefined, as it does in a JS function, so native bodies can use
// their first argument without checking the count. The result is not a new reference and lives no
// longer than `args`.
JSValueConst first(std::span<const JSValueConst> args) { return args.empty() ? JS_UNDEFINED : args[0]; }

Held undefined_value(JSContext* ctx) { return Held(ctx, JS_UNDEFINED); }

bool is_undefined(const Held& value) { return JS_IsUndefined(value.get()); }

// Whether `value` is a web object whose record has `type`, borrowed or not.
bool has_record(JSContext* ctx, JSValueConst value, uint32_t type) {
  // A null cell and a cell without a record both answer false, so callers can use this as a plain
  // test, above all to choose between the default and the byte controller before they borrow one.
  native_functions::WebObjectCell* cell = native_functions::web_object_cell(ctx, value);
  return cell != nullptr && cell->record && cell->record->record_type() == type;
}

// A TypeError object with `message`, not thrown.
Held new_type_error(JSContext* ctx, std::string_view message) {
  // The error is built by throwing it and taking it back, which leaves no exception pending.
  // `error` gives up its own reference at the end of the function, so the Held needs the
  // duplicated one.
  throw_type_error(ctx, message);
  handles::Value error = handles::take_exception(ctx);
  return Held(ctx, JS_DupValue(ctx, error.get()));
}

// The pending exception as a rejected promise.
JSValue rejected_with_pending(JSContext* ctx) {
  // Needs a pending exception, which it consumes. The calling method then returns an ordinary
  // promise value, so script sees a rejection and not a synchronous throw.
  handles::Value error = handles::take_exception(ctx);
  return returned(promise_rejected_with(ctx, error.get()));
}

// Used by methods that return promises to report misuse, such as cancelling a locked stream: the
// caller gets a rejected promise and nothing is thrown.
JSValue rejected_with_type_error(JSContext* ctx, std::string_view message) {
  Held error = new_type_error(ctx, message);
  return returned(promise_rejected_with(ctx, error.get()));
}

// A promise resolved with `inner`: the wrapper a method hands to script.
JSValue wrapped(JSContext* ctx, JsResult<Held> inner) {
  // A failed inner step has left its exception pending, which becomes the rejection. On success
  // script gets a new promise that adopts the inner one, so it settles some jobs after the inner
  // promise does.
  if (!inner) return rejected_with_pending(ctx);
  return returned(promise_resolved_with(ctx, inner->get()));
}

// Clones the three values so that a copy can be settled after the record's borrow has ended. Both
// copies name the same promise, so settling through one settles it for the other.
PromiseCapability copy_capability(const PromiseCapability& capability) {
  return {capability.promise.clone(), capability.resolve.clone(), capability.reject.clone()};
}

// Leaves the original in place, which pull_source needs because a pull callback runs many times.
// The cancel callback is moved out of its record instead, since it runs once.
CallbackMember copy_member(const CallbackMember& member) {
  return {member.function.clone(), member.this_value.clone()};
}

// Keeps a rejection from being reported as unhandled when script never looks at the promise.
// Values that are not promises pass through untouched.
void mark_handled(JSContext* ctx, JSValueConst promise) {
  if (JS_IsPromise(promise)) JS_PromiseMarkAsHandled(ctx, promise);
}

// `value` reacted to by two native functions; the derived promise is
// marked handled, so what a reaction throws is never reported.
JsResult<Held> react(JSContext* ctx, JSValueConst value, JSValueConst on_fulfilled, JSValueConst on_rejected) {
  // Passing JS_UNDEFINED as a handler lets that outcome through to the derived promise, which is
  // how cancel_stream keeps a source's rejection. A failure returned here means the reaction could
  // not be set up, not that `value` rejected.
  auto derived = promise_then(ctx, value, on_fulfilled, on_rejected);
  if (!derived) return derived;
  mark_handled(ctx, derived->get());
  return derived;
}

// The bound values belong to the function object and reach the body as its last span, in the order
// given. Bodies address them by index, so the order at the call site and in the body must agree.
JsResult<Held> native(JSContext* ctx, NativeBody body, std::vector<Held> bound, int32_t length) {
  return new_native_function(ctx, "", length, std::move(body), std::move(bound));
}

// Adapts a body that takes no `this` to the general native signature. The lambda copies `body`, so
// the function does not depend on the caller's variable.
JsResult<Held> bound_step(JSContext* ctx, StepBody body, std::vector<Held> bound, int32_t length) {
  return native(
      ctx,
      [body](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue> values) {
        return body(ctx, args, values);
      },
      std::move(bound), length);
}

// Three outcomes are kept apart: a failed lookup is an exception, an empty optional (an errored
// stream) is null, and a number is passed on, including zero and negative sizes.
JSValue desired_size_value(JSContext* ctx, JsResult<std::optional<double>> desired) {
  if (!desired) return JS_EXCEPTION;
  if (!desired->has_value()) return JS_NULL;
  return number_value(ctx, **desired);
}

// Lets a native body end with a step that yields nothing: success becomes undefined, and an error
// is handed on so that the promise the body settles is rejected.
JsResult<Held> done_value(JSContext* ctx, JsResult<void> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return undefined_value(ctx);
}

// QuickJS finds reference cycles through these marks. A held value left out would make its target
// look referenced from outside, and a cycle through it would stay in memory, so a new Held field
// needs a mark as well.
void mark_capability(JSRuntime* rt, JS_MarkFunc* mark, const PromiseCapability& capability) {
  capability.promise.mark(rt, mark);
  capability.resolve.mark(rt, mark);
  capability.reject.mark(rt, mark);
}

void mark_member(JSRuntime* rt, JS_MarkFunc* mark, const CallbackMember& member) {
  member.function.mark(rt, mark);
  member.this_value.mark(rt, mark);
}

JsResult<Borrowed<DefaultControllerRecord>> controller_of(JSContext* ctx, JSValueConst value) {
  return brand_check<DefaultControllerRecord>(ctx, value, kDefaultControllerName);
}

// Either reader class (the shared members name the BYOB class).
JsResult<Borrowed<ReaderRecord>> reader_of(JSContext* ctx, JSValueConst value) {
  return brand_check<ReaderRecord>(ctx, value, kByobReaderName);
}

// Both reader kinds share one record type, so the type alone cannot tell them apart. The view
// yields null for a BYOB reader, which keeps the default class's `read` from running on one.
JsResult<Borrowed<ReaderRecord>> default_reader_of(JSContext* ctx, JSValueConst value) {
  return brand_check_view<ReaderRecord>(ctx, value, kDefaultReaderName, [](native_functions::WebRecord& record) {
    auto* reader = record.record_type() == ReaderRecord::kRecordType ? static_cast<ReaderRecord*>(&record) : nullptr;
    return reader != nullptr && !reader->byob ? reader : nullptr;
  });
}

}  // namespace detail

using namespace detail;

// --- Records ---------------------------------------------------------------------

void StreamRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  // Stream and controller refer to each other, and so do stream and reader while the lock is held.
  // Reference counts alone cannot free such cycles, so these marks are what lets a dropped stream
  // be collected.
  stored_error.mark(rt, mark);
  reader.mark(rt, mark);
  controller.mark(rt, mark);
}

// Queued chunks, the size function and the source callbacks are script values that may well refer
// back to the stream. The start callback is absent because it is passed through set-up and not
// stored in the record.
void DefaultControllerRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  for (const ValueWithSize& entry : queue.entries) entry.value.mark(rt, mark);
  stream.mark(rt, mark);
  size.mark(rt, mark);
  mark_member(rt, mark, source.pull);
  mark_member(rt, mark, source.cancel);
}

// A request carries either a promise capability or three callbacks. Both sets are marked without
// asking which is in use, because the unused one just holds empty values.
void ReaderRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  for (const ReadRequest& request : requests) {
    mark_capability(rt, mark, request.capability);
    request.chunk.mark(rt, mark);
    request.close.mark(rt, mark);
    request.error.mark(rt, mark);
  }
  stream.mark(rt, mark);
  mark_capability(rt, mark, closed);
}

// --- Chunk queues --------------------------------------------------------------------

namespace queue {

// NaN, infinities and negative sizes give a RangeError and leave the queue as it was; zero is
// accepted. The total grows together with the entries, because the desired size is computed from
// the total and not from the number of chunks.
JsResult<void> enqueue_value_with_size(JSContext* ctx, QueueWithSizes& queue, Held value, double size) {
  if (!std::isfinite(size) || size < 0) return std::unexpected(throw_range_error(ctx, kBadChunkSize));
  queue.entries.push_back({std::move(value), size});
  queue.total += size;
  return {};
}

// The queue must not be empty, since front() of an empty deque is undefined behaviour.
Held dequeue(QueueWithSizes& queue) {
  ValueWithSize entry = std::move(queue.entries.front());
  queue.entries.pop_front();
  queue.total -= entry.size;
  // Floating-point sums can drift below zero. With sizes 1e16 and 1 the total rounds to 1e16;
  // removing the first leaves 0, and removing the second would leave -1, which would inflate the
  // desired size. The clamp turns it into 0.
  if (!(queue.total > 0)) queue.total = 0;
  return std::move(entry.value);
}

// Adds a reference and leaves the entry in the queue; the queue must not be empty.
Held peek(const QueueWithSizes& queue) { return queue.entries.front().value.clone(); }

// The old entries are returned, so the queue is already empty by the time the caller lets go of
// the chunks and they are freed.
std::deque<ValueWithSize> reset(QueueWithSizes& queue) {
  queue.total = 0;
  return std::exchange(queue.entries, {});
}

// Without a size function a chunk counts as 1, so the total is then the number of chunks. The
// function is called with undefined as `this`, and both it and the number conversion can run
// script. The range is checked later, in enqueue_value_with_size.
JsResult<double> run_size_algorithm(JSContext* ctx, JSValueConst size, JSValueConst chunk) {
  if (JS_IsUndefined(size)) return 1.0;
  const JSValueConst args[1] = {chunk};
  auto result = call_function(ctx, size, JS_UNDEFINED, args);
  if (!result) return std::unexpected(result.error());
  return to_number(ctx, result->get());
}

}  // namespace queue

// --- Read requests ----------------------------------------------------------------------

JsResult<Held> iter_result(JSContext* ctx, JSValueConst value, bool done) {
  // Defining the properties, as opposed to setting them, keeps setters on Object.prototype from
  // running. JS_DefinePropertyValueStr takes over the value it is given even on failure, so
  // `value` is duplicated first.
  Held object(ctx, JS_NewObject(ctx));
  if (JS_IsException(object.get())) return std::unexpected(Pending{});
  if (JS_DefinePropertyValueStr(ctx, object.get(), "value", JS_DupValue(ctx, value), JS_PROP_C_W_E) < 0 ||
      JS_DefinePropertyValueStr(ctx, object.get(), "done", JS_NewBool(ctx, done), JS_PROP_C_W_E) < 0)
    return std::unexpected(Pending{});
  return object;
}

namespace {

enum class Step : uint8_t { Chunk, Close, Error };

// Takes the request by value, so it is used up by being settled. A callback request calls the one
// function that fits the step; a promise request is rejected on an error and otherwise resolved
// with a result object whose `done` is true just for Close.
void settle(JSContext* ctx, ReadRequest request, Step step, JSValueConst value) {
  if (request.callbacks) {
    const Held& function = step == Step::Chunk ? request.chunk : step == Step::Close ? request.close : request.error;
    const JSValueConst args[1] = {value};
    // What a callback throws is reported and not returned, so a caller that is working through
    // several requests goes on to the next one.
    if (!call_function(ctx, function.get(), JS_UNDEFINED, args)) report_pending_exception(ctx);
    return;
  }
  if (step == Step::Error) {
    reject_capability(ctx, request.capability, value);
    return;
  }
  auto result = iter_result(ctx, value, step == Step::Close);
  if (!result) {
    report_pending_exception(ctx);
    return;
  }
  resolve_capability(ctx, request.capability, result->get());
}

}  // namespace

void chunk_steps(JSContext* ctx, ReadRequest request, JSValueConst chunk) {
  settle(ctx, std::move(request), Step::Chunk, chunk);
}
// `value` becomes the value of the final result: undefined where a stream closes under a default
// reader, or what fulfill_read_request was given together with `done`.
void close_steps(JSContext* ctx, ReadRequest request, JSValueConst value) {
  settle(ctx, std::move(request), Step::Close, value);
}
void error_steps(JSContext* ctx, ReadRequest request, JSValueConst error) {
  settle(ctx, std::move(request), Step::Error, error);
}

// --- Streams --------------------------------------------------------------------------------

JsResult<Borrowed<StreamRecord>> stream_of(JSContext* ctx, JSValueConst value) {
  return brand_check<StreamRecord>(ctx, value, kStreamName);
}

// Internal callers pass undefined as `new_target`. The record has no controller yet;
// install_controller links one in, and until then the stream cannot serve reads.
JsResult<Held> new_stream_object(JSContext* ctx, JSValueConst new_target) {
  return create_web_object(ctx, new_target, kReadableStreamClass, std::make_unique<StreamRecord>());
}

// Gives the value that error_stream stored; for a stream that has not errored it is whatever the
// record holds initially, so check the state before relying on it.
JsResult<Held> stored_error(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->stored_error.clone();
}

namespace detail {

// The stream's reader object (undefined when unlocked).
JsResult<Held> reader_of_stream(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->reader.clone();
}

JsResult<Held> controller_of_stream(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->controller.clone();
}

}  // namespace detail

namespace {

// Takes every pending request of the reader (or of a default reader only).
JsResult<std::deque<ReadRequest>> take_requests(JSContext* ctx, JSValueConst reader, PromiseCapability* closed,
                                                bool default_only) {
  // The requests are moved out before the first of them is settled. Settling runs callbacks that
  // may add new reads to the same reader, and the caller's loop must not walk a deque that changes
  // under it.
  auto record = reader_of(ctx, reader);
  if (!record) return std::unexpected(record.error());
  if (closed != nullptr) *closed = copy_capability((*record)->closed);
  // Closing leaves the requests of a BYOB reader in place, because they are answered separately,
  // for example by cancel_stream. The `closed` capability has already been copied at this point.
  if (default_only && (*record)->byob) return std::deque<ReadRequest>{};
  return std::exchange((*record)->requests, {});
}

}  // namespace

JsResult<void> close_stream(JSContext* ctx, JSValueConst stream) {
  // Expects a readable stream; the callers test that. The state changes first, then the reader's
  // `closed` promise resolves, then the pending reads finish, so code run by a request already
  // finds the stream closed. Two waiting default reads would both receive an undefined value with
  // `done` true.
  Held reader;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->state = StreamState::Closed;
    reader = (*record)->reader.clone();
  }
  if (is_undefined(reader)) return {};
  PromiseCapability closed;
  auto requests = take_requests(ctx, reader.get(), &closed, true);
  if (!requests) return std::unexpected(requests.error());
  resolve_capability(ctx, closed, JS_UNDEFINED);
  for (ReadRequest& request : *requests) close_steps(ctx, std::move(request), JS_UNDEFINED);
  return {};
}

JsResult<void> error_stream(JSContext* ctx, JSValueConst stream, JSValueConst error) {
  // State and error are stored before anything is settled, so a callback that reads again gets the
  // same error. Here requests of both reader kinds are taken, unlike on closing.
  Held reader;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->state = StreamState::Errored;
    (*record)->stored_error = Held::dup(ctx, error);
    reader = (*record)->reader.clone();
  }
  if (is_undefined(reader)) return {};
  PromiseCapability closed;
  auto requests = take_requests(ctx, reader.get(), &closed, false);
  if (!requests) return std::unexpected(requests.error());
  reject_capability(ctx, closed, error);
  // Script may never look at `closed`, and without the mark the rejection would then be reported
  // as unhandled.
  mark_handled(ctx, closed.promise.get());
  for (ReadRequest& request : *requests) error_steps(ctx, std::move(request), error);
  return {};
}

namespace {

JsResult<Held> controller_cancel_steps(JSContext* ctx, JSValueConst controller, JSValueConst reason) {
  CallbackMember cancel;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    queue::reset((*record)->queue);
    // Moving the callback out and clearing the others first means that a script calling back in
    // from `cancel` finds an empty queue and no callbacks, and that the source's cancel is called
    // once at the most. The borrow ends before the call.
    cancel = std::move((*record)->source.cancel);
    (*record)->source.cancel = {};
    (*record)->source.pull = {};
    (*record)->size = Held();
  }
  const JSValueConst args[1] = {reason};
  return promise_call(ctx, cancel, args);
}

}  // namespace

// Marks the stream as disturbed in whatever state it is. A closed stream then answers with a
// resolved promise and an errored one with a rejection carrying its stored error; the source's
// cancel callback runs just for a readable stream.
JsResult<Held> cancel_stream(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
  StreamState state;
  Held error;
  Held controller;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    (*record)->disturbed = true;
    state = (*record)->state;
    error = (*record)->stored_error.clone();
    controller = (*record)->controller.clone();
  }
  if (state == StreamState::Closed) return promise_resolved_with(ctx, JS_UNDEFINED);
  if (state == StreamState::Errored) return promise_rejected_with(ctx, error.get());
  // The stream is closed before the source hears of it, so pending default reads finish with
  // `done` and the cancel callback already sees a closed stream.
  if (auto closed = close_stream(ctx, stream); !closed) return std::unexpected(closed.error());
  auto byob = has_byob_reader(ctx, stream);
  if (!byob) return std::unexpected(byob.error());
  // close_stream left the BYOB reader's requests alone, so they are finished here. They get
  // undefined, not a view, and byob_close uses that to recognise a cancelled stream.
  if (*byob) {
    auto reader = reader_of_stream(ctx, stream);
    if (!reader) return std::unexpected(reader.error());
    auto requests = take_requests(ctx, reader->get(), nullptr, false);
    if (!requests) return std::unexpected(requests.error());
    for (ReadRequest& request : *requests) close_steps(ctx, std::move(request), JS_UNDEFINED);
  }
  auto result = has_record(ctx, controller.get(), kByteControllerRecord)
                    ? byte_cancel_steps(ctx, controller.get(), reason)
                    : controller_cancel_steps(ctx, controller.get(), reason);
  if (!result) return result;
  // Replaces whatever the source's cancel produced by undefined. There is no rejection handler, so
  // a failing cancel still rejects the promise returned here.
  auto to_undefined = native(
      ctx, [](JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue>)
          -> JsResult<Held> { return undefined_value(ctx); },
      {});
  if (!to_undefined) return std::unexpected(to_undefined.error());
  return react(ctx, result->get(), to_undefined->get(), JS_UNDEFINED);
}

// --- The default controller ---------------------------------------------------------------------

namespace {

// Letting go of the callbacks frees what they refer to. Do this when no pull or size call can
// follow: after a close request once the queue is empty, or when the stream is being errored.
void clear_algorithms(DefaultControllerRecord& record) {
  record.source.pull = {};
  record.source.cancel = {};
  record.size = Held();
}

// Takes the pending exception, errors the controller's stream with it and
// throws it again.
Pending error_and_rethrow(JSContext* ctx, JSValueConst controller) {
  // The exception is taken first so that erroring the stream runs with none pending. If that step
  // fails too, its own exception is freed and the first one is still the one thrown.
  handles::Value error = handles::take_exception(ctx);
  if (!default_controller_error(ctx, controller, error.get())) JS_FreeValue(ctx, JS_GetException(ctx));
  JS_Throw(ctx, JS_DupValue(ctx, error.get()));
  return Pending{};
}

}  // namespace

namespace detail {

// Both controller kinds embed a SourceState, and this view reaches it in either, so the start and
// pull bookkeeping below is written once. `byte` just picks the class name for the brand check.
JsResult<Borrowed<SourceState>> source_of(JSContext* ctx, JSValueConst controller) {
  const bool byte = has_record(ctx, controller, kByteControllerRecord);
  return brand_check_view<SourceState>(ctx, controller, byte ? kByteControllerName : kDefaultControllerName,
                                       [](native_functions::WebRecord& record) -> SourceState* {
                                         if (record.record_type() == kDefaultControllerRecord)
                                           return &static_cast<DefaultControllerRecord&>(record).source;
                                         if (record.record_type() == kByteControllerRecord)
                                           return &static_cast<ByteControllerRecord&>(record).source;
                                         return nullptr;
                                       });
}

namespace {

// The rejection handler of both start and pull. The bound value is the controller and the argument
// is the reason, which becomes the stream's error if it is still readable.
JsResult<Held> controller_rejected(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                   std::span<const JSValue> bound) {
  return done_value(ctx, controller_error(ctx, bound[0], first(args)));
}

// `started` has to be set before the pull check, since default_controller_should_call_pull refuses
// until it is. The first pull therefore comes from here, and just if a read waits or the queue has
// room.
JsResult<Held> start_fulfilled(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                               std::span<const JSValue> bound) {
  {
    auto source = source_of(ctx, bound[0]);
    if (!source) return std::unexpected(source.error());
    (*source)->started = true;
  }
  return done_value(ctx, controller_call_pull_if_needed(ctx, bound[0]));
}

// Pull requests made while a pull was running were folded into `pull_again`. Three enqueues during
// one pull lead to one further check, not three. Both flags are cleared first; with `pulling`
// still set, pull_source would note the wish again and call nothing.
JsResult<Held> pull_fulfilled(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                              std::span<const JSValue> bound) {
  bool again = false;
  {
    auto source = source_of(ctx, bound[0]);
    if (!source) return std::unexpected(source.error());
    again = (*source)->pull_again;
    (*source)->pulling = false;
    (*source)->pull_again = false;
  }
  if (again) return done_value(ctx, controller_call_pull_if_needed(ctx, bound[0]));
  return undefined_value(ctx);
}

// Reacts to `promise` with the controller's fulfilment body and an error
// of the stream on rejection.
JsResult<void> react_for_controller(JSContext* ctx, JSValueConst controller, JSValueConst promise,
                                    NativeBody on_fulfilled) {
  // Both functions hold a reference to the controller, which keeps it alive until the promise
  // settles. The derived promise is dropped, as its outcome matters to nobody.
  auto ok = native(ctx, std::move(on_fulfilled), held_list(Held::dup(ctx, controller)));
  if (!ok) return std::unexpected(ok.error());
  auto failed = native(ctx, controller_rejected, held_list(Held::dup(ctx, controller)));
  if (!failed) return std::unexpected(failed.error());
  auto derived = react(ctx, promise, ok->get(), failed->get());
  if (!derived) return std::unexpected(derived.error());
  return {};
}

}  // namespace

// The start callback runs synchronously, and what it throws goes straight back to whoever creates
// the stream. Without one, `started` stays undefined, but the path through a promise is the same,
// so the first pull comes in a later job either way.
JsResult<void> start_controller(JSContext* ctx, JSValueConst controller, const CallbackMember& start) {
  Held started;
  if (!JS_IsUndefined(start.function.get())) {
    const JSValueConst args[1] = {controller};
    auto result = call_function(ctx, start.function.get(), start.this_value.get(), args);
    if (!result) return std::unexpected(result.error());
    started = std::move(*result);
  }
  // A new promise adopts the start result, so a start that returns a
  // promise starts the stream two jobs after that promise settles.
  auto start_promise = promise_resolved_with(ctx, started.get());
  if (!start_promise) return std::unexpected(start_promise.error());
  return react_for_controller(ctx, controller, start_promise->get(), start_fulfilled);
}

JsResult<void> install_controller(JSContext* ctx, JSValueConst stream, uint32_t index,
                                  std::unique_ptr<native_functions::WebRecord> record, const CallbackMember& start) {
  auto controller = create_web_object(ctx, JS_UNDEFINED, index, std::move(record));
  if (!controller) return std::unexpected(controller.error());
  {
    // The controller is linked into the stream before start runs, because start may already
    // enqueue, close or error, and reads and cancels find the controller through the stream.
    auto owner = stream_of(ctx, stream);
    if (!owner) return std::unexpected(owner.error());
    (*owner)->controller = controller->clone();
  }
  return start_controller(ctx, controller->get(), start);
}

// Allows one pull at a time. `pulling` is set before the callback is called and stays set until
// its promise fulfils, so an enqueue made inside the callback just records `pull_again` and does
// not recurse.
JsResult<void> pull_source(JSContext* ctx, JSValueConst controller) {
  CallbackMember pull;
  {
    auto source = source_of(ctx, controller);
    if (!source) return std::unexpected(source.error());
    if ((*source)->pulling) {
      (*source)->pull_again = true;
      return {};
    }
    (*source)->pulling = true;
    pull = copy_member((*source)->pull);
  }
  // The callback receives the controller as its argument. It runs after the borrow has ended,
  // because it will typically enqueue, which borrows the controller again.
  const JSValueConst args[1] = {controller};
  auto promise = promise_call(ctx, pull, args);
  if (!promise) return std::unexpected(promise.error());
  return react_for_controller(ctx, controller, promise->get(), pull_fulfilled);
}

}  // namespace detail

// Lets the shared start and pull reactions work without knowing the controller kind; the record
// type decides which implementation runs.
JsResult<void> controller_call_pull_if_needed(JSContext* ctx, JSValueConst controller) {
  if (has_record(ctx, controller, kByteControllerRecord)) return byte_controller_call_pull_if_needed(ctx, controller);
  return default_controller_call_pull_if_needed(ctx, controller);
}

// Another function of the same name further down implements the script method. It is a separate
// overload with the engine's native signature, so the argument list decides which one a call
// reaches.
JsResult<void> controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
  if (has_record(ctx, controller, kByteControllerRecord)) return byte_controller_error(ctx, controller, error);
  return default_controller_error(ctx, controller, error);
}

namespace {

// Serves a read on a readable stream: from the queue when it holds a chunk, otherwise by parking
// the request with the reader until a chunk arrives.
JsResult<void> default_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request) {
  Held stream;
  Held value;
  bool had_chunk = false;
  bool closing = false;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    if (!(*record)->queue.entries.empty()) {
      had_chunk = true;
      value = queue::dequeue((*record)->queue);
      // A close asked for while chunks were queued is completed by the read that takes the last
      // one. With chunks a and b queued and close called, the first read returns a, the second
      // returns b and closes the stream, and the third reports `done`.
      closing = (*record)->source.close_requested && (*record)->queue.entries.empty();
      if (closing) clear_algorithms(**record);
    }
  }
  if (had_chunk) {
    // The stream is closed, or the next pull started, before the chunk is delivered. The outcome
    // is kept and returned afterwards, so the request gets its chunk even if that step failed.
    auto outcome = closing ? close_stream(ctx, stream.get()) : default_controller_call_pull_if_needed(ctx, controller);
    chunk_steps(ctx, std::move(request), value.get());
    return outcome;
  }
  // The request must be parked before the pull check: a waiting read is a reason to pull even when
  // the queue has no room, as with a high-water mark of 0.
  if (auto added = add_read_request(ctx, stream.get(), std::move(request)); !added) return added;
  return default_controller_call_pull_if_needed(ctx, controller);
}

}  // namespace

// The record is filled in completely before install_controller makes it an object and calls start.
// `start` is passed along and not stored, as it runs just once.
JsResult<void> set_up_default_controller(JSContext* ctx, JSValueConst stream, const CallbackMember& start,
                                         CallbackMember pull, CallbackMember cancel, double high_water_mark,
                                         Held size) {
  if (ensure_intrinsics(ctx) == nullptr) return std::unexpected(Pending{});
  auto record = std::make_unique<DefaultControllerRecord>();
  record->stream = Held::dup(ctx, stream);
  record->high_water_mark = high_water_mark;
  record->size = std::move(size);
  record->source.pull = std::move(pull);
  record->source.cancel = std::move(cancel);
  return install_controller(ctx, stream, kReadableStreamDefaultControllerClass, std::move(record), start);
}

// False as soon as a close was requested, even though the stream stays readable while chunks
// remain queued. The flag is in the controller's record and the state in the stream's, so the two
// are borrowed one after the other.
JsResult<bool> default_controller_can_close_or_enqueue(JSContext* ctx, JSValueConst controller) {
  Held stream;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->source.close_requested) return false;
    stream = (*record)->stream.clone();
  }
  auto owner = stream_of(ctx, stream.get());
  if (!owner) return std::unexpected(owner.error());
  return (*owner)->state == StreamState::Readable;
}

// Does nothing, without an error, when the stream no longer accepts chunks; the script method
// checks first and throws. What follows is either direct delivery or the queue, and in both cases
// a pull check.
JsResult<void> default_controller_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
  auto can = default_controller_can_close_or_enqueue(ctx, controller);
  if (!can) return std::unexpected(can.error());
  if (!*can) return {};
  Held stream;
  Held size;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    size = (*record)->size.clone();
  }
  auto waiting = num_read_requests(ctx, stream.get());
  if (!waiting) return std::unexpected(waiting.error());
  // Reads are parked just when the queue is empty, and chunks are queued just when no read waits,
  // so a waiting read means there is nothing older to deliver. The chunk goes straight to it, and
  // the size function is not called.
  if (*waiting > 0) {
    if (auto fulfilled = fulfill_read_request(ctx, stream.get(), chunk, false); !fulfilled) return fulfilled;
    return default_controller_call_pull_if_needed(ctx, controller);
  }
  // The size function is script and may use the controller itself, so it runs with no borrow held.
  // If it throws, the stream is errored with that exception and the caller receives it as well.
  auto measured = queue::run_size_algorithm(ctx, size.get(), chunk);
  if (!measured) return std::unexpected(error_and_rethrow(ctx, controller));
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    // A size function that returns -1 ends up here: the RangeError errors the stream and is thrown
    // again from enqueue. The borrow is released first, because erroring the stream borrows the
    // same controller.
    if (!queue::enqueue_value_with_size(ctx, (*record)->queue, Held::dup(ctx, chunk), *measured)) {
      record->release();
      return std::unexpected(error_and_rethrow(ctx, controller));
    }
  }
  return default_controller_call_pull_if_needed(ctx, controller);
}

// With chunks still queued this just records the request, and default_pull_steps closes the stream
// when the last one is read. The callbacks are kept until then, because the stream can still be
// cancelled and the source's cancel would be needed.
JsResult<void> default_controller_close(JSContext* ctx, JSValueConst controller) {
  auto can = default_controller_can_close_or_enqueue(ctx, controller);
  if (!can) return std::unexpected(can.error());
  if (!*can) return {};
  Held stream;
  bool empty = false;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->source.close_requested = true;
    empty = (*record)->queue.entries.empty();
    if (empty) clear_algorithms(**record);
    stream = (*record)->stream.clone();
  }
  if (empty) return close_stream(ctx, stream.get());
  return {};
}

// Has no effect on a stream that is closed or already errored, so the first error stays. Queued
// chunks are dropped and will not be delivered; the queue and callbacks are cleared before
// error_stream runs the readers' callbacks.
JsResult<void> default_controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
  Held stream;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
  }
  {
    auto owner = stream_of(ctx, stream.get());
    if (!owner) return std::unexpected(owner.error());
    if ((*owner)->state != StreamState::Readable) return {};
  }
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    queue::reset((*record)->queue);
    clear_algorithms(**record);
  }
  return error_stream(ctx, stream.get(), error);
}

// High-water mark minus queued total while readable. With a mark of 3 and a total of 5 the result
// is -2, which tells the source to hold back. A closed stream gives 0 and an errored one no value
// at all, whatever the queue holds.
JsResult<std::optional<double>> default_controller_desired_size(JSContext* ctx, JSValueConst controller) {
  Held stream;
  double desired = 0;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    desired = (*record)->high_water_mark - (*record)->queue.total;
  }
  auto owner = stream_of(ctx, stream.get());
  if (!owner) return std::unexpected(owner.error());
  switch ((*owner)->state) {
    case StreamState::Errored:
      return std::optional<double>();
    case StreamState::Closed:
      return std::optional<double>(0.0);
    default:
      return std::optional<double>(desired);
  }
}

// Asks in order: can chunks still come, has start fulfilled, does a read wait, is there room. A
// waiting read is enough by itself, so a stream with a high-water mark of 0 pulls on demand and
// does not read ahead.
JsResult<bool> default_controller_should_call_pull(JSContext* ctx, JSValueConst controller) {
  auto can = default_controller_can_close_or_enqueue(ctx, controller);
  if (!can || !*can) return can;
  Held stream;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if (!(*record)->source.started) return false;
    stream = (*record)->stream.clone();
  }
  auto waiting = num_read_requests(ctx, stream.get());
  if (!waiting) return std::unexpected(waiting.error());
  if (*waiting > 0) return true;
  auto desired = default_controller_desired_size(ctx, controller);
  if (!desired) return std::unexpected(desired.error());
  return desired->has_value() && **desired > 0;
}

// Run it after a change that may create demand or room, such as a finished start or pull, an
// enqueue or a read. It is harmless when nothing is needed.
JsResult<void> default_controller_call_pull_if_needed(JSContext* ctx, JSValueConst controller) {
  auto should = default_controller_should_call_pull(ctx, controller);
  if (!should) return std::unexpected(should.error());
  if (!*should) return {};
  return pull_source(ctx, controller);
}

// Makes streams for internal use, such as tee branches and `from`, whose callbacks are native
// functions. The controller is read back from the stream because install_controller created it
// there.
JsResult<StreamAndController> create_readable_stream(JSContext* ctx, CallbackMember start, CallbackMember pull,
                                                     CallbackMember cancel, double high_water_mark, Held size) {
  auto stream = new_stream_object(ctx, JS_UNDEFINED);
  if (!stream) return std::unexpected(stream.error());
  auto set_up = set_up_default_controller(ctx, stream->get(), start, std::move(pull), std::move(cancel),
                                          high_water_mark, std::move(size));
  if (!set_up) return std::unexpected(set_up.error());
  auto controller = controller_of_stream(ctx, stream->get());
  if (!controller) return std::unexpected(controller.error());
  return StreamAndController{std::move(*stream), std::move(*controller)};
}

// --- Readers ----------------------------------------------------------------------------------------

JsResult<PromiseCapability> new_rejected_closed_promise(JSContext* ctx, JSValueConst reason) {
  auto capability = new_promise_capability(ctx);
  if (!capability) return capability;
  reject_capability(ctx, *capability, reason);
  // Nobody may be listening to `closed`, and a promise that is rejected from the start would
  // otherwise be reported as unhandled.
  mark_handled(ctx, capability->promise.get());
  return capability;
}

namespace {

// Gives a new reader a `closed` promise that matches the stream's present state: rejected,
// resolved, or pending. A pending one is settled later by close_stream, error_stream or
// reader_release.
JsResult<PromiseCapability> reader_initialize(JSContext* ctx, JSValueConst stream) {
  StreamState state;
  Held error;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    state = (*record)->state;
    error = (*record)->stored_error.clone();
  }
  if (state == StreamState::Errored) return new_rejected_closed_promise(ctx, error.get());
  auto capability = new_promise_capability(ctx);
  if (capability && state == StreamState::Closed) resolve_capability(ctx, *capability, JS_UNDEFINED);
  return capability;
}

// A stream is locked when its `reader` slot is filled. The slot is set as the very last step, so a
// failure anywhere before it leaves the stream unlocked.
JsResult<Held> acquire_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream, bool byob) {
  if (!has_record(ctx, stream, kReadableStreamRecord)) return std::unexpected(throw_type_error(ctx, kNotAStream));
  auto locked = [&]() -> JsResult<bool> {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    return !JS_IsUndefined((*record)->reader.get());
  };
  auto was_locked = locked();
  if (!was_locked) return std::unexpected(was_locked.error());
  if (*was_locked) return std::unexpected(throw_type_error(ctx, kLocked));
  // A BYOB reader needs a byte controller. The test comes before the reader is created, so a
  // refused request changes nothing.
  if (byob) {
    auto controller = controller_of_stream(ctx, stream);
    if (!controller) return std::unexpected(controller.error());
    if (!has_record(ctx, controller->get(), kByteControllerRecord))
      return std::unexpected(throw_type_error(ctx, kByobNeedsByteStream));
  }
  auto closed = reader_initialize(ctx, stream);
  if (!closed) return std::unexpected(closed.error());
  auto record = std::make_unique<ReaderRecord>();
  record->stream = Held::dup(ctx, stream);
  record->closed = std::move(*closed);
  record->byob = byob;
  auto reader = create_web_object(ctx, new_target, byob ? kReadableStreamBYOBReaderClass
                                                        : kReadableStreamDefaultReaderClass,
                                  std::move(record));
  if (!reader) return reader;
  // new.target's `prototype` getter may have locked the stream meanwhile.
  auto owner = stream_of(ctx, stream);
  if (!owner) return std::unexpected(owner.error());
  if (!JS_IsUndefined((*owner)->reader.get())) {
    owner->release();
    return std::unexpected(throw_type_error(ctx, kLocked));
  }
  (*owner)->reader = reader->clone();
  return reader;
}

}  // namespace

JsResult<Held> acquire_default_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream) {
  return acquire_reader(ctx, new_target, stream, false);
}

JsResult<Held> acquire_byob_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream) {
  return acquire_reader(ctx, new_target, stream, true);
}

namespace detail {

// An unlocked stream answers false here and in has_default_reader too, so one is not the negation
// of the other.
JsResult<bool> has_byob_reader(JSContext* ctx, JSValueConst stream) {
  auto reader = reader_of_stream(ctx, stream);
  if (!reader) return std::unexpected(reader.error());
  if (is_undefined(*reader)) return false;
  auto record = reader_of(ctx, reader->get());
  if (!record) return std::unexpected(record.error());
  return (*record)->byob;
}

JsResult<bool> has_default_reader(JSContext* ctx, JSValueConst stream) {
  auto reader = reader_of_stream(ctx, stream);
  if (!reader) return std::unexpected(reader.error());
  if (is_undefined(*reader)) return false;
  auto record = reader_of(ctx, reader->get());
  if (!record) return std::unexpected(record.error());
  return !(*record)->byob;
}

}  // namespace detail

// reader_release empties the reader's stream slot, so an undefined stream means a released reader
// and gives a TypeError.
JsResult<Held> reader_stream(JSContext* ctx, JSValueConst reader) {
  Held stream;
  {
    auto record = reader_of(ctx, reader);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
  }
  if (is_undefined(stream)) return std::unexpected(throw_type_error(ctx, kReaderReleased));
  return stream;
}

namespace detail {

// Marks the stream as disturbed even if it is closed or errored, then returns a snapshot. The
// caller acts on these copies with no borrow held, so the read steps can run callbacks.
JsResult<ReadStart> begin_read(JSContext* ctx, JSValueConst reader) {
  auto stream = reader_stream(ctx, reader);
  if (!stream) return std::unexpected(stream.error());
  auto record = stream_of(ctx, stream->get());
  if (!record) return std::unexpected(record.error());
  (*record)->disturbed = true;
  return ReadStart{stream->clone(), (*record)->state, (*record)->stored_error.clone(), (*record)->controller.clone()};
}

}  // namespace detail

// The state picks the outcome: closed finishes the request, errored rejects it, readable passes it
// to the controller. On a released reader the failure is returned and the request is dropped
// unsettled, so callers that promised something to script check for release first or reject
// themselves.
JsResult<void> default_reader_read(JSContext* ctx, JSValueConst reader, ReadRequest request) {
  auto start = begin_read(ctx, reader);
  if (!start) return std::unexpected(start.error());
  if (start->state == StreamState::Closed) {
    close_steps(ctx, std::move(request), JS_UNDEFINED);
    return {};
  }
  if (start->state == StreamState::Errored) {
    error_steps(ctx, std::move(request), start->error.get());
    return {};
  }
  if (has_record(ctx, start->controller.get(), kByteControllerRecord))
    return byte_pull_steps(ctx, start->controller.get(), std::move(request));
  return default_pull_steps(ctx, start->controller.get(), std::move(request));
}

// Takes the reader off its stream. A second call finds no stream and does nothing, so releasing
// twice is allowed.
JsResult<void> reader_release(JSContext* ctx, JSValueConst reader) {
  Held stream;
  PromiseCapability closed;
  {
    auto record = reader_of(ctx, reader);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    closed = copy_capability((*record)->closed);
  }
  if (is_undefined(stream)) return {};
  StreamState state;
  {
    auto record = stream_of(ctx, stream.get());
    if (!record) return std::unexpected(record.error());
    state = (*record)->state;
  }
  Held first_error = new_type_error(ctx, kReaderReleased);
  // On a readable stream `closed` is still pending and can be rejected. Otherwise it has already
  // settled and cannot change, so the record gets a new, rejected promise in its place.
  if (state == StreamState::Readable) {
    reject_capability(ctx, closed, first_error.get());
    mark_handled(ctx, closed.promise.get());
  } else {
    auto fresh = new_rejected_closed_promise(ctx, first_error.get());
    if (!fresh) return std::unexpected(fresh.error());
    auto record = reader_of(ctx, reader);
    if (!record) return std::unexpected(record.error());
    (*record)->closed = std::move(*fresh);
  }
  auto controller = controller_of_stream(ctx, stream.get());
  if (!controller) return std::unexpected(controller.error());
  if (has_record(ctx, controller->get(), kByteControllerRecord)) {
    if (auto released = byte_release_steps(ctx, controller->get()); !released) return released;
  }
  {
    // Both links, stream to reader and reader to stream, are cut before the pending reads are
    // rejected. A callback run by a rejection then finds the stream unlocked and may take a new
    // reader.
    auto record = stream_of(ctx, stream.get());
    if (!record) return std::unexpected(record.error());
    (*record)->reader = Held();
  }
  std::deque<ReadRequest> requests;
  {
    auto record = reader_of(ctx, reader);
    if (!record) return std::unexpected(record.error());
    (*record)->stream = Held();
    requests = std::exchange((*record)->requests, {});
  }
  // The pending reads share an error object of their own, separate from the one given to `closed`.
  Held second_error = new_type_error(ctx, kReaderReleased);
  for (ReadRequest& request : requests) error_steps(ctx, std::move(request), second_error.get());
  return {};
}

// Needs a stream that has a reader; unlike num_read_requests it has no branch for an unlocked one.
// Requests are answered in the order in which they were added.
JsResult<void> add_read_request(JSContext* ctx, JSValueConst stream, ReadRequest request) {
  auto reader = reader_of_stream(ctx, stream);
  if (!reader) return std::unexpected(reader.error());
  auto record = reader_of(ctx, reader->get());
  if (!record) return std::unexpected(record.error());
  (*record)->requests.push_back(std::move(request));
  return {};
}

// Answers the oldest request, and does nothing when there is none. The request leaves the deque
// before its steps run, because they may start another read on the same reader.
JsResult<void> fulfill_read_request(JSContext* ctx, JSValueConst stream, JSValueConst chunk, bool done) {
  auto reader = reader_of_stream(ctx, stream);
  if (!reader) return std::unexpected(reader.error());
  ReadRequest request;
  {
    auto record = reader_of(ctx, reader->get());
    if (!record) return std::unexpected(record.error());
    if ((*record)->requests.empty()) return {};
    request = std::move((*record)->requests.front());
    (*record)->requests.pop_front();
  }
  if (done)
    close_steps(ctx, std::move(request), chunk);
  else
    chunk_steps(ctx, std::move(request), chunk);
  return {};
}

// An unlocked stream counts as having no waiting reads, so its chunks go to the queue.
JsResult<size_t> num_read_requests(JSContext* ctx, JSValueConst stream) {
  auto reader = reader_of_stream(ctx, stream);
  if (!reader) return std::unexpected(reader.error());
  if (is_undefined(*reader)) return size_t{0};
  auto record = reader_of(ctx, reader->get());
  if (!record) return std::unexpected(record.error());
  return (*record)->requests.size();
}

// --- Microtasks and tee ------------------------------------------------------------------------------------

namespace {

// The state that the functions of one tee share.
class TeeState final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kTeeStateRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    stream.mark(rt, mark);
    reader.mark(rt, mark);
    reason1.mark(rt, mark);
    reason2.mark(rt, mark);
    branch1.mark(rt, mark);
    branch2.mark(rt, mark);
    mark_capability(rt, mark, cancel_promise);
  }

  Held stream;
  // The byte tee replaces this reader when it changes between default and BYOB reads; the default
  // tee keeps the same one throughout.
  Held reader;
  // The reasons are kept per branch until both branches are cancelled, when they are passed to the
  // source together.
  Held reason1;
  Held reason2;
  Held branch1;
  Held branch2;
  // One promise shared by both branches: cancelling either returns it, and it settles when both
  // are cancelled or the source ends.
  PromiseCapability cancel_promise;
  // True from the start of a read of the source until its result has been dealt with. A pull
  // arriving in between sets a `read_again` flag and starts no second read.
  bool reading = false;
  bool read_again = false;
  bool read_again1 = false;  // the byte tee's, by branch
  bool read_again2 = false;
  // Set by tee_cancel and not reset. A cancelled branch gets no more chunks, while the other goes
  // on.
  bool canceled1 = false;
  bool canceled2 = false;
};

JsResult<Borrowed<TeeState>> tee_of(JSContext* ctx, JSValueConst value) {
  return brand_check<TeeState>(ctx, value, kInternalName);
}

// The state is a web object so that native functions can bind it like any JS value and the
// collector can trace it. The branches are missing at first: they are built from functions that
// are themselves bound to this state.
JsResult<Held> new_tee_state(JSContext* ctx, JSValueConst stream, Held reader) {
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  auto state = std::make_unique<TeeState>();
  state->stream = Held::dup(ctx, stream);
  state->reader = std::move(reader);
  state->cancel_promise = std::move(*capability);
  return create_web_object(ctx, JS_UNDEFINED, kInternalClass, std::move(state));
}

// When the source ends, a branch cancelled earlier must not wait for ever on the other, so the
// shared promise resolves with undefined. If both are cancelled, tee_cancel settles it with the
// source's own result, and nothing is done here.
JsResult<void> tee_resolve_cancel_if_live(JSContext* ctx, JSValueConst state) {
  Held resolve;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    if ((*record)->canceled1 && (*record)->canceled2) return {};
    resolve = (*record)->cancel_promise.resolve.clone();
  }
  const JSValueConst args[1] = {JS_UNDEFINED};
  auto result = call_function(ctx, resolve.get(), JS_UNDEFINED, args);
  if (!result) return std::unexpected(result.error());
  return {};
}

// A copy of the branches and flags at one moment. The steps that use it run without a borrow, and
// a branch cancelled while they run does not change the copy.
struct BranchView {
  Held branch1;
  Held branch2;
  bool canceled1 = false;
  bool canceled2 = false;
};

// Clears `reading` (and `read_again` for a chunk) and answers the branches.
JsResult<BranchView> end_read(JSContext* ctx, JSValueConst state, bool chunk) {
  auto record = tee_of(ctx, state);
  if (!record) return std::unexpected(record.error());
  // For a chunk, `reading` stays true until the branches have been fed, so that a pull caused by
  // feeding them is noted in `read_again` and does not start a nested read.
  if (chunk)
    (*record)->read_again = false;
  else
    (*record)->reading = false;
  return BranchView{(*record)->branch1.clone(), (*record)->branch2.clone(), (*record)->canceled1,
                    (*record)->canceled2};
}

// Runs `action` on the controller of a branch unless it is cancelled, branch1 first. A failure
// stops the loop, so branch2 is then not reached. `action` is a plain function pointer, so lambdas
// passed here cannot capture.
JsResult<void> for_each_live_branch(JSContext* ctx, const BranchView& view,
                                    JsResult<void> (*action)(JSContext*, JSValueConst, JSValueConst),
                                    JSValueConst value) {
  const std::array<std::pair<const Held*, bool>, 2> branches = {{{&view.branch1, view.canceled1},
                                                                 {&view.branch2, view.canceled2}}};
  for (const auto& [branch, canceled] : branches) {
    if (canceled) continue;
    auto controller = controller_of_stream(ctx, branch->get());
    if (!controller) return std::unexpected(controller.error());
    if (auto done = action(ctx, controller->get(), value); !done) return done;
  }
  return {};
}

JsResult<void> default_tee_pull(JSContext* ctx, JSValueConst state);

// Bound are the state and the chunk. Both branches get the very same value, not a copy. Pulls
// noted before this job are forgotten, since this chunk answers them; one noted while the branches
// are fed leads to a new read at the end.
JsResult<Held> tee_chunk_job(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                             std::span<const JSValue> bound) {
  auto view = end_read(ctx, bound[0], true);
  if (!view) return std::unexpected(view.error());
  auto enqueued = for_each_live_branch(
      ctx, *view, [](JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
        return default_controller_enqueue(ctx, controller, chunk);
      },
      bound[1]);
  if (!enqueued) return std::unexpected(enqueued.error());
  bool again = false;
  {
    auto record = tee_of(ctx, bound[0]);
    if (!record) return std::unexpected(record.error());
    (*record)->reading = false;
    again = (*record)->read_again;
  }
  if (again) return done_value(ctx, default_tee_pull(ctx, bound[0]));
  return undefined_value(ctx);
}

// The chunk is handed to a microtask and not fed to the branches at once. `reading` stays true in
// between, so pulls that arrive before the job runs are just noted.
JsResult<Held> tee_chunk_steps(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                               std::span<const JSValue> bound) {
  auto job = native(ctx, tee_chunk_job, held_list(Held::dup(ctx, bound[0]), Held::dup(ctx, first(args))), 0);
  if (!job) return std::unexpected(job.error());
  return done_value(ctx, operations::queue_microtask(ctx, job->get()));
}

// The source is finished: close the branches still in use, then release anybody waiting on the
// shared cancel promise.
JsResult<Held> tee_close_steps(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                               std::span<const JSValue> bound) {
  auto view = end_read(ctx, bound[0], false);
  if (!view) return std::unexpected(view.error());
  auto closed = for_each_live_branch(
      ctx, *view, [](JSContext* ctx, JSValueConst controller, JSValueConst) {
        return default_controller_close(ctx, controller);
      },
      JS_UNDEFINED);
  if (!closed) return std::unexpected(closed.error());
  return done_value(ctx, tee_resolve_cancel_if_live(ctx, bound[0]));
}

// Just ends the read. The error itself reaches the branches through the reader's `closed` promise,
// in tee_source_errored, so passing it on here would do the work twice.
JsResult<Held> tee_error_steps(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                               std::span<const JSValue> bound) {
  auto view = end_read(ctx, bound[0], false);
  if (!view) return std::unexpected(view.error());
  return undefined_value(ctx);
}

// Both branches pull through this one function, and one read serves them both. If branch1 started
// a read and branch2 pulls before it ends, the second call just sets `read_again`.
JsResult<void> default_tee_pull(JSContext* ctx, JSValueConst state) {
  Held reader;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    if ((*record)->reading) {
      (*record)->read_again = true;
      return {};
    }
    (*record)->reading = true;
    reader = (*record)->reader.clone();
  }
  auto chunk = native(ctx, tee_chunk_steps, held_list(Held::dup(ctx, state)));
  if (!chunk) return std::unexpected(chunk.error());
  auto close = native(ctx, tee_close_steps, held_list(Held::dup(ctx, state)));
  if (!close) return std::unexpected(close.error());
  auto error = native(ctx, tee_error_steps, held_list(Held::dup(ctx, state)));
  if (!error) return std::unexpected(error.error());
  // The borrow has ended by now, which matters because a chunk already in the source's queue runs
  // the chunk callback inside this call.
  return default_reader_read(ctx, reader.get(),
                             ReadRequest::of_callbacks(std::move(*chunk), std::move(*close), std::move(*error)));
}

// The first cancel just records its reason and returns the shared, still pending promise. The
// second cancels the source with both reasons in branch order: cancelling branch2 with "b" and
// then branch1 with "a" passes ["a", "b"].
JsResult<Held> tee_cancel(JSContext* ctx, JSValueConst state, bool second, JSValueConst reason) {
  Held stream;
  Held reason1;
  Held reason2;
  bool both = false;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    if (second) {
      (*record)->canceled2 = true;
      (*record)->reason2 = Held::dup(ctx, reason);
    } else {
      (*record)->canceled1 = true;
      (*record)->reason1 = Held::dup(ctx, reason);
    }
    both = (*record)->canceled1 && (*record)->canceled2;
    if (both) {
      reason1 = (*record)->reason1.clone();
      reason2 = (*record)->reason2.clone();
    }
    stream = (*record)->stream.clone();
  }
  if (both) {
    auto composite = array_from_values(ctx, held_list(std::move(reason1), std::move(reason2)));
    if (!composite) return composite;
    auto result = cancel_stream(ctx, stream.get(), composite->get());
    if (!result) return result;
    Held resolve;
    {
      auto record = tee_of(ctx, state);
      if (!record) return std::unexpected(record.error());
      resolve = (*record)->cancel_promise.resolve.clone();
    }
    // The argument is the promise from cancelling the source, so the shared promise follows it and
    // also rejects when the source's cancel fails.
    const JSValueConst args[1] = {result->get()};
    if (auto called = call_function(ctx, resolve.get(), JS_UNDEFINED, args); !called) return called;
  }
  auto record = tee_of(ctx, state);
  if (!record) return std::unexpected(record.error());
  return (*record)->cancel_promise.promise.clone();
}

JsResult<Held> tee_cancel_algorithm(JSContext* ctx, JSValueConst state, bool second) {
  NativeBody body = [second](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                             std::span<const JSValue> bound) { return tee_cancel(ctx, bound[0], second, first(args)); };
  return native(ctx, std::move(body), held_list(Held::dup(ctx, state)));
}

// The view's cancelled flags are left false, so both branches are tried. That does no harm to a
// cancelled branch: it is closed, and default_controller_error ignores a stream that is not
// readable.
JsResult<Held> tee_source_errored(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                  std::span<const JSValue> bound) {
  BranchView view;
  {
    auto record = tee_of(ctx, bound[0]);
    if (!record) return std::unexpected(record.error());
    view.branch1 = (*record)->branch1.clone();
    view.branch2 = (*record)->branch2.clone();
  }
  auto errored = for_each_live_branch(ctx, view, default_controller_error, first(args));
  if (!errored) return std::unexpected(errored.error());
  return done_value(ctx, tee_resolve_cancel_if_live(ctx, bound[0]));
}

// The fulfilment handler for a reader's `closed` promise. A normal end is already handled by the
// close steps of the read, so nothing is left to do.
JsResult<Held> nothing(JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue>) {
  return undefined_value(ctx);
}

}  // namespace

// Locks the source for good with a reader of its own and builds two streams that share one pull
// function and one state but have separate cancel functions.
JsResult<Branches> default_tee(JSContext* ctx, JSValueConst stream) {
  auto reader = acquire_default_reader(ctx, JS_UNDEFINED, stream);
  if (!reader) return std::unexpected(reader.error());
  // The reader itself moves into the state; this second reference is needed below to reach its
  // `closed` promise.
  Held reader_value = reader->clone();
  auto state = new_tee_state(ctx, stream, std::move(*reader));
  if (!state) return std::unexpected(state.error());
  NativeBody pull_body = [](JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                            std::span<const JSValue> bound) -> JsResult<Held> {
    if (auto pulled = default_tee_pull(ctx, bound[0]); !pulled) return std::unexpected(pulled.error());
    return promise_resolved_with(ctx, JS_UNDEFINED);
  };
  auto pull = native(ctx, std::move(pull_body), held_list(state->clone()));
  if (!pull) return std::unexpected(pull.error());
  Branches branches;
  for (const bool second : {false, true}) {
    auto cancel = tee_cancel_algorithm(ctx, state->get(), second);
    if (!cancel) return std::unexpected(cancel.error());
    // With a high-water mark of 1 and no size function, a branch asks for one chunk ahead of its
    // reader. The empty start still completes in a later job, so no pull runs before the branches
    // are stored in the state below.
    auto made = create_readable_stream(ctx, {}, {pull->clone(), Held()}, {std::move(*cancel), Held()}, 1, Held());
    if (!made) return std::unexpected(made.error());
    (second ? branches.branch2 : branches.branch1) = std::move(made->stream);
  }
  {
    auto record = tee_of(ctx, state->get());
    if (!record) return std::unexpected(record.error());
    (*record)->branch1 = branches.branch1.clone();
    (*record)->branch2 = branches.branch2.clone();
  }
  Held closed;
  {
    auto record = reader_of(ctx, reader_value.get());
    if (!record) return std::unexpected(record.error());
    closed = (*record)->closed.promise.clone();
  }
  auto on_fulfilled = native(ctx, nothing, {});
  if (!on_fulfilled) return std::unexpected(on_fulfilled.error());
  auto on_rejected = native(ctx, tee_source_errored, held_list(state->clone()));
  if (!on_rejected) return std::unexpected(on_rejected.error());
  // Errors that occur while no read is running are noticed this way as well, because `closed`
  // rejects as soon as the source is errored.
  if (auto derived = react(ctx, closed.get(), on_fulfilled->get(), on_rejected->get()); !derived)
    return std::unexpected(derived.error());
  return branches;
}

// --- The tee of a byte stream -------------------------------------------------------------------------------------

namespace {

JsResult<void> byte_tee_pull(JSContext* ctx, JSValueConst state, bool second);

// A copy of a chunk's bytes as a new Uint8Array.
JsResult<Held> clone_as_uint8_array(JSContext* ctx, JSValueConst chunk) {
  // Copies the bytes so that the branches do not share memory, where a change made by one consumer
  // would show up in the other. A value without accessible bytes gives a TypeError.
  auto bytes = buffer_source_bytes(ctx, chunk);
  if (!bytes) return std::unexpected(throw_type_error(ctx, "not an ArrayBufferView"));
  JSValue copy = JS_NewUint8ArrayCopy(ctx, bytes->data(), bytes->size());
  if (JS_IsException(copy)) return std::unexpected(Pending{});
  return Held(ctx, copy);
}

JsResult<void> both_controllers(JSContext* ctx, const BranchView& view,
                                JsResult<void> (*action)(JSContext*, JSValueConst, JSValueConst), JSValueConst value) {
  // Overrides the cancelled flags with false, so an error is offered to both branches, cancelled
  // or not.
  BranchView all{view.branch1.clone(), view.branch2.clone(), false, false};
  return for_each_live_branch(ctx, all, action, value);
}

JsResult<BranchView> branches_of(JSContext* ctx, JSValueConst state) {
  auto record = tee_of(ctx, state);
  if (!record) return std::unexpected(record.error());
  return BranchView{(*record)->branch1.clone(), (*record)->branch2.clone(), (*record)->canceled1,
                    (*record)->canceled2};
}

// Errors both branches, cancels the source with the same error and ties the shared cancel promise
// to the result. The job that calls this does not go on to end_byte_chunk, so `reading` stays set
// and later pulls start no read.
JsResult<void> tee_clone_failed(JSContext* ctx, JSValueConst state, JSValueConst error) {
  auto view = branches_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  if (auto errored = both_controllers(ctx, *view, byte_controller_error, error); !errored) return errored;
  Held stream;
  Held resolve;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    resolve = (*record)->cancel_promise.resolve.clone();
  }
  auto result = cancel_stream(ctx, stream.get(), error);
  if (!result) return std::unexpected(result.error());
  const JSValueConst args[1] = {result->get()};
  if (auto called = call_function(ctx, resolve.get(), JS_UNDEFINED, args); !called) return std::unexpected(called.error());
  return {};
}

// Ends a chunk job: reading false, and one more pull when a branch asked.
JsResult<Held> end_byte_chunk(JSContext* ctx, JSValueConst state) {
  bool again1 = false;
  bool again2 = false;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    (*record)->reading = false;
    again1 = (*record)->read_again1;
    again2 = (*record)->read_again2;
  }
  // A read feeds both branches, so one further pull is enough when both asked; branch1's wish is
  // then the one carried out. `reading` was cleared first, as byte_tee_pull would otherwise just
  // note the wish again.
  if (again1) return done_value(ctx, byte_tee_pull(ctx, state, false));
  if (again2) return done_value(ctx, byte_tee_pull(ctx, state, true));
  return undefined_value(ctx);
}

// Done before the branches are fed: earlier wishes are met by the chunk at hand, and those that
// come up during feeding must survive until end_byte_chunk.
JsResult<void> clear_read_again(JSContext* ctx, JSValueConst state) {
  auto record = tee_of(ctx, state);
  if (!record) return std::unexpected(record.error());
  (*record)->read_again1 = false;
  (*record)->read_again2 = false;
  return {};
}

// Bound are the state and the chunk. Branch1 gets the original and branch2 a copy, and the copy is
// made just when both are live; a single live branch gets the original.
JsResult<Held> byte_default_chunk_job(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                                      std::span<const JSValue> bound) {
  if (auto cleared = clear_read_again(ctx, bound[0]); !cleared) return std::unexpected(cleared.error());
  auto view = branches_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  Held chunk2 = Held::dup(ctx, bound[1]);
  if (!view->canceled1 && !view->canceled2) {
    // The copy is taken before either branch receives anything, so a failure leaves no branch with
    // a chunk that the other lacks.
    auto clone = clone_as_uint8_array(ctx, bound[1]);
    if (!clone) {
      // Taken off the context so that the clean-up runs with no exception pending and can use the
      // error as an ordinary value.
      handles::Value error = handles::take_exception(ctx);
      return done_value(ctx, tee_clone_failed(ctx, bound[0], error.get()));
    }
    chunk2 = std::move(*clone);
  }
  const std::array<std::tuple<const Held*, bool, JSValueConst>, 2> targets = {
      {{&view->branch1, view->canceled1, bound[1]}, {&view->branch2, view->canceled2, chunk2.get()}}};
  for (const auto& [branch, canceled, chunk] : targets) {
    if (canceled) continue;
    auto controller = controller_of_stream(ctx, branch->get());
    if (!controller) return std::unexpected(controller.error());
    if (auto enqueued = byte_controller_enqueue(ctx, controller->get(), chunk); !enqueued)
      return std::unexpected(enqueued.error());
  }
  return end_byte_chunk(ctx, bound[0]);
}

// Queues `job` as a microtask. The function owns the bound values, so a chunk stays alive until
// the job has run.
JsResult<Held> queue_job(JSContext* ctx, NativeBody job, std::vector<Held> bound) {
  auto function = native(ctx, std::move(job), std::move(bound), 0);
  if (!function) return function;
  return done_value(ctx, operations::queue_microtask(ctx, function->get()));
}

// Answers a pending pull-into of the branch's controller with zero bytes.
JsResult<void> respond_zero_if_pending(JSContext* ctx, JSValueConst branch) {
  auto controller = controller_of_stream(ctx, branch);
  if (!controller) return std::unexpected(controller.error());
  bool pending = false;
  {
    auto record = borrow_byte_controller(ctx, controller->get());
    if (!record) return std::unexpected(record.error());
    // The borrow ends with this block, because byte_controller_respond works on the same
    // controller.
    pending = !(*record)->pending.empty();
  }
  if (pending) return byte_controller_respond(ctx, controller->get(), 0);
  return {};
}

// Closes the live branches first and then answers their outstanding pull-intos with zero bytes, so
// that BYOB reads waiting on a branch come to an end. The second loop looks at both branches,
// cancelled or not.
JsResult<Held> byte_default_close(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                                  std::span<const JSValue> bound) {
  auto view = end_read(ctx, bound[0], false);
  if (!view) return std::unexpected(view.error());
  auto closed = for_each_live_branch(
      ctx, *view, [](JSContext* ctx, JSValueConst controller, JSValueConst) {
        return byte_controller_close(ctx, controller);
      },
      JS_UNDEFINED);
  if (!closed) return std::unexpected(closed.error());
  for (const Held* branch : {&view->branch1, &view->branch2}) {
    if (auto responded = respond_zero_if_pending(ctx, branch->get()); !responded)
      return std::unexpected(responded.error());
  }
  return done_value(ctx, tee_resolve_cancel_if_live(ctx, bound[0]));
}

JsResult<void> tee_forward_reader_error(JSContext* ctx, JSValueConst state, JSValueConst reader);

// Makes the tee read with a reader of the wanted kind, switching when the
// current one is of the other kind.
JsResult<Held> tee_reader_of_kind(JSContext* ctx, JSValueConst state, bool byob) {
  Held reader;
  Held stream;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    reader = (*record)->reader.clone();
    stream = (*record)->stream.clone();
  }
  {
    auto record = reader_of(ctx, reader.get());
    if (!record) return std::unexpected(record.error());
    if ((*record)->byob == byob) return reader;
  }
  // The stream is locked to the old reader, so that one has to go before another can be acquired.
  // Releasing rejects its `closed` promise, but tee_reader_errored ignores this, since the state
  // names the new reader by the time the reaction runs. No read is pending here, because `reading`
  // lets one pull through at a time.
  if (auto released = reader_release(ctx, reader.get()); !released) return std::unexpected(released.error());
  auto fresh = byob ? acquire_byob_reader(ctx, JS_UNDEFINED, stream.get())
                    : acquire_default_reader(ctx, JS_UNDEFINED, stream.get());
  if (!fresh) return fresh;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    (*record)->reader = fresh->clone();
  }
  // The reaction set up for the old reader no longer counts, so errors must be watched for on the
  // new reader.
  if (auto forwarded = tee_forward_reader_error(ctx, state, fresh->get()); !forwarded)
    return std::unexpected(forwarded.error());
  return fresh;
}

// Like the default tee's error steps, it just ends the read; the error travels through the
// reader's `closed` promise.
JsResult<Held> tee_reading_done(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                                std::span<const JSValue> bound) {
  auto view = end_read(ctx, bound[0], false);
  if (!view) return std::unexpected(view.error());
  return undefined_value(ctx);
}

// Used when the pulling branch has no BYOB request to fill. The chunk then goes to whichever
// branches are live, not just to the one that pulled.
JsResult<void> pull_with_default_reader(JSContext* ctx, JSValueConst state) {
  auto reader = tee_reader_of_kind(ctx, state, false);
  if (!reader) return std::unexpected(reader.error());
  NativeBody chunk_body = [](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                             std::span<const JSValue> bound) {
    return queue_job(ctx, byte_default_chunk_job, held_list(Held::dup(ctx, bound[0]), Held::dup(ctx, first(args))));
  };
  auto chunk = native(ctx, std::move(chunk_body), held_list(Held::dup(ctx, state)));
  if (!chunk) return std::unexpected(chunk.error());
  auto close = native(ctx, byte_default_close, held_list(Held::dup(ctx, state)));
  if (!close) return std::unexpected(close.error());
  auto error = native(ctx, tee_reading_done, held_list(Held::dup(ctx, state)));
  if (!error) return std::unexpected(error.error());
  return default_reader_read(ctx, reader->get(),
                             ReadRequest::of_callbacks(std::move(*chunk), std::move(*close), std::move(*error)));
}

// The branch read with a BYOB request, the other one, and their flags.
struct ByobSides {
  Held byob_branch;
  Held other_branch;
  bool byob_canceled = false;
  bool other_canceled = false;
};

// Turns branch numbers into roles. With `second` true, branch2 is the one whose buffer is being
// filled and branch1 the other, and the cancelled flags are swapped along with them.
JsResult<ByobSides> byob_sides(JSContext* ctx, JSValueConst state, bool second) {
  auto view = branches_of(ctx, state);
  if (!view) return std::unexpected(view.error());
  if (second) return ByobSides{std::move(view->branch2), std::move(view->branch1), view->canceled2, view->canceled1};
  return ByobSides{std::move(view->branch1), std::move(view->branch2), view->canceled1, view->canceled2};
}

// For a view whose memory came from the branch's own BYOB request, so the answer returns it to
// that branch's controller.
JsResult<void> respond_with_view_on(JSContext* ctx, JSValueConst branch, JSValueConst view) {
  auto controller = controller_of_stream(ctx, branch);
  if (!controller) return std::unexpected(controller.error());
  return respond_with_new_view(ctx, controller->get(), view);
}

// Bound: the state, the chunk, forBranch2.
JsResult<Held> byob_chunk_job(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                              std::span<const JSValue> bound) {
  if (auto cleared = clear_read_again(ctx, bound[0]); !cleared) return std::unexpected(cleared.error());
  auto sides = byob_sides(ctx, bound[0], JS_ToBool(ctx, bound[2]));
  if (!sides) return std::unexpected(sides.error());
  if (!sides->other_canceled) {
    // The copy for the other branch is taken before the view is handed back to the branch that
    // supplied it, while the bytes are still certain to be readable here. If the other branch is
    // cancelled, no copy is made.
    auto clone = clone_as_uint8_array(ctx, bound[1]);
    if (!clone) {
      handles::Value error = handles::take_exception(ctx);
      return done_value(ctx, tee_clone_failed(ctx, bound[0], error.get()));
    }
    if (!sides->byob_canceled) {
      if (auto responded = respond_with_view_on(ctx, sides->byob_branch.get(), bound[1]); !responded)
        return std::unexpected(responded.error());
    }
    auto other = controller_of_stream(ctx, sides->other_branch.get());
    if (!other) return std::unexpected(other.error());
    if (auto enqueued = byte_controller_enqueue(ctx, other->get(), clone->get()); !enqueued)
      return std::unexpected(enqueued.error());
  } else if (!sides->byob_canceled) {
    if (auto responded = respond_with_view_on(ctx, sides->byob_branch.get(), bound[1]); !responded)
      return std::unexpected(responded.error());
  }
  return end_byte_chunk(ctx, bound[0]);
}

// The source ended under a BYOB read. Bound are the state and the flag for the second branch. The
// live branches are closed first, and the pending pull-intos answered after that.
JsResult<Held> byob_close(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                          std::span<const JSValue> bound) {
  if (auto view = end_read(ctx, bound[0], false); !view) return std::unexpected(view.error());
  auto sides = byob_sides(ctx, bound[0], JS_ToBool(ctx, bound[1]));
  if (!sides) return std::unexpected(sides.error());
  auto close = [&](const Held& branch) -> JsResult<void> {
    auto controller = controller_of_stream(ctx, branch.get());
    if (!controller) return std::unexpected(controller.error());
    return byte_controller_close(ctx, controller->get());
  };
  if (!sides->byob_canceled) {
    if (auto closed = close(sides->byob_branch); !closed) return std::unexpected(closed.error());
  }
  if (!sides->other_canceled) {
    if (auto closed = close(sides->other_branch); !closed) return std::unexpected(closed.error());
  }
  const JSValueConst chunk = first(args);
  // An undefined chunk comes from a cancelled source, as cancel_stream passes it, and there is no
  // view to give back. Otherwise the view returns to the branch that supplied it, and the other
  // branch's pending request is answered with zero bytes.
  if (!JS_IsUndefined(chunk)) {
    if (!sides->byob_canceled) {
      if (auto responded = respond_with_view_on(ctx, sides->byob_branch.get(), chunk); !responded)
        return std::unexpected(responded.error());
    }
    if (!sides->other_canceled) {
      if (auto responded = respond_zero_if_pending(ctx, sides->other_branch.get()); !responded)
        return std::unexpected(responded.error());
    }
  }
  // The same rule as in tee_resolve_cancel_if_live: if both branches are cancelled, tee_cancel
  // settles the shared promise with the source's result.
  if (!sides->byob_canceled || !sides->other_canceled) {
    Held resolve;
    {
      auto record = tee_of(ctx, bound[0]);
      if (!record) return std::unexpected(record.error());
      resolve = (*record)->cancel_promise.resolve.clone();
    }
    const JSValueConst call_args[1] = {JS_UNDEFINED};
    if (auto called = call_function(ctx, resolve.get(), JS_UNDEFINED, call_args); !called) return called;
  }
  return undefined_value(ctx);
}

// `view` comes from the pulling branch's own BYOB request, so the source writes straight into that
// branch's buffer and just the other branch needs a copy.
JsResult<void> pull_with_byob_reader(JSContext* ctx, JSValueConst state, JSValueConst view, bool second) {
  auto reader = tee_reader_of_kind(ctx, state, true);
  if (!reader) return std::unexpected(reader.error());
  // Bound values are JS values, so the branch flag travels as a JS boolean and is read back with
  // JS_ToBool.
  Held second_flag(ctx, JS_NewBool(ctx, second));
  NativeBody chunk_body = [](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                             std::span<const JSValue> bound) {
    return queue_job(ctx, byob_chunk_job,
                     held_list(Held::dup(ctx, bound[0]), Held::dup(ctx, first(args)), Held::dup(ctx, bound[1])));
  };
  auto chunk = native(ctx, std::move(chunk_body), held_list(Held::dup(ctx, state), second_flag.clone()));
  if (!chunk) return std::unexpected(chunk.error());
  auto close = native(ctx, byob_close, held_list(Held::dup(ctx, state), second_flag.clone()));
  if (!close) return std::unexpected(close.error());
  auto error = native(ctx, tee_reading_done, held_list(Held::dup(ctx, state)));
  if (!error) return std::unexpected(error.error());
  auto parts = view_parts(ctx, view);
  if (!parts) return std::unexpected(throw_type_error(ctx, "view must be an ArrayBufferView"));
  return pull_into(ctx, reader->get(), *parts, 1,
                   ReadRequest::of_callbacks(std::move(*chunk), std::move(*close), std::move(*error)));
}

JsResult<void> byte_tee_pull(JSContext* ctx, JSValueConst state, bool second) {
  Held branch;
  {
    auto record = tee_of(ctx, state);
    if (!record) return std::unexpected(record.error());
    // The wish is noted per branch, because the next pull has to look at that branch's BYOB
    // request.
    if ((*record)->reading) {
      (second ? (*record)->read_again2 : (*record)->read_again1) = true;
      return {};
    }
    (*record)->reading = true;
    branch = (second ? (*record)->branch2 : (*record)->branch1).clone();
  }
  auto controller = controller_of_stream(ctx, branch.get());
  if (!controller) return std::unexpected(controller.error());
  auto request = byte_controller_get_byob_request(ctx, controller->get());
  if (!request) return std::unexpected(request.error());
  // A branch without a waiting BYOB request gives something that is not an object here, and a
  // default reader is used. Otherwise the request's view decides where the bytes go.
  if (!JS_IsObject(request->get())) return pull_with_default_reader(ctx, state);
  auto view = get_property(ctx, request->get(), "view");
  if (!view) return std::unexpected(view.error());
  return pull_with_byob_reader(ctx, state, view->get(), second);
}

// Bound: the state and the reader the reaction belongs to.
JsResult<Held> tee_reader_errored(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                  std::span<const JSValue> bound) {
  Held current;
  {
    auto record = tee_of(ctx, bound[0]);
    if (!record) return std::unexpected(record.error());
    current = (*record)->reader.clone();
  }
  // A reader that was exchanged also rejects its `closed` promise when released. Comparing it with
  // the current reader tells that apart from a true error of the source; without this test,
  // switching readers would error both branches.
  if (!same_object(current.get(), bound[1])) return undefined_value(ctx);
  auto view = branches_of(ctx, bound[0]);
  if (!view) return std::unexpected(view.error());
  if (auto errored = both_controllers(ctx, *view, byte_controller_error, first(args)); !errored)
    return std::unexpected(errored.error());
  return done_value(ctx, tee_resolve_cancel_if_live(ctx, bound[0]));
}

// Binds the reader along with the state, so that the reaction can tell later whether this reader
// is still the one in use.
JsResult<void> tee_forward_reader_error(JSContext* ctx, JSValueConst state, JSValueConst reader) {
  Held closed;
  {
    auto record = reader_of(ctx, reader);
    if (!record) return std::unexpected(record.error());
    closed = (*record)->closed.promise.clone();
  }
  auto on_fulfilled = native(ctx, nothing, {});
  if (!on_fulfilled) return std::unexpected(on_fulfilled.error());
  auto on_rejected = native(ctx, tee_reader_errored, held_list(Held::dup(ctx, state), Held::dup(ctx, reader)));
  if (!on_rejected) return std::unexpected(on_rejected.error());
  if (auto derived = react(ctx, closed.get(), on_fulfilled->get(), on_rejected->get()); !derived)
    return std::unexpected(derived.error());
  return {};
}

}  // namespace

// Differs from default_tee in that a branch has a pull function of its own, because a pull must
// know whose BYOB request to fill. Reading starts with a default reader and changes kind on
// demand.
JsResult<Branches> byte_tee(JSContext* ctx, JSValueConst stream) {
  auto reader = acquire_default_reader(ctx, JS_UNDEFINED, stream);
  if (!reader) return std::unexpected(reader.error());
  Held reader_value = reader->clone();
  auto state = new_tee_state(ctx, stream, std::move(*reader));
  if (!state) return std::unexpected(state.error());
  Branches branches;
  for (const bool second : {false, true}) {
    NativeBody pull_body = [second](JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                                    std::span<const JSValue> bound) -> JsResult<Held> {
      if (auto pulled = byte_tee_pull(ctx, bound[0], second); !pulled) return std::unexpected(pulled.error());
      return promise_resolved_with(ctx, JS_UNDEFINED);
    };
    auto pull = native(ctx, std::move(pull_body), held_list(state->clone()));
    if (!pull) return std::unexpected(pull.error());
    auto cancel = tee_cancel_algorithm(ctx, state->get(), second);
    if (!cancel) return std::unexpected(cancel.error());
    auto made = create_byte_stream(ctx, {std::move(*pull), Held()}, {std::move(*cancel), Held()});
    if (!made) return std::unexpected(made.error());
    (second ? branches.branch2 : branches.branch1) = std::move(made->stream);
  }
  {
    // The branches have to be in the state before one of their pulls runs, because byte_tee_pull
    // looks the branch up there.
    auto record = tee_of(ctx, state->get());
    if (!record) return std::unexpected(record.error());
    (*record)->branch1 = branches.branch1.clone();
    (*record)->branch2 = branches.branch2.clone();
  }
  if (auto forwarded = tee_forward_reader_error(ctx, state->get(), reader_value.get()); !forwarded)
    return std::unexpected(forwarded.error());
  return branches;
}

// --- ReadableStream.from ----------------------------------------------------------------------------------------

namespace {

// What the pull and cancel functions of a `from` stream share. It is wrapped in a web object so
// that both can bind it and the collector can see the iterator.
class FromIteratorRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kFromIteratorRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    iterator.mark(rt, mark);
    next.mark(rt, mark);
  }
  Held iterator;
  // Read once, when the stream is made; replacing the iterator's `next` later has no effect on the
  // stream.
  Held next;
  // True for a plain iterator, whose values may be promises and are waited for before they are
  // enqueued.
  bool sync = false;
};

// The well-known symbol member `name` of `value` (primitives through
// their wrappers).
JsResult<Held> symbol_member(JSContext* ctx, JSValueConst value, const char* name) {
  // The property is read from `value` directly, so a string's iterator is found on its prototype.
  // The atom is released before the result is tested, so both outcomes free it.
  JSAtom atom = symbol_atom(ctx, name);
  if (atom == JS_ATOM_NULL) return std::unexpected(throw_type_error(ctx, kNotIterable));
  JSValue member = JS_GetProperty(ctx, value, atom);
  JS_FreeAtom(ctx, atom);
  if (JS_IsException(member)) return std::unexpected(Pending{});
  return Held(ctx, member);
}

// Runs when the value of a plain iterator has been waited for; the argument is the settled value.
JsResult<Held> from_enqueue(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                            std::span<const JSValue> bound) {
  return done_value(ctx, default_controller_enqueue(ctx, bound[0], first(args)));
}

// A pull's fulfilment: bound are the controller and the sync flag.
JsResult<Held> from_next_result(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                std::span<const JSValue> bound) {
  const JSValueConst result = first(args);
  // An exception here rejects the promise that the pull returned, and controller_rejected then
  // errors the stream with it.
  if (!JS_IsObject(result)) return std::unexpected(throw_type_error(ctx, kIteratorResultNotObject));
  auto done = get_property(ctx, result, "done");
  if (!done) return std::unexpected(done.error());
  if (JS_ToBool(ctx, done->get())) return done_value(ctx, default_controller_close(ctx, bound[0]));
  auto value = get_property(ctx, result, "value");
  if (!value) return std::unexpected(value.error());
  // Values of an async iterator are enqueued as they are. Those of a plain iterator are waited for
  // first, so an array holding a promise for 1 yields the chunk 1.
  if (!JS_ToBool(ctx, bound[1])) return done_value(ctx, default_controller_enqueue(ctx, bound[0], value->get()));
  auto enqueue = native(ctx, from_enqueue, held_list(Held::dup(ctx, bound[0])));
  if (!enqueue) return std::unexpected(enqueue.error());
  // Returning this promise keeps the pull unfinished until the value is enqueued, so `next` is not
  // called again in the meantime.
  return react(ctx, value->get(), enqueue->get(), JS_UNDEFINED);
}

// Bound is the iterator state; the argument is the controller, as pull_source passes it. What
// `next` throws becomes a rejected promise, and so an error of the stream.
JsResult<Held> from_pull(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                         std::span<const JSValue> bound) {
  Held iterator;
  Held next;
  bool sync = false;
  {
    auto record = brand_check<FromIteratorRecord>(ctx, bound[0], kInternalName);
    if (!record) return std::unexpected(record.error());
    iterator = (*record)->iterator.clone();
    next = (*record)->next.clone();
    sync = (*record)->sync;
  }
  auto result = call_function(ctx, next.get(), iterator.get());
  if (!result) {
    handles::Value error = handles::take_exception(ctx);
    return promise_rejected_with(ctx, error.get());
  }
  auto on_result = native(ctx, from_next_result, held_list(Held::dup(ctx, first(args)), Held(ctx, JS_NewBool(ctx, sync))));
  if (!on_result) return std::unexpected(on_result.error());
  return react(ctx, result->get(), on_result->get(), JS_UNDEFINED);
}

// Checks the settled result of the iterator's `return`: if it is not an object, cancelling the
// stream rejects with a TypeError.
JsResult<Held> from_return_result(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                  std::span<const JSValue>) {
  if (!JS_IsObject(first(args))) return std::unexpected(throw_type_error(ctx, kReturnResultNotObject));
  return undefined_value(ctx);
}

JsResult<Held> from_cancel(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                           std::span<const JSValue> bound) {
  Held iterator;
  {
    auto record = brand_check<FromIteratorRecord>(ctx, bound[0], kInternalName);
    if (!record) return std::unexpected(record.error());
    iterator = (*record)->iterator.clone();
  }
  auto method = get_callback_member(ctx, iterator.get(), "return");
  if (!method) {
    handles::Value error = handles::take_exception(ctx);
    return promise_rejected_with(ctx, error.get());
  }
  // An iterator need not have `return`; then there is nothing to clean up, and cancelling succeeds
  // at once.
  if (!*method) return promise_resolved_with(ctx, JS_UNDEFINED);
  const JSValueConst call_args[1] = {first(args)};
  // The cancel reason is passed to `return`. A throw and a failed property lookup above both
  // become rejections, so the caller of cancel deals with a promise in either case.
  auto result = call_function(ctx, (*method)->get(), iterator.get(), call_args);
  if (!result) {
    handles::Value error = handles::take_exception(ctx);
    return promise_rejected_with(ctx, error.get());
  }
  auto check = native(ctx, from_return_result, {});
  if (!check) return std::unexpected(check.error());
  auto derived = react(ctx, result->get(), check->get(), JS_UNDEFINED);
  if (!derived) return derived;
  return promise_resolved_with(ctx, derived->get());
}

JsResult<Held> stream_from_iterable(JSContext* ctx, JSValueConst iterable) {
  if (JS_IsUndefined(iterable) || JS_IsNull(iterable))
    return std::unexpected(throw_type_error(ctx, kFromNeedsIterable));
  auto method = symbol_member(ctx, iterable, "asyncIterator");
  if (!method) return method;
  bool sync = false;
  // The plain iterator is a fallback for a missing async one. An `asyncIterator` member that
  // exists but cannot be called is an error and does not fall back.
  if (JS_IsUndefined(method->get()) || JS_IsNull(method->get())) {
    method = symbol_member(ctx, iterable, "iterator");
    if (!method) return method;
    if (!JS_IsFunction(ctx, method->get())) return std::unexpected(throw_type_error(ctx, kNotIterable));
    sync = true;
  } else if (!JS_IsFunction(ctx, method->get())) {
    return std::unexpected(throw_type_error(ctx, kAsyncIteratorNotFunction));
  }
  auto iterator = call_function(ctx, method->get(), iterable);
  if (!iterator) return iterator;
  if (!JS_IsObject(iterator->get())) return std::unexpected(throw_type_error(ctx, kIteratorNotObject));
  auto next = get_property(ctx, iterator->get(), "next");
  if (!next) return next;
  auto record = std::make_unique<FromIteratorRecord>();
  record->iterator = std::move(*iterator);
  record->next = std::move(*next);
  record->sync = sync;
  auto state = create_web_object(ctx, JS_UNDEFINED, kInternalClass, std::move(record));
  if (!state) return state;
  auto pull = native(ctx, from_pull, held_list(state->clone()));
  if (!pull) return pull;
  auto cancel = native(ctx, from_cancel, held_list(state->clone()));
  if (!cancel) return cancel;
  // The high-water mark of 0 means no reading ahead: the desired size is 0, which is not above 0,
  // so `next` is called just when a read is waiting.
  auto made = create_readable_stream(ctx, {}, {std::move(*pull), Held()}, {std::move(*cancel), Held()}, 0, Held());
  if (!made) return std::unexpected(made.error());
  return std::move(made->stream);
}

}  // namespace

// --- Async iteration ------------------------------------------------------------------------------------------------

namespace {

class AsyncIteratorRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kAsyncIteratorRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    reader.mark(rt, mark);
    ongoing.mark(rt, mark);
  }
  Held reader;
  // The promise of the latest step, or undefined when the next call may start its steps at once.
  // Later calls of `next` and `return` are chained to it.
  Held ongoing;
  bool prevent_cancel = false;
  // Set when the stream ended under a read or `return` was called. From then on `next` answers
  // with `done` and does not touch the reader.
  bool finished = false;
};

JsResult<Borrowed<AsyncIteratorRecord>> iterator_of(JSContext* ctx, JSValueConst value) {
  return brand_check<AsyncIteratorRecord>(ctx, value, kAsyncIteratorName);
}

// Finishes the iterator and releases its reader: the stream closed or
// errored under a read.
JsResult<void> finish_iteration(JSContext* ctx, JSValueConst iterator) {
  Held reader;
  {
    auto record = iterator_of(ctx, iterator);
    if (!record) return std::unexpected(record.error());
    (*record)->finished = true;
    reader = (*record)->reader.clone();
  }
  // Called after the borrow has ended. Releasing unlocks the stream, so script can take another
  // reader once the iteration is over.
  return reader_release(ctx, reader.get());
}

JsResult<void> clear_ongoing(JSContext* ctx, JSValueConst iterator) {
  auto record = iterator_of(ctx, iterator);
  if (!record) return std::unexpected(record.error());
  (*record)->ongoing = Held();
  return {};
}

// Bound: the iterator, the resolve and the reject function.
JsResult<Held> iteration_chunk(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                               std::span<const JSValue> bound) {
  // Resolves the promise made in next_steps with the chunk in a result object; `ongoing` is
  // cleared later, by the reaction to that promise.
  auto result = iter_result(ctx, first(args), false);
  if (!result) return result;
  const JSValueConst call_args[1] = {result->get()};
  return call_function(ctx, bound[1], JS_UNDEFINED, call_args);
}

JsResult<Held> iteration_close(JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                               std::span<const JSValue> bound) {
  // The reader is released before the promise resolves, so script that sees `done` also finds the
  // stream unlocked.
  if (auto finished = finish_iteration(ctx, bound[0]); !finished) return std::unexpected(finished.error());
  auto result = iter_result(ctx, JS_UNDEFINED, true);
  if (!result) return result;
  const JSValueConst call_args[1] = {result->get()};
  return call_function(ctx, bound[1], JS_UNDEFINED, call_args);
}

JsResult<Held> iteration_error(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                               std::span<const JSValue> bound) {
  // Also releases first, then rejects through the third bound value with the stream's error.
  if (auto finished = finish_iteration(ctx, bound[0]); !finished) return std::unexpected(finished.error());
  const JSValueConst call_args[1] = {first(args)};
  return call_function(ctx, bound[2], JS_UNDEFINED, call_args);
}

// Bound: the iterator. The reactions to a read's promise that end the
// iterator's ongoing step: a call of `next` or `return` made before them
// waits for them, one job after the read settled.
JsResult<Held> iteration_settled(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                 std::span<const JSValue> bound) {
  if (auto cleared = clear_ongoing(ctx, bound[0]); !cleared) return std::unexpected(cleared.error());
  // Handing the result on makes the derived promise carry the same value, and that derived promise
  // is the one the caller of `next` waits for.
  return Held::dup(ctx, first(args));
}

JsResult<Held> iteration_failed(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                std::span<const JSValue> bound) {
  if (auto cleared = clear_ongoing(ctx, bound[0]); !cleared) return std::unexpected(cleared.error());
  // Throwing the same reason again keeps the derived promise rejected; returning normally would
  // turn the failure into a result.
  JS_Throw(ctx, JS_DupValue(ctx, first(args)));
  return std::unexpected(Pending{});
}

// Starts one read and returns a promise for its result. A finished iterator answers with `done`
// straight away, and one whose reader has no stream gives a rejection.
JsResult<Held> next_steps(JSContext* ctx, JSValueConst iterator) {
  Held reader;
  {
    auto record = iterator_of(ctx, iterator);
    if (!record) return std::unexpected(record.error());
    if ((*record)->finished) {
      record->release();
      auto result = iter_result(ctx, JS_UNDEFINED, true);
      if (!result) return result;
      return promise_resolved_with(ctx, result->get());
    }
    reader = (*record)->reader.clone();
  }
  {
    auto record = reader_of(ctx, reader.get());
    if (!record) return std::unexpected(record.error());
    if (JS_IsUndefined((*record)->stream.get())) {
      record->release();
      Held error = new_type_error(ctx, kIteratorReaderReleased);
      return promise_rejected_with(ctx, error.get());
    }
  }
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  // The three callbacks bind the same list in the same order: iterator, resolve, reject. Making it
  // afresh gives the functions references of their own.
  auto bound = [&] {
    return held_list(Held::dup(ctx, iterator), capability->resolve.clone(), capability->reject.clone());
  };
  auto chunk = native(ctx, iteration_chunk, bound());
  if (!chunk) return chunk;
  auto close = native(ctx, iteration_close, bound());
  if (!close) return close;
  auto error = native(ctx, iteration_error, bound());
  if (!error) return error;
  auto read = default_reader_read(ctx, reader.get(),
                                  ReadRequest::of_callbacks(std::move(*chunk), std::move(*close), std::move(*error)));
  if (!read) return std::unexpected(read.error());
  auto settled = native(ctx, iteration_settled, held_list(Held::dup(ctx, iterator)));
  if (!settled) return settled;
  auto failed = native(ctx, iteration_failed, held_list(Held::dup(ctx, iterator)));
  if (!failed) return failed;
  // The derived promise is returned, not the capability's own, so `ongoing` has been cleared by
  // the time whoever waits on it goes on.
  return react(ctx, capability->promise.get(), settled->get(), failed->get());
}

JsResult<Held> return_steps(JSContext* ctx, JSValueConst iterator, JSValueConst value) {
  bool was_finished = false;
  bool prevent_cancel = false;
  Held reader;
  {
    // `finished` is set before anything else, so a `next` that follows reports `done`, even if
    // cancelling the stream takes long or fails.
    auto record = iterator_of(ctx, iterator);
    if (!record) return std::unexpected(record.error());
    was_finished = (*record)->finished;
    (*record)->finished = true;
    prevent_cancel = (*record)->prevent_cancel;
    reader = (*record)->reader.clone();
  }
  auto result = iter_result(ctx, value, true);
  if (!result) return result;
  Held stream;
  {
    auto record = reader_of(ctx, reader.get());
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
  }
  // Nothing is left to cancel if the iterator had finished or its reader was released, so the
  // given value comes back at once with `done` true.
  if (was_finished || is_undefined(stream)) return promise_resolved_with(ctx, result->get());
  Held promise;
  // With `preventCancel` the stream is just unlocked and can be read on by others. Otherwise it is
  // cancelled with the value, and the reader is released after the cancel has been started.
  if (prevent_cancel) {
    if (auto released = reader_release(ctx, reader.get()); !released) return std::unexpected(released.error());
    auto resolved = promise_resolved_with(ctx, JS_UNDEFINED);
    if (!resolved) return resolved;
    promise = std::move(*resolved);
  } else {
    auto canceled = cancel_stream(ctx, stream.get(), value);
    if (!canceled) return canceled;
    promise = std::move(*canceled);
    if (auto released = reader_release(ctx, reader.get()); !released) return std::unexpected(released.error());
  }
  // Waits for the cancel and then yields the prepared result instead of the cancel's value. There
  // is no rejection handler, so a failed cancel rejects the promise of `return`.
  auto give_result = native(
      ctx, [](JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue> bound)
          -> JsResult<Held> { return Held::dup(ctx, bound[0]); },
      held_list(std::move(*result)));
  if (!give_result) return give_result;
  return react(ctx, promise.get(), give_result->get(), JS_UNDEFINED);
}

// Runs `steps` now, or after the ongoing promise settles; the outcome
// becomes the new ongoing promise.
template <class Steps>
JSValue chain_iteration(JSContext* ctx, JSValueConst iterator, Steps steps, Held argument) {
  // Failures here become rejections, a wrong `this` included, because `next` and `return` promise
  // script a promise.
  Held ongoing;
  {
    auto record = iterator_of(ctx, iterator);
    if (!record) return rejected_with_pending(ctx);
    ongoing = (*record)->ongoing.clone();
  }
  JsResult<Held> promise;
  if (is_undefined(ongoing)) {
    promise = steps(ctx, iterator, argument.get());
  } else {
    NativeBody body = [steps](JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                              std::span<const JSValue> bound) { return steps(ctx, bound[0], bound[1]); };
    auto after = native(ctx, std::move(body), held_list(Held::dup(ctx, iterator), std::move(argument)));
    if (!after) return rejected_with_pending(ctx);
    // The same function handles both outcomes, so a step that failed does not keep the following
    // one from running.
    promise = react(ctx, ongoing.get(), after->get(), after->get());
  }
  if (!promise) return rejected_with_pending(ctx);
  {
    auto record = iterator_of(ctx, iterator);
    if (!record) return rejected_with_pending(ctx);
    (*record)->ongoing = promise->clone();
  }
  // Script gets a wrapper around the stored promise, not `ongoing` itself.
  return returned(promise_resolved_with(ctx, promise->get()));
}

JSValue iterator_next(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return chain_iteration(
      ctx, this_value, [](JSContext* ctx, JSValueConst iterator, JSValueConst) { return next_steps(ctx, iterator); },
      Held());
}

JSValue iterator_return(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return chain_iteration(
      ctx, this_value,
      [](JSContext* ctx, JSValueConst iterator, JSValueConst value) { return return_steps(ctx, iterator, value); },
      Held::dup(ctx, arg(argc, argv, 0)));
}

JSValue iterator_self(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return JS_DupValue(ctx, this_value);
}

JSValue stream_values(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // The brand is checked before the options are read, so a wrong `this` fails without running a
  // getter. Options that are not an object are ignored.
  if (auto record = stream_of(ctx, this_value); !record) return JS_EXCEPTION;
  bool prevent_cancel = false;
  if (argc > 0 && JS_IsObject(argv[0])) {
    auto member = get_property(ctx, argv[0], "preventCancel");
    if (!member) return JS_EXCEPTION;
    prevent_cancel = JS_ToBool(ctx, member->get());
  }
  // Locks the stream as soon as the iterator is made, not at the first `next`, and throws if it is
  // locked already.
  auto reader = acquire_default_reader(ctx, JS_UNDEFINED, this_value);
  if (!reader) return JS_EXCEPTION;
  auto record = std::make_unique<AsyncIteratorRecord>();
  record->reader = std::move(*reader);
  record->prevent_cancel = prevent_cancel;
  return returned(create_web_object(ctx, JS_UNDEFINED, kReadableStreamAsyncIteratorClass, std::move(record)));
}

// --- Members ----------------------------------------------------------------------------------------------------------

// A number as an auto-allocation size: non-positive, NaN and infinite
// values 0, others truncated and saturated.
uint64_t chunk_size_of(double number) {
  // 1.9 becomes 1, while 0.5, -3 and NaN become 0, which the constructor refuses for a byte
  // stream. The upper limit is 2 to the power of 64: casting a double that large to uint64_t would
  // be undefined behaviour.
  if (!(number > 0) || std::isinf(number)) return 0;
  if (number >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(number);
}

// Reads and converts the arguments first, then creates the object, then sets up a controller of
// the wanted kind. An undefined or null source is allowed and gives a stream without callbacks.
JSValue stream_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  const JSValueConst source = arg(argc, argv, 0);
  const bool is_object = JS_IsObject(source);
  if (!is_object && !JS_IsUndefined(source) && !JS_IsNull(source)) return JS_ThrowTypeError(ctx, "%s", kSourceNotObject);
  // The strategy is read before the members of the source. Script can observe the order through
  // getters, so keep it, and the order of the member names below, as it is.
  auto strategy = streams::read_queuing_strategy(ctx, arg(argc, argv, 1));
  if (!strategy) return JS_EXCEPTION;
  std::optional<uint64_t> auto_allocate;
  std::array<std::optional<Held>, 3> members;  // cancel, pull, start
  std::optional<std::string> type;
  if (is_object) {
    auto chunk_size = get_property(ctx, source, "autoAllocateChunkSize");
    if (!chunk_size) return JS_EXCEPTION;
    if (!JS_IsUndefined(chunk_size->get())) {
      auto number = to_number(ctx, chunk_size->get());
      if (!number) return JS_EXCEPTION;
      auto_allocate = chunk_size_of(*number);
    }
    const std::array<const char*, 3> names = {"cancel", "pull", "start"};
    for (size_t i = 0; i < names.size(); ++i) {
      auto member = get_callback_member(ctx, source, names[i]);
      if (!member) return JS_EXCEPTION;
      members[i] = std::move(*member);
    }
    auto type_value = get_property(ctx, source, "type");
    if (!type_value) return JS_EXCEPTION;
    if (!JS_IsUndefined(type_value->get())) {
      auto text = value_to_string(ctx, type_value->get());
      if (!text) return JS_EXCEPTION;
      type = std::move(*text);
    }
  }
  auto stream = new_stream_object(ctx, new_target);
  if (!stream) return JS_EXCEPTION;
  // Moves the callback out, so an index may be used just once. The source object becomes the
  // callback's `this`; a missing member gives an empty function.
  auto bound = [&](size_t i) {
    return CallbackMember{members[i] ? std::move(*members[i]) : Held(), Held::dup(ctx, source)};
  };
  // The default kind, with a high-water mark of 1 if the strategy names none. An
  // `autoAllocateChunkSize` was still read and converted above, so its getter ran, but it has no
  // effect here.
  if (!type) {
    auto mark = streams::high_water_mark_or(ctx, *strategy, 1);
    if (!mark) return JS_EXCEPTION;
    const CallbackMember start = bound(2);
    auto set_up = set_up_default_controller(ctx, stream->get(), start, bound(1), bound(0), *mark,
                                            std::move(strategy->size));
    if (!set_up) return JS_EXCEPTION;
    return stream->release();
  }
  // A byte stream counts bytes, so a size function in the strategy is a RangeError, and the
  // high-water mark defaults to 0. An auto-allocation size that came out as 0 is refused here, and
  // not where it is read, so it matters just for this kind.
  if (*type == "bytes") {
    if (!JS_IsUndefined(strategy->size.get())) return JS_ThrowRangeError(ctx, "%s", kByteStreamNoSize);
    auto mark = streams::high_water_mark_or(ctx, *strategy, 0);
    if (!mark) return JS_EXCEPTION;
    if (auto_allocate && *auto_allocate == 0) return JS_ThrowTypeError(ctx, "%s", kAutoAllocateZero);
    const CallbackMember start = bound(2);
    if (!set_up_byte_controller(ctx, stream->get(), start, bound(1), bound(0), *mark, auto_allocate))
      return JS_EXCEPTION;
    return stream->release();
  }
  // Reached for a `type` that is given but is not "bytes", the text "undefined" among them;
  // leaving the member undefined selects the default kind.
  const std::string message = fmt::format(fmt::runtime(kInvalidStreamType), *type);
  return JS_ThrowTypeError(ctx, "%s", message.c_str());
}

JSValue stream_locked(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = stream_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_NewBool(ctx, !JS_IsUndefined((*record)->reader.get()));
}

JSValue stream_cancel(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  {
    auto record = stream_of(ctx, this_value);
    if (!record) return rejected_with_pending(ctx);
    // A locked stream has to be cancelled through its reader. That is reported as a rejection, and
    // the borrow is released before the error is built.
    if (!JS_IsUndefined((*record)->reader.get())) {
      record->release();
      return rejected_with_type_error(ctx, kLocked);
    }
  }
  return wrapped(ctx, cancel_stream(ctx, this_value, arg(argc, argv, 0)));
}

JSValue stream_get_reader(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  if (auto record = stream_of(ctx, this_value); !record) return JS_EXCEPTION;
  const JSValueConst options = arg(argc, argv, 0);
  // No options, null options and an undefined `mode` all give a default reader. The mode is
  // converted to text and must be "byob"; even "default" is a TypeError.
  if (JS_IsUndefined(options) || JS_IsNull(options))
    return returned(acquire_default_reader(ctx, JS_UNDEFINED, this_value));
  if (!JS_IsObject(options)) return JS_ThrowTypeError(ctx, "%s", kOptionsNotObject);
  auto mode = get_property(ctx, options, "mode");
  if (!mode) return JS_EXCEPTION;
  if (JS_IsUndefined(mode->get())) return returned(acquire_default_reader(ctx, JS_UNDEFINED, this_value));
  auto text = value_to_string(ctx, mode->get());
  if (!text) return JS_EXCEPTION;
  if (*text == "byob") return returned(acquire_byob_reader(ctx, JS_UNDEFINED, this_value));
  const std::string message = fmt::format(fmt::runtime(kInvalidReaderMode), *text);
  return JS_ThrowTypeError(ctx, "%s", message.c_str());
}

JSValue stream_tee(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  if (auto record = stream_of(ctx, this_value); !record) return JS_EXCEPTION;
  auto controller = controller_of_stream(ctx, this_value);
  if (!controller) return JS_EXCEPTION;
  // The controller's record type decides: byte streams copy chunks between branches and support
  // BYOB reads, while others hand the same value to both.
  auto branches = has_record(ctx, controller->get(), kByteControllerRecord) ? byte_tee(ctx, this_value)
                                                                             : default_tee(ctx, this_value);
  if (!branches) return JS_EXCEPTION;
  return returned(array_from_values(ctx, held_list(std::move(branches->branch1), std::move(branches->branch2))));
}

JSValue stream_from(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return returned(stream_from_iterable(ctx, arg(argc, argv, 0)));
}

JSValue controller_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // default_controller_close ignores a call that comes too late, so the error for script has to be
  // raised here, before it is called.
  auto can = default_controller_can_close_or_enqueue(ctx, this_value);
  if (!can) return JS_EXCEPTION;
  if (!*can) return JS_ThrowTypeError(ctx, "%s", kCannotClose);
  return returned(default_controller_close(ctx, this_value));
}

JSValue controller_enqueue(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // As with close, the silent case of the internal function becomes a TypeError for script, for
  // example on an enqueue after close was called.
  auto can = default_controller_can_close_or_enqueue(ctx, this_value);
  if (!can) return JS_EXCEPTION;
  if (!*can) return JS_ThrowTypeError(ctx, "%s", kCannotEnqueue);
  return returned(default_controller_enqueue(ctx, this_value, arg(argc, argv, 0)));
}

// Has no such check: erroring a stream that is closed or already errored is simply ignored.
JSValue controller_error(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return returned(default_controller_error(ctx, this_value, arg(argc, argv, 0)));
}

JSValue controller_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return desired_size_value(ctx, default_controller_desired_size(ctx, this_value));
}

JSValue reader_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // Passing `new_target` on lets subclasses get their own prototype; acquire_reader tests the lock
  // again because looking it up can run script.
  return returned(acquire_default_reader(ctx, new_target, arg(argc, argv, 0)));
}

JSValue reader_read(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  {
    auto record = default_reader_of(ctx, this_value);
    if (!record) return JS_EXCEPTION;
    // Checked before a capability is made, because default_reader_read would return an error
    // without settling the request.
    if (JS_IsUndefined((*record)->stream.get())) {
      record->release();
      return rejected_with_type_error(ctx, kReaderReleased);
    }
  }
  auto capability = new_promise_capability(ctx);
  if (!capability) return JS_EXCEPTION;
  // The capability moves into the request below, so a reference to its promise has to be taken
  // first.
  Held promise = capability->promise.clone();
  if (!default_reader_read(ctx, this_value, ReadRequest::of_promise(std::move(*capability))))
    return rejected_with_pending(ctx);
  return returned(promise_resolved_with(ctx, promise.get()));
}

JSValue reader_release_lock(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // A wrong `this` throws, while a reader that is already released passes and returns undefined.
  if (auto record = reader_of(ctx, this_value); !record) return JS_EXCEPTION;
  return returned(reader_release(ctx, this_value));
}

JSValue reader_cancel(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  Held stream;
  {
    auto record = reader_of(ctx, this_value);
    if (!record) return rejected_with_pending(ctx);
    stream = (*record)->stream.clone();
  }
  // Works on the locked stream itself, as holding the reader is what entitles a caller to cancel.
  // A released reader no longer has a stream and gives a rejection.
  if (is_undefined(stream)) return rejected_with_type_error(ctx, kReaderReleased);
  return wrapped(ctx, cancel_stream(ctx, stream.get(), arg(argc, argv, 0)));
}

// Returns the stored promise itself, so repeated reads of `closed` give the same object until
// reader_release puts another in its place.
JSValue reader_closed(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = reader_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return JS_DupValue(ctx, (*record)->closed.promise.get());
}

// `values` and the async-iterator entry share one function, so a `for await` loop over a stream
// equals calling `values()` without options: leaving the loop early cancels the stream.
constexpr std::array<MethodEntry, 7> kStreamMethods = {{
    {MethodKind::Named, "cancel", stream_cancel, 0},
    {MethodKind::Named, "getReader", stream_get_reader, 0},
    {MethodKind::Named, "pipeThrough", stream_pipe_through, 1},
    {MethodKind::Named, "pipeTo", stream_pipe_to, 1},
    {MethodKind::Named, "tee", stream_tee, 0},
    {MethodKind::Named, "values", stream_values, 0},
    {MethodKind::AsyncIterator, nullptr, stream_values, 0},
}};
constexpr std::array<AccessorEntry, 1> kStreamAccessors = {{{"locked", stream_locked, nullptr}}};
constexpr std::array<StaticEntry, 1> kStreamStatics = {{{"from", stream_from, 1}}};

constexpr std::array<MethodEntry, 3> kControllerMethods = {{
    {MethodKind::Named, "close", controller_close, 0},
    {MethodKind::Named, "enqueue", controller_enqueue, 0},
    {MethodKind::Named, "error", controller_error, 0},
}};
constexpr std::array<AccessorEntry, 1> kControllerAccessors = {{{"desiredSize", controller_desired_size, nullptr}}};

// The functions for `releaseLock` and `cancel` accept both reader kinds and appear again in the
// BYOB reader's table; `read` is checked for the default kind.
constexpr std::array<MethodEntry, 3> kReaderMethods = {{
    {MethodKind::Named, "read", reader_read, 0},
    {MethodKind::Named, "releaseLock", reader_release_lock, 0},
    {MethodKind::Named, "cancel", reader_cancel, 0},
}};
constexpr std::array<AccessorEntry, 1> kReaderAccessors = {{{"closed", reader_closed, nullptr}}};

constexpr std::array<MethodEntry, 3> kIteratorMethods = {{
    {MethodKind::Named, "next", iterator_next, 0},
    {MethodKind::Named, "return", iterator_return, 0},
    {MethodKind::AsyncIterator, nullptr, iterator_self, 0},
}};

}  // namespace

ClassMembers stream_members() {
  return {kStreamMethods, kStreamAccessors, kStreamStatics, {}, stream_construct};
}

// The last slot is the constructor. It is null here, as controllers are made by install_controller
// and reach script through the source callbacks.
ClassMembers default_controller_members() { return {kControllerMethods, kControllerAccessors, {}, {}, nullptr}; }

ClassMembers default_reader_members() { return {kReaderMethods, kReaderAccessors, {}, {}, reader_construct}; }

ClassMembers byob_reader_members() {
  // Static storage keeps the table alive after the function has returned.
  static constexpr std::array<MethodEntry, 3> kMethods = {{
      {MethodKind::Named, "read", byob_reader_read, 1},
      {MethodKind::Named, "releaseLock", reader_release_lock, 0},
      {MethodKind::Named, "cancel", reader_cancel, 0},
  }};
  return {kMethods, kReaderAccessors, {}, {}, byob_reader_construct};
}

ClassMembers async_iterator_members() { return {kIteratorMethods, {}, {}, {}, nullptr}; }

// For the state objects of tee and `from`, which are bound into native functions and need no
// members of their own.
ClassMembers internal_members() { return {}; }

}  // namespace qel_js::web::readable
