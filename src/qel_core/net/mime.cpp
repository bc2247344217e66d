/*
 * Finds a MIME type by cutting an extension out of a name and binary searching for it in one of
 * four constant tables. Each public function pairs one way of cutting with one table and turns a
 * miss into its own result: the octet-stream type, an empty text or nullopt. The shared search
 * lowers the extension, not the entries, so table keys must be in small letters. Static assertions
 * stop the build when a table loses its order or changes its size.
 */
#include "qel_core/net/mime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "qel_util/utf.h"

namespace qel_core::mime {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Each table is sorted by extension, for a binary search.
constexpr auto kAssetTypes = std::to_array<Entry>({
    {"aac", "audio/aac"},
    {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"avif", "image/avif"},
    {"caf", "audio/x-caf"},
    {"css", "text/css; charset=utf-8"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"map", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
});

// Text types carry no charset here: "css" gives "text/css", where the asset table adds ";
// charset=utf-8". The two tables therefore can't be merged.
constexpr auto kUriTypes = std::to_array<Entry>({
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"caf", "audio/x-caf"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
});

// The only image type here is svg, so "photo.png" finds nothing through for_picked_name;
// image_type_for_name is the one that knows it.
constexpr auto kPickedTypes = std::to_array<Entry>({
    {"7z", "application/x-7z-compressed"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"flac", "audio/flac"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"ogg", "audio/ogg"},
    {"pdf", "application/pdf"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"txt", "text/plain"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
});

// No svg or ico, although the asset and URI tables have both: "logo.svg" is not an image by this
// table.
constexpr auto kImageTypes = std::to_array<Entry>({
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"webp", "image/webp"},
});

// The strict comparison refuses a repeated extension as well as a wrong order; a table of one
// entry or none passes.
constexpr bool sorted(std::span<const Entry> table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!(table[i - 1].first < table[i].first)) return false;
  }
  return true;
}
static_assert(sorted(kAssetTypes) && sorted(kUriTypes) && sorted(kPickedTypes) && sorted(kImageTypes));
// A new or dropped entry needs its count changed here too, or the build stops.
static_assert(kAssetTypes.size() == 37 && kUriTypes.size() == 66 && kPickedTypes.size() == 33 &&
              kImageTypes.size() == 12);

// The longest extension of any table; a longer one is unknown everywhere.
constexpr std::size_t kLongestExtension = 11;  // webmanifest

// The length test comes before the copy because the buffer holds just kLongestExtension
// characters. An entry with a longer extension could never be found, so the constant has to grow
// along with it.
std::optional<std::string_view> look_up(std::span<const Entry> table, std::string_view extension) {
  if (extension.empty() || extension.size() > kLongestExtension) return std::nullopt;
  char lowered[kLongestExtension];
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    // Bytes outside A to Z are copied as they are, so a non-ASCII extension matches no entry.
    lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  // This view points into the local buffer and must not leave the function; the result is taken
  // from the table instead.
  const std::string_view key(lowered, extension.size());
  // The search stops at the first entry not below the key, which need not be equal: "jp" in the
  // image table stops at "jpe", and "zip" runs to the end. Both checks after it are needed.
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Entry& entry, std::string_view k) { return entry.first < k; });
  if (it == table.end() || it->first != key) return std::nullopt;
  return it->second;
}

// The extension of one path component: after its last ".", which must be
// neither the component's first nor its last character.
std::string_view component_extension(std::string_view component) {
  // "a.tar.gz" gives "gz", while ".png" and "a." give an empty view, which look_up treats as
  // unknown.
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return {};
  return component.substr(dot + 1);
}

// The extension after the last "." of a bare name; a leading "." counts.
std::string_view name_extension(std::string_view name) {
  // Unlike component_extension, this gives "png" for ".png".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

}  // namespace

// For "img/Logo.PNG/" the trailing slash goes first, leaving the component "Logo.PNG", the
// extension "PNG" and the type "image/png". A path of separators alone ends up empty and gets the
// octet-stream type.
std::string_view for_asset_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t separator = path.find_last_of("/\\");
  const std::string_view component = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (component.empty() || component == "..") return kOctetStream;
  const std::string_view extension = component_extension(component);
  if (!qel_util::utf::is_valid_utf8(extension)) return kOctetStream;
  return look_up(kAssetTypes, extension).value_or(kOctetStream);
}

std::string_view for_uri(std::string_view uri) {
  // The query and fragment must go before the slash is searched for: in "a/b.png?x=/c.txt" the
  // last slash would otherwise lead to "c.txt". With neither mark, find_first_of returns npos and
  // substr keeps the whole text.
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::size_t slash = uri.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
  // Percent escapes are not decoded, so "a%2Epng" has no "." and gives the empty text. A URI
  // ending in "/" has an empty last segment and gives the same.
  return look_up(kUriTypes, component_extension(segment)).value_or(std::string_view());
}

// The name is not split at separators: "a.b/c" yields the extension "b/c", which no table holds.
std::optional<std::string_view> for_picked_name(std::string_view name) {
  return look_up(kPickedTypes, name_extension(name));
}

// Cuts the name just as for_picked_name does, so ".PNG" gives "image/png"; only the table differs.
std::optional<std::string_view> image_type_for_name(std::string_view name) {
  return look_up(kImageTypes, name_extension(name));
}

}  // namespace qel_core::mime
