// Writable streams: WritableStream with its state machine (writable,
// erroring, errored, closed), the default controller that feeds the
// underlying sink one chunk at a time from a queue with sizes, and the
// default writer with its ready and closed promises.
//
// Records and who holds whom:
// - a stream record holds its controller object, its writer object (while
//   locked), the stored error and every pending promise capability (write
//   requests, the close request, the in-flight ones, the pending abort);
//   the controller and the writer hold the stream back. Every record
//   traces what it holds, so a group the script dropped is collected.
// - the controller queues chunks, and a close marker: an object of the
//   hidden class `Internal` with a record of its own type, which script
//   never sees, so no chunk a script writes can be taken for it.
// - the controller's abort controller is made by the global
//   `AbortController` as it is at set-up; its `signal` is aborted by the
//   stream's abort before the stream starts erroring.
//
// Every step borrows a record only to read or write fields and ends the
// borrow before it calls script (a sink member, a size function, a
// promise's resolve or reject, `then`); after such a call it reads the
// fields again, since a sink may call back into the stream, its
// controller or its writer at any point.
//
// Methods hand script a new promise resolved with the internal one, so a
// writer's `write` settles a step after the sink's write settled. The
// promises the writer rejects itself (ready, closed) are marked handled.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/streams/readable.h"

namespace qel_js::web::writable {

inline constexpr const char* kSinkNotObject = "the underlying sink must be an object";
inline constexpr const char* kSinkHasNoType = "an underlying sink has no type";
inline constexpr const char* kLocked = "the WritableStream is locked";
inline constexpr const char* kAlreadyClosing = "the stream is already closing";
inline constexpr const char* kClosedOrErrored = "the stream is closed or errored";
inline constexpr const char* kNotAStream = "not a WritableStream";
inline constexpr const char* kWriterReleased = "the writer was released";
inline constexpr const char* kClosingOrClosed = "the stream is closing or closed";

inline constexpr const char* kStreamName = "WritableStream";
inline constexpr const char* kWriterName = "WritableStreamDefaultWriter";
inline constexpr const char* kControllerName = "WritableStreamDefaultController";

enum class WritableState : uint8_t { Writable = 0, Closed = 1, Erroring = 2, Errored = 3 };

struct PendingAbortRequest {
  PromiseCapability promise;
  Held reason;
  bool was_already_erroring = false;
};

class WritableStreamRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kWritableStreamRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  std::optional<PromiseCapability> in_flight_write;
  std::optional<PromiseCapability> close_request;
  std::optional<PromiseCapability> in_flight_close;
  std::deque<PromiseCapability> write_requests;  // oldest first
  std::optional<PendingAbortRequest> pending_abort;
  Held stored_error;  // undefined until erroring
  Held writer;        // undefined while unlocked
  Held controller;    // undefined only before the controller's set-up
  bool backpressure = false;
  WritableState state = WritableState::Writable;
};

class WriterRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kWriterRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  Held stream;  // undefined once released
  PromiseCapability ready;
  PromiseCapability closed;
};

// The sink's four algorithms, each a function (undefined when absent) with
// its this-value.
struct SinkAlgorithms {
  CallbackMember start;
  CallbackMember write;
  CallbackMember close;
  CallbackMember abort;
};

class WritableControllerRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kWritableControllerRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  readable::QueueWithSizes queue;  // chunks and the close marker
  Held stream;
  Held abort_controller;
  double high_water_mark = 1;
  Held size;  // a function, or undefined
  CallbackMember write;
  CallbackMember close;
  CallbackMember abort;
  bool started = false;
};

// The record of the close marker: nothing but its type.
class CloseSentinelRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kCloseSentinelRecord;
  uint32_t record_type() const override { return kRecordType; }
};

ClassMembers stream_members();
ClassMembers writer_members();
ClassMembers controller_members();

// --- Streams ----------------------------------------------------------------------

JsResult<Held> new_stream_object(JSContext* ctx, JSValueConst new_target);
struct StreamAndController {
  Held stream;
  Held controller;
};
// A stream with a default controller of these algorithms; start runs now.
JsResult<StreamAndController> create_writable_stream(JSContext* ctx, SinkAlgorithms algorithms,
                                                     double high_water_mark, Held size);
JsResult<bool> is_locked(JSContext* ctx, JSValueConst stream);
JsResult<WritableState> state_of(JSContext* ctx, JSValueConst stream);
JsResult<Held> abort(JSContext* ctx, JSValueConst stream, JSValueConst reason);
JsResult<Held> close(JSContext* ctx, JSValueConst stream);
JsResult<bool> close_queued_or_in_flight(JSContext* ctx, JSValueConst stream);
JsResult<Held> stored_error(JSContext* ctx, JSValueConst stream);
JsResult<void> update_backpressure(JSContext* ctx, JSValueConst stream, bool backpressure);
JsResult<void> start_erroring(JSContext* ctx, JSValueConst stream, JSValueConst reason);
JsResult<void> finish_erroring(JSContext* ctx, JSValueConst stream);
JsResult<void> reject_close_and_closed_promise_if_needed(JSContext* ctx, JSValueConst stream);

// --- The default controller ----------------------------------------------------------

JsResult<Held> set_up_default_controller(JSContext* ctx, JSValueConst stream, SinkAlgorithms algorithms,
                                         double high_water_mark, Held size);
// The start algorithm's result: undefined when absent.
JsResult<Held> run_start_algorithm(JSContext* ctx, const CallbackMember& start, JSValueConst controller);
JsResult<void> controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error);
JsResult<void> controller_error_if_needed(JSContext* ctx, JSValueConst controller, JSValueConst error);
JsResult<void> controller_clear_algorithms(JSContext* ctx, JSValueConst controller);
// The chunk's size by the strategy; a size function that throws errors the
// stream and gives 1.
JsResult<double> controller_chunk_size(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
JsResult<void> controller_write(JSContext* ctx, JSValueConst controller, JSValueConst chunk, double size);
JsResult<void> advance_queue_if_needed(JSContext* ctx, JSValueConst controller);
bool is_close_sentinel(JSContext* ctx, JSValueConst value);

// --- Writers --------------------------------------------------------------------------

JsResult<Held> acquire_writer(JSContext* ctx, JSValueConst stream, JSValueConst new_target);
// The writer's stream, or TypeError "the writer was released".
JsResult<Held> writer_stream(JSContext* ctx, JSValueConst writer);
JsResult<Held> writer_write(JSContext* ctx, JSValueConst writer, JSValueConst chunk);
JsResult<void> writer_release(JSContext* ctx, JSValueConst writer);
JsResult<void> ensure_ready_promise_rejected(JSContext* ctx, JSValueConst writer, JSValueConst error);

}  // namespace qel_js::web::writable
