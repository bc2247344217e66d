#include "qel_core/image/loader.h"

#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"

namespace qel_core::image::loader {

std::optional<std::string> file_url_to_path(std::string_view text) {
  std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (!parsed || parsed->scheme() != "file") return std::nullopt;
  if (!parsed->hostname().empty() && parsed->hostname() != "localhost") return std::nullopt;
  std::string path = url::percent_decode(parsed->pathname());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace qel_core::image::loader
