// The byte stream controller, its BYOB requests and the BYOB reader's read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qel_js/web/operations.h"
#include "qel_js/web/streams/readable.h"
#include "qel_js/web/streams/readable_internal.h"

namespace qel_js::web::readable {

using namespace detail;

namespace {

// The texts name whose buffer or view is at fault, because the same condition is met in several
// places: a detached buffer may belong to a chunk, a request, a view or a bare ArrayBuffer, and
// each has its own message.
constexpr const char* kChunkNotView = "chunk must be an ArrayBufferView";
constexpr const char* kChunkEmpty = "the chunk is empty";
constexpr const char* kChunkBufferEmpty = "the chunk's buffer is empty";
constexpr const char* kChunkBufferDetached = "the chunk's buffer is detached";
constexpr const char* kRequestBufferDetached = "the BYOB request's buffer is detached";
constexpr const char* kStreamClosing = "the stream is closing";
constexpr const char* kAlreadyClosing = "the stream is already closing";
constexpr const char* kNotReadable = "the stream is not readable";
constexpr const char* kPartialElement = "a partial element is left in the BYOB request";
constexpr const char* kBufferDetached = "the buffer is detached";
constexpr const char* kNotArrayBuffer = "not an ArrayBuffer";
constexpr const char* kArrayBufferDetached = "the ArrayBuffer is detached";
constexpr const char* kViewNotView = "view must be an ArrayBufferView";
constexpr const char* kReadNeedsView = "read needs an ArrayBufferView";
constexpr const char* kViewEmpty = "the view is empty";
constexpr const char* kViewBufferEmpty = "the view's buffer is empty or detached";
constexpr const char* kMinZero = "min must be greater than 0";
constexpr const char* kMinTooLarge = "min is larger than the view";
constexpr const char* kAlreadyAnswered = "the request was already answered";
constexpr const char* kViewBufferDetached = "the view's buffer is detached";
constexpr const char* kNoPendingRead = "no pending read";
constexpr const char* kClosedNeedsZero = "bytesWritten must be 0 for a closed stream";
constexpr const char* kNeedsBytes = "bytesWritten must be greater than 0";
constexpr const char* kBytesOutOfRange = "bytesWritten is out of range";
constexpr const char* kClosedNeedsEmptyView = "the view must be empty for a closed stream";
constexpr const char* kViewMustNotBeEmpty = "the view must not be empty";
constexpr const char* kOffsetMismatch = "the view's offset does not match the request";
constexpr const char* kBufferLengthMismatch = "the view's buffer length does not match the request";
constexpr const char* kViewTooLong = "the view is too long";

// The borrow lasts as long as the returned object. Callers therefore keep it in a small block, or
// call `release`, before they call a function that borrows the same controller again or may run
// script.
JsResult<Borrowed<ByteControllerRecord>> byte_of(JSContext* ctx, JSValueConst value) {
  return brand_check<ByteControllerRecord>(ctx, value, kByteControllerName);
}

// A number as a u64 count: NaN, zeros, negatives and infinities 0.
uint64_t count_of(double number) {
  // The comparison is negated so that NaN, which compares false with everything, takes this branch
  // along with zero and the negatives.
  if (!(number > 0) || std::isinf(number)) return 0;
  // The literal is 2^64, the first double too large for the type. Casting such a value would be
  // undefined behaviour, so it is clamped first: 1e30 gives UINT64_MAX, while 3.7 falls through
  // and gives 3.
  if (number >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(number);
}

// Gives small values the engine's integer form and larger ones a double, which is exact up to
// 2^53.
JSValue integer_value(JSContext* ctx, uint64_t value) {
  return value <= INT32_MAX ? JS_NewInt32(ctx, static_cast<int32_t>(value))
                            : JS_NewFloat64(ctx, static_cast<double>(value));
}

using operations::is_detached;

// The bytes of an ArrayBuffer (or SharedArrayBuffer); empty when detached
// or not a buffer. Throws nothing, so leaves any pending exception alone.
std::span<uint8_t> buffer_bytes(JSContext* ctx, JSValueConst buffer) {
  // Callers get the same empty span for a non-object, a detached buffer and a value that is no
  // buffer, so those who need separate messages test for detachment themselves. The span points
  // into the buffer's own memory and is valid just while that buffer is alive and attached.
  if (!JS_IsObject(buffer) || is_detached(ctx, buffer)) return {};
  // Read before the call, since afterwards an exception raised by the call could not be told from
  // an earlier one.
  const bool pending = JS_HasException(ctx);
  size_t size = 0;
  uint8_t* data = JS_GetArrayBuffer(ctx, &size, buffer);
  if (data == nullptr) {
    // Not a buffer: the TypeError is this call's own.
    if (!pending) JS_FreeValue(ctx, JS_GetException(ctx));
    return {};
  }
  return {data, size};
}

// A typed array that cannot be measured: its buffer was detached.
bool over_detached_buffer(JSValueConst value) { return JS_IsObject(value) && JS_GetTypedArrayType(value) >= 0; }


// A new buffer holding the buffer's bytes (handed over, not copied); the
// old one is detached.
JsResult<Held> transfer(JSContext* ctx, JSValueConst buffer) {
  // Both checks come first so that each case gets its own TypeError. After success the caller must
  // use the returned buffer, because views over the old one no longer reach the bytes.
  if (!JS_IsArrayBuffer(buffer)) return std::unexpected(throw_type_error(ctx, kNotArrayBuffer));
  if (is_detached(ctx, buffer)) return std::unexpected(throw_type_error(ctx, kArrayBufferDetached));
  return operations::transfer_buffer(ctx, buffer);
}

// A view of the descriptor's kind (-1 a DataView, else a typed array
// type) over `buffer`; `length` counts elements (bytes for a DataView).
JsResult<Held> construct_view(JSContext* ctx, int view_type, JSValueConst buffer, uint64_t byte_offset,
                              uint64_t length) {
  // The argument array below borrows these two values, so they are held in named handles that
  // outlive the constructor call.
  handles::Value offset(ctx, integer_value(ctx, byte_offset));
  handles::Value count(ctx, integer_value(ctx, length));
  JSValueConst args[3] = {buffer, offset.get(), count.get()};
  // Zero and up are engine typed array types. -1 is the mark for a DataView, which has no such
  // type number and goes to the other constructor.
  if (view_type >= 0) {
    JSValue view = JS_NewTypedArray(ctx, 3, args, static_cast<JSTypedArrayEnum>(view_type));
    if (JS_IsException(view)) return std::unexpected(Pending{});
    return Held(ctx, view);
  }
  return operations::new_data_view(ctx, args);
}

// For bytes the element count equals the byte length, so the length is passed on unconverted.
JsResult<Held> uint8_view(JSContext* ctx, JSValueConst buffer, uint64_t byte_offset, uint64_t byte_length) {
  return construct_view(ctx, JS_TYPED_ARRAY_UINT8, buffer, byte_offset, byte_length);
}

// Copies the state out and ends the stream's borrow on return, so callers can go on to functions
// that borrow the stream. The copy can go stale once such a function has run.
JsResult<StreamState> state_of(JSContext* ctx, JSValueConst stream) {
  auto record = stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return (*record)->state;
}

// Hands out a reference of its own, which keeps the stream alive after the controller's borrow has
// ended.
JsResult<Held> stream_of_controller(JSContext* ctx, JSValueConst controller) {
  auto record = byte_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  return (*record)->stream.clone();
}

// Drops the source's callbacks, and with them the references to script objects they hold. It is
// used where the stream is closed, errored or cancelled; a caller that still needs `cancel` has to
// move it out first.
void clear_algorithms(ByteControllerRecord& record) {
  record.source.pull = {};
  record.source.cancel = {};
}

// Cuts the link between the controller and the request object a script may still hold. It runs
// before the head descriptor's buffer or count changes, because the request's view describes the
// old state.
JsResult<void> invalidate_byob_request(JSContext* ctx, JSValueConst controller) {
  Held request;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    // Null is the value from set-up and undefined the one left by an earlier invalidation. Both
    // mean that no request was handed out, so there is nothing to undo.
    if (JS_IsNull((*record)->byob_request.get()) || is_undefined((*record)->byob_request)) return {};
    // Taken out of the controller first, so the controller's borrow can end before the request's
    // record is borrowed. The next `byobRequest` read finds no object and builds a new one.
    request = std::exchange((*record)->byob_request, undefined_value(ctx));
  }
  // An undefined controller is the mark `answering_controller` looks for, so a later `respond` on
  // the old request throws instead of answering a read a second time. Its `view` getter returns
  // null from here on.
  auto record = brand_check<ByobRequestRecord>(ctx, request.get(), kByobRequestName);
  if (!record) return std::unexpected(record.error());
  (*record)->controller = undefined_value(ctx);
  (*record)->view = Held(ctx, JS_NULL);
  return {};
}

// Errors the stream with a new TypeError of `message` and throws it.
Pending error_with(JSContext* ctx, JSValueConst controller, const char* message) {
  // One error object serves both purposes: the stream stores it and the caller throws it, so
  // script sees the same identity in both places.
  Held error = new_type_error(ctx, message);
  // A failure while erroring the stream is taken and dropped, so that the exception left pending
  // is the one made here.
  if (!byte_controller_error(ctx, controller, error.get())) JS_FreeValue(ctx, JS_GetException(ctx));
  // JS_Throw consumes a reference, while `error` still frees its own at the end of the scope,
  // hence the duplicate.
  JS_Throw(ctx, JS_DupValue(ctx, error.get()));
  return Pending{};
}

// Queues a private copy of part of a buffer, as an entry that starts at offset 0. Copying, not
// transferring, leaves the source buffer usable for the read it belongs to.
JsResult<void> enqueue_cloned_chunk(JSContext* ctx, JSValueConst controller, JSValueConst buffer,
                                    uint64_t byte_offset, uint64_t byte_length) {
  const std::span<uint8_t> bytes = buffer_bytes(ctx, buffer);
  // The offset is tested before it is subtracted, so the unsigned arithmetic cannot wrap. With 10
  // bytes, offset 8 and length 3, 3 is compared with the 2 that remain and refused. An empty span
  // covers the detached buffer, and the stream is errored as well as the call.
  if (bytes.empty() || byte_offset > bytes.size() || byte_length > bytes.size() - byte_offset)
    return std::unexpected(error_with(ctx, controller, kBufferDetached));
  JSValue copy = JS_NewArrayBufferCopy(ctx, bytes.data() + byte_offset, byte_length);
  if (JS_IsException(copy)) return std::unexpected(Pending{});
  auto record = byte_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  (*record)->queue.push_back({Held(ctx, copy), 0, byte_length});
  (*record)->total += byte_length;
  return {};
}

// Handles the oldest descriptor after its reader has been released. The bytes already written into
// it go back to the queue as a copy for a later reader, and the descriptor itself is dropped since
// no read waits for it.
JsResult<void> enqueue_detached_pull_into(JSContext* ctx, JSValueConst controller) {
  Held buffer;
  uint64_t offset = 0;
  uint64_t filled = 0;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->pending.empty()) return {};
    const PullIntoDescriptor& head = (*record)->pending.front();
    // The fields are copied out because the cloning below borrows the controller again.
    buffer = head.buffer.clone();
    offset = head.byte_offset;
    filled = head.bytes_filled;
  }
  // With nothing filled there is no copy to make, and the descriptor is simply removed.
  if (filled > 0) {
    if (auto cloned = enqueue_cloned_chunk(ctx, controller, buffer.get(), offset, filled); !cloned) return cloned;
  }
  auto record = byte_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  // Looked up afresh under the new borrow, since the earlier reference to the front ended with its
  // block.
  if (!(*record)->pending.empty()) (*record)->pending.pop_front();
  return {};
}

// Moves queued bytes into the descriptor; whether it reached its minimum.
bool fill_from_queue(JSContext* ctx, ByteControllerRecord& record, PullIntoDescriptor& descriptor) {
  // Limits the copy to what is queued and to the room left in the descriptor, so neither the queue
  // nor the target is overrun.
  const uint64_t max_copy = std::min(record.total, descriptor.byte_length - descriptor.bytes_filled);
  const uint64_t max_filled = descriptor.bytes_filled + max_copy;
  uint64_t remaining = max_copy;
  bool ready = false;
  // Rounds the reachable fill down to whole elements. With 4-byte elements, nothing filled, a
  // minimum of 4 and 10 bytes queued in a 16-byte view, this is 8: 8 bytes are copied, the
  // descriptor is ready and 2 bytes stay queued. With 3 bytes queued it is 0, so all 3 are copied
  // and the descriptor is not ready.
  const uint64_t max_aligned = max_filled - max_filled % descriptor.element_size;
  if (max_aligned >= descriptor.minimum_fill) {
    // The aligned end is counted from the start of the view, so the bytes filled earlier are taken
    // off to get what is still to copy.
    remaining = max_aligned - descriptor.bytes_filled;
    ready = true;
  }
  const std::span<uint8_t> target = buffer_bytes(ctx, descriptor.buffer.get());
  while (remaining > 0 && !record.queue.empty()) {
    ByteQueueEntry& head = record.queue.front();
    // A copy stays within one queue entry, so a large request is gathered over several turns of
    // the loop.
    const uint64_t n = std::min(remaining, head.byte_length);
    const std::span<uint8_t> source = buffer_bytes(ctx, head.buffer.get());
    const uint64_t at = descriptor.byte_offset + descriptor.bytes_filled;
    // The ranges are tested by subtraction after the offset check, so large values cannot wrap
    // past the end of a buffer.
    if (head.byte_offset <= source.size() && n <= source.size() - head.byte_offset && at <= target.size() &&
        n <= target.size() - at)
      std::memcpy(target.data() + at, source.data() + head.byte_offset, n);
    // A used-up entry leaves the queue; a partly used one is narrowed in place. Taking 8 bytes
    // from an entry at offset 0 with length 10 leaves offset 8 and length 2.
    if (n == head.byte_length) {
      record.queue.pop_front();
    } else {
      head.byte_offset += n;
      head.byte_length -= n;
    }
    // `total` must stay the sum of the queued lengths. Other functions test it instead of the
    // queue to decide about pulling, closing and serving reads.
    record.total -= n;
    descriptor.bytes_filled += n;
    remaining -= n;
  }
  return ready;
}

// Fills waiting descriptors from the queue, oldest first, and returns those that are ready.
// Nothing is delivered here: the controller stays borrowed until the function returns, and the
// caller commits the list afterwards.
JsResult<std::vector<PullIntoDescriptor>> process_pull_intos(JSContext* ctx, JSValueConst controller) {
  auto record = byte_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  std::vector<PullIntoDescriptor> filled;
  while (!(*record)->pending.empty() && (*record)->total != 0) {
    // Moved out of the deque, so the fill can change the record's queue and the descriptor
    // independently.
    PullIntoDescriptor descriptor = std::move((*record)->pending.front());
    (*record)->pending.pop_front();
    if (fill_from_queue(ctx, **record, descriptor)) {
      filled.push_back(std::move(descriptor));
      continue;
    }
    (*record)->pending.push_front(std::move(descriptor));
    // The descriptor that fell short has gone back to the front with its partial bytes counted.
    // Later ones must wait behind it, or reads would be answered out of order.
    break;
  }
  return filled;
}

// Turns a descriptor into the view the read receives. The buffer is transferred once more, so
// views made earlier over the old buffer cannot alter the result.
JsResult<Held> convert_pull_into(JSContext* ctx, const PullIntoDescriptor& descriptor) {
  auto buffer = transfer(ctx, descriptor.buffer.get());
  if (!buffer) return buffer;
  // The count is in elements for typed arrays and in bytes for a DataView: 8 filled bytes of
  // 4-byte elements give a length of 2.
  const uint64_t length = descriptor.view_type >= 0 ? descriptor.bytes_filled / descriptor.element_size
                                                    : descriptor.bytes_filled;
  return construct_view(ctx, descriptor.view_type, buffer->get(), descriptor.byte_offset, length);
}

// Answers the oldest waiting read with the descriptor's view. On a closed stream the result is
// marked done, which gives the reader its buffer back along with the end of the stream.
JsResult<void> commit_pull_into(JSContext* ctx, JSValueConst stream, const PullIntoDescriptor& descriptor) {
  auto state = state_of(ctx, stream);
  if (!state) return std::unexpected(state.error());
  auto view = convert_pull_into(ctx, descriptor);
  if (!view) return std::unexpected(view.error());
  return fulfill_read_request(ctx, stream, view->get(), *state == StreamState::Closed);
}

// Commits in the order the descriptors were filled, which matches the order of the waiting reads.
// The first failure ends the loop.
JsResult<void> commit_all(JSContext* ctx, JSValueConst stream, const std::vector<PullIntoDescriptor>& filled) {
  for (const PullIntoDescriptor& descriptor : filled) {
    if (auto committed = commit_pull_into(ctx, stream, descriptor); !committed) return committed;
  }
  return {};
}

// Called after bytes have left the queue. It finishes a close that was put off while bytes
// remained, or else asks the source for more.
JsResult<void> handle_queue_drain(JSContext* ctx, JSValueConst controller) {
  Held stream;
  bool closing = false;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    // The decision is made under the borrow and carried out after it, since both closing and
    // pulling can reach the controller again.
    closing = (*record)->total == 0 && (*record)->source.close_requested;
    if (closing) clear_algorithms(**record);
    stream = (*record)->stream.clone();
  }
  if (closing) return close_stream(ctx, stream.get());
  return controller_call_pull_if_needed(ctx, controller);
}

// Answers a default read with the whole oldest queue entry as a Uint8Array. The queue must not be
// empty; callers make sure by testing `total` first.
JsResult<void> fill_read_request_from_queue(JSContext* ctx, JSValueConst controller, ReadRequest request) {
  ByteQueueEntry entry;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    entry = std::move((*record)->queue.front());
    (*record)->queue.pop_front();
    (*record)->total -= entry.byte_length;
  }
  // The close or pull comes before the read is answered. Its result is kept until the end, so a
  // failure there does not leave the request unanswered.
  auto drained = handle_queue_drain(ctx, controller);
  auto view = uint8_view(ctx, entry.buffer.get(), entry.byte_offset, entry.byte_length);
  if (!view) return std::unexpected(view.error());
  chunk_steps(ctx, std::move(request), view->get());
  return drained;
}

// Answers waiting default reads from the queue until either runs out. The controller, the reader
// and its requests are looked up again on each turn, because answering one read may pull from the
// source and change them.
JsResult<void> process_read_requests(JSContext* ctx, JSValueConst controller, JSValueConst stream) {
  for (;;) {
    {
      auto record = byte_of(ctx, controller);
      if (!record) return std::unexpected(record.error());
      if ((*record)->total == 0) return {};
    }
    auto reader = reader_of_stream(ctx, stream);
    if (!reader) return std::unexpected(reader.error());
    // Without a reader there are no requests to serve.
    if (is_undefined(*reader)) return {};
    ReadRequest request;
    {
      auto record = reader_of(ctx, reader->get());
      if (!record) return std::unexpected(record.error());
      if ((*record)->requests.empty()) return {};
      // The request is moved out before the borrow ends, so it belongs to this turn alone and
      // cannot be answered twice.
      request = std::move((*record)->requests.front());
      (*record)->requests.pop_front();
    }
    if (auto filled = fill_read_request_from_queue(ctx, controller, std::move(request)); !filled) return filled;
  }
}

// Decides whether the source should be asked for data. A requested close, a source that has not
// started and a stream that is not readable each rule it out, and these are tested before demand
// is looked at.
JsResult<bool> byte_should_call_pull(JSContext* ctx, JSValueConst controller) {
  Held stream;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->source.close_requested || !(*record)->source.started) return false;
    stream = (*record)->stream.clone();
  }
  auto state = state_of(ctx, stream.get());
  if (!state) return std::unexpected(state.error());
  if (*state != StreamState::Readable) return false;
  auto waiting = num_read_requests(ctx, stream.get());
  if (!waiting) return std::unexpected(waiting.error());
  // A waiting read is demand enough, whatever the high water mark. With a mark of 0 this is the
  // one way a pull comes about.
  if (*waiting > 0) return true;
  auto desired = byte_controller_desired_size(ctx, controller);
  if (!desired) return std::unexpected(desired.error());
  // An absent size belongs to an errored stream and a size of zero or less to a full queue;
  // neither calls for a pull.
  return desired->has_value() && **desired > 0;
}

// The controller's stream while it can still take chunks or a close (no
// close requested, the stream readable); none otherwise.
JsResult<std::optional<Held>> open_stream_of(JSContext* ctx, JSValueConst controller) {
  // Keeps "not open" apart from failure: callers return quietly on an empty optional and pass an
  // error on. The members offered to scripts throw for the same states earlier, in `check_open`.
  Held stream;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->source.close_requested) return std::optional<Held>();
    stream = (*record)->stream.clone();
  }
  auto state = state_of(ctx, stream.get());
  if (!state) return std::unexpected(state.error());
  if (*state != StreamState::Readable) return std::optional<Held>();
  return std::optional<Held>(std::move(stream));
}

}  // namespace

// Makes the file-local brand check available to other users of the controller record.
JsResult<Borrowed<ByteControllerRecord>> borrow_byte_controller(JSContext* ctx, JSValueConst value) {
  return byte_of(ctx, value);
}

// Reports the script values held by the record to the engine's cycle collector. A new field that
// holds a script value has to be marked here too, or cycles through it are not accounted for
// correctly.
void ByteControllerRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  for (const ByteQueueEntry& entry : queue) entry.buffer.mark(rt, mark);
  for (const PullIntoDescriptor& descriptor : pending) descriptor.buffer.mark(rt, mark);
  stream.mark(rt, mark);
  byob_request.mark(rt, mark);
  mark_member(rt, mark, source.pull);
  mark_member(rt, mark, source.cancel);
}

// The check and the pull are separate steps, so no borrow from the check is still held when the
// source is called.
JsResult<void> byte_controller_call_pull_if_needed(JSContext* ctx, JSValueConst controller) {
  auto should = byte_should_call_pull(ctx, controller);
  if (!should) return std::unexpected(should.error());
  if (!*should) return {};
  return pull_source(ctx, controller);
}

// Fills a new controller record and passes it to the shared installer along with the start
// callback. The pull and cancel callbacks are moved into the record, while `start` is handed on by
// reference and not stored here.
JsResult<void> set_up_byte_controller(JSContext* ctx, JSValueConst stream, const CallbackMember& start,
                                      CallbackMember pull, CallbackMember cancel, double high_water_mark,
                                      std::optional<uint64_t> auto_allocate_chunk_size) {
  if (ensure_intrinsics(ctx) == nullptr) return std::unexpected(Pending{});
  auto record = std::make_unique<ByteControllerRecord>();
  record->auto_allocate_chunk_size = auto_allocate_chunk_size;
  record->stream = Held::dup(ctx, stream);
  record->high_water_mark = high_water_mark;
  // Null stands for "no request yet", which the invalidation step accepts as nothing to do.
  record->byob_request = Held(ctx, JS_NULL);
  record->source.pull = std::move(pull);
  record->source.cancel = std::move(cancel);
  return install_controller(ctx, stream, kReadableByteStreamControllerClass, std::move(record), start);
}

// Makes a stream for native use: an empty start callback, a high water mark of 0 and no automatic
// allocation. The desired size is therefore never positive, so the source is pulled when a read
// waits and not ahead of demand.
JsResult<StreamAndController> create_byte_stream(JSContext* ctx, CallbackMember pull, CallbackMember cancel) {
  auto stream = new_stream_object(ctx, JS_UNDEFINED);
  if (!stream) return std::unexpected(stream.error());
  if (auto set_up = set_up_byte_controller(ctx, stream->get(), {}, std::move(pull), std::move(cancel), 0,
                                           std::nullopt);
      !set_up)
    return std::unexpected(set_up.error());
  auto controller = controller_of_stream(ctx, stream->get());
  if (!controller) return std::unexpected(controller.error());
  return StreamAndController{std::move(*stream), std::move(*controller)};
}

// Adds a chunk in a fixed order: take over the chunk's buffer, refresh the buffer of the oldest
// pending descriptor, then hand the bytes to reads or to the queue according to the reader. A
// stream that is closing or no longer readable ignores the chunk.
JsResult<void> byte_controller_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
  auto open_stream = open_stream_of(ctx, controller);
  if (!open_stream) return std::unexpected(open_stream.error());
  if (!*open_stream) return {};
  const Held stream = std::move(**open_stream);
  auto parts = view_parts(ctx, chunk);
  if (!parts) {
    // `view_parts` can come back empty with or without an exception. The TypeError is made here
    // just for the second case, so an exception already raised is kept.
    if (JS_HasException(ctx)) return std::unexpected(Pending{});
    return std::unexpected(throw_type_error(ctx, kChunkNotView));
  }
  if (is_detached(ctx, parts->buffer.get())) return std::unexpected(throw_type_error(ctx, kChunkBufferDetached));
  // After this the script's chunk is detached and can no longer change the queued bytes. The
  // offset and length were read beforehand and still apply to the new buffer.
  auto transferred = transfer(ctx, parts->buffer.get());
  if (!transferred) return std::unexpected(transferred.error());
  Held head_buffer;
  bool has_head = false;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if (!(*record)->pending.empty()) {
      has_head = true;
      head_buffer = (*record)->pending.front().buffer.clone();
    }
  }
  if (has_head) {
    // The outstanding request is withdrawn before its buffer is transferred, since its view points
    // into the old buffer. A buffer that is already detached is reported before anything of the
    // request changes.
    if (is_detached(ctx, head_buffer.get())) return std::unexpected(throw_type_error(ctx, kRequestBufferDetached));
    if (auto invalidated = invalidate_byob_request(ctx, controller); !invalidated) return invalidated;
    // The transfer detaches a view the script may have kept from `byobRequest`, so it can no
    // longer write into the pending read's memory.
    auto moved = transfer(ctx, head_buffer.get());
    if (!moved) return std::unexpected(moved.error());
    bool detached_reader = false;
    {
      auto record = byte_of(ctx, controller);
      if (!record) return std::unexpected(record.error());
      if (!(*record)->pending.empty()) {
        (*record)->pending.front().buffer = std::move(*moved);
        // A type of None marks a descriptor whose reader was released, see `byte_release_steps`.
        detached_reader = (*record)->pending.front().reader_type == ReaderType::None;
      }
    }
    // The bytes already in that descriptor came earlier than this chunk, so they are queued first
    // to keep the order of the stream.
    if (detached_reader) {
      if (auto enqueued = enqueue_detached_pull_into(ctx, controller); !enqueued) return enqueued;
    }
  }
  // Shared by the three branches below, which differ in when the chunk joins the queue. The entry
  // and `total` change together.
  auto enqueue_chunk = [&]() -> JsResult<void> {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->queue.push_back({transferred->clone(), parts->byte_offset, parts->byte_length});
    (*record)->total += parts->byte_length;
    return {};
  };
  auto default_reader = has_default_reader(ctx, stream.get());
  if (!default_reader) return std::unexpected(default_reader.error());
  auto byob_reader = has_byob_reader(ctx, stream.get());
  if (!byob_reader) return std::unexpected(byob_reader.error());
  if (*default_reader) {
    // Bytes queued earlier go to the waiting reads first. If reads still wait afterwards, the
    // queue is empty and the new chunk can be handed over directly without breaking the order.
    if (auto processed = process_read_requests(ctx, controller, stream.get()); !processed) return processed;
    auto waiting = num_read_requests(ctx, stream.get());
    if (!waiting) return std::unexpected(waiting.error());
    if (*waiting == 0) {
      if (auto added = enqueue_chunk(); !added) return added;
    } else {
      {
        auto record = byte_of(ctx, controller);
        if (!record) return std::unexpected(record.error());
        // This descriptor was allocated automatically for the read that the chunk is about to
        // answer, so it has no further use.
        if (!(*record)->pending.empty()) (*record)->pending.pop_front();
      }
      auto view = uint8_view(ctx, transferred->get(), parts->byte_offset, parts->byte_length);
      if (!view) return std::unexpected(view.error());
      if (auto fulfilled = fulfill_read_request(ctx, stream.get(), view->get(), false); !fulfilled) return fulfilled;
    }
  } else if (*byob_reader) {
    // The chunk is queued before the descriptors are filled, because one chunk may serve several
    // reads or just part of one.
    if (auto added = enqueue_chunk(); !added) return added;
    auto filled = process_pull_intos(ctx, controller);
    if (!filled) return std::unexpected(filled.error());
    if (auto committed = commit_all(ctx, stream.get(), *filled); !committed) return committed;
  } else {
    if (auto added = enqueue_chunk(); !added) return added;
  }
  return byte_controller_call_pull_if_needed(ctx, controller);
}

// Closes at once when the queue is empty; otherwise it records the wish, and `handle_queue_drain`
// closes the stream once the last byte has been taken.
JsResult<void> byte_controller_close(JSContext* ctx, JSValueConst controller) {
  auto open_stream = open_stream_of(ctx, controller);
  if (!open_stream) return std::unexpected(open_stream.error());
  if (!*open_stream) return {};
  const Held stream = std::move(**open_stream);
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->total != 0) {
      (*record)->source.close_requested = true;
      return {};
    }
    if (!(*record)->pending.empty()) {
      const PullIntoDescriptor& head = (*record)->pending.front();
      // A pending read cannot be completed with a piece of an element. With 4-byte elements and 6
      // bytes filled, 2 are left over, so the stream is errored and the TypeError thrown.
      if (head.bytes_filled % head.element_size != 0) {
        // `error_with` borrows this controller again, so the borrow has to end first.
        record->release();
        return std::unexpected(error_with(ctx, controller, kPartialElement));
      }
    }
    clear_algorithms(**record);
  }
  return close_stream(ctx, stream.get());
}

// Discards queued bytes and pending descriptors and puts the stream into its error state. Calling
// it on a closed or already errored stream does nothing and succeeds.
JsResult<void> byte_controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
  auto stream = stream_of_controller(ctx, controller);
  if (!stream) return std::unexpected(stream.error());
  auto state = state_of(ctx, stream->get());
  if (!state) return std::unexpected(state.error());
  if (*state != StreamState::Readable) return {};
  // Done before the descriptors are cleared, so a request the script still holds is no longer tied
  // to a read that is gone.
  if (auto invalidated = invalidate_byob_request(ctx, controller); !invalidated) return invalidated;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->pending.clear();
    (*record)->queue.clear();
    (*record)->total = 0;
    clear_algorithms(**record);
  }
  return error_stream(ctx, stream->get(), error);
}

// The high water mark minus the queued bytes, negative when the queue is overfull: a mark of 0
// with 5 bytes queued gives -5. An errored stream gives no value and a closed one gives 0,
// whatever the queue holds.
JsResult<std::optional<double>> byte_controller_desired_size(JSContext* ctx, JSValueConst controller) {
  Held stream;
  double desired = 0;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    desired = (*record)->high_water_mark - static_cast<double>((*record)->total);
  }
  auto state = state_of(ctx, stream.get());
  if (!state) return std::unexpected(state.error());
  if (*state == StreamState::Errored) return std::optional<double>();
  if (*state == StreamState::Closed) return std::optional<double>(0.0);
  return std::optional<double>(desired);
}

namespace {

// The common end of `respond` and `respondWithNewView`, run once the head's buffer has been
// transferred and the byte count checked. It withdraws the request first, so the same request
// cannot be answered again.
JsResult<void> respond_internal(JSContext* ctx, JSValueConst controller, uint64_t bytes_written) {
  if (auto invalidated = invalidate_byob_request(ctx, controller); !invalidated) return invalidated;
  auto stream = stream_of_controller(ctx, controller);
  if (!stream) return std::unexpected(stream.error());
  auto state = state_of(ctx, stream->get());
  if (!state) return std::unexpected(state.error());
  if (*state == StreamState::Closed) {
    {
      auto record = byte_of(ctx, controller);
      if (!record) return std::unexpected(record.error());
      // With its reader released, no read waits for this descriptor, so it is dropped instead of
      // committed.
      if (!(*record)->pending.empty() && (*record)->pending.front().reader_type == ReaderType::None)
        (*record)->pending.pop_front();
    }
    auto byob = has_byob_reader(ctx, stream->get());
    if (!byob) return std::unexpected(byob.error());
    if (*byob) {
      auto waiting = num_read_requests(ctx, stream->get());
      if (!waiting) return std::unexpected(waiting.error());
      std::vector<PullIntoDescriptor> filled;
      {
        auto record = byte_of(ctx, controller);
        if (!record) return std::unexpected(record.error());
        // On a closed stream each waiting BYOB read gets its buffer back. Descriptors are
        // collected under the borrow, at most one for each read, and committed after it ends.
        while (filled.size() < *waiting && !(*record)->pending.empty()) {
          filled.push_back(std::move((*record)->pending.front()));
          (*record)->pending.pop_front();
        }
      }
      if (auto committed = commit_all(ctx, stream->get(), filled); !committed) return committed;
    }
    return byte_controller_call_pull_if_needed(ctx, controller);
  }
  // Filled just when the descriptor is complete and leaves the list. In the other two cases the
  // descriptor stays at the front for the steps that follow.
  PullIntoDescriptor head;
  bool detached_reader = false;
  bool short_of_minimum = false;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->pending.empty()) {
      record->release();
      return std::unexpected(throw_type_error(ctx, kNoPendingRead));
    }
    PullIntoDescriptor& first_pending = (*record)->pending.front();
    // The callers have checked that the bytes fit in the view, so the count does not pass
    // `byte_length`.
    first_pending.bytes_filled += bytes_written;
    detached_reader = first_pending.reader_type == ReaderType::None;
    short_of_minimum = first_pending.bytes_filled < first_pending.minimum_fill;
    // A descriptor short of its minimum stays in place with the new count. The next `byobRequest`
    // then offers just the part still unfilled.
    if (!detached_reader && !short_of_minimum) {
      head = std::move(first_pending);
      (*record)->pending.pop_front();
    }
  }
  if (detached_reader) {
    // The bytes are put in the queue, and then descriptors that a newer reader may have added are
    // served from it.
    if (auto enqueued = enqueue_detached_pull_into(ctx, controller); !enqueued) return enqueued;
    auto filled = process_pull_intos(ctx, controller);
    if (!filled) return std::unexpected(filled.error());
    if (auto committed = commit_all(ctx, stream->get(), *filled); !committed) return committed;
  } else if (!short_of_minimum) {
    // Splits off an incomplete last element. With 10 bytes filled and 4-byte elements the
    // remainder is 2: bytes 8 and 9, counted from the view's offset, are copied to the queue, and
    // the read gets 8 bytes.
    const uint64_t remainder = head.bytes_filled % head.element_size;
    if (remainder > 0) {
      if (auto cloned = enqueue_cloned_chunk(ctx, controller, head.buffer.get(),
                                             head.byte_offset + head.bytes_filled - remainder, remainder);
          !cloned)
        return cloned;
    }
    head.bytes_filled -= remainder;
    // The remainder is in the queue by now, so it counts towards the reads that come next. They
    // are filled before the first commit but committed after `head`, which keeps the answers in
    // order.
    auto filled = process_pull_intos(ctx, controller);
    if (!filled) return std::unexpected(filled.error());
    if (auto committed = commit_pull_into(ctx, stream->get(), head); !committed) return committed;
    if (auto committed = commit_all(ctx, stream->get(), *filled); !committed) return committed;
  }
  return byte_controller_call_pull_if_needed(ctx, controller);
}

// Replaces the oldest descriptor's buffer by a transfer of `buffer`.
JsResult<void> transfer_into_head(JSContext* ctx, JSValueConst controller, JSValueConst buffer) {
  // The transfer comes first and without a borrow. The list is tested again afterwards, because
  // the descriptor is looked up anew.
  auto moved = transfer(ctx, buffer);
  if (!moved) return std::unexpected(moved.error());
  auto record = byte_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  if ((*record)->pending.empty()) return std::unexpected(throw_type_error(ctx, kNoPendingRead));
  (*record)->pending.front().buffer = std::move(*moved);
  return {};
}

}  // namespace

// Answers the pending read with a view supplied by the script, which must cover the next unfilled
// part of the same memory. Its buffer may be a different object from the one handed out, for
// instance after a transfer, so the layout is compared and not the identity.
JsResult<void> detail::respond_with_new_view(JSContext* ctx, JSValueConst controller, JSValueConst view) {
  auto parts = view_parts(ctx, view);
  if (!parts) return std::unexpected(throw_type_error(ctx, kViewNotView));
  if (is_detached(ctx, parts->buffer.get())) return std::unexpected(throw_type_error(ctx, kViewBufferDetached));
  auto stream = stream_of_controller(ctx, controller);
  if (!stream) return std::unexpected(stream.error());
  auto state = state_of(ctx, stream->get());
  if (!state) return std::unexpected(state.error());
  // Measured before the transfer below detaches the view's buffer, after which the length would
  // read as 0.
  const uint64_t view_buffer_length = buffer_bytes(ctx, parts->buffer.get()).size();
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->pending.empty()) {
      record->release();
      return std::unexpected(throw_type_error(ctx, kNoPendingRead));
    }
    const PullIntoDescriptor& head = (*record)->pending.front();
    // The outcome is picked while the descriptor is borrowed and thrown after the release, with
    // the first failing test deciding the message.
    const char* type_error = nullptr;
    const char* range_error = nullptr;
    // With a head at offset 0, 4 of 16 bytes filled, the view must start at 4 and hold from 1 to
    // 12 bytes. On a closed stream it must be empty instead, but its offset and buffer length
    // still have to match.
    if (*state == StreamState::Closed && parts->byte_length != 0) type_error = kClosedNeedsEmptyView;
    else if (*state != StreamState::Closed && parts->byte_length == 0) type_error = kViewMustNotBeEmpty;
    else if (head.byte_offset + head.bytes_filled != parts->byte_offset) range_error = kOffsetMismatch;
    else if (head.buffer_byte_length != view_buffer_length) range_error = kBufferLengthMismatch;
    else if (head.bytes_filled + parts->byte_length > head.byte_length) range_error = kViewTooLong;
    if (type_error != nullptr || range_error != nullptr) {
      record->release();
      return std::unexpected(type_error != nullptr ? throw_type_error(ctx, type_error)
                                                   : throw_range_error(ctx, range_error));
    }
  }
  if (auto moved = transfer_into_head(ctx, controller, parts->buffer.get()); !moved) return moved;
  return respond_internal(ctx, controller, parts->byte_length);
}


// Answers the pending read with a count of bytes written into the buffer already handed out. All
// checks come before the transfer, so a refused count leaves the descriptor and the request as
// they were.
JsResult<void> byte_controller_respond(JSContext* ctx, JSValueConst controller, uint64_t bytes_written) {
  auto stream = stream_of_controller(ctx, controller);
  if (!stream) return std::unexpected(stream.error());
  auto state = state_of(ctx, stream->get());
  if (!state) return std::unexpected(state.error());
  Held buffer;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->pending.empty()) {
      record->release();
      return std::unexpected(throw_type_error(ctx, kNoPendingRead));
    }
    const PullIntoDescriptor& head = (*record)->pending.front();
    // A closed stream can take no data, so zero is the one accepted count there. It is how the
    // source gives the buffers of the waiting reads back.
    if (*state == StreamState::Closed) {
      if (bytes_written != 0) {
        record->release();
        return std::unexpected(throw_type_error(ctx, kClosedNeedsZero));
      }
    } else if (bytes_written == 0) {
      record->release();
      return std::unexpected(throw_type_error(ctx, kNeedsBytes));
    } else if (bytes_written > head.byte_length - head.bytes_filled) {
      // The count was compared with the room left, by subtraction, instead of being added to the
      // filled bytes. A clamped UINT64_MAX from script is thus refused and cannot wrap: with 4 of
      // 16 bytes filled the limit is 12.
      record->release();
      return std::unexpected(throw_range_error(ctx, kBytesOutOfRange));
    }
    // A separate reference, since the transfer has to run after this borrow ends.
    buffer = head.buffer.clone();
  }
  if (auto moved = transfer_into_head(ctx, controller, buffer.get()); !moved) return moved;
  return respond_internal(ctx, controller, bytes_written);
}

// --- Steps the stream-level operations call --------------------------------------------

namespace detail {

// Throws away what is queued or pending and calls the source's cancel callback with the reason.
// The result is the promise for that call.
JsResult<Held> byte_cancel_steps(JSContext* ctx, JSValueConst controller, JSValueConst reason) {
  if (auto invalidated = invalidate_byob_request(ctx, controller); !invalidated)
    return std::unexpected(invalidated.error());
  CallbackMember cancel;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->pending.clear();
    (*record)->queue.clear();
    (*record)->total = 0;
    // Moved out ahead of the clearing, which would otherwise drop the callback about to be called.
    cancel = std::move((*record)->source.cancel);
    clear_algorithms(**record);
  }
  // The callback runs without a borrow held, because script may use the controller from inside it.
  const JSValueConst args[1] = {reason};
  return promise_call(ctx, cancel, args);
}

// Serves a read from a default reader: from the queue when bytes are there, otherwise by
// registering the read and asking the source for data.
JsResult<void> byte_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request) {
  Held stream;
  bool queued = false;
  std::optional<uint64_t> auto_allocate;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    stream = (*record)->stream.clone();
    queued = (*record)->total != 0;
    auto_allocate = (*record)->auto_allocate_chunk_size;
  }
  if (queued) return fill_read_request_from_queue(ctx, controller, std::move(request));
  // With automatic allocation a default read also gets a descriptor, so the source can write
  // through `byobRequest` although the reader supplied no view.
  if (auto_allocate) {
    std::vector<uint8_t> zeros(static_cast<size_t>(*auto_allocate), 0);
    JSValue made = JS_NewArrayBufferCopy(ctx, zeros.data(), zeros.size());
    // A failed allocation rejects this one read with the exception. The function itself succeeds
    // and the stream stays as it was.
    if (JS_IsException(made)) {
      handles::Value error = handles::take_exception(ctx);
      error_steps(ctx, std::move(request), error.get());
      return {};
    }
    PullIntoDescriptor descriptor;
    descriptor.view_type = JS_TYPED_ARRAY_UINT8;
    descriptor.buffer = Held(ctx, made);
    descriptor.buffer_byte_length = *auto_allocate;
    descriptor.byte_length = *auto_allocate;
    // One byte is enough to answer the read; the rest of the allocated buffer need not be filled.
    descriptor.minimum_fill = 1;
    descriptor.reader_type = ReaderType::Default;
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->pending.push_back(std::move(descriptor));
  }
  // The descriptor is in place before the request is added and the source pulled, so a source that
  // asks for `byobRequest` during the pull finds it.
  if (auto added = add_read_request(ctx, stream.get(), std::move(request)); !added) return added;
  return byte_controller_call_pull_if_needed(ctx, controller);
}

// Runs when a reader lets go of the stream. The oldest descriptor stays, marked as having no
// reader, because the source may still be writing into it through a request; later bytes of it go
// to the queue. The descriptors behind it are dropped.
JsResult<void> byte_release_steps(JSContext* ctx, JSValueConst controller) {
  auto record = byte_of(ctx, controller);
  if (!record) return std::unexpected(record.error());
  if ((*record)->pending.empty()) return {};
  while ((*record)->pending.size() > 1) (*record)->pending.pop_back();
  (*record)->pending.front().reader_type = ReaderType::None;
  return {};
}

}  // namespace detail

namespace {

}  // namespace

// A BYOB read (the reader's `read` after its checks).
JsResult<void> detail::pull_into(JSContext* ctx, JSValueConst reader, const ViewParts& view, uint64_t min,
                         ReadRequest request) {
  // Collects the stream, its state, its controller and any stored error in one step. The values
  // borrowed below stay valid because `start` lives to the end of the function.
  auto start = begin_read(ctx, reader);
  if (!start) return std::unexpected(start.error());
  const StreamState state = start->state;
  const JSValueConst stream = start->stream.get();
  const JSValueConst controller = start->controller.get();
  if (state == StreamState::Errored) {
    error_steps(ctx, std::move(request), start->error.get());
    return {};
  }
  // Confirms the controller's type before the view's buffer is transferred, so a mismatch does not
  // cost the caller its buffer.
  if (auto checked = byte_of(ctx, controller); !checked) return std::unexpected(checked.error());
  PullIntoDescriptor descriptor;
  descriptor.view_type = view.data_view ? -1 : view.typed_array_type;
  // At least 1, since the size is used as a divisor when fills are aligned and remainders
  // computed.
  descriptor.element_size = std::max<uint64_t>(view.bytes_per_element, 1);
  // Converts the minimum from elements to bytes: `min` 2 on a Uint32Array gives 8. The reader's
  // check that `min` fits the view keeps the product within the view's length.
  descriptor.minimum_fill = min * descriptor.element_size;
  descriptor.byte_offset = view.byte_offset;
  descriptor.byte_length = view.byte_length;
  descriptor.reader_type = ReaderType::Byob;
  // From here on the caller's view is detached, and the memory comes back to the reader in the
  // view that answers the read.
  auto buffer = transfer(ctx, view.buffer.get());
  if (!buffer) {
    // A buffer that cannot be transferred rejects this read and leaves the stream untouched.
    handles::Value failure = handles::take_exception(ctx);
    error_steps(ctx, std::move(request), failure.get());
    return {};
  }
  // Kept so that `respondWithNewView` can check that the view it receives lies over a buffer of
  // the same size.
  descriptor.buffer_byte_length = buffer_bytes(ctx, buffer->get()).size();
  descriptor.buffer = std::move(*buffer);
  bool has_pending = false;
  bool queued = false;
  bool closing = false;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    has_pending = !(*record)->pending.empty();
    queued = (*record)->total != 0;
    closing = (*record)->source.close_requested;
    // Earlier reads come first, so this one lines up behind them. `descriptor` is empty after the
    // move, and the function returns just below without using it again.
    if (has_pending) (*record)->pending.push_back(std::move(descriptor));
  }
  if (has_pending) return add_read_request(ctx, stream, std::move(request));
  // Gives the memory back as a view of length 0 in the closing result. Tested after the pending
  // case, so a read on a closed stream still waits its turn behind descriptors that have not been
  // answered.
  if (state == StreamState::Closed) {
    auto empty = construct_view(ctx, descriptor.view_type, descriptor.buffer.get(), descriptor.byte_offset, 0);
    if (!empty) return std::unexpected(empty.error());
    close_steps(ctx, std::move(request), empty->get());
    return {};
  }
  // Tries to answer from the queue without involving the source. If that falls short, the bytes
  // copied so far stay counted in the descriptor.
  if (queued) {
    bool ready = false;
    {
      auto record = byte_of(ctx, controller);
      if (!record) return std::unexpected(record.error());
      ready = fill_from_queue(ctx, **record, descriptor);
    }
    if (ready) {
      auto filled = convert_pull_into(ctx, descriptor);
      if (!filled) return std::unexpected(filled.error());
      // The queue is settled first, which may close the stream or pull again. The result is
      // returned after the read has been answered, so a failure there does not lose the filled
      // view.
      auto drained = handle_queue_drain(ctx, controller);
      chunk_steps(ctx, std::move(request), filled->get());
      return drained;
    }
    // A requested close means no more bytes will come, and the queue has been used up without
    // reaching the minimum. The read can therefore not be completed, and both it and the stream
    // fail with the same error.
    if (closing) {
      Held failure = new_type_error(ctx, kStreamClosing);
      if (auto errored = byte_controller_error(ctx, controller, failure.get()); !errored) return errored;
      error_steps(ctx, std::move(request), failure.get());
      return {};
    }
  }
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    (*record)->pending.push_back(std::move(descriptor));
  }
  // Each descriptor queued by this function has a matching read request, added in the same order.
  // Commits rely on that pairing to answer the right read.
  if (auto added = add_read_request(ctx, stream, std::move(request)); !added) return added;
  return byte_controller_call_pull_if_needed(ctx, controller);
}

namespace {

// --- Members -----------------------------------------------------------------------------------

// The member checks of `close` and `enqueue`: the brand, then
// `closing_message` when close was requested, then a stream not readable.
JsResult<void> check_open(JSContext* ctx, JSValueConst controller, const char* closing_message) {
  // Unlike `open_stream_of`, this throws, since a script calling a member must learn that the call
  // was refused. The message is a parameter because closing twice and enqueueing after a close
  // read differently.
  Held stream;
  {
    auto record = byte_of(ctx, controller);
    if (!record) return std::unexpected(record.error());
    if ((*record)->source.close_requested) {
      // The borrow ends before the error object is created.
      record->release();
      return std::unexpected(throw_type_error(ctx, closing_message));
    }
    stream = (*record)->stream.clone();
  }
  auto state = state_of(ctx, stream.get());
  if (!state) return std::unexpected(state.error());
  if (*state != StreamState::Readable) return std::unexpected(throw_type_error(ctx, kNotReadable));
  return {};
}

// The checks throw for a bad state; the shared close that follows would silently ignore it.
JSValue byte_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  if (!check_open(ctx, this_value, kAlreadyClosing)) return JS_EXCEPTION;
  return returned(byte_controller_close(ctx, this_value));
}

// The chunk is examined before `this`, so a bad chunk is reported first even when the receiver is
// wrong or the stream is closing.
JSValue byte_enqueue(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  const JSValueConst chunk = arg(argc, argv, 0);
  auto parts = view_parts(ctx, chunk);
  if (!parts) {
    if (JS_HasException(ctx)) return JS_EXCEPTION;
    // A typed array that could not be measured lies over a detached buffer and gets the message
    // about its buffer; other values are reported as not being a view.
    return JS_ThrowTypeError(ctx, "%s", over_detached_buffer(chunk) ? kChunkBufferEmpty : kChunkNotView);
  }
  if (parts->byte_length == 0) return JS_ThrowTypeError(ctx, "%s", kChunkEmpty);
  if (buffer_bytes(ctx, parts->buffer.get()).empty()) return JS_ThrowTypeError(ctx, "%s", kChunkBufferEmpty);
  if (!check_open(ctx, this_value, kStreamClosing)) return JS_EXCEPTION;
  return returned(byte_controller_enqueue(ctx, this_value, chunk));
}

JSValue byte_error(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // Checks the type of `this` by itself. The borrow ends with the statement, before the call below
  // takes its own.
  if (auto record = byte_of(ctx, this_value); !record) return JS_EXCEPTION;
  return returned(byte_controller_error(ctx, this_value, arg(argc, argv, 0)));
}

JSValue byte_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return desired_size_value(ctx, byte_controller_desired_size(ctx, this_value));
}

// Reading this getter can create the request object, which is then returned again until the
// request is answered or withdrawn.
JSValue byte_byob_request(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return returned(byte_controller_get_byob_request(ctx, this_value));
}

}  // namespace

// Builds the BYOB request for the oldest pending descriptor on first use and keeps it in the
// controller, so repeated reads give the same object. Without a pending descriptor the result is
// null.
JsResult<Held> detail::byte_controller_get_byob_request(JSContext* ctx, JSValueConst this_value) {
  Held buffer;
  uint64_t offset = 0;
  uint64_t length = 0;
  {
    auto record = byte_of(ctx, this_value);
    if (!record) return std::unexpected(record.error());
    if (JS_IsObject((*record)->byob_request.get())) return (*record)->byob_request.clone();
    if ((*record)->pending.empty()) return Held(ctx, JS_NULL);
    const PullIntoDescriptor& head = (*record)->pending.front();
    buffer = head.buffer.clone();
    // The view offers just the part not yet filled: with offset 0, length 16 and 4 bytes filled it
    // starts at 4 and covers 12.
    offset = head.byte_offset + head.bytes_filled;
    length = head.byte_length - head.bytes_filled;
  }
  auto view = uint8_view(ctx, buffer.get(), offset, length);
  if (!view) return std::unexpected(view.error());
  auto request = std::make_unique<ByobRequestRecord>();
  // The request and the controller refer to each other. `invalidate_byob_request` breaks both
  // links when the request is done.
  request->controller = Held::dup(ctx, this_value);
  request->view = std::move(*view);
  auto object = create_web_object(ctx, JS_UNDEFINED, kReadableStreamBYOBRequestClass, std::move(request));
  if (!object) return object;
  // Borrowed again, because making the view and the object took place without a borrow.
  auto record = byte_of(ctx, this_value);
  if (!record) return std::unexpected(record.error());
  (*record)->byob_request = object->clone();
  return object;
}

namespace {

// Gives null once the request has been answered, as the invalidation puts null in place of the
// view.
JSValue request_view(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = brand_check<ByobRequestRecord>(ctx, this_value, kByobRequestName);
  if (!record) return JS_EXCEPTION;
  return JS_DupValue(ctx, (*record)->view.get());
}

// The request's controller, or TypeError when it was answered.
JsResult<Held> answering_controller(JSContext* ctx, JSValueConst request, Held* view) {
  // Rejects a wrong receiver and an answered request with separate TypeErrors. `view` may be null
  // when the caller has no need of the request's view.
  auto record = brand_check<ByobRequestRecord>(ctx, request, kByobRequestName);
  if (!record) return std::unexpected(record.error());
  if (is_undefined((*record)->controller)) {
    record->release();
    return std::unexpected(throw_type_error(ctx, kAlreadyAnswered));
  }
  if (view != nullptr) *view = (*record)->view.clone();
  return (*record)->controller.clone();
}

JSValue request_respond(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // The conversion can run script, which might answer this very request, so it comes before the
  // request's state is looked at.
  auto number = to_number(ctx, arg(argc, argv, 0));
  if (!number) return JS_EXCEPTION;
  Held view;
  auto controller = answering_controller(ctx, this_value, &view);
  if (!controller) return JS_EXCEPTION;
  // Catches a script that transferred the view's buffer elsewhere, for instance by posting it, and
  // then calls `respond`. In that case the new view belongs in `respondWithNewView`.
  if (auto parts = view_parts(ctx, view.get()); parts && is_detached(ctx, parts->buffer.get()))
    return JS_ThrowTypeError(ctx, "%s", kViewBufferDetached);
  // Fractions are dropped, and NaN, negatives and infinities count as 0, which is refused while
  // the stream is readable.
  return returned(byte_controller_respond(ctx, controller->get(), count_of(*number)));
}

JSValue request_respond_with_new_view(JSContext* ctx, JSValueConst this_value, int argc,
                                      JSValueConst* argv) noexcept {
  // The old view is not asked for: it may well be detached here, and the checks that matter apply
  // to the new view.
  auto controller = answering_controller(ctx, this_value, nullptr);
  if (!controller) return JS_EXCEPTION;
  return returned(respond_with_new_view(ctx, controller->get(), arg(argc, argv, 0)));
}

// The last number in each entry is the function's `length` in script. `error` has 0 although it
// reads an argument, because its reason may be left out.
constexpr std::array<MethodEntry, 3> kByteControllerMethods = {{
    {MethodKind::Named, "close", byte_close, 0},
    {MethodKind::Named, "enqueue", byte_enqueue, 1},
    {MethodKind::Named, "error", byte_error, 0},
}};
constexpr std::array<AccessorEntry, 2> kByteControllerAccessors = {{
    {"byobRequest", byte_byob_request, nullptr},
    {"desiredSize", byte_desired_size, nullptr},
}};
constexpr std::array<MethodEntry, 2> kRequestMethods = {{
    {MethodKind::Named, "respond", request_respond, 1},
    {MethodKind::Named, "respondWithNewView", request_respond_with_new_view, 1},
}};
constexpr std::array<AccessorEntry, 1> kRequestAccessors = {{{"view", request_view, nullptr}}};

}  // namespace

namespace detail {

JSValue byob_reader_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  return returned(acquire_byob_reader(ctx, new_target, arg(argc, argv, 0)));
}

// A wrong receiver throws directly, while later problems with the arguments or the reader come
// back as a rejected promise. The arguments are checked in full before `pull_into` detaches the
// caller's buffer.
JSValue byob_reader_read(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  {
    auto record = brand_check_view<ReaderRecord>(ctx, this_value, kByobReaderName,
                                                 [](native_functions::WebRecord& record) -> ReaderRecord* {
                                                   // Both reader kinds share one record type, so the
                                                   // type alone is not enough and the `byob` flag must
                                                   // be set as well. The borrow ends with the block,
                                                   // before script can run.
                                                   auto* reader = record.record_type() == ReaderRecord::kRecordType
                                                                      ? static_cast<ReaderRecord*>(&record)
                                                                      : nullptr;
                                                   return reader != nullptr && reader->byob ? reader : nullptr;
                                                 });
    if (!record) return JS_EXCEPTION;
  }
  auto view = view_parts(ctx, arg(argc, argv, 0));
  if (!view) {
    if (JS_HasException(ctx)) return rejected_with_pending(ctx);
    return rejected_with_type_error(ctx, over_detached_buffer(arg(argc, argv, 0)) ? kViewBufferEmpty : kReadNeedsView);
  }
  if (view->byte_length == 0) return rejected_with_type_error(ctx, kViewEmpty);
  if (buffer_bytes(ctx, view->buffer.get()).empty() || is_detached(ctx, view->buffer.get()))
    return rejected_with_type_error(ctx, kViewBufferEmpty);
  uint64_t min = 1;
  // The options are read just when an object is passed; other values leave the minimum at 1. The
  // property read and the number conversion may both run script, and what they throw becomes the
  // rejection.
  if (argc >= 2 && JS_IsObject(argv[1])) {
    auto member = get_property(ctx, argv[1], "min");
    if (!member) return rejected_with_pending(ctx);
    if (!JS_IsUndefined(member->get())) {
      auto number = to_number(ctx, member->get());
      if (!number) return rejected_with_pending(ctx);
      min = count_of(*number);
    }
  }
  // Reached by 0 and also by values that convert to it, such as 0.5, NaN or a negative number.
  if (min == 0) return rejected_with_type_error(ctx, kMinZero);
  // The limit is in elements, like `min` itself: a Uint32Array of 16 bytes has 4, so a `min` of 5
  // is refused. A DataView counts bytes.
  const uint64_t elements = view->data_view ? view->byte_length : view->byte_length / view->bytes_per_element;
  if (min > elements) {
    // Thrown first and then turned into a rejection, which takes the pending exception as its
    // reason.
    throw_range_error(ctx, kMinTooLarge);
    return rejected_with_pending(ctx);
  }
  {
    // Checked after the options, because a getter on them could have released the reader in the
    // meantime.
    auto record = reader_of(ctx, this_value);
    if (!record) return rejected_with_pending(ctx);
    if (is_undefined((*record)->stream)) {
      record->release();
      return rejected_with_type_error(ctx, kReaderReleased);
    }
  }
  auto capability = new_promise_capability(ctx);
  if (!capability) return JS_EXCEPTION;
  // Taken before the capability is moved into the request, which from then on settles the promise.
  Held promise = capability->promise.clone();
  // An error returned here means that the operation itself failed. A read that merely ends in an
  // error has been settled through its request, and the call counts as successful.
  if (!pull_into(ctx, this_value, *view, min, ReadRequest::of_promise(std::move(*capability))))
    return rejected_with_pending(ctx);
  return returned(promise_resolved_with(ctx, promise.get()));
}

}  // namespace detail

// The returned tables are constants with static lifetime, so nothing has to be kept alive for the
// result.
ClassMembers byte_controller_members() {
  return {kByteControllerMethods, kByteControllerAccessors, {}, {}, nullptr};
}

ClassMembers byob_request_members() { return {kRequestMethods, kRequestAccessors, {}, {}, nullptr}; }

}  // namespace qel_js::web::readable
