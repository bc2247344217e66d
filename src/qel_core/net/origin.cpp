#include "qel_core/net/origin.h"

#include <fmt/format.h>

#include "qel_core/url/url.h"

namespace qel_core::net {

std::expected<std::string, std::string> parse_origin(std::string_view text) {
  std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (parsed) {
    const url::Origin origin = parsed->origin();
    if (!origin.opaque) return origin.serialize();
  }
  return std::unexpected(fmt::format(fmt::runtime(kNotAnOrigin), text));
}

}  // namespace qel_core::net
