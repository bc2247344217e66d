// The text that tells the developer why a local file source was refused.
#pragma once

#include <string>
#include <string_view>

namespace qel_core::access {

inline constexpr std::string_view kSourceGrantHint =
    "relative paths are refused; the application's own files are \"asset:/\" paths, and other local files need a "
    "root in the manifest's capabilities.fs.read (such as \"${homeDir}/Pictures\")";

// `words`, a blank, `path`, " is not granted: " and the hint.
std::string file_source_denied_message(std::string_view words, std::string_view path);

}  // namespace qel_core::access
