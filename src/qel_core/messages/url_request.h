// A URL request and the parts of its answer, as plain records.
//
// The engine's request host and network stack build them, and they travel to
// the core inside EngineEvents (a URL answer part, an asset load result), so
// they live where the core can include them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qel_core::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body is written later, in chunks, through the request's handle.
struct StreamedBody {
  friend bool operator==(const StreamedBody&, const StreamedBody&) = default;
};
using RequestBody = std::variant<std::monostate, std::vector<uint8_t>, StreamedBody>;

struct UrlRequest {
  std::string method;  // "GET" and "HEAD" are matched exactly
  std::string url;
  HeaderList headers;
  RequestBody body;
  bool follow_redirects = false;
  bool extra_flag = false;
  friend bool operator==(const UrlRequest&, const UrlRequest&) = default;
};

struct Head {
  uint16_t status = 0;
  std::string status_text;
  std::string url;
  HeaderList headers;
  // Set on the final head of a request that followed one or more
  // redirects.
  bool redirected = false;
  friend bool operator==(const Head&, const Head&) = default;
};
struct Body {
  std::vector<uint8_t> bytes;
  friend bool operator==(const Body&, const Body&) = default;
};
struct End {
  friend bool operator==(const End&, const End&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

// One part of an answer: Head, Body..., End; or a single Error.
using UrlResponsePart = std::variant<Head, Body, End, Error>;

}  // namespace qel_core::net
