/*
 * Joins a writable and a readable stream so that each chunk written passes through a transform
 * function, whose controller enqueues results on the readable side. set_up creates both sides with
 * native algorithms bound to the transform stream; the caller must then resolve the start promise
 * it returns. A backpressure flag and a promise replaced at each change couple the sides: writes
 * wait on the promise while the flag is set, and the readable side's pull clears it. Close, abort
 * and cancel go through one finish routine with a single shared promise. Records are borrowed
 * briefly, with handles copied out before calls that may run script.
 */
#include "qel_js/web/streams/transform.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "qel_js/web/streams/readable.h"
#include "qel_js/web/streams/readable_internal.h"
#include "qel_js/web/streams/strategy.h"
#include "qel_js/web/streams/writable.h"

namespace qel_js::web::streams::transform {
namespace {

using readable::detail::copy_capability;
using readable::detail::first;
using readable::detail::is_undefined;
using readable::detail::mark_capability;
using readable::detail::mark_member;
using readable::detail::native;
using readable::detail::new_type_error;
using readable::detail::react;
using readable::detail::undefined_value;

JsResult<Borrowed<TransformStreamRecord>> stream_of(JSContext* ctx, JSValueConst value) {
  return brand_check<TransformStreamRecord>(ctx, value, kStreamName);
}

JsResult<Borrowed<TransformControllerRecord>> controller_of(JSContext* ctx, JSValueConst value) {
  return brand_check<TransformControllerRecord>(ctx, value, kControllerName);
}

// A snapshot of the stream record with handles of its own, so callers can work on the sides
// without keeping the record borrowed. The backpressure value is 1 for on, 0 for off and 2 for not
// yet set. It does not follow later changes, so code that needs the present value after a call
// must take a new snapshot.
struct Sides {
  Held readable;
  Held writable;
  Held controller;
  uint8_t backpressure = 2;
};

JsResult<Sides> sides_of(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return Sides{(*record)->readable.clone(), (*record)->writable.clone(), (*record)->controller.clone(),
               (*record)->backpressure};
}

JsResult<Held> readable_controller(JSContext* ctx, JSValueConst readable) {
  return readable::detail::controller_of_stream(ctx, readable);
}

JsResult<Held> writable_controller(JSContext* ctx, JSValueConst writable) {
  auto record = brand_check<writable::WritableStreamRecord>(ctx, writable, writable::kStreamName);
  if (!record) return std::unexpected(record.error());
  return (*record)->controller.clone();
}

JsResult<readable::StreamState> readable_state(JSContext* ctx, JSValueConst readable) {
  auto record = readable::stream_of(ctx, readable);
  if (!record) return std::unexpected(record.error());
  return (*record)->state;
}

using Body = readable::detail::StepBody;
using readable::detail::bound_step;

// Drops the transformer's functions once no more calls to them are due, so a finished or errored
// stream does not keep the transformer alive. Calling it again is harmless, as the fields are then
// already empty.
JsResult<void> clear_algorithms(JSContext* ctx, JSValueConst controller) {
  std::array<CallbackMember, 3> dropped;
  auto record = controller_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  // The old members are moved into `dropped`, declared before the borrow, and are let go only
  // after the record is released: freeing a function can free other objects in turn.
  dropped = {std::exchange((*record)->transform, {}), std::exchange((*record)->flush, {}),
             std::exchange((*record)->cancel, {})};
  record->release();
  return {};
}

JsResult<void> unblock_write(JSContext* ctx, JSValueConst stream) {
  auto sides = sides_of(ctx, stream);
  if (!sides) return std::unexpected(sides.error());
  // Only a stream under backpressure can have a write waiting. Turning the flag off resolves the
  // old change promise, and that wakes the write.
  if (sides->backpressure == 1) return set_backpressure(ctx, stream, false);
  return {};
}

JsResult<void> error_writable_and_unblock_write(JSContext* ctx, JSValueConst stream, JSValueConst error) {
  auto sides = sides_of(ctx, stream);
  if (!sides) return std::unexpected(sides.error());
  // The algorithms go first, then the writable side is errored, then the waiting write is
  // released. When that write resumes in write_after_backpressure it finds the Erroring state and
  // fails with the stored error instead of transforming its chunk.
  if (auto cleared = clear_algorithms(ctx, sides->controller.get()); !cleared) return cleared;
  auto controller = writable_controller(ctx, sides->writable.get());
  if (!controller) return std::unexpected(controller.error());
  if (auto errored = writable::controller_error_if_needed(ctx, controller->get(), error); !errored) return errored;
  return unblock_write(ctx, stream);
}

JsResult<void> stream_error(JSContext* ctx, JSValueConst stream, JSValueConst error) {
  auto sides = sides_of(ctx, stream);
  if (!sides) return std::unexpected(sides.error());
  auto controller = readable_controller(ctx, sides->readable.get());
  if (!controller) return std::unexpected(controller.error());
  // The readable side is errored before the writable one; the second half is shared with callers
  // that have already dealt with the readable side, such as controller_terminate.
  if (auto errored = readable::default_controller_error(ctx, controller->get(), error); !errored) return errored;
  return error_writable_and_unblock_write(ctx, stream, error);
}

// Bound: stream. Errors both sides with the rejection and rethrows it.
JsResult<Held> transform_rejected(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  const JSValueConst reason = first(args);
  if (auto errored = stream_error(ctx, bound[0], reason); !errored) return std::unexpected(errored.error());
  // Rethrowing keeps the promise derived in perform_transform rejected, so the write that carried
  // the chunk fails with the same reason. Returning normally would report that write as done.
  JS_Throw(ctx, JS_DupValue(ctx, reason));
  return std::unexpected(Pending{});
}

JsResult<Held> perform_transform(JSContext* ctx, JSValueConst stream, JSValueConst controller, JSValueConst chunk) {
  CallbackMember transform;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    // The member is copied out so that the borrow is over when the function runs: the transform
    // will usually call enqueue on this same controller, which borrows the record again.
    transform = readable::detail::copy_member((*record)->transform);
  }
  const JSValueConst args[2] = {chunk, controller};
  auto promise = promise_call(ctx, transform, args);
  if (!promise) return promise;
  auto on_rejected = bound_step(ctx, transform_rejected, held_list(Held::dup(ctx, stream)));
  if (!on_rejected) return on_rejected;
  // Only rejection is handled; a fulfilled transform passes straight through and completes the
  // write.
  return promise_then(ctx, promise->get(), JS_UNDEFINED, on_rejected->get());
}

// Bound: stream, controller, chunk. A write held back by backpressure.
JsResult<Held> write_after_backpressure(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  auto sides = sides_of(ctx, bound[0]);
  if (!sides) return std::unexpected(sides.error());
  auto state = writable::state_of(ctx, sides->writable.get());
  if (!state) return std::unexpected(state.error());
  // The stream may have been errored while the write waited, since unblock_write releases waiting
  // writes as well. The chunk must not be transformed then, and throwing the stored error rejects
  // the write.
  if (*state == writable::WritableState::Erroring) {
    auto error = writable::stored_error(ctx, sides->writable.get());
    if (!error) return error;
    JS_Throw(ctx, error->release());
    return std::unexpected(Pending{});
  }
  return perform_transform(ctx, bound[0], bound[1], bound[2]);
}

// Transforms the chunk at once when there is no backpressure; otherwise it waits for the change
// promise and returns the derived promise, so the writable side sees the write as unfinished until
// the transform has run. With a readable high water mark of 0, a first write waits here until a
// read makes the readable side pull.
JsResult<Held> sink_write(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  Held controller;
  Held change;
  {
    auto record = stream_of(ctx, bound[0]);
    if (!record) return std::unexpected(record.error());
    controller = (*record)->controller.clone();
    // Flag and promise are read under one borrow, so the promise belongs to the backpressure seen
    // here. The later call to set_backpressure resolves exactly this promise.
    if ((*record)->backpressure == 1 && (*record)->backpressure_change)
      change = (*record)->backpressure_change->promise.clone();
  }
  // A handle without a context is an empty one: no change promise was taken, so there is nothing
  // to wait for.
  if (change.context() == nullptr) return perform_transform(ctx, bound[0], controller.get(), first(args));
  auto then = bound_step(ctx, write_after_backpressure,
                             held_list(Held::dup(ctx, bound[0]), controller.clone(), Held::dup(ctx, first(args))));
  if (!then) return then;
  return promise_then(ctx, change.get(), then->get(), JS_UNDEFINED);
}

// Which operation is ending the stream. Abort and Close come from the writable side and act on the
// readable one; Cancel comes from the readable side and acts on the writable one.
enum class Finish : uint8_t { Abort, Close, Cancel };

// Bound: stream, the other side's stream, reason, finish resolve, finish
// reject.
template <Finish kind>
JsResult<Held> finish_fulfilled(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  // The order must match the list built in finish_algorithm, which finish_rejected reads as well.
  const JSValueConst stream = bound[0], side = bound[1], reason = bound[2], resolve = bound[3], reject = bound[4];
  // Calls one of the two functions of the finish promise. Resolving or rejecting is the last act
  // on each path, so whoever waits on the promise sees the other side already updated.
  auto settle = [&](JSValueConst function, JSValueConst value) -> JsResult<Held> {
    const JSValueConst args[1] = {value};
    if (!call_function(ctx, function, JS_UNDEFINED, args)) return std::unexpected(Pending{});
    return undefined_value(ctx);
  };
  // Running the steps in a lambda gives every early return one exit, where a failure can still be
  // turned into a rejection of the finish promise.
  auto outcome = [&]() -> JsResult<Held> {
    if constexpr (kind == Finish::Cancel) {
      auto state = writable::state_of(ctx, side);
      if (!state) return std::unexpected(state.error());
      // The writable side may have been errored by something else while the cancel function was
      // running. That earlier error wins and rejects the finish promise.
      if (*state == writable::WritableState::Errored) {
        auto error = writable::stored_error(ctx, side);
        if (!error) return error;
        return settle(reject, error->get());
      }
      auto controller = writable_controller(ctx, side);
      if (!controller) return controller;
      if (auto errored = writable::controller_error_if_needed(ctx, controller->get(), reason); !errored)
        return std::unexpected(errored.error());
      // The writable side has just been errored with the cancel reason, so a write held back by
      // backpressure is woken to fail rather than wait for a pull that will not come.
      if (auto unblocked = unblock_write(ctx, stream); !unblocked) return std::unexpected(unblocked.error());
      return settle(resolve, JS_UNDEFINED);
    } else {
      auto state = readable_state(ctx, side);
      if (!state) return std::unexpected(state.error());
      if (*state == readable::StreamState::Errored) {
        auto error = readable::stored_error(ctx, side);
        if (!error) return error;
        return settle(reject, error->get());
      }
      auto controller = readable_controller(ctx, side);
      if (!controller) return controller;
      // An abort errors the readable side with its reason, while a close lets it end normally. An
      // error already stored there has been handled above and rejects the promise in both cases.
      auto done = kind == Finish::Abort ? readable::default_controller_error(ctx, controller->get(), reason)
                                        : readable::default_controller_close(ctx, controller->get());
      if (!done) return std::unexpected(done.error());
      return settle(resolve, JS_UNDEFINED);
    }
  }();
  if (outcome) return outcome;
  // A failed step rejects the finish promise with its exception.
  handles::Value error = handles::take_exception(ctx);
  return settle(reject, error.get());
}

// Runs when the flush or cancel function failed: the other side is errored with the same reason,
// and then the finish promise is rejected with it. A cancel must also release a waiting write, as
// in the fulfilled case.
template <Finish kind>
JsResult<Held> finish_rejected(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  const JSValueConst stream = bound[0], side = bound[1], reject = bound[4];
  const JSValueConst reason = first(args);
  if constexpr (kind == Finish::Cancel) {
    auto controller = writable_controller(ctx, side);
    if (!controller) return controller;
    if (auto errored = writable::controller_error_if_needed(ctx, controller->get(), reason); !errored)
      return std::unexpected(errored.error());
    if (auto unblocked = unblock_write(ctx, stream); !unblocked) return std::unexpected(unblocked.error());
  } else {
    auto controller = readable_controller(ctx, side);
    if (!controller) return controller;
    if (auto errored = readable::default_controller_error(ctx, controller->get(), reason); !errored)
      return std::unexpected(errored.error());
  }
  const JSValueConst call[1] = {reason};
  if (!call_function(ctx, reject, JS_UNDEFINED, call)) return std::unexpected(Pending{});
  return undefined_value(ctx);
}

// The shared pattern of the sink's abort and close and the source's cancel.
template <Finish kind>
JsResult<Held> finish_algorithm(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
  auto sides = sides_of(ctx, stream);
  if (!sides) return std::unexpected(sides.error());
  PromiseCapability finish;
  CallbackMember member;
  {
    auto record = controller_of(ctx, sides->controller.get());
    if (!record) return std::unexpected(record.error());
    // The finish promise is common to all three operations. If a cancel comes while a close is
    // still running its flush, the cancel gets the promise of the close, and its own function is
    // not called.
    if ((*record)->finish) return (*record)->finish->promise.clone();
  }
  // The promise is created between two borrows and stored before the script function runs, so a
  // call from inside flush or cancel finds it and returns above instead of starting a second
  // finish.
  auto fresh = new_promise_capability(ctx);
  if (!fresh) return std::unexpected(fresh.error());
  finish = std::move(*fresh);
  {
    auto record = controller_of(ctx, sides->controller.get());
    if (!record) return std::unexpected(record.error());
    (*record)->finish = copy_capability(finish);
    // Copied out because the fields are emptied a few lines below. Abort and cancel share the
    // transformer's cancel function; only close uses flush.
    member = readable::detail::copy_member(kind == Finish::Close ? (*record)->flush : (*record)->cancel);
  }
  const JSValueConst with_reason[1] = {reason};
  const JSValueConst with_controller[1] = {sides->controller.get()};
  // Flush receives the controller, since it may still enqueue chunks; cancel receives the reason.
  auto called = promise_call(ctx, member, kind == Finish::Close ? with_controller : with_reason);
  if (!called) return std::unexpected(called.error());
  // Safe to drop the functions here although the returned promise may still be pending: the one
  // call that was needed has been made, and the reaction below uses only its promise.
  if (auto cleared = clear_algorithms(ctx, sides->controller.get()); !cleared)
    return std::unexpected(cleared.error());
  const Held& side = kind == Finish::Cancel ? sides->writable : sides->readable;
  // Builds a new list at each call because each of the two steps owns its bound values.
  auto bound = [&] {
    return held_list(Held::dup(ctx, stream), side.clone(), Held::dup(ctx, reason), finish.resolve.clone(),
                     finish.reject.clone());
  };
  auto on_ok = bound_step(ctx, finish_fulfilled<kind>, bound());
  if (!on_ok) return on_ok;
  auto on_failed = bound_step(ctx, finish_rejected<kind>, bound());
  if (!on_failed) return on_failed;
  // The derived promise is not passed on. Callers get the finish promise, which the two steps
  // settle only after the other side has been closed or errored.
  auto derived = react(ctx, called->get(), on_ok->get(), on_failed->get());
  if (!derived) return std::unexpected(derived.error());
  return std::move(finish.promise);
}

JsResult<Held> sink_abort(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  return finish_algorithm<Finish::Abort>(ctx, bound[0], first(args));
}

JsResult<Held> sink_close(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  return finish_algorithm<Finish::Close>(ctx, bound[0], JS_UNDEFINED);
}

JsResult<Held> source_cancel(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound) {
  return finish_algorithm<Finish::Cancel>(ctx, bound[0], first(args));
}

// The readable side wants data: switching backpressure off resolves the promise that a held write
// waits on. The promise returned is the new one made by that switch, so the pull stays pending
// until backpressure changes again, normally when an enqueue has filled the queue.
JsResult<Held> source_pull(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  if (auto set = set_backpressure(ctx, bound[0], false); !set) return std::unexpected(set.error());
  Held change;
  {
    auto record = stream_of(ctx, bound[0]);
    if (!record) return std::unexpected(record.error());
    if ((*record)->backpressure_change) change = (*record)->backpressure_change->promise.clone();
  }
  if (change.context() == nullptr) return promise_resolved_with(ctx, JS_UNDEFINED);
  return change;
}

// Bound: the start promise.
JsResult<Held> start_function(JSContext* ctx, std::span<const JSValueConst>, std::span<const JSValue> bound) {
  return Held::dup(ctx, bound[0]);
}

}  // namespace

// Stream and controller refer to each other, and the bound algorithms refer to the stream. The
// cycle collector can only free such a group if every held value is marked, so a new field that
// holds a value has to be added to its trace as well.
void TransformStreamRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  readable.mark(rt, mark);
  writable.mark(rt, mark);
  if (backpressure_change) mark_capability(rt, mark, *backpressure_change);
  controller.mark(rt, mark);
}

void TransformControllerRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  stream.mark(rt, mark);
  mark_member(rt, mark, transform);
  mark_member(rt, mark, flush);
  mark_member(rt, mark, cancel);
  if (finish) mark_capability(rt, mark, *finish);
}

// Installs a fresh change promise along with the new flag, then resolves the previous one. The
// promise is created first, so a failure there leaves the record unchanged, and the old one is
// resolved after the borrow has ended, with the new flag already visible to anything that reacts.
// The first call, from set_up, has no old promise to resolve.
JsResult<void> set_backpressure(JSContext* ctx, JSValueConst stream, bool backpressure) {
  auto fresh = new_promise_capability(ctx);
  if (!fresh) return std::unexpected(fresh.error());
  std::optional<PromiseCapability> old;
  {
    auto record = stream_of(ctx, stream);
    if (!record) return std::unexpected(record.error());
    old = std::exchange((*record)->backpressure_change, std::move(*fresh));
    (*record)->backpressure = backpressure ? 1 : 0;
  }
  if (old) resolve_capability(ctx, *old, JS_UNDEFINED);
  return {};
}

// Returns the stream, its controller and a start promise that is still pending. The caller has to
// resolve it: stream_construct does so with the result of the transformer's start, the text
// streams with undefined.
JsResult<SetUp> set_up(JSContext* ctx, JSValueConst new_target, CallbackMember transform, CallbackMember flush,
                       CallbackMember cancel, Strategies strategies) {
  // The stream object comes first, with a record whose sides are still empty, because each
  // algorithm below is bound to it.
  auto stream = create_web_object(ctx, new_target, kTransformStreamClass, std::make_unique<TransformStreamRecord>());
  if (!stream) return std::unexpected(stream.error());
  auto start = new_promise_capability(ctx);
  if (!start) return std::unexpected(start.error());
  // Made once and shared: the sink gets a clone here and the readable side takes the original
  // further down.
  auto start_algorithm = bound_step(ctx, start_function, held_list(start->promise.clone()));
  if (!start_algorithm) return std::unexpected(start_algorithm.error());
  auto bound_to_stream = [&](Body body, int32_t length) {
    return bound_step(ctx, body, held_list(stream->clone()), length);
  };
  auto write = bound_to_stream(sink_write, 1);
  if (!write) return std::unexpected(write.error());
  auto abort = bound_to_stream(sink_abort, 1);
  if (!abort) return std::unexpected(abort.error());
  auto close = bound_to_stream(sink_close, 0);
  if (!close) return std::unexpected(close.error());
  writable::SinkAlgorithms sink{{start_algorithm->clone(), Held()},
                                {std::move(*write), Held()},
                                {std::move(*close), Held()},
                                {std::move(*abort), Held()}};
  auto writable_side = writable::create_writable_stream(ctx, std::move(sink), strategies.writable_high_water_mark,
                                                        std::move(strategies.writable_size));
  if (!writable_side) return std::unexpected(writable_side.error());
  auto pull = bound_to_stream(source_pull, 0);
  if (!pull) return std::unexpected(pull.error());
  auto source_cancel_function = bound_to_stream(source_cancel, 1);
  if (!source_cancel_function) return std::unexpected(source_cancel_function.error());
  auto readable_side = readable::create_readable_stream(
      ctx, {std::move(*start_algorithm), Held()}, {std::move(*pull), Held()},
      {std::move(*source_cancel_function), Held()}, strategies.readable_high_water_mark,
      std::move(strategies.readable_size));
  if (!readable_side) return std::unexpected(readable_side.error());
  {
    auto record = stream_of(ctx, stream->get());
    if (!record) return std::unexpected(record.error());
    (*record)->readable = std::move(readable_side->stream);
    (*record)->writable = std::move(writable_side->stream);
  }
  // Streams begin under backpressure, so a write arriving before the readable side has asked for
  // data is held in sink_write. The first pull turns it off.
  if (auto set = set_backpressure(ctx, stream->get(), true); !set) return std::unexpected(set.error());
  // The controller points back to the stream before it is stored in it. Both links must be in
  // place before the start promise is resolved, since the sink reads the controller from the
  // stream's record and enqueue finds the stream from the controller.
  auto record = std::make_unique<TransformControllerRecord>();
  record->stream = stream->clone();
  record->transform = std::move(transform);
  record->flush = std::move(flush);
  record->cancel = std::move(cancel);
  auto controller = create_web_object(ctx, JS_UNDEFINED, kTransformStreamDefaultControllerClass, std::move(record));
  if (!controller) return std::unexpected(controller.error());
  {
    auto owner = stream_of(ctx, stream->get());
    if (!owner) return std::unexpected(owner.error());
    (*owner)->controller = controller->clone();
  }
  return SetUp{std::move(*stream), std::move(*controller), std::move(*start)};
}

// Puts a chunk on the readable side and then brings the backpressure flag up to date. The script
// method, the identity transform and the text streams all come through here.
JsResult<void> controller_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
  Held stream;
  {
    auto record = controller_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
  }
  auto sides = sides_of(ctx, stream.get());
  if (!sides) return std::unexpected(sides.error());
  auto readable_side = readable_controller(ctx, sides->readable.get());
  if (!readable_side) return std::unexpected(readable_side.error());
  // Refuses a chunk when the readable side is closing, closed or errored. This throws to the
  // caller only and leaves both sides as they are.
  auto can = readable::default_controller_can_close_or_enqueue(ctx, readable_side->get());
  if (!can) return std::unexpected(can.error());
  if (!*can) return std::unexpected(throw_type_error(ctx, kCannotEnqueue));
  // The enqueue can fail in the strategy's size function. The writable side is then errored with
  // that exception, and the caller is thrown the error stored on the readable side, so script sees
  // the same value there as readers do.
  if (!readable::default_controller_enqueue(ctx, readable_side->get(), chunk)) {
    handles::Value error = handles::take_exception(ctx);
    if (auto errored = error_writable_and_unblock_write(ctx, stream.get(), error.get()); !errored) return errored;
    auto stored = readable::stored_error(ctx, sides->readable.get());
    if (!stored) return std::unexpected(stored.error());
    JS_Throw(ctx, stored->release());
    return std::unexpected(Pending{});
  }
  // The readable side has backpressure when it would not pull now. With a high water mark of 0 and
  // no read waiting, the new chunk fills it and the flag must go on; with a mark of 2 and one
  // chunk of size 1 queued, it would still pull and the flag stays off.
  auto should_pull = readable::default_controller_should_call_pull(ctx, readable_side->get());
  if (!should_pull) return std::unexpected(should_pull.error());
  const bool readable_backpressure = !*should_pull;
  // Read again because the enqueue can run script and trigger a pull, either of which may have
  // changed the flag since the first snapshot.
  auto now = sides_of(ctx, stream.get());
  if (!now) return std::unexpected(now.error());
  if (now->backpressure != 2 && (now->backpressure == 1) == readable_backpressure) return {};
  // Enqueuing only ever turns backpressure on; turning it off is left to source_pull and
  // unblock_write.
  return set_backpressure(ctx, stream.get(), true);
}

// --- Script members ----------------------------------------------------------------------

namespace {

// Reads a transformer member by plain get and refuses any defined value.
JsResult<void> refuse_type_member(JSContext* ctx, JSValueConst transformer, const char* name) {
  auto value = get_property(ctx, transformer, name);
  if (!value) return std::unexpected(value.error());
  // Only undefined counts as absent, so null is refused with the RangeError too.
  if (JS_IsUndefined(value->get())) return {};
  return std::unexpected(throw_range_error(ctx, std::string(name) + kNotSupportedSuffix));
}

// The default when the transformer has no transform function: it passes each chunk on unchanged.
// The controller comes in as the second argument, as perform_transform supplies it.
JsResult<Held> identity_transform(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                  std::span<const JSValue>) {
  const JSValueConst chunk = args.empty() ? JS_UNDEFINED : args[0];
  const JSValueConst controller = args.size() < 2 ? JS_UNDEFINED : args[1];
  if (auto enqueued = controller_enqueue(ctx, controller, chunk); !enqueued) return std::unexpected(enqueued.error());
  return undefined_value(ctx);
}

// Reads and checks all arguments before anything is built, then sets up the stream, runs the
// transformer's start with the controller and resolves the start promise with its result. Each
// step can throw, and the exception then leaves the constructor.
JSValue stream_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  const JSValueConst transformer = arg(argc, argv, 0);
  const bool is_object = JS_IsObject(transformer);
  // Undefined and null both mean no transformer: the members stay empty and the identity transform
  // is used. Other values that are not objects are a TypeError.
  if (!is_object && !JS_IsUndefined(transformer) && !JS_IsNull(transformer))
    return JS_ThrowTypeError(ctx, "%s", kTransformerNotObject);
  // Both strategies are read before the transformer's members. The getters involved are visible to
  // script, so changing the order changes behaviour.
  auto writable_strategy = read_queuing_strategy(ctx, arg(argc, argv, 1));
  if (!writable_strategy) return JS_EXCEPTION;
  auto readable_strategy = read_queuing_strategy(ctx, arg(argc, argv, 2));
  if (!readable_strategy) return JS_EXCEPTION;
  std::array<std::optional<Held>, 4> members;  // cancel, flush, start, transform
  if (is_object) {
    for (size_t i = 0; i < 2; ++i) {
      auto member = get_callback_member(ctx, transformer, i == 0 ? "cancel" : "flush");
      if (!member) return JS_EXCEPTION;
      members[i] = std::move(*member);
    }
    if (!refuse_type_member(ctx, transformer, "readableType")) return JS_EXCEPTION;
    if (!refuse_type_member(ctx, transformer, "writableType")) return JS_EXCEPTION;
    for (size_t i = 2; i < 4; ++i) {
      auto member = get_callback_member(ctx, transformer, i == 2 ? "start" : "transform");
      if (!member) return JS_EXCEPTION;
      members[i] = std::move(*member);
    }
  }
  // The marks are checked only after all the getters have run, the readable one first. By default
  // the readable mark is 0 and the writable one is 1, so one write can be accepted while nothing
  // is transformed before a read asks for it.
  auto readable_mark = high_water_mark_or(ctx, *readable_strategy, 0);
  if (!readable_mark) return JS_EXCEPTION;
  auto writable_mark = high_water_mark_or(ctx, *writable_strategy, 1);
  if (!writable_mark) return JS_EXCEPTION;
  // Moves the function out of the array, so each index may be asked for only once. The transformer
  // goes along as the second part of the member, as the receiver for the call.
  auto member = [&](size_t i) {
    return CallbackMember{members[i] ? std::move(*members[i]) : Held(), Held::dup(ctx, transformer)};
  };
  CallbackMember transform = member(3);
  if (is_undefined(transform.function)) {
    auto identity = new_native_function(ctx, "transform", 2, identity_transform);
    if (!identity) return JS_EXCEPTION;
    transform = {std::move(*identity), Held()};
  }
  const CallbackMember start = member(2);
  auto made = set_up(ctx, new_target, std::move(transform), member(1), member(0),
                     {*writable_mark, std::move(writable_strategy->size), *readable_mark,
                      std::move(readable_strategy->size)});
  if (!made) return JS_EXCEPTION;
  // Start runs once the stream is fully linked, so it can already enqueue, error or terminate
  // through the controller. If it throws, the constructor throws and the stream is not returned.
  auto started = writable::run_start_algorithm(ctx, start, made->controller.get());
  if (!started) return JS_EXCEPTION;
  // When start returned a promise, resolving with it makes both sides wait for that promise, and
  // its rejection reaches both as a failed start.
  resolve_capability(ctx, made->start, started->get());
  return made->stream.release();
}

JSValue stream_side(JSContext* ctx, JSValueConst this_value, bool readable) {
  auto record = stream_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // Read straight from the record, so each access gives the same object; the caller receives a
  // reference of its own.
  return JS_DupValue(ctx, (readable ? (*record)->readable : (*record)->writable).get());
}

JSValue stream_readable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return stream_side(ctx, this_value, true);
}

JSValue stream_writable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return stream_side(ctx, this_value, false);
}

JsResult<Held> stream_of_controller(JSContext* ctx, JSValueConst controller) {
  auto record = controller_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  return (*record)->stream.clone();
}

JSValue controller_enqueue_member(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return returned(controller_enqueue(ctx, this_value, arg(argc, argv, 0)));
}

JSValue controller_error_member(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto stream = stream_of_controller(ctx, this_value);
  if (!stream) return JS_EXCEPTION;
  // Errors both sides at once with the given value, or with undefined when there is none.
  return returned(stream_error(ctx, stream->get(), arg(argc, argv, 0)));
}

// Ends the stream from inside a transformer: the readable side is closed, so chunks already queued
// can still be read, while the writable side is errored with a TypeError and its later writes
// fail. The close has to come first, because it is what readers should see as the ending.
JSValue controller_terminate(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto stream = stream_of_controller(ctx, this_value);
  if (!stream) return JS_EXCEPTION;
  auto sides = sides_of(ctx, stream->get());
  if (!sides) return JS_EXCEPTION;
  auto readable_side = readable_controller(ctx, sides->readable.get());
  if (!readable_side) return JS_EXCEPTION;
  if (!readable::default_controller_close(ctx, readable_side->get())) return JS_EXCEPTION;
  Held error = new_type_error(ctx, kTerminated);
  return returned(error_writable_and_unblock_write(ctx, stream->get(), error.get()));
}

JSValue controller_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto stream = stream_of_controller(ctx, this_value);
  if (!stream) return JS_EXCEPTION;
  auto sides = sides_of(ctx, stream->get());
  if (!sides) return JS_EXCEPTION;
  auto readable_side = readable_controller(ctx, sides->readable.get());
  if (!readable_side) return JS_EXCEPTION;
  // The value is that of the readable side, whose queue is the one that enqueue fills.
  return readable::detail::desired_size_value(ctx,
                                              readable::default_controller_desired_size(ctx, readable_side->get()));
}

constexpr std::array<AccessorEntry, 2> kStreamAccessors = {{
    {"readable", stream_readable, nullptr},
    {"writable", stream_writable, nullptr},
}};

constexpr std::array<MethodEntry, 3> kControllerMethods = {{
    {MethodKind::Named, "enqueue", controller_enqueue_member, 0},
    {MethodKind::Named, "error", controller_error_member, 0},
    {MethodKind::Named, "terminate", controller_terminate, 0},
}};
constexpr std::array<AccessorEntry, 1> kControllerAccessors = {{{"desiredSize", controller_desired_size, nullptr}}};

}  // namespace

ClassMembers stream_members() { return {{}, kStreamAccessors, {}, {}, stream_construct}; }

// The last entry is null where stream_members has a constructor: controllers are made in set_up.
ClassMembers controller_members() { return {kControllerMethods, kControllerAccessors, {}, {}, nullptr}; }

}  // namespace qel_js::web::streams::transform
