// What an image load gets back from the network: the answer of one HTTP
// GET with the redirects it followed, the few response headers that the
// disk cache needs, and the fetch hook through which the engine's HTTP
// client serves the image loader (the core does not reach the client
// itself). `fetch_image` wraps a hook with the loader's own limits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/access/capabilities.h"

namespace qel_core::image {

// The response headers that decide caching, each joined from all its
// values with ", " and trimmed; absent when the response had none.
struct CacheHeaders {
  std::optional<std::string> cache_control, expires, date, age, etag, last_modified, vary, pragma;
  friend bool operator==(const CacheHeaders&, const CacheHeaders&) = default;
};

struct HttpImageResponse {
  std::vector<uint8_t> body;      // empty unless the status is 2xx
  std::vector<std::string> via;   // the targets of the redirects followed, in order
  CacheHeaders headers;
  // A refused redirect: body, via and headers are then empty and the
  // status is the redirect's.
  std::optional<std::string> refusal;
  uint16_t status = 0;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// Told (bytes received, announced length or 0) as a body arrives.
using FetchProgress = std::function<void(uint64_t received, uint64_t total)>;
using FetchResult = std::expected<HttpImageResponse, std::string>;

// Fetches one image URL with GET, following and checking redirects under
// the grants; `disk_cached` says whether the disk cache asked. Runs on an
// image I/O thread and blocks until the answer is in.
class ImageFetchHook {
 public:
  virtual ~ImageFetchHook() = default;
  virtual FetchResult fetch(const std::string& url, const HeaderList& extra_headers,
                            const access::GrantScope& grants, const std::atomic<bool>& cancel,
                            const FetchProgress& progress, bool disk_cached) = 0;
};

// Passes a load's progress reports on at most once per 100 ms, apart from
// the first and the one that reaches the announced length. A clock that
// went backwards counts as no time passed.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};
  explicit ProgressThrottle(FetchProgress sink) : sink_(std::move(sink)) {}
  void operator()(uint64_t received, uint64_t total) { report(received, total, Clock::now()); }
  void report(uint64_t received, uint64_t total, Clock::time_point now);

 private:
  FetchProgress sink_;
  std::optional<Clock::time_point> last_;
};

inline constexpr uint64_t kMaxImageBytes = 67'108'864;
inline constexpr char kCancelled[] = "cancelled";
inline constexpr char kTooLarge[] = "larger than {} bytes";

// The hook's answer, turned into "cancelled" when the load was cancelled
// meanwhile and into "larger than 67108864 bytes" for a longer body; a
// failure's message comes back unchanged. No hook fails with "no HTTP
// client serves images".
FetchResult fetch_image(ImageFetchHook* hook, const std::string& url, const HeaderList& extra_headers,
                        const access::GrantScope& grants, const std::atomic<bool>& cancel,
                        const FetchProgress& progress, bool disk_cached);

}  // namespace qel_core::image
