// The image loader: reads the bytes of a resolved image source (a file,
// a data URI, a shared text, a web address) on its six I/O threads
// (io_queue.h: in priority order, at most four loads of one host at once)
// and hands them to the loader's decode queue users. Loads of files and
// web addresses are remembered by source key: their bytes in the memory
// cache, their failures for 30 seconds (memory_cache.h). Web addresses are
// fetched through the fetch hook of a web loader (`make_http_loader`), and
// through the image disk cache when it has one; without a web loader, they
// and provider-served assets fail with their message. Requests of a source
// that is already loading wait for that load (one load however many views
// show the image), at the highest priority among them; the last to leave
// drops it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/image/http_fetch.h"
#include "qel_core/image/source.h"
#include "qel_core/url/source_split.h"

namespace qel_core::image {

// Loads waiting for an I/O thread at most: beyond it a request fails, or
// takes the place of the newest waiting load of a lower priority, whose
// requests then fail.
inline constexpr size_t kMaxPendingLoads = 512;
inline constexpr char kTooManyLoads[] = "too many images are loading";

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
using LoadResult = std::expected<Bytes, std::string>;
using LoadCompletion = std::move_only_function<void(LoadResult)>;

// A pending request's controls. `cancel` withdraws the request (at most
// once): its completion never runs, and the load is dropped when no other
// request waits for it and it had not started; a load still waiting for a
// thread runs at the highest priority of the requests left. Dropping the
// handle changes nothing: the request goes on and its
// completion runs; an owner that stops wanting the answer cancels. A
// request answered at once gets an empty handle.
class LoadHandle {
 public:
  LoadHandle() = default;
  explicit LoadHandle(std::move_only_function<void()> cancel) : cancel_(std::move(cancel)) {}
  LoadHandle(LoadHandle&&) noexcept = default;
  LoadHandle& operator=(LoadHandle&&) noexcept = default;
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::move_only_function<void()> cancel_;
};

// Told (loaded, total) bytes as a load reads; called on the I/O thread.
using ProgressSink = std::shared_ptr<const std::function<void(uint64_t loaded, uint64_t total)>>;

// Files are read in pieces of this size, a progress report after each.
inline constexpr size_t kReadPiece = 65536;

// Told once, on the I/O thread, when a queued load begins.
using LoadStarted = std::move_only_function<void()>;

// Loads web addresses (http:, https:) for the image loader; the platform,
// which owns the network, installs one per surface. `load` queues the load
// at `priority` (a larger value is more urgent) and, when it waits in the
// loader's I/O queue, names its job there in `queued` (so the load's
// priority can follow its requests'); it runs `started` (when given) as
// the load leaves the queue, then `done` once on any thread, reporting
// progress as bytes arrive, unless the action it answers (which cancels
// the load) runs first. A load refused at once runs only `done`.
class WebLoader {
 public:
  virtual ~WebLoader() = default;
  virtual std::move_only_function<void()> load(const std::string& uri, uint8_t priority, ProgressSink progress,
                                               LoadCompletion done, LoadStarted started,
                                               std::optional<uint64_t>* queued) = 0;
};

namespace cache {
struct ImageDiskCache;
}

// Web images loaded on the loader's I/O threads through the fetch hook,
// within `grants` (none: everything is granted), and through the disk cache
// when one is given.
std::shared_ptr<WebLoader> make_http_loader(std::shared_ptr<ImageFetchHook> hook, access::SharedGrants grants,
                                            std::shared_ptr<cache::ImageDiskCache> disk_cache);

// One web image's body: through the disk cache when there is one, else a
// plain fetch (2xx gives the body, a refused redirect its refusal, another
// status "HTTP {}"). A failure reads "{url}: {message}".
LoadResult load_url_source(const std::string& url, ImageFetchHook* hook, const access::GrantScope& grants,
                           cache::ImageDiskCache* disk_cache, const std::atomic<bool>& cancel,
                           const FetchProgress& progress);

// The key under which web loads of one host are limited (four at once):
// the host of the split address, else the text up to its path.
std::string host_key_of(std::string_view url);

// Whether the text is a web address the web loader serves (exact,
// case-sensitive prefixes).
bool is_web_address(std::string_view text);

// Loads the source's bytes on an I/O thread (a web address through `web`,
// on its own threads); the completion runs once there, or before `submit`
// returns for a shared text (in memory already: nothing is queued or
// cached), an answer the memory cache or the failure record holds, or a
// load that cannot be kept. A file, web or provider source already loading
// through the same web loader is not loaded again: the request waits for
// that load. With a progress sink, a file reports after each piece read
// and other sources once, with all their bytes, before the completion.
// The token, when given, is kept alive with the request and released right
// after its completion has run, or when the request is withdrawn without
// one.
LoadHandle submit(ImageSource source, uint8_t priority, LoadCompletion completion, ProgressSink progress = {},
                  std::shared_ptr<WebLoader> web = {}, std::shared_ptr<const void> token = {});

// The light split of URL texts (`url/source_split.h`), under the names
// the loader's callers know.
using url::NotSplit;
using url::SchemeOnly;
using url::SourceSplit;
using url::Split;
using url::split_source_scheme;

inline constexpr char kNotADataUri[] = "not a data: URI";
inline constexpr char kMalformedDataUri[] = "malformed data: URI";
inline constexpr char kInvalidBase64[] = "invalid base64 in a data: URI";

// A decoded data URI: the media type as written (a slice of the text, its
// parameters kept) and the bytes.
struct DataUri {
  std::string_view media_type;
  std::vector<uint8_t> bytes;
};

// Decodes "data:{meta},{payload}": a meta ending in ";base64" is Base64
// (blanks and '=' skipped anywhere, the standard and URL-safe alphabets
// both read, leftover bits dropped), any other payload is percent-decoded
// (a '%' without two hex digits copied as it is). Fails with one of the
// three texts above, which name nothing of the input.
std::expected<DataUri, std::string> decode_data_uri(std::string_view text);

// The path with "." components dropped and each ".." taking away the
// component before it (never climbing above the root; the leading ".." of a
// relative path vanish), components joined by single "/". Lexical only:
// the file system is not read and links are not resolved.
std::string normalize_path(std::string_view path);

// Whether `path` lies beneath `root` (or is it), component by component,
// after both are normalised; the remainder relative to the root.
std::optional<std::string> path_beneath(std::string_view path, std::string_view root);

// The local path of a "file:" URL with no host (or "localhost"), its path
// percent-decoded; none for any other text, or a path holding NUL.
std::optional<std::string> file_url_to_path(std::string_view url);

}  // namespace qel_core::image
