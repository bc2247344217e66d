// A platform's answer to a component's request for content: a text, an
// image as a URI with its size, or a list of files, with the flags that say
// whether there was any content and whether access was refused. The
// component messaging reads the request id itself and hands the reply's
// object here. Inline images too large to hand to the script are refused:
// their URI is dropped and their decoded size recorded as too large.
// Engine thread; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_util/json.h"

namespace qel_core::core::components::inline services {

// The largest decoded payload of an inline `data:` URI that is kept (48 MiB).
inline constexpr std::uint64_t kInlineContentLimit = 50'331'648;

struct ContentReply {
  // Present when the platform reported, or the reading found, that the
  // content is too large.
  std::optional<std::uint64_t> too_large;
  std::vector<std::string> files;
  std::optional<std::string> text;
  std::optional<std::string> uri;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool has = false;
  bool denied = false;
  friend bool operator==(const ContentReply&, const ContentReply&) = default;
};

// Reads the reply object. Never fails: a payload that is not an object, an
// unknown member and a member of the wrong type leave the defaults.
ContentReply parse_content_reply(const qel_util::JsonValue& payload);

// The decoded size of a `data:` URI's base64 payload (the text after its
// first comma; none gives an empty payload), from its length and padding.
std::uint64_t inline_payload_size(std::string_view uri);

}  // namespace qel_core::core::components::services
