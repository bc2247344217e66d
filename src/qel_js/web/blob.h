// Byte sources and the least of the script's Blob and File objects: what
// native code needs to hand bytes to the script as a Blob or a File, and
// the context's list of `blob:` object URLs through which it finds the bytes
// again.
//
// A byte source is a thread-safe shared, immutable run of bytes: owned
// bytes, or a window of a parent source. A Blob holds {type, source}; a File
// holds {name, type, source, last-modified milliseconds} and shares the
// Blob prototype's `size` and `type` getters, adding `name` and
// `lastModified`. Reading their bytes from script (`slice`, `text`,
// `arrayBuffer`, `stream`) and the Blob and File constructors come with the
// web classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quickjs.h"

namespace qel_js::web::blob {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::span<const uint8_t> bytes() const = 0;
};
using SharedByteSource = std::shared_ptr<const ByteSource>;

// A source that owns its bytes.
SharedByteSource from_bytes(std::vector<uint8_t> bytes);
// A source over bytes that others share (a dropped or pasted file's
// buffer): no copy is made; null gives an empty source.
SharedByteSource from_shared(std::shared_ptr<const std::vector<uint8_t>> bytes);
// The bytes of `parent` from `start` to `end`; a window outside the parent
// is a broken invariant and stops the thread.
SharedByteSource slice_of(SharedByteSource parent, size_t start, size_t end);

// A source as Blob and File keep it: the source and, for a window, the
// source it was cut from.
struct SourceRef {
  SharedByteSource source;
  SharedByteSource parent;
};

// One registered `blob:` URL: a whole blob's source, or a window
// (start, end) of a parent source, whose source is made on first lookup and
// kept.
struct ObjectUrl {
  std::string url;
  SharedByteSource source;
  std::optional<std::pair<size_t, size_t>> slice;
  SharedByteSource sliced;
  std::string type;  // the blob's MIME type
};

inline constexpr const char* kBlobClassName = "Blob";
inline constexpr const char* kFileClassName = "File";

// New Blob and File objects (the classes are made for the context on first
// use); the exception marker with an exception pending on failure.
JSValue make_blob(JSContext* ctx, std::string type, SourceRef source);
JSValue make_file(JSContext* ctx, std::string name, std::string type, SourceRef source, double last_modified_ms);

// The prototype of the Blob (or File) objects (a new reference), made on
// first use; the web class table links the globals' constructors to it.
JSValue class_prototype(JSContext* ctx, bool file);

// The source of a Blob or File object, or none.
std::optional<SourceRef> source_of(JSContext* ctx, JSValueConst value);

// Registers `url` (for URL bindings): a whole source, or a window of one.
void register_object_url(JSContext* ctx, ObjectUrl entry);
// Looks a URL up by exact bytes (after cutting it at the first "#"); the
// URL must be longer than 4 bytes and begin with "blob:". `type`, when
// given, receives the blob's MIME type.
SharedByteSource find_object_url(JSContext* ctx, std::string_view url, std::string* type = nullptr);

}  // namespace qel_js::web::blob
