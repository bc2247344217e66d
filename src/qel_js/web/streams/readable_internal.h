// The helpers that the stream sources share among themselves
// (web/streams/readable.cpp, byte_stream.cpp and writable.cpp); not for
// other users.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "qel_js/web/streams/readable.h"

namespace qel_js::web::readable::detail {

JSValueConst first(std::span<const JSValueConst> args);
Held undefined_value(JSContext* ctx);
bool is_undefined(const Held& value);
// Whether `value` is a web object whose record has `type`, borrowed or not.
bool has_record(JSContext* ctx, JSValueConst value, uint32_t type);
// A TypeError object with `message`, not thrown.
Held new_type_error(JSContext* ctx, std::string_view message);
// The pending exception, or a new TypeError, as a rejected promise.
JSValue rejected_with_pending(JSContext* ctx);
JSValue rejected_with_type_error(JSContext* ctx, std::string_view message);
// A promise resolved with `inner`: the wrapper a method hands to script.
JSValue wrapped(JSContext* ctx, JsResult<Held> inner);
PromiseCapability copy_capability(const PromiseCapability& capability);
CallbackMember copy_member(const CallbackMember& member);
void mark_handled(JSContext* ctx, JSValueConst promise);
// `value` reacted to by two functions; the derived promise marked handled.
JsResult<Held> react(JSContext* ctx, JSValueConst value, JSValueConst on_fulfilled, JSValueConst on_rejected);
JsResult<Held> native(JSContext* ctx, NativeBody body, std::vector<Held> bound, int32_t length = 1);
// A native function of a plain body over its call's arguments and the
// values bound to it.
using StepBody = JsResult<Held> (*)(JSContext* ctx, std::span<const JSValueConst> args, std::span<const JSValue> bound);
JsResult<Held> bound_step(JSContext* ctx, StepBody body, std::vector<Held> bound, int32_t length = 1);
JsResult<Held> done_value(JSContext* ctx, JsResult<void> outcome);
// A `desiredSize` getter's answer: null, the number, or the exception.
JSValue desired_size_value(JSContext* ctx, JsResult<std::optional<double>> desired);
void mark_capability(JSRuntime* rt, JS_MarkFunc* mark, const PromiseCapability& capability);
void mark_member(JSRuntime* rt, JS_MarkFunc* mark, const CallbackMember& member);

JsResult<Borrowed<DefaultControllerRecord>> controller_of(JSContext* ctx, JSValueConst value);
// Either reader class (the shared members name the BYOB class).
JsResult<Borrowed<ReaderRecord>> reader_of(JSContext* ctx, JSValueConst value);
JsResult<Borrowed<ReaderRecord>> default_reader_of(JSContext* ctx, JSValueConst value);
JsResult<Held> reader_of_stream(JSContext* ctx, JSValueConst stream);
JsResult<Held> controller_of_stream(JSContext* ctx, JSValueConst stream);
// The source algorithms and pull flags of either controller kind.
JsResult<Borrowed<SourceState>> source_of(JSContext* ctx, JSValueConst controller);
// Calls `start` with the controller and reacts to its outcome: started
// and a pull when it fulfils, an error of the stream when it rejects.
JsResult<void> start_controller(JSContext* ctx, JSValueConst controller, const CallbackMember& start);
// Makes the controller object of class `index` owning `record`, stores it
// as the stream's controller and starts it.
JsResult<void> install_controller(JSContext* ctx, JSValueConst stream, uint32_t index,
                                  std::unique_ptr<native_functions::WebRecord> record, const CallbackMember& start);
// Calls the pull algorithm now, or marks a pull again while one runs.
JsResult<void> pull_source(JSContext* ctx, JSValueConst controller);

// The start of every read: the reader's stream (TypeError when released),
// marked disturbed, with its state, stored error and controller.
struct ReadStart {
  Held stream;
  StreamState state = StreamState::Readable;
  Held error;
  Held controller;
};
JsResult<ReadStart> begin_read(JSContext* ctx, JSValueConst reader);

// What the byte controller adds to the stream-level operations.
JsResult<Held> byte_cancel_steps(JSContext* ctx, JSValueConst controller, JSValueConst reason);
JsResult<void> byte_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request);
JsResult<void> byte_release_steps(JSContext* ctx, JSValueConst controller);
JsResult<bool> has_byob_reader(JSContext* ctx, JSValueConst stream);
JsResult<bool> has_default_reader(JSContext* ctx, JSValueConst stream);
JsResult<void> respond_with_new_view(JSContext* ctx, JSValueConst controller, JSValueConst view);
JsResult<void> pull_into(JSContext* ctx, JSValueConst reader, const ViewParts& view, uint64_t min,
                         ReadRequest request);
// The controller's BYOB request object, or null.
JsResult<Held> byte_controller_get_byob_request(JSContext* ctx, JSValueConst controller);
// The BYOB reader class's constructor and `read`.
JSValue byob_reader_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept;
JSValue byob_reader_read(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
// The stream's `pipeTo` and `pipeThrough`.
JSValue stream_pipe_to(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue stream_pipe_through(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::web::readable::detail

namespace qel_js::web::readable {

// Pulls from a byte stream's source when the stream wants more (the byte
// controller's own "call pull if needed"; byte_stream.cpp).
JsResult<void> byte_controller_call_pull_if_needed(JSContext* ctx, JSValueConst controller);

}  // namespace qel_js::web::readable
