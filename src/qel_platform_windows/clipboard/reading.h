// Reading the clipboard on the UI thread: its text, the bytes of one
// format, one image as an image file, the files it holds as `file://` URLs,
// and the fragment of its HTML. Each reader opens and closes the clipboard
// itself, and only for a format that is there; any failure on the way
// gives an empty result (no text, no bytes, no image, no files).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_platform_windows::clipboard {

// CF_UNICODETEXT up to its first NUL, unpaired surrogates as U+FFFD.
std::optional<std::string> read_text();
std::optional<std::vector<uint8_t>> read_format_bytes(uint32_t format);

// One image file: the first of the formats "PNG", "image/png", "JPEG",
// "image/jpeg", "image/gif" and "image/webp" whose bytes are a PNG, JPEG,
// GIF, BMP or WebP with a readable size, else CF_DIB made a BMP file.
std::optional<std::vector<uint8_t>> read_image();
// Whether one of those formats, or CF_DIB, is on the clipboard.
bool has_image();
// The BMP file of a CF_DIB block: none below 36 bytes or when the file's
// size or pixel offset does not fit in 32 bits.
std::optional<std::vector<uint8_t>> bmp_of_dib(std::span<const uint8_t> dib);

// An image's MIME type and file name ("image." and its extension) by its
// first bytes; what is not recognised counts as PNG.
struct ImageType {
  const char* mime;
  const char* file_name;
};
ImageType image_type_of(std::span<const uint8_t> bytes);

// The clipboard's files (CF_HDROP) as `file://` URLs, in order.
std::vector<std::string> read_file_urls();
// The URL of one absolute path, none for a relative one: the long-path
// prefix before a drive goes, backslashes become slashes, a network path
// ("\\server\share\x") names its host, and every byte but ASCII letters,
// digits and "-./:_~" is percent-encoded.
std::optional<std::string> file_url_of(std::string_view path);

// The number of a header field of HTML clipboard data ("StartFragment",
// "EndHTML" ...): of the lines (ended by a line feed, a carriage return
// before it not counted) that begin with `key` and ":", the first whose
// rest is UTF-8 that, trimmed of white space and of one leading "+", is
// only decimal digits and fits in 64 bits. None when no line passes.
std::optional<uint64_t> html_header_number(std::string_view data, std::string_view key);

// The fragment of an "HTML Format" block (its bytes up to the first NUL):
// between the header's StartFragment and EndFragment, else the fragment
// comments, else StartHTML to EndHTML, else from the first "<"; none
// without a "Version:" header. Invalid UTF-8 becomes U+FFFD.
std::optional<std::string> html_fragment(std::span<const uint8_t> block);
std::optional<std::string> read_html();

}  // namespace qel_platform_windows::clipboard
