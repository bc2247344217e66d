// The cached load of an image URL: a fresh entry is served from disk, a
// stale one is revalidated with its validators (If-None-Match,
// If-Modified-Since), a 304 refreshes it, a storable 200 or 203 replaces
// it, and a failed fetch or a 5xx is answered with a stale copy unless the
// entry is strict. Each stored redirect is checked again against today's
// grants before the entry is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/image/cache/entry.h"
#include "qel_core/image/http_fetch.h"

namespace qel_core::image::cache {

inline constexpr char kNotHttpRedirect[] = "redirect to `{}` is not an http(s) URL";
inline constexpr char kRedirectNotGranted[] = "redirect to `{}` is not granted by capabilities.network";
inline constexpr char kNoCachedCopy[] = "HTTP 304 without a cached copy";
inline constexpr char kHttpStatus[] = "HTTP {}";
inline constexpr char kRedirectRefused[] = "redirect refused (HTTP {})";

// `to` resolved against `from`, serialised; `to` unchanged when either
// does not parse.
std::string join_location(std::string_view from, std::string_view to);
// None when the joined target is an http(s) URL the grants reach, else
// the refusal.
std::optional<std::string> check_redirect_hop(const access::GrantScope& grants, std::string_view from,
                                              std::string_view to);
// Every stored hop in order; at the first refusal the entry is deleted.
std::optional<std::string> check_via_chain(const ImageDiskCache& cache, std::string_view url,
                                           const std::vector<std::string>& via, const access::GrantScope& grants);
// The stored headers, each replaced by the response's value when it has one.
CacheHeaders merge_headers(const CacheHeaders& stored, const CacheHeaders& fresh);
// The stored body of a stale, non-strict entry whose redirects are still
// granted.
std::optional<std::vector<uint8_t>> serve_stale(const ImageDiskCache& cache, std::string_view url,
                                                const access::GrantScope& grants);

// Fetches for the cached load: the loader's `fetch_image` with the load's
// hook, grants and cancel flag bound.
using CacheFetch = std::function<FetchResult(const HeaderList& extra_headers)>;

// The body of `url`, through the cache; a failure's message (the loader
// puts the URL in front).
std::expected<std::vector<uint8_t>, std::string> load_url(ImageDiskCache& cache, const std::string& url,
                                                          const access::GrantScope& grants, const CacheFetch& fetch);

}  // namespace qel_core::image::cache
