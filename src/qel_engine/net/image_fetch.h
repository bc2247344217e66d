// The image loader's HTTP fetch: GET requests on the calling image I/O
// thread, redirects followed here one hop at a time so that each target is
// checked against the application's grants, the cache headers kept, and the
// body read under the image size limit while the load's cancel flag is
// watched. The image loader reaches it through its fetch hook.
#pragma once

#include <memory>

#include "qel_core/image/http_fetch.h"

namespace qel_engine::net {

inline constexpr char kRedirectWithoutLocation[] = "{}: redirect without a Location";
inline constexpr char kTooManyRedirects[] = "too many redirects";
inline constexpr char kHttpsDowngrade[] = "redirect from https to `{}` refused";
inline constexpr char kBodyOverLimit[] = "the response body is larger than request limit: {}";
inline constexpr int kMaxImageRedirects = 20;

qel_core::image::FetchResult fetch_http_image(const std::string& url, const qel_core::image::HeaderList& extra_headers,
                                              const qel_core::access::GrantScope& grants,
                                              const std::atomic<bool>& cancel,
                                              const qel_core::image::FetchProgress& progress);

// "localhost", 127.x.x.x and [::1] (as the URL parser reads the host): the
// hosts reached without the environment's proxy.
bool is_loopback_url(std::string_view url);

// The process's hook for the image loader, serving through the fetch above.
std::shared_ptr<qel_core::image::ImageFetchHook> image_fetch_hook();

}  // namespace qel_engine::net
