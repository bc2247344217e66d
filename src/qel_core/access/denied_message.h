// The texts that tell the developer why a media or file source (an image,
// a placeholder, a canvas image, a menu icon, an image-size probe) was
// refused and which grant would let it through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_core::access {

inline constexpr std::string_view kRelativePathHint =
    "a relative path names no file in a native app: name a bundled file as `asset:/\xE2\x80\xA6`, or import it";
inline constexpr std::string_view kAssetHint = "bundled files are named by a path inside the app's files";
// "{}" is the manifest's name.
inline constexpr std::string_view kLocalFileHint =
    "a local file is read under capabilities.fs.read in {}: add a root that holds it";
inline constexpr std::string_view kMediaLibraryHint =
    "a media-library item is read under capabilities.mediaLibrary in {}: add `\"mediaLibrary\": true`";
inline constexpr std::string_view kNoSchemeHint =
    "it names no scheme and has no page to take one from: write it as an http(s) URL";
inline constexpr std::string_view kOtherSchemeHint =
    "media loads http(s) URLs, local files, asset:, data:, blob: and content://media/ items only: no grant loads "
    "this scheme";

// The hint for a refused source, the first that applies: a relative path
// without a base; a bundled (asset:) file; a local file (an absolute path,
// a drive path or a file: URL); a media-library item ("content://media/");
// a network URL, or a relative one resolved against `base_url`, by the host
// to add to capabilities.network; a source without scheme or base; any
// other scheme.
std::string source_hint(std::string_view source, std::optional<std::string_view> base_url);

// `words`, a blank, the source exactly as given, " is not granted: " and
// its hint.
std::string file_source_denied_message(std::string_view words, std::string_view source,
                                       std::optional<std::string_view> base_url = std::nullopt);

}  // namespace qel_core::access
