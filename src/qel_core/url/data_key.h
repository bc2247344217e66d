// The short key that stands for content given inline (a `data:` URI, the
// bytes of a script Blob): "data:" + the media type up to its first ";" +
// ";qel-key=" + the first 16 bytes of the SHA-256 digest of the content in
// lower-case hex. Equal content gets equal keys, so the image and sound
// caches share one entry for it, and the long URL is neither kept nor
// compared again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel_core::url {

inline constexpr std::string_view kDataKeyFormat = "data:{};qel-key=";
// What follows the media type in every key, by which a key is told apart
// from a URL the script wrote.
inline constexpr std::string_view kDataKeyMark = ";qel-key=";

std::string data_key_url(std::string_view media_type, std::span<const std::uint8_t> bytes);

}  // namespace qel_core::url
