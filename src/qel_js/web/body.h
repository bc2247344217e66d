// The body that Request and Response share: what a constructor's body
// value becomes (bytes with a content type, or a ReadableStream kept as it
// is), the one-time reading of it as bytes, text, JSON, a Blob or a
// FormData, the `body` stream made on demand, and the cloning of a body.
//
// Bytes stay shared: extraction copies the given value once into an
// immutable source, clones of the owner share that source, the `body`
// stream reads it without a copy until its one chunk is made, and only the
// reading results copy it again. A body is read once: a reading method
// marks a bytes body used, and a stream body is used once it is disturbed
// (read from or cancelled). A null body (no bytes, no stream) is never
// marked used and reads as empty every time.
//
// Reading a stream body takes a default reader (the stream stays locked),
// appends every chunk's bytes (typed arrays and DataViews only) to one
// buffer and delivers them when the stream closes. The reading methods
// never throw: a wrong receiver or a used body gives a rejected promise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/byte_source.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::body {

inline constexpr const char* kClassName = "Body";
inline constexpr std::string_view kConsumed = "Body has already been consumed";
inline constexpr std::string_view kLocked = "the body is locked";
inline constexpr std::string_view kStreamDisturbed = "the body stream is disturbed or locked";
inline constexpr std::string_view kBadChunk = "the body stream gave a chunk that is not a Uint8Array";
// The RangeError of a body read whole that does not fit the script's heap.
inline constexpr std::string_view kBodyTooLarge =
    "the body does not fit in the script's memory: read it in chunks through response.body";

// The body inside a Request's or Response's record (its `body_part`).
struct BodyData {
  blob::SharedByteSource bytes;  // null: no bytes
  Held stream;                   // undefined: no stream
  bool used = false;

  bool has_stream() const { return !JS_IsUndefined(stream.get()); }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const { stream.mark(rt, mark); }
};

// A body value as extraction gives it: the body and its content type.
struct Extracted {
  BodyData body;
  std::optional<std::string> content_type;
  bool form_data = false;  // the value was a FormData object
};

// The body of a value that is neither undefined nor null: a Blob's window,
// a BufferSource's bytes, a FormData as multipart/form-data, a
// URLSearchParams as urlencoded text, a ReadableStream itself (neither
// disturbed nor locked), else the value's string as UTF-8.
JsResult<Extracted> extract(JSContext* ctx, JSValueConst value);

// Writes the extracted content type, if any, into the Headers object
// `headers`: appended when its list has no "content-type" entry; with
// `replace`, set over any it has.
JsResult<void> write_content_type(JSContext* ctx, JSValueConst headers, const Extracted& extracted, bool replace);

// The body of a Request or Response, borrowed exclusively.
JsResult<Borrowed<BodyData>> borrow(JSContext* ctx, JSValueConst owner);
// `bodyUsed`: the used flag, or whether the stream is disturbed.
JsResult<bool> is_used(JSContext* ctx, JSValueConst owner);
// A promise of a Uint8Array of the whole body; a used or locked body
// throws "Body has already been consumed".
JsResult<Held> consume(JSContext* ctx, JSValueConst owner);

// A byte stream that gives the source's bytes as one chunk (none when
// empty) and closes.
JsResult<Held> stream_from_bytes(JSContext* ctx, blob::SharedByteSource bytes);
// Closes either controller kind; a byte controller's pending BYOB request
// is then answered with zero bytes.
JsResult<void> close_controller(JSContext* ctx, JSValueConst controller);
// UTF-8 with one leading byte-order mark dropped and every invalid
// sequence replaced by U+FFFD.
std::string decode_utf8(std::span<const uint8_t> bytes);

// The body for a clone of `owner`: the same shared bytes, or the second
// branch of a tee of the owner's stream (the owner keeps the first).
JsResult<BodyData> clone(JSContext* ctx, JSValueConst owner);
// The combined "content-type" value of the owner's headers ("" without
// one), as stored.
JsResult<std::string> owner_content_type(JSContext* ctx, JSValueConst owner);

// The member lists of a class that owns a body: its `clone` and then the
// six reading methods; its own getters and then `body` and `bodyUsed`.
struct OwnerMembers {
  std::vector<MethodEntry> methods;
  std::vector<AccessorEntry> accessors;
};
OwnerMembers owner_members(JSCFunction* clone, std::span<const AccessorEntry> own_getters);

}  // namespace qel_js::web::body
