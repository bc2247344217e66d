// The image data URIs the script writes to the clipboard: "data:", the
// media type, ";base64," and the image's bytes in Base64.
//
// The Base64 part is read leniently, as other programs write it: "+" or
// "-" stand for 62 and "/" or "_" for 63; tab, line feed, form feed,
// carriage return, space and "=" are skipped wherever they stand; any other
// byte outside the alphabet refuses the text. Every four symbols give three
// bytes; the bits of a last, incomplete group that fill no byte are
// dropped. Every test is on bytes and case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qel_platform_windows::clipboard {

// The bytes of the Base64 text, or none when a byte refuses it.
std::optional<std::vector<std::uint8_t>> decode_lenient_base64(std::string_view text);

// The decoded bytes of a data URI, with its media type (the text between
// "data:" and ";base64"): none without "data:", without a "," after it,
// when the 7 bytes before the first "," are not ";base64", or when its data
// part is refused.
struct DataUri {
  std::string_view media_type;
  std::vector<std::uint8_t> bytes;
};
std::optional<DataUri> decode_base64_data_uri(std::string_view uri);

// The PNG bytes of a URI whose media type is exactly "image/png".
std::optional<std::vector<std::uint8_t>> png_of_data_uri(std::string_view uri);

}  // namespace qel_platform_windows::clipboard
