// The network grant of one request: whether `network.hosts` or a rule of
// `network.http` covers a URL and an HTTP method. The checks rest on the
// light URL split (`url::split_source_scheme`) and run on every request
// and source check, so they compare in place and parse a URL fully only
// where the rules need its normalised path.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/url/source_split.h"

namespace qel_core::access {

// http, https, ws and wss, in any ASCII letter case.
bool is_network_scheme(std::string_view scheme);
// 443 for https and wss, 80 for http and ws.
uint16_t network_default_port(std::string_view scheme);

// A host pattern against a split host and its port: `host_pattern_match`,
// the pattern's port form ("host:port") matching the port the text names.
bool host_pattern_matches(std::string_view pattern, std::string_view host, std::optional<uint16_t> port);

// Whether one record grants `method` on the split URL whose fully parsed
// path (without query and fragment) is `path`.
bool network_allows_split(const Capabilities& set, std::string_view method, const url::Split& split,
                          std::string_view path);

// Whether one record grants `method` on the scheme for every host, port
// and path.
bool network_allows_any_host(const Capabilities& set, std::string_view method, std::string_view scheme);

// Whether the grants let `method` reach the URL whose serialization is
// `url` and whose parsed form is `parsed`.
bool check_url_for_method(const GrantScope& scope, std::string_view method, std::string_view url,
                          const url::Url& parsed);

// Whether the grants let `method` reach a source text not yet parsed:
// "asset:" texts always, other texts by their split and parsed path.
bool network_allows_source(const GrantScope& scope, std::string_view method, std::string_view text);

}  // namespace qel_core::access
