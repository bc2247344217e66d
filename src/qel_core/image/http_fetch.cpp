/*
 * Thins out progress reports by time and checks a fetched image for cancellation and size before
 * handing it on.
 */
#include "qel_core/image/http_fetch.h"

#include <fmt/format.h>

namespace qel_core::image {

void ProgressThrottle::report(uint64_t received, uint64_t total, Clock::time_point now) {
  // An unknown length (0) never counts as complete, so such a load's last report may be held back.
  const bool complete = total != 0 && received >= total;
  if (last_ && !complete && (now <= *last_ || now - *last_ < kInterval)) return;
  last_ = now;
  if (sink_) sink_(received, total);
}

FetchResult fetch_image(ImageFetchHook* hook, const std::string& url, const HeaderList& extra_headers,
                        const access::GrantScope& grants, const std::atomic<bool>& cancel,
                        const FetchProgress& progress, bool disk_cached) {
  if (!hook) return std::unexpected(std::string("no HTTP client serves images"));
  FetchResult result = hook->fetch(url, extra_headers, grants, cancel, progress, disk_cached);
  if (!result) return result;
  // A cancel that arrives during the fetch discards even a complete body.
  if (cancel.load(std::memory_order_acquire)) return std::unexpected(std::string(kCancelled));
  // A body of exactly kMaxImageBytes still passes.
  if (result->body.size() > kMaxImageBytes) {
    return std::unexpected(fmt::format(fmt::runtime(kTooLarge), kMaxImageBytes));
  }
  return result;
}

}  // namespace qel_core::image
