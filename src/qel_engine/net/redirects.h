// The hop a redirect leads to.
//
// libcurl follows no redirect: a request that follows redirects keeps its
// request record in the request host's pending table, and each redirect
// answer is worked out here into the request for the next URL (or into the
// reason the chain ends), which the host checks against the network grant
// before it sends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/messages/url_request.h"

namespace qel_engine::net::redirects {

using qel_core::net::Head;
using qel_core::net::UrlRequest;

inline constexpr uint64_t kMaxRedirects = 20;
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kStreamedBodyRedirect = "cannot follow a redirect with a streamed request body";

// 301, 302, 303, 307 and 308; not 304, 305 or 306.
bool is_redirect_status(uint16_t status);

// The answer is not a redirect to follow: it goes to the asker.
struct Deliver {};
// The chain ends with this error.
struct Fail {
  std::string message;
};
// The request for the next URL, not yet checked against the grant. Its
// URL is the Location resolved against the URL that answered, or the
// Location as written when it does not resolve.
struct Follow {
  UrlRequest request;
};
using Hop = std::variant<Deliver, Fail, Follow>;

// `request` is the request as last sent (its URL the URL last asked),
// `redirects` how many redirects were followed before this answer.
Hop next_hop(const UrlRequest& request, uint64_t redirects, const Head& head);

}  // namespace qel_engine::net::redirects
