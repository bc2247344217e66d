// The script's Blob and File classes and their native record, and the
// context's store of object URLs ("blob:qel://app/" and a random token)
// through which fetches and element loads find a blob's bytes again.
//
// A byte source is a thread-safe shared, immutable run of bytes: owned
// bytes, or a window of a parent source. A Blob's record (`BlobData`) is a
// window (start, end) onto one source with a MIME type; copies and slices
// share the source, so handing a blob on or slicing it never copies its
// bytes, and only the readers (`text`, `arrayBuffer`, `bytes`, `stream`)
// copy the window, once. A File's record is a `BlobData` followed by a name
// and a last-modified time; the File prototype inherits from the Blob
// prototype, so every Blob member works on a File.
//
// The constructors read their options before their parts (the options'
// getters run first, and a bad options value is reported before bad
// parts). Line endings "native" turn CR LF and lone CR into LF on every
// platform. `slice` truncates its offsets toward zero; `text` keeps a
// leading byte-order mark; `lastModified` keeps NaN and the infinities.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/byte_source.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::blob {

// A record over a fresh source holding `bytes`, window 0 to their length,
// no backing.
BlobData new_blob_data(std::vector<uint8_t> bytes, std::string type);
// A record over the whole of a native source.
BlobData blob_data_of_source(SourceRef source, std::string type);

class BlobRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kBlobRecord;
  explicit BlobRecord(BlobData d) : data(std::move(d)) {}
  uint32_t record_type() const override { return kRecordType; }
  void* blob_part() override { return &data; }
  BlobData data;
};

class FileRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kFileRecord;
  FileRecord(BlobData d, std::string n, double modified)
      : data(std::move(d)), name(std::move(n)), last_modified(modified) {}
  uint32_t record_type() const override { return kRecordType; }
  void* blob_part() override { return &data; }
  BlobData data;
  std::string name;
  double last_modified = 0;
};

inline constexpr const char* kBlobClassName = "Blob";
inline constexpr const char* kFileClassName = "File";

// A new Blob (File) object owning the record; the prototype is new.target's
// `prototype` when that is an object, else the intrinsic one.
JsResult<Held> create_blob(JSContext* ctx, JSValueConst new_target, BlobData data);
JsResult<Held> create_file(JSContext* ctx, JSValueConst new_target, BlobData data, std::string name,
                           double last_modified);

// True when `value` is a Blob or a File whose record is not borrowed now.
bool is_blob(JSContext* ctx, JSValueConst value);
// A copy of the record of a Blob or File (sharing its source); none for any
// other value (no exception); Pending with "Blob used re-entrantly" while
// the record is in use.
JsResult<std::optional<BlobData>> read_blob_data(JSContext* ctx, JSValueConst value);

// A MIME type as the classes keep it: lower-cased when every byte is in
// 0x20..0x7E, else the empty string.
std::string normalize_type(std::string_view type);

// The options of the two constructors.
struct PropertyBag {
  std::string type;
  bool native_endings = false;
  std::optional<double> last_modified;
};
JsResult<PropertyBag> read_property_bag(JSContext* ctx, JSValueConst options);
// The bytes of a sequence of parts (blobs, buffers and views, anything
// else as text), concatenated.
JsResult<std::vector<uint8_t>> collect_parts(JSContext* ctx, JSValueConst parts, bool native_endings);

// A byte ReadableStream that gives the window's bytes as one Uint8Array
// chunk (none when empty) and closes; the bytes are copied once, into the
// chunk, on the first pull.
JsResult<Held> bytes_stream(JSContext* ctx, BlobData content);

// The class rows' members.
ClassMembers blob_members();
ClassMembers file_members();

// New Blob and File objects for native code (picked and dropped files, the
// host's byte values); the exception marker with an exception pending on
// failure.
JSValue make_blob(JSContext* ctx, std::string type, SourceRef source);
JSValue make_file(JSContext* ctx, std::string name, std::string type, SourceRef source, double last_modified_ms);

// --- Object URLs ----------------------------------------------------------------------

inline constexpr std::string_view kObjectUrlPrefix = "blob:qel://app/";

// The hash keys a token is drawn with: two 64-bit keys.
struct HashKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};
// The two 64-bit values of a token for the counter value `n`, written as
// 32 lower-case hexadecimal digits (each value zero-padded to 16): the
// first is the SipHash-1-3 of `n` (8 bytes, little-endian) keyed with
// `keys`, the second the same hash of the first value. The first key is
// incremented after each use, so `keys` comes back advanced by two.
std::string hex_token(HashKeys& keys, uint64_t n);
// A `hex_token` with the keys that each thread seeds once from the
// system's secure random source, of the next value of `counter`: a new
// unpredictable value for every call.
std::string random_hex_token(std::atomic<uint64_t>& counter);
// A `random_hex_token` of the object URLs' own process-wide counter.
std::string random_hex_token();

// Appends an entry to the context's store.
void register_object_url(JSContext* ctx, std::string url, BlobData blob);
// The record of the first entry whose URL equals `url` cut at its first
// "#", byte for byte (no parsing, no case folding); none without one.
std::optional<BlobData> lookup(JSContext* ctx, std::string_view url);
// The source an element load reads for a `blob:` URL: the entry's window,
// made on the first call and kept in the entry; null without an entry.
// `type`, when given, receives the blob's MIME type.
SharedByteSource media_source_of(JSContext* ctx, std::string_view url, std::string* type = nullptr);
// The blob behind a registered `blob:` URL as a `data:` URI (its type, or
// "application/octet-stream", and its bytes in base64): encoded on the
// first call and kept in the entry; null without an entry.
std::shared_ptr<const std::string> media_data_uri_of(JSContext* ctx, std::string_view url);

// `URL.createObjectURL` and `URL.revokeObjectURL`.
JSValue create_object_url(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue revoke_object_url(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::web::blob
