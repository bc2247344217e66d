/*
 * Turns constructor arguments into one run of bytes, wraps it in a shared source and gives script
 * a record that is a window onto it. A constructor goes through `read_property_bag`,
 * `collect_parts` and `new_blob_data` to `create_blob` or `create_file`, while native makers start
 * from a ready source. The members reach the record through a brand check, take what they need and
 * let go of the borrow before script objects are made. Object URLs live in the context's store,
 * whose entries hold a `BlobData` copy and two caches filled on demand. Script values are
 * converted before the receiver or the store is borrowed, since a conversion can call back into
 * script.
 */
#include "qel_js/web/blob.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/web/body.h"
#include "qel_js/web/iteration.h"
#include "qel_js/web/streams/readable.h"
#include "qel_util/base64.h"
#include "qel_util/crypto.h"
#include "qel_util/panic.h"
#include "qel_util/siphash.h"
#include "qel_util/utf.h"

namespace qel_js::web::blob {

namespace {

constexpr std::string_view kNotASequence = "blobParts must be a sequence";
constexpr std::string_view kOptionsNotObject = "options must be an object";
constexpr std::string_view kFileNeedsArguments = "File needs bits and a name";

class OwnedBytes final : public ByteSource {
 public:
  explicit OwnedBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Shares ownership of the vector, so the bytes live as long as this source does. `bytes`
// dereferences the pointer without a test; `from_shared` keeps null out by substituting an empty
// owned source.
class SharedBytes final : public ByteSource {
 public:
  explicit SharedBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  std::span<const uint8_t> bytes() const override { return *bytes_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// Keeps its parent alive and asks it for its bytes on each call, so windows can nest: 1..3 over a
// window 2..8 reads bytes 3..5 of the innermost source. `subspan` does no range check of its own,
// so the bounds have to be settled beforehand, as `slice_of` does.
class Window final : public ByteSource {
 public:
  Window(SharedByteSource parent, size_t start, size_t end) : parent_(std::move(parent)), start_(start), end_(end) {}
  std::span<const uint8_t> bytes() const override { return parent_->bytes().subspan(start_, end_ - start_); }

 private:
  SharedByteSource parent_;
  size_t start_, end_;
};

// A missing context state is treated as a broken invariant and not as a script error, so callers
// get a reference and need no failure path.
state::JsContextState& state_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) qel_util::invariant_stop(host::kLiveContext);
  return *st;
}

// Takes the pending exception out as a rejected promise.
JSValue reject_pending(JSContext* ctx) {
  // `JS_GetException` clears the pending slot and hands over ownership. The `Held` keeps the value
  // alive while the promise is built from it.
  Held exception(ctx, JS_GetException(ctx));
  return returned(promise_rejected_with(ctx, exception.get()));
}

// Accepts a Blob or a File, because both record classes return the address of their `BlobData`
// from `blob_part`. That function returns `void*`, so an override has to return exactly a
// `BlobData*` for the cast to hold.
JsResult<Borrowed<BlobData>> blob_of(JSContext* ctx, JSValueConst value) {
  return brand_check_view<BlobData>(ctx, value, kBlobClassName, [](native_functions::WebRecord& record) {
    return static_cast<BlobData*>(record.blob_part());
  });
}

JsResult<Borrowed<FileRecord>> file_of(JSContext* ctx, JSValueConst value) {
  return brand_check<FileRecord>(ctx, value, kFileClassName);
}

// A copy of the receiver's window, or none (with the brand check's error
// pending).
std::optional<std::vector<uint8_t>> window_copy(JSContext* ctx, JSValueConst value) {
  auto blob = blob_of(ctx, value);
  if (!blob) return std::nullopt;
  std::span<const uint8_t> bytes = (*blob)->bytes();
  // Returning a vector lets the borrow end here, before the caller creates script values from the
  // bytes.
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The result is no longer than the input, so the one reservation is enough. "a\r\nb\rc\n" (7
// bytes) becomes "a\nb\nc\n" (6 bytes): the pair shrinks to one LF and the lone CR is replaced.
void replace_line_endings(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    // Steps over the LF of a CR LF pair; otherwise it would be copied on the next turn and the
    // pair would give two line ends. The bound check covers a CR in the last position.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  text = std::move(out);
}

// Appends the bytes of one part.
JsResult<void> append_part(JSContext* ctx, JSValueConst part, bool native_endings, std::vector<uint8_t>& out) {
  // The order of the tests decides how a part is read: blob, then buffer or view, then text. A
  // plain object falls through to its string form, and so do numbers and null, so 7 adds one byte
  // and null adds the four of "null".
  auto blob = read_blob_data(ctx, part);
  if (!blob) return std::unexpected(blob.error());
  if (*blob) {
    std::span<const uint8_t> bytes = (*blob)->bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  }
  if (auto bytes = buffer_source_bytes(ctx, part)) {
    out.insert(out.end(), bytes->begin(), bytes->end());
    return {};
  }
  // An empty result from `buffer_source_bytes` can mean "not a buffer" or a failure. A pending
  // exception tells the two apart, and it has to be reported before the string conversion below
  // runs more script.
  if (JS_HasException(ctx)) return std::unexpected(Pending{});
  auto text = value_to_string(ctx, part);
  if (!text) return std::unexpected(text.error());
  if (native_endings) replace_line_endings(*text);
  out.insert(out.end(), text->begin(), text->end());
  return {};
}

// A relative slice offset: NaN as 0, truncated, negative from the end,
// clamped to [0, size].
double relative_offset(double n, double size) {
  // NaN has to go first: it fails the `n < 0` test, and `std::min` would hand it on to the integer
  // conversion in `blob_slice`.
  if (std::isnan(n)) return 0;
  n = std::trunc(n);
  // With size 10, -3 gives 7, -100 gives 0, 1.5 gives 1 and 100 gives 10. The infinities end at 0
  // and at size, and -0.5 truncates to negative zero, which counts as offset 0.
  return n < 0 ? std::max(size + n, 0.0) : std::min(n, size);
}

// --- Members --------------------------------------------------------------------------

JSValue blob_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // The bag comes first because its endings flag steers how the parts are turned into bytes. A
  // failed step leaves its exception pending, and the marker returned here tells the engine so.
  auto bag = read_property_bag(ctx, arg(argc, argv, 1));
  if (!bag) return JS_EXCEPTION;
  auto bytes = collect_parts(ctx, arg(argc, argv, 0), bag->native_endings);
  if (!bytes) return JS_EXCEPTION;
  return returned(create_blob(ctx, new_target, new_blob_data(std::move(*bytes), std::move(bag->type))));
}

JSValue file_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // Counts arguments, not values: an explicit undefined for the bits passes and gives empty
  // content. After this check `argv[0]` and `argv[1]` can be indexed directly.
  if (argc < 2) {
    throw_type_error(ctx, kFileNeedsArguments);
    return JS_EXCEPTION;
  }
  auto bag = read_property_bag(ctx, arg(argc, argv, 2));
  if (!bag) return JS_EXCEPTION;
  auto bytes = collect_parts(ctx, argv[0], bag->native_endings);
  if (!bytes) return JS_EXCEPTION;
  auto name = value_to_string(ctx, argv[1]);
  if (!name) return JS_EXCEPTION;
  // Tests whether the option was given, not its value, so 0 and NaN are kept. The clock's value is
  // truncated here to match the option, which `read_property_bag` has already truncated.
  const double modified = bag->last_modified ? *bag->last_modified : std::trunc(globals::wall_now_ms(ctx));
  return returned(create_file(ctx, new_target, new_blob_data(std::move(*bytes), std::move(bag->type)),
                              std::move(*name), modified));
}

JSValue blob_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto blob = blob_of(ctx, this_value);
  if (!blob) return JS_EXCEPTION;
  return number_value(ctx, static_cast<double>((*blob)->size()));
}

JSValue blob_type(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto blob = blob_of(ctx, this_value);
  if (!blob) return JS_EXCEPTION;
  return JS_NewStringLen(ctx, (*blob)->type.data(), (*blob)->type.size());
}

JSValue blob_slice(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  std::optional<double> start, end;
  std::string type;
  // Both offsets are converted before the receiver is borrowed, as a `valueOf` can run script that
  // uses this same blob. It also means that the conversions happen even when the receiver turns
  // out not to be a Blob.
  for (const int i : {0, 1}) {
    const JSValueConst value = arg(argc, argv, i);
    // Leaves the optional empty, so that the defaults (0 for the start, the size for the end) can
    // be applied once the size is known.
    if (JS_IsUndefined(value)) continue;
    auto number = to_number(ctx, value);
    if (!number) return JS_EXCEPTION;
    (i == 0 ? start : end) = *number;
  }
  if (const JSValueConst value = arg(argc, argv, 2); !JS_IsUndefined(value)) {
    auto text = value_to_string(ctx, value);
    if (!text) return JS_EXCEPTION;
    type = normalize_type(*text);
  }
  auto blob = blob_of(ctx, this_value);
  if (!blob) return JS_EXCEPTION;
  const double size = static_cast<double>((*blob)->size());
  const double relative_start = relative_offset(start.value_or(0), size);
  const double relative_end = relative_offset(end.value_or(size), size);
  // The offsets count from this blob's own window, so its start is added to reach positions in the
  // shared source. For `slice(2, 8).slice(1, -1)` on ten bytes the second call sees size 6,
  // offsets 1 and 5, and stores the window 3..7.
  BlobData data;
  data.type = std::move(type);
  data.source = (*blob)->source;
  data.backing = (*blob)->backing;
  // Both offsets lie in [0, size], so they convert exactly.
  data.start = (*blob)->start + static_cast<uint64_t>(relative_start);
  // The maximum turns a reversed range into an empty one: `slice(8, 2)` on ten bytes gives 8..8.
  // Without it the window would break the rule that `BlobData::bytes` enforces.
  data.end = (*blob)->start + static_cast<uint64_t>(std::max(relative_start, relative_end));
  // All that is needed has been copied out by now, so the borrow ends before a new object is made.
  // That object is a plain Blob even when the receiver is a File.
  blob->release();
  return returned(create_blob(ctx, JS_UNDEFINED, std::move(data)));
}

// Magic: 0 text, 1 arrayBuffer, 2 bytes.
JSValue blob_read(JSContext* ctx, JSValueConst this_value, int, JSValueConst*, int magic) noexcept {
  // Failures come back as a rejected promise and not as a thrown exception, the brand check
  // included. The three readers share this path and differ in the value they build from the copy.
  std::optional<std::vector<uint8_t>> bytes = window_copy(ctx, this_value);
  if (!bytes) return reject_pending(ctx);
  JSValue result = JS_UNDEFINED;
  switch (magic) {
    case 0: {
      // Malformed sequences are replaced, not rejected: the bytes 41 C3 28 read as "A", U+FFFD and
      // "(".
      const std::string text = qel_util::utf::utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      result = JS_NewStringLen(ctx, text.data(), text.size());
      break;
    }
    case 1:
      result = JS_NewArrayBufferCopy(ctx, bytes->data(), bytes->size());
      break;
    default:
      result = JS_NewUint8ArrayCopy(ctx, bytes->data(), bytes->size());
      break;
  }
  if (JS_IsException(result)) return reject_pending(ctx);
  // `result` is an owned reference. Holding it here frees it on return, after the promise has been
  // made from it.
  Held value(ctx, result);
  return returned(promise_resolved_with(ctx, value.get()));
}

JSValue blob_stream(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto blob = blob_of(ctx, this_value);
  if (!blob) return JS_EXCEPTION;
  // Copies the record, not the bytes: the copy shares the source, so the borrow can end before the
  // stream is built. Unlike the readers, a wrong receiver throws here directly.
  BlobData content = **blob;
  blob->release();
  return returned(bytes_stream(ctx, std::move(content)));
}

JSValue file_name(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto file = file_of(ctx, this_value);
  if (!file) return JS_EXCEPTION;
  return JS_NewStringLen(ctx, (*file)->name.data(), (*file)->name.size());
}

JSValue file_last_modified(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto file = file_of(ctx, this_value);
  if (!file) return JS_EXCEPTION;
  return number_value(ctx, (*file)->last_modified);
}

JSValue file_relative_path(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // The answer does not depend on the record. The check is there so that a receiver that is not a
  // File still throws.
  if (!file_of(ctx, this_value)) return JS_EXCEPTION;
  return JS_NewString(ctx, "");
}

// Gives `blob_read` the plain method signature that the table rows take, with the magic number
// fixed at compile time. The numbers in the rows have to agree with the switch in `blob_read`.
template <int Magic>
JSValue read_entry(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return blob_read(ctx, this_value, argc, argv, Magic);
}

constexpr std::array<MethodEntry, 5> kBlobMethods = {{
    {MethodKind::Named, "slice", blob_slice, 0},
    {MethodKind::Named, "arrayBuffer", read_entry<1>, 0},
    {MethodKind::Named, "bytes", read_entry<2>, 0},
    {MethodKind::Named, "text", read_entry<0>, 0},
    {MethodKind::Named, "stream", blob_stream, 0},
}};
constexpr std::array<AccessorEntry, 2> kBlobAccessors = {{
    {"size", blob_size, nullptr},
    {"type", blob_type, nullptr},
}};
constexpr std::array<AccessorEntry, 3> kFileAccessors = {{
    {"name", file_name, nullptr},
    {"lastModified", file_last_modified, nullptr},
    {"webkitRelativePath", file_relative_path, nullptr},
}};

}  // namespace

// --- Sources and records ---------------------------------------------------------------

SharedByteSource from_bytes(std::vector<uint8_t> bytes) { return std::make_shared<const OwnedBytes>(std::move(bytes)); }

SharedByteSource from_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  if (bytes == nullptr) return from_bytes({});
  return std::make_shared<const SharedBytes>(std::move(bytes));
}

// The end is exclusive, and `start == end` is allowed and gives an empty window. Sources do not
// change once made, so checking the bounds here covers later reads too.
SharedByteSource slice_of(SharedByteSource parent, size_t start, size_t end) {
  if (parent == nullptr || start > end || end > parent->bytes().size()) {
    qel_util::invariant_stop("a blob slice lies inside its parent");
  }
  return std::make_shared<const Window>(std::move(parent), start, end);
}

std::span<const uint8_t> BlobData::bytes() const {
  // A record without a source counts as having no bytes, so 0..0 is the one window it can have.
  std::span<const uint8_t> all = source ? source->bytes() : std::span<const uint8_t>();
  // `start > end` is tested first because the subtraction below is unsigned and would wrap.
  // `subspan` does not check its arguments.
  if (start > end || end > all.size()) qel_util::invariant_stop("a blob's window lies inside its source");
  return all.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

BlobData new_blob_data(std::vector<uint8_t> bytes, std::string type) {
  // The length is read before the vector is moved into the source; afterwards it could no longer
  // be relied on.
  const uint64_t size = bytes.size();
  return BlobData{std::move(type), from_bytes(std::move(bytes)), nullptr, 0, size};
}

BlobData blob_data_of_source(SourceRef source, std::string type) {
  // A null source becomes an empty one, so the size can be read and the record has a source to
  // share. The parent that came with the source ends up in `backing`, which slices pass on.
  if (source.source == nullptr) source.source = from_bytes({});
  const uint64_t size = source.source->bytes().size();
  return BlobData{std::move(type), std::move(source.source), std::move(source.parent), 0, size};
}

JsResult<Held> create_blob(JSContext* ctx, JSValueConst new_target, BlobData data) {
  return create_web_object(ctx, new_target, kBlobClass, std::make_unique<BlobRecord>(std::move(data)));
}

JsResult<Held> create_file(JSContext* ctx, JSValueConst new_target, BlobData data, std::string name,
                           double last_modified) {
  return create_web_object(ctx, new_target, kFileClass,
                           std::make_unique<FileRecord>(std::move(data), std::move(name), last_modified));
}

bool is_blob(JSContext* ctx, JSValueConst value) {
  const uint32_t type = peek_record_type(ctx, value);
  return type == kBlobRecord || type == kFileRecord;
}

JsResult<std::optional<BlobData>> read_blob_data(JSContext* ctx, JSValueConst value) {
  native_functions::WebObjectCell* cell = native_functions::web_object_cell(ctx, value);
  // Covers values that are not web objects and cells without a record. Neither raises an
  // exception, so callers can go on to try other readings of the value.
  if (cell == nullptr || !cell->record) return std::optional<BlobData>();
  const uint32_t type = cell->record->record_type();
  if (type != kBlobRecord && type != kFileRecord) return std::optional<BlobData>();
  // A negative count marks a record in use. The type test comes first, so a busy object of another
  // class is still reported as "none" and not as an error.
  if (cell->borrow < 0) return std::unexpected(throw_used_reentrantly(ctx, kBlobClassName));
  return std::optional<BlobData>(*static_cast<const BlobData*>(cell->record->blob_part()));
}

std::string normalize_type(std::string_view type) {
  std::string out;
  out.reserve(type.size());
  for (const char c : type) {
    const auto byte = static_cast<unsigned char>(c);
    // One byte outside the range discards the whole type: "text/" followed by 0x7F gives the empty
    // string, not "text/".
    if (byte < 0x20 || byte > 0x7E) return {};
    // Plain ASCII arithmetic, independent of the locale: 'T' is 84, and 84 - 65 + 97 is 116, 't'.
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

JsResult<PropertyBag> read_property_bag(JSContext* ctx, JSValueConst options) {
  PropertyBag bag;
  // Null and undefined both mean the defaults. Another primitive such as 5 is an error, while an
  // object without these properties simply yields the defaults.
  if (JS_IsUndefined(options) || JS_IsNull(options)) return bag;
  if (!JS_IsObject(options)) return std::unexpected(throw_type_error(ctx, kOptionsNotObject));
  auto endings = get_property(ctx, options, "endings");
  if (!endings) return std::unexpected(endings.error());
  if (!JS_IsUndefined(endings->get())) {
    auto text = value_to_string(ctx, endings->get());
    if (!text) return std::unexpected(text.error());
    // The match is exact, so "NATIVE" is refused. An absent value skips this block and leaves the
    // endings transparent.
    if (*text == "native")
      bag.native_endings = true;
    else if (*text != "transparent")
      return std::unexpected(throw_type_error(ctx, "invalid endings `" + *text + "`"));
  }
  // Read for a Blob too, although `blob_construct` has no use for the value, so a throwing
  // `lastModified` getter makes `new Blob` fail as well.
  auto modified = get_property(ctx, options, "lastModified");
  if (!modified) return std::unexpected(modified.error());
  if (!JS_IsUndefined(modified->get())) {
    auto number = to_number(ctx, modified->get());
    if (!number) return std::unexpected(number.error());
    // 1.9 becomes 1 and -2.5 becomes -2; `trunc` passes NaN and the infinities through unchanged.
    bag.last_modified = std::trunc(*number);
  }
  auto type = get_property(ctx, options, "type");
  if (!type) return std::unexpected(type.error());
  if (!JS_IsUndefined(type->get())) {
    auto text = value_to_string(ctx, type->get());
    if (!text) return std::unexpected(text.error());
    bag.type = normalize_type(*text);
  }
  return bag;
}

JsResult<std::vector<uint8_t>> collect_parts(JSContext* ctx, JSValueConst parts, bool native_endings) {
  std::vector<uint8_t> out;
  if (JS_IsUndefined(parts)) return out;
  // A primitive string is iterable in script but is refused here, as is null. Undefined has
  // already returned the empty content above.
  if (!JS_IsObject(parts)) return std::unexpected(throw_type_error(ctx, kNotASequence));
  // The callback appends to `out` in iteration order. An error from a part ends the iteration, and
  // the bytes gathered so far are dropped with `out`.
  auto collected = iteration::for_each_value(
      ctx, parts, [&](JSValueConst part) { return append_part(ctx, part, native_endings, out); });
  if (!collected) return std::unexpected(collected.error());
  return out;
}

JsResult<Held> bytes_stream(JSContext* ctx, BlobData content) {
  // The window is copied into the chunk on the first pull; the record only
  // shares the source until then.
  auto pending_content = std::make_shared<std::optional<BlobData>>(std::move(content));
  // The content sits behind a shared pointer, so a copy of this closure would see the same state
  // and could not deliver the bytes a second time.
  NativeBody pull_body = [pending_content](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                           std::span<const JSValue>) -> JsResult<Held> {
    const JSValueConst controller = args.empty() ? JS_UNDEFINED : args[0];
    // Empties the shared slot as it takes the content. A further pull would find nothing and go
    // straight to closing, and the source reference is dropped when this pull returns.
    std::optional<BlobData> taken = std::exchange(*pending_content, std::nullopt);
    // An empty window skips the enqueue, since the streams standard does not accept a zero-length
    // chunk on a byte controller. The stream then just closes.
    if (taken && taken->size() > 0) {
      const std::span<const uint8_t> bytes = taken->bytes();
      Held chunk(ctx, JS_NewUint8ArrayCopy(ctx, bytes.data(), bytes.size()));
      if (JS_IsException(chunk.get())) return std::unexpected(Pending{});
      if (auto enqueued = readable::byte_controller_enqueue(ctx, controller, chunk.get()); !enqueued)
        return std::unexpected(enqueued.error());
    }
    if (auto done = body::close_controller(ctx, controller); !done) return std::unexpected(done.error());
    return promise_resolved_with(ctx, JS_UNDEFINED);
  };
  auto pull = new_native_function(ctx, "", 1, std::move(pull_body));
  if (!pull) return std::unexpected(pull.error());
  auto made = readable::create_byte_stream(ctx, {std::move(*pull), Held()}, {});
  if (!made) return std::unexpected(made.error());
  return std::move(made->stream);
}

ClassMembers blob_members() { return {kBlobMethods, kBlobAccessors, {}, {}, blob_construct}; }

// The method list is empty because `slice`, `stream` and the readers are reached through the Blob
// prototype; `size` and `type` come the same way.
ClassMembers file_members() { return {{}, kFileAccessors, {}, {}, file_construct}; }

// --- Native makers ---------------------------------------------------------------------

JSValue make_blob(JSContext* ctx, std::string type, SourceRef source) {
  return returned(create_blob(ctx, JS_UNDEFINED, blob_data_of_source(std::move(source), std::move(type))));
}

JSValue make_file(JSContext* ctx, std::string name, std::string type, SourceRef source, double last_modified_ms) {
  // The time is stored as the caller gives it; the truncation in `file_construct` does not apply
  // to native files.
  return returned(create_file(ctx, JS_UNDEFINED, blob_data_of_source(std::move(source), std::move(type)),
                              std::move(name), last_modified_ms));
}

// --- Object URLs -----------------------------------------------------------------------

namespace {

constexpr std::string_view kCreateNeedsBlob = "createObjectURL needs a Blob";

// SipHash-1-3 of `value` keyed with `keys`; the first key then goes up by one.
uint64_t keyed_hash(HashKeys& keys, uint64_t value) {
  qel_util::SipHasher13 hasher(keys.k0, keys.k1);
  hasher.write_u64(value);
  // The next hash then runs under a different key even if the value is the same.
  ++keys.k0;
  return hasher.finish();
}

std::atomic<uint64_t> object_url_counter{0};

}  // namespace

std::string hex_token(HashKeys& keys, uint64_t n) {
  // The second hash takes the first as its input, so the order is fixed. Starting with `k0` at 5,
  // the first uses 5, the second uses 6, and the caller gets the keys back with 7.
  const uint64_t first = keyed_hash(keys, n);
  const uint64_t second = keyed_hash(keys, first);
  return fmt::format("{:016x}{:016x}", first, second);
}

std::string random_hex_token(std::atomic<uint64_t>& counter) {
  // Hashing changes the keys, so each thread has its own pair and no lock is needed. They are
  // seeded on the thread's first call.
  thread_local HashKeys keys = [] {
    HashKeys k;
    qel_util::crypto::random_bytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&k.k0), sizeof k.k0));
    qel_util::crypto::random_bytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&k.k1), sizeof k.k1));
    return k;
  }();
  // Each call takes a different counter number, also across threads. Relaxed order is enough
  // because the number is the sole thing shared; no other data is published through it.
  return hex_token(keys, counter.fetch_add(1, std::memory_order_relaxed));
}

std::string random_hex_token() { return random_hex_token(object_url_counter); }

void register_object_url(JSContext* ctx, std::string url, BlobData blob) {
  auto store = state_of(ctx).object_urls.borrow_mut();
  // Adds without looking for an equal URL; `find_entry` would return the older entry. The caches
  // start out empty and are filled by the first load.
  store->push_back(BlobUrlEntry{std::move(url), std::move(blob), nullptr});
}

namespace {

// The pointer leads into the store's own storage, so it holds while the caller keeps the borrow
// and adds or removes no entry.
BlobUrlEntry* find_entry(BlobUrlStore& store, std::string_view url) {
  // Without a "#", `find` gives `npos` and `substr` keeps the whole URL.
  url = url.substr(0, url.find('#'));
  for (BlobUrlEntry& entry : store)
    if (entry.url == url) return &entry;
  return nullptr;
}

}  // namespace

std::optional<BlobData> lookup(JSContext* ctx, std::string_view url) {
  auto store = state_of(ctx).object_urls.borrow_mut();
  // Returns a copy that shares the source, so the result stays usable after the borrow ends and
  // after the URL is revoked.
  if (BlobUrlEntry* entry = find_entry(*store, url)) return entry->blob;
  return std::nullopt;
}

namespace {

// The entry's bytes as one source, made on the first call and kept.
const SharedByteSource& entry_media(BlobUrlEntry& entry) {
  if (!entry.media_cache) {
    const BlobData& b = entry.blob;
    // A window that covers its whole source needs no wrapper, so the source itself is kept. A 2..5
    // window over ten bytes gets a `Window` instead.
    const bool whole = b.start == 0 && b.source && b.end == b.source->bytes().size();
    entry.media_cache = whole ? b.source : slice_of(b.source, static_cast<size_t>(b.start), static_cast<size_t>(b.end));
  }
  return entry.media_cache;
}

}  // namespace

SharedByteSource media_source_of(JSContext* ctx, std::string_view url, std::string* type) {
  if (!url.starts_with("blob:")) return nullptr;
  auto store = state_of(ctx).object_urls.borrow_mut();
  BlobUrlEntry* entry = find_entry(*store, url);
  if (entry == nullptr) return nullptr;
  // Written when an entry is found; otherwise the caller's string keeps its old value.
  if (type != nullptr) *type = entry->blob.type;
  return entry_media(*entry);
}

std::shared_ptr<const std::string> media_data_uri_of(JSContext* ctx, std::string_view url) {
  if (!url.starts_with("blob:")) return nullptr;
  auto store = state_of(ctx).object_urls.borrow_mut();
  BlobUrlEntry* entry = find_entry(*store, url);
  if (entry == nullptr) return nullptr;
  if (!entry->data_uri_cache) {
    const SharedByteSource& bytes = entry_media(*entry);
    if (!bytes) return nullptr;
    const std::string& type = entry->blob.type;
    // A blob of type image/png holding "234" gives "data:image/png;base64,MjM0". Callers share
    // ownership of the string, so one already handed out outlives the entry.
    entry->data_uri_cache = std::make_shared<const std::string>(
        "data:" + (type.empty() ? std::string("application/octet-stream") : type) + ";base64," +
        qel_util::base64::encode(bytes->bytes()));
  }
  return entry->data_uri_cache;
}

JSValue create_object_url(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // Three outcomes: an error with its exception pending, a value that is no Blob, which gets its
  // own TypeError below, or a copy of the record.
  auto blob = read_blob_data(ctx, arg(argc, argv, 0));
  if (!blob) return JS_EXCEPTION;
  if (!*blob) {
    throw_type_error(ctx, kCreateNeedsBlob);
    return JS_EXCEPTION;
  }
  std::string url = std::string(kObjectUrlPrefix) + random_hex_token();
  // The script string is made before the entry is stored. If it fails, no entry is left behind
  // under a URL that script never received, and `url` can be moved away afterwards.
  JSValue result = JS_NewStringLen(ctx, url.data(), url.size());
  if (JS_IsException(result)) return result;
  register_object_url(ctx, std::move(url), std::move(**blob));
  return result;
}

JSValue revoke_object_url(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // Converted before the store is borrowed, because a `toString` can run script that creates or
  // revokes URLs itself.
  auto url = value_to_string(ctx, arg(argc, argv, 0));
  if (!url) return JS_EXCEPTION;
  // The entries leave the store before they are released.
  BlobUrlStore removed;
  {
    auto store = state_of(ctx).object_urls.borrow_mut();
    // Compares the full string, so a URL with a fragment matches nothing. The stable partition
    // keeps the remaining entries in order, which `find_entry` relies on when it picks the first
    // match.
    auto kept = std::stable_partition(store->begin(), store->end(),
                                      [&](const BlobUrlEntry& entry) { return entry.url != *url; });
    // `removed` is declared outside this block, so the blobs are destroyed after the borrow has
    // ended. An unknown URL moves nothing, and the call still returns undefined.
    std::move(kept, store->end(), std::back_inserter(removed));
    store->erase(kept, store->end());
  }
  return JS_UNDEFINED;
}

}  // namespace qel_js::web::blob
