// Readable streams: ReadableStream with its default controller and chunk
// queue, the byte stream controller with its BYOB requests, the default
// and BYOB readers and their read requests, async iteration,
// ReadableStream.from and the tee of a default stream.
//
// A byte stream transfers every buffer it takes or hands out: the bytes
// are copied once into a new buffer and the old one is detached, so a
// producer that enqueued a view, or a reader that passed one, loses it.
//
// Records and who holds whom:
// - a stream record holds its controller object, its reader object (while
//   locked) and the stored error; the controller and the reader hold the
//   stream back. Every record traces what it holds, so the engine's cycle
//   collection frees a group the script dropped.
// - a read request is a promise capability (a script `read`) or three
//   callback functions (async iteration, tee, native consumers). What a
//   callback throws is reported through a later job, never to the stream.
// - `from` and `tee` keep their state in an object of the hidden class
//   `Internal` that only their own native functions hold.
//
// Every member borrows its record only to read or write fields and ends
// the borrow before it calls script (a source callback, a size function,
// a getter, a promise's resolve or reject), so script may call back in.
//
// Promises native code derives through reactions are marked handled: a
// failure inside them is never reported as an unhandled rejection. Steps
// that must run in a later microtask go onto the engine's job queue, not
// through the global `queueMicrotask`, which script may replace.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"

namespace qel_js::web::readable {

inline constexpr const char* kSourceNotObject = "the underlying source must be an object";
inline constexpr const char* kInvalidStreamType = "invalid stream type `{}`";
inline constexpr const char* kByteStreamNoSize = "a byte stream has no size algorithm";
inline constexpr const char* kAutoAllocateZero = "autoAllocateChunkSize must be greater than 0";
inline constexpr const char* kLocked = "the ReadableStream is locked";
inline constexpr const char* kNotAStream = "not a ReadableStream";
inline constexpr const char* kByobNeedsByteStream = "a BYOB reader needs a byte stream";
inline constexpr const char* kCannotClose = "the stream cannot be closed";
inline constexpr const char* kCannotEnqueue = "the stream cannot be enqueued to";
inline constexpr const char* kBadChunkSize = "the chunk size must be a finite, non-negative number";
inline constexpr const char* kReaderReleased = "the reader was released";
inline constexpr const char* kIteratorReaderReleased = "the iterator's reader was released";
inline constexpr const char* kOptionsNotObject = "getReader options must be an object";
inline constexpr const char* kInvalidReaderMode = "invalid reader mode `{}`";
inline constexpr const char* kFromNeedsIterable = "ReadableStream.from needs an iterable";
inline constexpr const char* kAsyncIteratorNotFunction = "Symbol.asyncIterator is not a function";
inline constexpr const char* kNotIterable = "the value is not iterable";
inline constexpr const char* kIteratorNotObject = "the iterator is not an object";
inline constexpr const char* kIteratorResultNotObject = "the iterator result is not an object";
inline constexpr const char* kReturnResultNotObject = "the iterator's return result is not an object";
inline constexpr const char* kPipeOptionsNotObject = "pipe options must be an object";
inline constexpr const char* kSignalNotSignal = "signal is not an AbortSignal";
inline constexpr const char* kPipeToNeedsWritable = "pipeTo needs a WritableStream";
inline constexpr const char* kPipeThroughNeedsPair = "pipeThrough needs { writable, readable }";
inline constexpr const char* kReadableNotAStream = "readable is not a ReadableStream";
inline constexpr const char* kWritableNotAStream = "writable is not a WritableStream";
inline constexpr const char* kDestinationClosed = "the destination is closed";

inline constexpr const char* kStreamName = "ReadableStream";
inline constexpr const char* kDefaultControllerName = "ReadableStreamDefaultController";
inline constexpr const char* kDefaultReaderName = "ReadableStreamDefaultReader";
inline constexpr const char* kByobReaderName = "ReadableStreamBYOBReader";
inline constexpr const char* kAsyncIteratorName = "ReadableStream async iterator";
inline constexpr const char* kInternalName = "internal state";

enum class StreamState : uint8_t { Readable = 0, Closed = 1, Errored = 2 };

class StreamRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kReadableStreamRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  Held stored_error;  // undefined until errored
  Held reader;        // undefined while unlocked
  Held controller;    // undefined only before the controller's set-up
  StreamState state = StreamState::Readable;
  bool disturbed = false;
};

// One chunk of a queue with its size.
struct ValueWithSize {
  Held value;
  double size = 0;
};

// The chunk queue with sizes: a double-ended queue and its running total.
struct QueueWithSizes {
  std::deque<ValueWithSize> entries;
  double total = 0;
};

// What both controllers keep of their underlying source: its pull and
// cancel algorithms and the pull flags.
struct SourceState {
  CallbackMember pull;
  CallbackMember cancel;
  bool started = false;
  bool close_requested = false;
  bool pull_again = false;
  bool pulling = false;
};

class DefaultControllerRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kDefaultControllerRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  QueueWithSizes queue;
  Held stream;
  double high_water_mark = 1;
  Held size;  // a function, or undefined
  SourceState source;
};

// A queued run of bytes of a byte stream, in a buffer the queue owns.
struct ByteQueueEntry {
  Held buffer;
  uint64_t byte_offset = 0;
  uint64_t byte_length = 0;
};

enum class ReaderType : uint8_t { Default = 0, Byob = 1, None = 2 };

// A pending read into a buffer: a BYOB read, or an auto-allocated default
// read. `view_type` is the engine's typed-array type, -1 for a DataView.
struct PullIntoDescriptor {
  int view_type = -1;
  Held buffer;
  uint64_t buffer_byte_length = 0;
  uint64_t byte_offset = 0;
  uint64_t byte_length = 0;
  uint64_t bytes_filled = 0;
  uint64_t minimum_fill = 0;
  uint64_t element_size = 1;
  ReaderType reader_type = ReaderType::Default;
};

class ByteControllerRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kByteControllerRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  std::optional<uint64_t> auto_allocate_chunk_size;
  std::deque<ByteQueueEntry> queue;
  std::deque<PullIntoDescriptor> pending;
  Held stream;
  uint64_t total = 0;
  double high_water_mark = 0;
  Held byob_request;  // null at creation, undefined once invalidated
  SourceState source;
};

class ByobRequestRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kByobRequestRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    controller.mark(rt, mark);
    view.mark(rt, mark);
  }
  Held controller;  // undefined once answered or invalidated
  Held view;        // null once answered or invalidated
};

// A pending read: settles a promise with iterator results, or calls one of
// three functions with the chunk, the close value or the error.
struct ReadRequest {
  bool callbacks = false;
  PromiseCapability capability;  // the promise kind
  Held chunk;                    // the callbacks kind
  Held close;
  Held error;

  static ReadRequest of_promise(PromiseCapability capability) {
    ReadRequest request;
    request.capability = std::move(capability);
    return request;
  }
  static ReadRequest of_callbacks(Held chunk, Held close, Held error) {
    ReadRequest request;
    request.callbacks = true;
    request.chunk = std::move(chunk);
    request.close = std::move(close);
    request.error = std::move(error);
    return request;
  }
};

// The record behind both reader classes; `byob` tells which.
class ReaderRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kReaderRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  std::deque<ReadRequest> requests;
  Held stream;  // undefined once released
  PromiseCapability closed;
  bool byob = false;
};

inline constexpr const char* kByteControllerName = "ReadableByteStreamController";
inline constexpr const char* kByobRequestName = "ReadableStreamBYOBRequest";

ClassMembers stream_members();
ClassMembers byte_controller_members();
ClassMembers byob_request_members();
ClassMembers byob_reader_members();
ClassMembers default_controller_members();
ClassMembers default_reader_members();
ClassMembers async_iterator_members();
ClassMembers internal_members();

// --- Streams ------------------------------------------------------------------

JsResult<Borrowed<StreamRecord>> stream_of(JSContext* ctx, JSValueConst value);
// A new stream object with a fresh record (no controller yet).
JsResult<Held> new_stream_object(JSContext* ctx, JSValueConst new_target);
struct StreamAndController {
  Held stream;
  Held controller;
};
// A stream with a default controller of these algorithms; `start` runs now.
JsResult<StreamAndController> create_readable_stream(JSContext* ctx, CallbackMember start, CallbackMember pull,
                                                     CallbackMember cancel, double high_water_mark, Held size);
// Cancels the stream: a promise of undefined, or of the cancel's failure.
JsResult<Held> cancel_stream(JSContext* ctx, JSValueConst stream, JSValueConst reason);
JsResult<void> close_stream(JSContext* ctx, JSValueConst stream);
JsResult<void> error_stream(JSContext* ctx, JSValueConst stream, JSValueConst error);
JsResult<Held> stored_error(JSContext* ctx, JSValueConst stream);

// --- The default controller ------------------------------------------------------

JsResult<void> set_up_default_controller(JSContext* ctx, JSValueConst stream, const CallbackMember& start,
                                         CallbackMember pull, CallbackMember cancel, double high_water_mark,
                                         Held size);
JsResult<bool> default_controller_can_close_or_enqueue(JSContext* ctx, JSValueConst controller);
JsResult<void> default_controller_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
JsResult<void> default_controller_close(JSContext* ctx, JSValueConst controller);
JsResult<void> default_controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error);
// None while the stream is errored.
JsResult<std::optional<double>> default_controller_desired_size(JSContext* ctx, JSValueConst controller);
JsResult<bool> default_controller_should_call_pull(JSContext* ctx, JSValueConst controller);
JsResult<void> default_controller_call_pull_if_needed(JSContext* ctx, JSValueConst controller);

// --- The byte stream controller -------------------------------------------------------

JsResult<void> set_up_byte_controller(JSContext* ctx, JSValueConst stream, const CallbackMember& start,
                                      CallbackMember pull, CallbackMember cancel, double high_water_mark,
                                      std::optional<uint64_t> auto_allocate_chunk_size);
// A byte stream with high-water mark 0 and no start algorithm (the
// factory of body and blob streams).
JsResult<StreamAndController> create_byte_stream(JSContext* ctx, CallbackMember pull, CallbackMember cancel);
JsResult<void> byte_controller_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
JsResult<void> byte_controller_close(JSContext* ctx, JSValueConst controller);
JsResult<void> byte_controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error);
JsResult<std::optional<double>> byte_controller_desired_size(JSContext* ctx, JSValueConst controller);
JsResult<void> byte_controller_respond(JSContext* ctx, JSValueConst controller, uint64_t bytes_written);
JsResult<Borrowed<ByteControllerRecord>> borrow_byte_controller(JSContext* ctx, JSValueConst value);

// Either controller kind, told apart by its record.
JsResult<void> controller_call_pull_if_needed(JSContext* ctx, JSValueConst controller);
JsResult<void> controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error);

// --- Chunk queues ------------------------------------------------------------------

namespace queue {
// Appends; RangeError for a size that is NaN, infinite or negative.
JsResult<void> enqueue_value_with_size(JSContext* ctx, QueueWithSizes& queue, Held value, double size);
Held dequeue(QueueWithSizes& queue);
Held peek(const QueueWithSizes& queue);
// Empties the queue; the values are handed back so that the caller
// releases them after its borrow.
std::deque<ValueWithSize> reset(QueueWithSizes& queue);
// The size of `chunk` by the strategy's function (1 without one).
JsResult<double> run_size_algorithm(JSContext* ctx, JSValueConst size, JSValueConst chunk);
}  // namespace queue

// --- Readers and read requests ---------------------------------------------------------

JsResult<Held> acquire_default_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream);
JsResult<Held> acquire_byob_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream);
// Reads through the reader; the request is settled, queued or dropped.
JsResult<void> default_reader_read(JSContext* ctx, JSValueConst reader, ReadRequest request);
JsResult<void> reader_release(JSContext* ctx, JSValueConst reader);
// The reader's stream, or TypeError "the reader was released".
JsResult<Held> reader_stream(JSContext* ctx, JSValueConst reader);
JsResult<void> add_read_request(JSContext* ctx, JSValueConst stream, ReadRequest request);
JsResult<void> fulfill_read_request(JSContext* ctx, JSValueConst stream, JSValueConst chunk, bool done);
JsResult<size_t> num_read_requests(JSContext* ctx, JSValueConst stream);
// A capability already rejected with `reason`, its promise marked handled.
JsResult<PromiseCapability> new_rejected_closed_promise(JSContext* ctx, JSValueConst reason);

void chunk_steps(JSContext* ctx, ReadRequest request, JSValueConst chunk);
void close_steps(JSContext* ctx, ReadRequest request, JSValueConst value);
void error_steps(JSContext* ctx, ReadRequest request, JSValueConst error);
// {value, done} as a fresh ordinary object.
JsResult<Held> iter_result(JSContext* ctx, JSValueConst value, bool done);

// --- Tee and microtasks ------------------------------------------------------------------

struct Branches {
  Held branch1;
  Held branch2;
};
JsResult<Branches> default_tee(JSContext* ctx, JSValueConst stream);
// The tee of a byte stream: two byte streams; the second gets copies.
JsResult<Branches> byte_tee(JSContext* ctx, JSValueConst stream);

// --- Pipes ---------------------------------------------------------------------------------

struct PipeOptions {
  bool prevent_close = false;
  bool prevent_abort = false;
  bool prevent_cancel = false;
  Held signal;  // an AbortSignal, or undefined
};
// Reads preventAbort, preventCancel, preventClose, then signal.
JsResult<PipeOptions> read_pipe_options(JSContext* ctx, JSValueConst options);
// Pipes `source` into `dest` (both unlocked); the pipe's promise.
JsResult<Held> pipe_to(JSContext* ctx, JSValueConst source, JSValueConst dest, PipeOptions options);
// Whether the stream has a reader (a writer); TypeError "not a
// ReadableStream" ("not a WritableStream") for another value.
JsResult<bool> is_readable_stream_locked(JSContext* ctx, JSValueConst value);
JsResult<bool> is_writable_stream_locked(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::web::readable
