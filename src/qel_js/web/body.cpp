#include "qel_js/web/body.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "qel_core/url/code_points.h"
#include "qel_js/context/heap.h"
#include "qel_js/web/blob.h"
#include "qel_js/web/encoding.h"
#include "qel_js/web/form.h"
#include "qel_js/web/form_data.h"
#include "qel_js/web/headers.h"
#include "qel_js/web/request.h"
#include "qel_js/web/response.h"
#include "qel_js/web/streams/readable.h"
#include "qel_js/web/url.h"
#include "qel_util/page_warmer.h"

namespace qel_js::web::body {
namespace {

constexpr std::string_view kTextContentType = "text/plain;charset=UTF-8";
constexpr std::string_view kUrlencodedContentType = "application/x-www-form-urlencoded;charset=UTF-8";

blob::SharedByteSource copy_of(std::span<const uint8_t> bytes) {
  return blob::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::span<const uint8_t> bytes_of(const blob::SharedByteSource& source) {
  return source == nullptr ? std::span<const uint8_t>() : source->bytes();
}

// The pending exception taken out of the context, as a value.
Held take_exception(JSContext* ctx) { return Held(ctx, JS_GetException(ctx)); }

// The pending exception as a rejected promise (the native entry's value).
JSValue rejected_with_pending(JSContext* ctx) { return returned(promise_rejected_with(ctx, take_exception(ctx).get())); }

JsResult<Held> new_uint8_array(JSContext* ctx, std::span<const uint8_t> bytes) {
  Held array(ctx, JS_NewUint8ArrayCopy(ctx, bytes.data(), bytes.size()));
  if (JS_IsException(array.get())) return std::unexpected(Pending{});
  return array;
}

// The combined values of the owner's headers named `names` (lower case),
// in their order.
template <size_t N>
JsResult<std::array<std::optional<std::string>, N>> owner_header_values(JSContext* ctx, JSValueConst owner,
                                                                         const std::array<std::string_view, N>& names) {
  Held headers_value;
  if (peek_record_type(ctx, owner) == kRequestRecord) {
    auto record = request::borrow(ctx, owner);
    if (!record) return std::unexpected(record.error());
    headers_value = (*record)->headers.clone();
  } else {
    auto record = response::borrow(ctx, owner);
    if (!record) return std::unexpected(record.error());
    headers_value = (*record)->headers.clone();
  }
  auto headers = headers::borrow(ctx, headers_value.get());
  if (!headers) return std::unexpected(headers.error());
  std::array<std::optional<std::string>, N> values;
  for (size_t i = 0; i < N; ++i) values[i] = headers::combined_value((*headers)->list, names[i]);
  return values;
}

// The length of the owner's body as its Content-Length announces it: 0
// when there is none, when it is not one decimal number, or when a
// Content-Encoding says the bytes read (decoded) are not the bytes counted.
// Only a response the network gave ("basic", its headers immutable) is
// held to its header; a script's own Request or Response says what it
// likes there, and its body is read as it comes.
JsResult<uint64_t> announced_length(JSContext* ctx, JSValueConst owner) {
  if (peek_record_type(ctx, owner) != kResponseRecord) return 0;
  {
    auto record = response::borrow(ctx, owner);
    if (!record) return std::unexpected(record.error());
    if ((*record)->type != "basic") return 0;
  }
  auto values = owner_header_values(ctx, owner, std::array<std::string_view, 2>{"content-length", "content-encoding"});
  if (!values) return std::unexpected(values.error());
  const auto& [length, coding] = *values;
  if (!length || coding) return 0;
  uint64_t announced = 0;
  const char* end = length->data() + length->size();
  const auto parsed = std::from_chars(length->data(), end, announced);
  return parsed.ec == std::errc() && parsed.ptr == end && !length->empty() ? announced : 0;
}

// --- Reading a stream to its end --------------------------------------------------

// The backing store of a collected body's buffer: a block of the runtime's
// heap, as the engine's own buffers are.
void* runtime_block(JSRuntime* rt, void*, void* ptr, size_t size) noexcept {
  if (size == 0) {
    js_free_rt(rt, ptr);
    return nullptr;
  }
  return js_realloc_rt(rt, ptr, size);
}

// The bytes of a body read to its end, in one block of the runtime's heap
// grown by realloc (a large block grows by having its pages moved, not
// copied) and handed to the result's buffer as it is: each byte is copied
// once, from its chunk into the block. The block counts against the
// script's heap limit, and is never asked past it: a refused allocation
// would stop the script, where a body that does not fit is an error the
// script can catch. The block leaves `kLeftToTheScript` of the limit to
// the rest of the script (the chunks on their way, the handlers that take
// the result); when even the bytes read so far do not fit, a collection
// runs before the body is refused.
//
// A body whose length is announced gets a block of that length at its
// first chunk, never moved or cut while the body keeps to it. Any other
// block doubles, and near the limit grows by half of the room left:
// doubling a block just short of a body's length would ask for twice the
// body.
class CollectedBytes {
 public:
  static constexpr size_t kLeftToTheScript = size_t{8} << 20;

  // `announced`: the body's length, 0 when not known.
  CollectedBytes(JSRuntime* rt, uint64_t announced) : rt_(rt), announced_(announced) {}
  CollectedBytes(const CollectedBytes&) = delete;
  CollectedBytes& operator=(const CollectedBytes&) = delete;
  ~CollectedBytes() { js_free_rt(rt_, data_); }

  // Whether a block of the announced length fits the limit (after a
  // collection if needed); true when none is announced.
  bool announced_fits() { return announced_ == 0 || fits(announced_); }

  // False when the bytes do not fit the limit or no block could be had.
  bool append(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > capacity_ - size_ && !grow(size_ + bytes.size())) return false;
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    warm_ahead();
    return true;
  }

  // A Uint8Array of the bytes, whose buffer takes the block over (cut to
  // the bytes' length); nothing is left here.
  JsResult<Held> take_array(JSContext* ctx) {
    if (size_ == 0) return new_uint8_array(ctx, {});
    if (size_ < capacity_) {
      if (void* cut = js_realloc_rt(rt_, data_, size_); cut != nullptr) data_ = static_cast<uint8_t*>(cut);
    }
    JSValue buffer = JS_NewArrayBuffer(ctx, data_, size_, 0, runtime_block, nullptr, false);
    if (JS_IsException(buffer)) return std::unexpected(Pending{});
    data_ = nullptr;
    size_ = capacity_ = warmed_ = 0;
    Held held(ctx, buffer);
    JSValueConst args[1] = {held.get()};
    Held array(ctx, JS_NewTypedArray(ctx, 1, args, JS_TYPED_ARRAY_UINT8));
    if (JS_IsException(array.get())) return std::unexpected(Pending{});
    return array;
  }

 private:
  // The window past the bytes written is queued for the page warmer
  // (qel_util/page_warmer.h) once the writes come within a window of what
  // was queued before: a large body's fresh pages are then made resident
  // on the warmer's thread while chunks are still arriving, instead of
  // faulted in one at a time by the copies. At most a window of the block
  // is resident ahead of the bytes.
  static constexpr size_t kWarmWindow = size_t{4} << 20;
  void warm_ahead() {
    if (capacity_ < kWarmWindow || size_ + kWarmWindow <= warmed_) return;
    const size_t from = std::max(warmed_, size_);
    const size_t to = std::min(capacity_, from + kWarmWindow);
    if (to > from && qel_util::page_warmer::available() && qel_util::page_warmer::submit(data_ + from, to - from))
      warmed_ = to;
  }

  // What the block's growth may ask beyond the bytes: the allocator's
  // header and a mapped block's rounding to whole pages.
  static constexpr size_t kBlockSlack = 4096;

  // The largest size the block may take now.
  uint64_t largest_block() const {
    const uint64_t room = heap::headroom(rt_);
    constexpr uint64_t kSpare = kLeftToTheScript + kBlockSlack;
    if (room <= kSpare) return capacity_;
    return room - kSpare > std::numeric_limits<uint64_t>::max() - capacity_ ? std::numeric_limits<uint64_t>::max()
                                                                            : capacity_ + (room - kSpare);
  }

  // Whether the block may become `size` bytes, running a collection first
  // when it may not (garbage holding heap, such as chunks already read).
  bool fits(uint64_t size) {
    if (size <= largest_block()) return true;
    JS_RunGC(rt_);
    return size <= largest_block();
  }

  bool grow(size_t need) {
    if (!fits(need)) return false;
    size_t wanted = announced_ >= need ? announced_ : std::max(need, std::max<size_t>(capacity_ * 2, 4096));
    if (const uint64_t most = largest_block(); wanted > most) wanted = need + (most - need) / 2;
    void* grown = js_realloc_rt(rt_, data_, wanted);
    if (grown == nullptr) return false;
    // A block copied elsewhere has fresh pages past what was written.
    if (grown != data_) warmed_ = std::min(warmed_, size_);
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = wanted;
    return true;
  }

  JSRuntime* rt_;
  uint64_t announced_;
  size_t warmed_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// What the steps of one read share: the collected bytes, and whether a
// read is being issued now (a chunk that arrives inside it asks for the
// next read instead of issuing it, so queued chunks do not nest calls).
struct ReadState {
  ReadState(JSRuntime* rt, uint64_t announced) : bytes(rt, announced) {}
  CollectedBytes bytes;
  bool issuing = false;
  bool again = false;
};

struct ReadContext {
  Held reader;
  PromiseCapability capability;
};

void issue_reads(JSContext* ctx, const std::shared_ptr<ReadState>& state, const ReadContext& read);

void reject_read(JSContext* ctx, const ReadContext& read, JSValueConst error) {
  reject_capability(ctx, read.capability, error);
}

// Ends a read with the pending exception: the stream is cancelled with it
// (so the fetch under it stops) and the read's promise rejected with it.
void cancel_and_reject(JSContext* ctx, const ReadContext& read) {
  Held error = take_exception(ctx);
  auto stream = readable::reader_stream(ctx, read.reader.get());
  if (stream) {
    if (!readable::cancel_stream(ctx, stream->get(), error.get())) report_pending_exception(ctx);
  } else {
    report_pending_exception(ctx);
  }
  reject_read(ctx, read, error.get());
}

ReadContext context_of(JSContext* ctx, std::span<const JSValue> bound) {
  return ReadContext{Held::dup(ctx, bound[0]),
                     {Held::dup(ctx, bound[1]), Held::dup(ctx, bound[2]), Held::dup(ctx, bound[3])}};
}

std::vector<Held> bound_of(const ReadContext& read) {
  return held_list(read.reader.clone(), read.capability.promise.clone(), read.capability.resolve.clone(),
                   read.capability.reject.clone());
}

JsResult<Held> chunk_step(JSContext* ctx, const std::shared_ptr<ReadState>& state, std::span<const JSValueConst> args,
                          std::span<const JSValue> bound) {
  const ReadContext read = context_of(ctx, bound);
  const JSValueConst chunk = args.empty() ? JS_UNDEFINED : args[0];
  const bool view = view_parts(ctx, chunk).has_value();
  std::optional<std::span<const uint8_t>> bytes;
  if (view) bytes = buffer_source_bytes(ctx, chunk);
  if (JS_HasException(ctx)) {
    reject_read(ctx, read, take_exception(ctx).get());
    return Held();
  }
  if (!view || !bytes) {
    throw_type_error(ctx, kBadChunk);
    cancel_and_reject(ctx, read);
    return Held();
  }
  if (!state->bytes.append(*bytes)) {
    throw_range_error(ctx, kBodyTooLarge);
    cancel_and_reject(ctx, read);
    return Held();
  }
  if (state->issuing)
    state->again = true;
  else
    issue_reads(ctx, state, read);
  return Held();
}

// Issues reads until one is left pending: every chunk delivered at once
// asks for one more, made of the same three steps.
void issue_reads(JSContext* ctx, const std::shared_ptr<ReadState>& state, const ReadContext& read) {
  NativeBody on_chunk = [state](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                std::span<const JSValue> bound) { return chunk_step(ctx, state, args, bound); };
  NativeBody on_close = [state](JSContext* ctx, JSValueConst, std::span<const JSValueConst>,
                                std::span<const JSValue> bound) -> JsResult<Held> {
    const ReadContext read = context_of(ctx, bound);
    auto array = state->bytes.take_array(ctx);
    if (!array) {
      reject_read(ctx, read, take_exception(ctx).get());
      return Held();
    }
    resolve_capability(ctx, read.capability, array->get());
    return Held();
  };
  NativeBody on_error = [](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                           std::span<const JSValue> bound) -> JsResult<Held> {
    reject_read(ctx, context_of(ctx, bound), args.empty() ? JS_UNDEFINED : args[0]);
    return Held();
  };
  auto chunk = new_native_function(ctx, "", 1, std::move(on_chunk), bound_of(read));
  if (!chunk) return reject_read(ctx, read, take_exception(ctx).get());
  auto close = new_native_function(ctx, "", 0, std::move(on_close), bound_of(read));
  if (!close) return reject_read(ctx, read, take_exception(ctx).get());
  auto error = new_native_function(ctx, "", 1, std::move(on_error), bound_of(read));
  if (!error) return reject_read(ctx, read, take_exception(ctx).get());
  state->again = true;
  while (state->again) {
    state->again = false;
    state->issuing = true;
    const bool issued =
        readable::default_reader_read(ctx, read.reader.get(),
                                      readable::ReadRequest::of_callbacks(chunk->clone(), close->clone(), error->clone()))
            .has_value();
    state->issuing = false;
    if (!issued) return reject_read(ctx, read, take_exception(ctx).get());
  }
}

// --- Reading methods ------------------------------------------------------------------

enum class ReadAs : uint8_t { ArrayBuffer, Blob, Bytes, FormData, Json, Text };

JsResult<Held> convert(JSContext* ctx, ReadAs as, const std::string& content_type, JSValueConst array) {
  const std::span<const uint8_t> bytes = buffer_source_bytes(ctx, array).value_or(std::span<const uint8_t>());
  switch (as) {
    case ReadAs::Bytes:
      // The consumed array is fresh and seen by nothing else.
      return Held::dup(ctx, array);
    case ReadAs::ArrayBuffer: {
      // The consumed array owns a buffer of exactly its bytes.
      size_t offset = 0, length = 0, per_element = 0;
      Held buffer(ctx, JS_GetTypedArrayBuffer(ctx, array, &offset, &length, &per_element));
      if (JS_IsException(buffer.get())) return std::unexpected(Pending{});
      return buffer;
    }
    case ReadAs::Blob:
      return blob::create_blob(ctx, JS_UNDEFINED,
                               blob::new_blob_data(std::vector<uint8_t>(bytes.begin(), bytes.end()), content_type));
    case ReadAs::Text: {
      const std::string text = decode_utf8(bytes);
      Held string(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
      if (JS_IsException(string.get())) return std::unexpected(Pending{});
      return string;
    }
    case ReadAs::Json: {
      const std::string text = decode_utf8(bytes);
      Held value(ctx, JS_ParseJSON(ctx, text.c_str(), text.size(), "<json>"));
      if (JS_IsException(value.get())) return std::unexpected(Pending{});
      return value;
    }
    case ReadAs::FormData:
      return form::parse_form_body(ctx, content_type, bytes);
  }
  return Held();
}

JSValue read_as(JSContext* ctx, JSValueConst owner, ReadAs as) noexcept {
  std::string content_type;
  if (as == ReadAs::Blob || as == ReadAs::FormData) {
    auto type = owner_content_type(ctx, owner);
    if (!type) return rejected_with_pending(ctx);
    content_type = as == ReadAs::Blob ? qel_core::url::ascii_lowercase(*type) : std::move(*type);
  }
  auto consumed = consume(ctx, owner);
  if (!consumed) return rejected_with_pending(ctx);
  NativeBody body = [as, content_type](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                       std::span<const JSValue>) {
    return convert(ctx, as, content_type, args.empty() ? JS_UNDEFINED : args[0]);
  };
  auto conversion = new_native_function(ctx, "", 1, std::move(body));
  if (!conversion) return rejected_with_pending(ctx);
  auto derived = promise_then(ctx, consumed->get(), conversion->get(), JS_UNDEFINED);
  if (!derived) return rejected_with_pending(ctx);
  return derived->release();
}

template <ReadAs As>
JSValue read_method(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return read_as(ctx, this_value, As);
}

JSValue body_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  blob::SharedByteSource bytes;
  bool used = false;
  {
    auto data = borrow(ctx, this_value);
    if (!data) return JS_EXCEPTION;
    if ((*data)->has_stream()) return JS_DupValue(ctx, (*data)->stream.get());
    if ((*data)->bytes == nullptr) return JS_NULL;
    bytes = (*data)->bytes;
    used = (*data)->used;
  }
  auto stream = stream_from_bytes(ctx, std::move(bytes));
  if (!stream) return JS_EXCEPTION;
  // A body whose bytes were taken gives a stream that is disturbed and
  // closed at once.
  if (used && !readable::cancel_stream(ctx, stream->get(), JS_UNDEFINED)) return JS_EXCEPTION;
  auto data = borrow(ctx, this_value);
  if (!data) return JS_EXCEPTION;
  // The body keeps the first stream made for it.
  if ((*data)->has_stream()) return JS_DupValue(ctx, (*data)->stream.get());
  (*data)->stream = stream->clone();
  return stream->release();
}

JSValue body_used_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto used = is_used(ctx, this_value);
  return used ? JS_NewBool(ctx, *used) : JS_EXCEPTION;
}

constexpr std::array<MethodEntry, 6> kReadingMethods = {{
    {MethodKind::Named, "arrayBuffer", read_method<ReadAs::ArrayBuffer>, 0},
    {MethodKind::Named, "blob", read_method<ReadAs::Blob>, 0},
    {MethodKind::Named, "bytes", read_method<ReadAs::Bytes>, 0},
    {MethodKind::Named, "formData", read_method<ReadAs::FormData>, 0},
    {MethodKind::Named, "json", read_method<ReadAs::Json>, 0},
    {MethodKind::Named, "text", read_method<ReadAs::Text>, 0},
}};

constexpr std::array<AccessorEntry, 2> kAccessors = {{
    {"body", body_getter, nullptr},
    {"bodyUsed", body_used_getter, nullptr},
}};

// The stream record's disturbed flag and whether a reader holds it.
struct StreamLook {
  bool disturbed = false;
  bool locked = false;
  Held controller;
};

JsResult<StreamLook> look_at_stream(JSContext* ctx, JSValueConst stream) {
  auto record = readable::stream_of(ctx, stream);
  if (!record) return std::unexpected(record.error());
  return StreamLook{(*record)->disturbed, !JS_IsUndefined((*record)->reader.get()), (*record)->controller.clone()};
}

}  // namespace

OwnerMembers owner_members(JSCFunction* clone, std::span<const AccessorEntry> own_getters) {
  OwnerMembers out;
  out.methods.push_back({MethodKind::Named, "clone", clone, 0});
  out.methods.insert(out.methods.end(), kReadingMethods.begin(), kReadingMethods.end());
  out.accessors.assign(own_getters.begin(), own_getters.end());
  out.accessors.insert(out.accessors.end(), kAccessors.begin(), kAccessors.end());
  return out;
}

JsResult<Extracted> extract(JSContext* ctx, JSValueConst value) {
  Extracted out;
  auto blob_data = blob::read_blob_data(ctx, value);
  if (!blob_data) return std::unexpected(blob_data.error());
  if (*blob_data) {
    out.body.bytes = copy_of((*blob_data)->bytes());
    if (!(*blob_data)->type.empty()) out.content_type = (*blob_data)->type;
    return out;
  }
  if (auto bytes = buffer_source_bytes(ctx, value)) {
    out.body.bytes = copy_of(*bytes);
    return out;
  }
  if (JS_HasException(ctx)) return std::unexpected(Pending{});
  const uint32_t type = peek_record_type(ctx, value);
  if (type == kFormDataRecord) {
    form_data::EntryList entries;
    {
      auto record = form_data::borrow(ctx, value);
      if (!record) return std::unexpected(record.error());
      entries = form_data::copy_entries((*record)->entries);
    }
    auto encoded = form::encode_multipart(ctx, entries, form::multipart_boundary());
    if (!encoded) return std::unexpected(encoded.error());
    out.body.bytes = blob::from_bytes(std::move(encoded->bytes));
    out.content_type = std::move(encoded->content_type);
    out.form_data = true;
    return out;
  }
  if (type == kUrlSearchParamsRecord) {
    auto record = url_search_params::record_of(ctx, value);
    if (!record) return std::unexpected(record.error());
    const std::string text = url_search_params::serialize_pairs((*record)->list);
    out.body.bytes = copy_of({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    out.content_type = std::string(kUrlencodedContentType);
    return out;
  }
  if (type == kReadableStreamRecord) {
    auto look = look_at_stream(ctx, value);
    if (!look) return std::unexpected(look.error());
    if (look->disturbed || look->locked) return std::unexpected(throw_type_error(ctx, kStreamDisturbed));
    out.body.stream = Held::dup(ctx, value);
    return out;
  }
  auto text = value_to_string(ctx, value);
  if (!text) return std::unexpected(text.error());
  out.body.bytes = copy_of({reinterpret_cast<const uint8_t*>(text->data()), text->size()});
  out.content_type = std::string(kTextContentType);
  return out;
}

JsResult<void> write_content_type(JSContext* ctx, JSValueConst headers, const Extracted& extracted, bool replace) {
  if (!extracted.content_type) return {};
  auto record = headers::borrow(ctx, headers);
  if (!record) return std::unexpected(record.error());
  if (replace) return headers::set_entry(ctx, **record, "content-type", *extracted.content_type);
  if (headers::has_content_type((*record)->list)) return {};
  return headers::append_entry(ctx, **record, "content-type", *extracted.content_type);
}

JsResult<Borrowed<BodyData>> borrow(JSContext* ctx, JSValueConst owner) {
  return brand_check_view<BodyData>(ctx, owner, kClassName, [](native_functions::WebRecord& record) {
    return static_cast<BodyData*>(record.body_part());
  });
}

JsResult<bool> is_used(JSContext* ctx, JSValueConst owner) {
  Held stream;
  {
    auto data = borrow(ctx, owner);
    if (!data) return std::unexpected(data.error());
    if ((*data)->used) return true;
    if (!(*data)->has_stream()) return false;
    stream = (*data)->stream.clone();
  }
  auto look = look_at_stream(ctx, stream.get());
  if (!look) return std::unexpected(look.error());
  return look->disturbed;
}

JsResult<Held> consume(JSContext* ctx, JSValueConst owner) {
  blob::SharedByteSource bytes;
  Held stream;
  {
    auto data = borrow(ctx, owner);
    if (!data) return std::unexpected(data.error());
    if (!(*data)->has_stream()) {
      if ((*data)->used) return std::unexpected(throw_type_error(ctx, kConsumed));
      // A null body is never marked used.
      if ((*data)->bytes != nullptr) (*data)->used = true;
      bytes = (*data)->bytes;
    } else {
      stream = (*data)->stream.clone();
    }
  }
  if (JS_IsUndefined(stream.get())) {
    auto array = new_uint8_array(ctx, bytes_of(bytes));
    if (!array) return std::unexpected(array.error());
    return promise_resolved_with(ctx, array->get());
  }
  auto look = look_at_stream(ctx, stream.get());
  if (!look) return std::unexpected(look.error());
  if (look->disturbed || look->locked) return std::unexpected(throw_type_error(ctx, kConsumed));
  auto reader = readable::acquire_default_reader(ctx, JS_UNDEFINED, stream.get());
  if (!reader) return std::unexpected(reader.error());
  auto capability = new_promise_capability(ctx);
  if (!capability) return std::unexpected(capability.error());
  auto announced = announced_length(ctx, owner);
  if (!announced) return std::unexpected(announced.error());
  Held promise = capability->promise.clone();
  auto state = std::make_shared<ReadState>(JS_GetRuntime(ctx), *announced);
  ReadContext read{std::move(*reader), std::move(*capability)};
  if (state->bytes.announced_fits()) {
    issue_reads(ctx, state, read);
  } else {
    // Refused before a byte is read.
    throw_range_error(ctx, kBodyTooLarge);
    cancel_and_reject(ctx, read);
  }
  return promise;
}

JsResult<Held> stream_from_bytes(JSContext* ctx, blob::SharedByteSource bytes) {
  return blob::bytes_stream(ctx, blob::blob_data_of_source({std::move(bytes), nullptr}, ""));
}

JsResult<void> close_controller(JSContext* ctx, JSValueConst controller) {
  if (peek_record_type(ctx, controller) != kByteControllerRecord)
    return readable::default_controller_close(ctx, controller);
  if (auto closed = readable::byte_controller_close(ctx, controller); !closed) return closed;
  auto state = readable::borrow_byte_controller(ctx, controller);
  if (!state) return std::unexpected(state.error());
  const bool pending = !(*state)->pending.empty();
  state->release();
  if (pending) return readable::byte_controller_respond(ctx, controller, 0);
  return {};
}

std::string decode_utf8(std::span<const uint8_t> bytes) {
  encoding::TextDecoderState state;
  return encoding::decode(state, bytes, false).value_or(std::string());
}

JsResult<BodyData> clone(JSContext* ctx, JSValueConst owner) {
  auto used = is_used(ctx, owner);
  if (!used) return std::unexpected(used.error());
  if (*used) return std::unexpected(throw_type_error(ctx, kConsumed));
  Held stream;
  {
    auto data = borrow(ctx, owner);
    if (!data) return std::unexpected(data.error());
    if (!(*data)->has_stream()) return BodyData{(*data)->bytes, Held(), false};
    stream = (*data)->stream.clone();
  }
  auto look = look_at_stream(ctx, stream.get());
  if (!look) return std::unexpected(look.error());
  if (look->locked) return std::unexpected(throw_type_error(ctx, kLocked));
  auto branches = peek_record_type(ctx, look->controller.get()) == kByteControllerRecord
                      ? readable::byte_tee(ctx, stream.get())
                      : readable::default_tee(ctx, stream.get());
  if (!branches) return std::unexpected(branches.error());
  auto data = borrow(ctx, owner);
  if (!data) return std::unexpected(data.error());
  (*data)->stream = std::move(branches->branch1);
  return BodyData{nullptr, std::move(branches->branch2), false};
}

JsResult<std::string> owner_content_type(JSContext* ctx, JSValueConst owner) {
  auto values = owner_header_values(ctx, owner, std::array<std::string_view, 1>{"content-type"});
  if (!values) return std::unexpected(values.error());
  return (*values)[0].value_or(std::string());
}

}  // namespace qel_js::web::body
