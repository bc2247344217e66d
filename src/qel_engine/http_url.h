// A small parser for absolute http and https URLs, for the network grant
// check: it follows the WHATWG URL Standard's basic URL parser
// (https://url.spec.whatwg.org/#concept-basic-url-parser) for special
// schemes as far as the check needs (leading and trailing C0 controls and
// spaces stripped, tab and newline removed, the scheme and ASCII host
// lower-cased, "\" read as "/", the default port dropped), and refuses what it
// does not handle (non-ASCII hosts, IPv6 literals, other schemes). The full
// parser of the web URL class replaces it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_engine::http_url {

struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // ASCII, lower case
  std::string serialization;
};

std::optional<HttpUrl> parse(std::string_view text);

}  // namespace qel_engine::http_url
