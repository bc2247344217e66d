// Transform streams: TransformStream and its default controller. The two
// sides are an ordinary WritableStream and ReadableStream whose sink and
// source algorithms are native functions of this file: a write runs the
// transformer's `transform` (or passes the chunk on unchanged), the
// readable side's pulls release the writes held back by backpressure, and
// an error, a `terminate`, a cancel or an abort of one side reaches the
// other.
//
// Backpressure lives on the transform stream: while the readable side has
// enough queued, a write waits on the backpressure-change promise, which
// the next pull resolves. The first of close, abort and cancel makes the
// finish promise; the others answer with it.
//
// The text encoder and decoder streams build on `set_up` with native
// transform and flush functions.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"

namespace qel_js::web::streams::transform {

inline constexpr const char* kTransformerNotObject = "the transformer must be an object";
inline constexpr const char* kNotSupportedSuffix = " is not supported";
inline constexpr const char* kCannotEnqueue = "the readable side cannot be enqueued to";
inline constexpr const char* kTerminated = "the TransformStream was terminated";

inline constexpr const char* kStreamName = "TransformStream";
inline constexpr const char* kControllerName = "TransformStreamDefaultController";

class TransformStreamRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kTransformStreamRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  std::optional<PromiseCapability> backpressure_change;
  Held readable;
  Held writable;
  Held controller;
  uint8_t backpressure = 2;  // 0 false, 1 true, 2 not set yet
};

class TransformControllerRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kTransformControllerRecord;
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override;

  std::optional<PromiseCapability> finish;
  Held stream;
  CallbackMember transform;
  CallbackMember flush;
  CallbackMember cancel;
};

ClassMembers stream_members();
ClassMembers controller_members();

// What `set_up` makes; the caller resolves `start`, and neither side
// starts before that.
struct SetUp {
  Held stream;
  Held controller;
  PromiseCapability start;
};
struct Strategies {
  double writable_high_water_mark = 1;
  Held writable_size;
  double readable_high_water_mark = 0;
  Held readable_size;
};
JsResult<SetUp> set_up(JSContext* ctx, JSValueConst new_target, CallbackMember transform, CallbackMember flush,
                       CallbackMember cancel, Strategies strategies);
JsResult<void> controller_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
JsResult<void> set_backpressure(JSContext* ctx, JSValueConst stream, bool backpressure);

}  // namespace qel_js::web::streams::transform
