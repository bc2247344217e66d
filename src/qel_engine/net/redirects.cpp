/*
 * Turns a response head into the next step of a redirect chain: deliver the answer, end with an
 * error, or follow with a rewritten copy of the request. The tests run in a fixed order (status,
 * Location, hop limit) before URL, method, body and headers are rewritten. No state is kept
 * between hops, so the caller has to pass the count of redirects followed.
 */
#include "qel_engine/net/redirects.h"

#include <algorithm>

#include "qel_core/url/url.h"
#include "qel_engine/request_host.h"

namespace qel_engine::net::redirects {
namespace {

// The Location resolved against the URL that answered.
std::string resolve(std::string_view location, std::string_view base) {
  if (auto base_url = qel_core::url::parse(base)) {
    if (auto joined = qel_core::url::parse(location, &*base_url)) return std::string(joined->href());
  }
  return std::string(location);
}

}  // namespace

bool is_redirect_status(uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Hop next_hop(const UrlRequest& request, uint64_t redirects, const Head& head) {
  if (!is_redirect_status(head.status)) return Deliver{};
  const auto location =
      std::ranges::find_if(head.headers, [](const auto& h) { return same_header_name(h.first, "location"); });
  if (location == head.headers.end()) return Deliver{};
  // Tested after the Location, so a redirect status without one is still delivered at the limit.
  if (redirects >= kMaxRedirects) return Fail{std::string(kTooManyRedirects)};

  const std::string_view answered = head.url.empty() ? std::string_view(request.url) : std::string_view(head.url);
  UrlRequest next = request;
  next.url = resolve(location->second, answered);
  const bool to_get = head.status == 303 || ((head.status == 301 || head.status == 302) && request.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body = std::monostate{};
    std::erase_if(next.headers, [](const auto& h) { return !keep_on_method_change(h.first); });
  } else if (std::holds_alternative<qel_core::messages::StreamedBody>(request.body)) {
    return Fail{std::string(kStreamedBodyRedirect)};
  }
  // This filter adds to the one above: a POST answered 303 from another origin goes through both.
  if (!qel_core::url::same_origin(answered, next.url)) {
    std::erase_if(next.headers, [](const auto& h) { return !keep_across_origins(h.first); });
  }
  return Follow{std::move(next)};
}

}  // namespace qel_engine::net::redirects
