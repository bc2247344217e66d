// The texts that tell the developer why a media or file source (an image,
// a placeholder, a canvas image, a menu icon, an image-size probe, a sound)
// was refused: the grant section it falls under ("fs" or "network") and one
// hint sentence on what the manifest lacks, or why no grant can admit it.
// Asked only after a refusal; the texts name the same category of source
// that the grant check used (source_forms.h).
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
    "a MediaStore item (content://media/\xE2\x80\xA6) is granted by \"mediaLibrary\": true in capabilities in {}";
inline constexpr std::string_view kNoSchemeHint =
    "it names no scheme and has no page to take one from: write it as an http(s) URL";
inline constexpr std::string_view kSocketSchemeHint =
    "a ws: or wss: address is a WebSocket, and media loads over http(s) only: no grant loads it as media";
inline constexpr std::string_view kOtherSchemeHint =
    "media loads http(s) URLs, local files, asset:, data:, blob: and content://media/ items only: no grant loads "
    "this scheme";

// A relative path with nothing to resolve it against: no page, not blank
// (Unicode white space trimmed), no inline prefix, not a local path, and,
// as the URL parser cleans it, no scheme and no "//", "\" or "/\" start.
bool is_unresolved_relative_path(std::string_view source, std::optional<std::string_view> page);

// "fs" for asset files, unresolved relative paths and local files (a local
// path without a page, or any "file:" URL); "network" for the rest.
std::string_view media_source_permission(std::string_view source, std::optional<std::string_view> page);

// The hint for a refused source, the first that applies: an unresolved
// relative path; an invalid asset path; a source under "fs"; a media-library
// item ("content://media/"); a WebSocket address (also one a
// scheme-relative text reaches through the page); a scheme no grant loads;
// otherwise the host to
// add to capabilities.network (for a scheme-relative text, the host of its
// join onto the page; without a page, the no-scheme hint).
std::string media_source_hint(std::string_view source, std::optional<std::string_view> page);

// The source resolved against the page by the URL parser's rules; none when
// the page does not parse or the join fails.
std::optional<std::string> join_with_page(std::string_view page, std::string_view source);

// `words`, a blank, the source exactly as given, " is not granted: " and
// its hint.
std::string file_source_denied_message(std::string_view words, std::string_view source,
                                       std::optional<std::string_view> page = std::nullopt);

}  // namespace qel_core::access
