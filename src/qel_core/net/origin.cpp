/*
 * Turns the text of an http(s) origin into scheme, host and port, or into a sentence that tells
 * why it is refused. A check of the plain text runs first and gives the specific reasons; the URL
 * splitter then reads what passed, and its failures share one reason.
 */
#include "qel_core/net/origin.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_core/url/source_split.h"

namespace qel_core::net {

namespace {

// An empty answer means no objection, which is what `parse_http_origin` tests for.
std::string_view origin_refusal_reason(std::string_view text) {
  const size_t marker = text.find("://");
  if (marker == std::string_view::npos) return kOriginNoScheme;
  const std::string scheme = url::ascii_lowercase(text.substr(0, marker));
  if (scheme != "http" && scheme != "https") return kOriginWrongScheme;
  const std::string_view after = text.substr(marker + 3);
  // Without a delimiter the search gives npos, which `min` turns into the length: `h:80` is then
  // all authority and the rest is empty.
  const size_t end = std::min(after.find_first_of("#/?"), after.size());
  const std::string_view authority = after.substr(0, end);
  const std::string_view rest = after.substr(end);
  if (!rest.empty() && rest != "/") return kOriginHasPath;
  if (authority.find('@') != std::string_view::npos) return kOriginHasUserInfo;
  // Where char is signed, a byte such as 0xC3 is negative and would not compare as 0x80 or more
  // without the cast.
  if (std::ranges::any_of(authority, [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '*'; })) {
    return kOriginNotAsciiHost;
  }
  return {};
}

}  // namespace

std::expected<HttpOrigin, std::string> parse_http_origin(std::string_view text) {
  auto refuse = [&](std::string_view reason) {
    return std::unexpected(fmt::format(fmt::runtime(kNotAnOrigin), text, reason));
  };
  if (const std::string_view reason = origin_refusal_reason(text); !reason.empty()) return refuse(reason);
  // The splitter also reads "http://." as a split with no host left once
  // its trailing dots go: no origin names an empty host.
  const url::SourceSplit split = url::split_source_scheme(text);
  const auto* parts = std::get_if<url::Split>(&split);
  if (parts == nullptr || parts->host.empty()) return refuse(kOriginUnreadableHost);
  return HttpOrigin{parts->scheme, parts->host, parts->port.value_or(access::default_port(parts->scheme))};
}

}  // namespace qel_core::net
