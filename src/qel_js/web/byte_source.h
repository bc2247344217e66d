// Shared immutable byte sources and the window onto one that a Blob holds
// (`BlobData`): the types that native code passes around without the
// script classes (web/blob.h), and the store of `blob:` object URLs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// A source as native code hands it to a Blob or File: the source and,
// optionally, the native record the bytes come from, kept alive with it.
struct SourceRef {
  SharedByteSource source;
  SharedByteSource parent;
};

// The record behind a Blob: bytes `start` to `end` of `source`, with the
// normalised MIME type. `backing` is carried along with the bytes and never
// read. start <= end <= the source's length.
struct BlobData {
  std::string type;
  SharedByteSource source;
  SharedByteSource backing;
  uint64_t start = 0;
  uint64_t end = 0;

  uint64_t size() const { return end - start; }
  // The window's bytes; a window outside the source stops the thread.
  std::span<const uint8_t> bytes() const;
};

// One object URL of the context's store: the URL, a copy of the Blob's
// record (so the entry keeps the bytes alive and later changes cannot
// reach them), and the source that element loads use, made from the
// window on the first load and kept.
struct BlobUrlEntry {
  std::string url;
  BlobData blob;
  SharedByteSource media_cache;
  // The blob as a `data:` URI, for loads outside the context: encoded on
  // first use and kept while the URL is registered.
  std::shared_ptr<const std::string> data_uri_cache;
};
using BlobUrlStore = std::vector<BlobUrlEntry>;

}  // namespace qel_js::web::blob
