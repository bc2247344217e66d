// MIME types by file extension. Four callers name a type from a name, each
// with a table of its own, since they differ in coverage and charsets:
//
//   for_asset_name       the Content-Type of an app asset served by name
//   for_uri              the `mimeTypes` that accompany a drop's `uris`
//   for_picked_name      a picked file whose platform named no type
//   image_type_for_name  the image type of a file name (picked images and
//                        files, files read into picked-file records)
//
// Extensions are compared after ASCII lowercasing, so case never matters.
// All four are pure functions; their results are static texts.
#pragma once

#include <optional>
#include <string_view>

namespace qel_core::mime {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The last component of the path ("/" and "\" separate; a trailing one is
// ignored); its extension follows its last "." when that "." is neither its
// first nor its last character, and must be valid UTF-8. No component, the
// component "..", no extension or an unknown one: "application/octet-stream".
// Text types carry "; charset=utf-8".
std::string_view for_asset_name(std::string_view path);

// The text up to its first "?" or "#", then what follows its last "/"; the
// extension as for assets. Unknown or none: the empty text.
std::string_view for_uri(std::string_view uri);

// The extension follows the last "." anywhere in the (bare) name; a "." at
// the end gives none, a leading one counts. Unknown or none: none.
std::optional<std::string_view> for_picked_name(std::string_view name);
std::optional<std::string_view> image_type_for_name(std::string_view name);

}  // namespace qel_core::mime
