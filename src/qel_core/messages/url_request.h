// A URL request and the events of its answer, as plain records.
//
// The engine's request host and fetch worker build them, and they travel to
// the core inside EngineEvents (a URL answer event, an asset load result), so
// they live where the core can include them. docs/protocols.md describes the
// order in which the events of one request arrive.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qel_core::messages {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body is written later, in chunks, through the request's handle.
struct StreamedBody {
  friend bool operator==(const StreamedBody&, const StreamedBody&) = default;
};
using RequestBody = std::variant<std::monostate, std::vector<uint8_t>, StreamedBody>;

// The request cache modes, numbered in the web platform's order. The
// worker keeps no HTTP cache: only `only-if-cached` acts (the request fails
// before anything is sent); the others send the request unchanged.
enum class CacheMode : uint8_t {
  Default = 0,  // also any mode text the caller does not recognise
  NoStore = 1,
  Reload = 2,
  NoCache = 3,
  ForceCache = 4,
  OnlyIfCached = 5,
};

struct UrlRequest {
  std::string method;  // matched exactly: "GET" is the standard method, "get" an extension
  std::string url;
  HeaderList headers;
  RequestBody body;
  bool follow_redirects = false;
  bool extra_flag = false;
  // A CacheMode byte; values above 5 count as 0.
  uint8_t cache_mode = 0;
  friend bool operator==(const UrlRequest&, const UrlRequest&) = default;
};

// The streamed request body needs its next piece: the sender answers with
// one piece or the end marker through the request's handle.
struct BodyWanted {
  friend bool operator==(const BodyWanted&, const BodyWanted&) = default;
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
// The next piece of the response body: 1 to 65,536 bytes.
struct Chunk {
  std::vector<uint8_t> bytes;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};
struct End {
  friend bool operator==(const End&, const End&) = default;
};
struct Failed {
  std::string message;
  // The system's code of the failure where it has one ("ECONNREFUSED"),
  // which the script's error carries as `code`; empty otherwise.
  std::string code;
  friend bool operator==(const Failed&, const Failed&) = default;
};

// One event of an answer: Head, Chunk..., then End or Failed; or a single
// Failed. BodyWanted events come before the Head while a streamed request
// body is being sent.
using FetchEvent = std::variant<BodyWanted, Head, Chunk, End, Failed>;

}  // namespace qel_core::messages
