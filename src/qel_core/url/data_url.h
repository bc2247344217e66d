// `data:` URLs as the Fetch Standard's data: URL processor reads them: the
// URL is parsed and serialized without its fragment, the text before the
// first "," is the media type (trimmed of ASCII white space), the rest is
// percent-decoded, and a media type that ends in ";base64" (blanks allowed
// before "base64", any case) has its body decoded as forgiving base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel_core::url {

struct DataUrl {
  // The media type text as written, without the base64 marker; a type that
  // begins with ";" has "text/plain" before it. Empty when none was given.
  std::string media_type;
  std::vector<std::uint8_t> body;
};

// Whether the text begins with "data:" in any case.
bool is_data_url(std::string_view text);

// How a `data:` URL is read. `Fetch` is the script's fetch: the text is
// not parsed as a URL (it must begin with "data:" as written and is cut at
// its first "#"), the type is trimmed of Unicode White_Space, any white
// space may stand before "base64", and the type is kept as written unless
// it is empty or has no "/", when it becomes "text/plain;charset=US-ASCII".
enum class DataUrlMode { Standard, Fetch };

inline constexpr std::string_view kDefaultDataType = "text/plain;charset=US-ASCII";

// None when the text is not a `data:` URL, has no ",", or has a base64
// body that does not decode.
std::optional<DataUrl> process_data_url(std::string_view text, DataUrlMode mode = DataUrlMode::Standard);

}  // namespace qel_core::url
