#include "qel_core/access/open_url.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qel_core/access/address_check.h"
#include "qel_core/url/url.h"
#include "qel_core/url/url_error.h"

namespace qel_core::access {

namespace {

// The schemes of data the runner holds or makes itself, of local files and
// of scripts: such a URL is never handed to the system.
constexpr std::array<std::string_view, 7> kRefusedSchemes = {"data",  "blob",     "file",      "about",
                                                             "asset", "vbscript", "javascript"};

}  // namespace

std::optional<std::string> check_open_url(std::string_view url) {
  if (url.size() > kMaxOpenUrlBytes) return fmt::format(fmt::runtime(kOpenUrlTooLong), kMaxOpenUrlBytes, url.size());
  if (has_space_or_control(url)) return std::string(kOpenUrlSpaces);
  const std::expected<url::Url, url::UrlError> parsed = url::parse(url);
  if (!parsed) return fmt::format(fmt::runtime(kOpenUrlNotAUrl), url::url_error_name(parsed.error()), url);
  const std::string_view scheme = parsed->scheme();
  if (scheme.size() == 1) return fmt::format(fmt::runtime(kOpenUrlFilePath), scheme, url);
  if (std::ranges::find(kRefusedSchemes, scheme) != kRefusedSchemes.end()) {
    return fmt::format(fmt::runtime(kOpenUrlSchemeRefused), scheme);
  }
  if ((scheme == "http" || scheme == "https") && (!parsed->has_host() || parsed->hostname().empty())) {
    return fmt::format(fmt::runtime(kOpenUrlNoHost), url);
  }
  return std::nullopt;
}

}  // namespace qel_core::access
