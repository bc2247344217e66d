// The text that tells the developer why a media source (a local file, or a
// web address outside the network grant) was refused.
#pragma once

#include <string>
#include <string_view>

namespace qel_core::access {

inline constexpr std::string_view kSourceGrantHint =
    "relative paths are refused; the application's own files are \"asset:/\" paths, and other local files need a "
    "root in the manifest's capabilities.fs.read (such as \"${homeDir}/Pictures\")";

// `words`, a blank, `source`, " is not granted: " and the hint: for a web
// address (http, https, ws, wss) the host to add to capabilities.network,
// else the local file hint above.
std::string file_source_denied_message(std::string_view words, std::string_view source);

}  // namespace qel_core::access
