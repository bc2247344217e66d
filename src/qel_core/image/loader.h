// The image loader's reading of "file:" URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_core::image::loader {

// The local path of a "file:" URL with no host (or "localhost"), its path
// percent-decoded; none for any other text, or a path holding NUL.
std::optional<std::string> file_url_to_path(std::string_view url);

}  // namespace qel_core::image::loader
