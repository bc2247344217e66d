// The package feed: a JSON document at the address that the script passes
// to `checkForPackage` (or the configuration's `url`) naming the newest
// package of the application:
//
//   {"version": "1.2.0", "build": 42, "url": "app-42.qelpkg",
//    "notes": "…" or null, "size": 123456 or null,
//    "revocations": {"body": …, "signer": …, "signature": …} or null}
//
// `revocations` is a signed revocation list (a Signed envelope whose body
// is a RevocationsBody, signed by one of the app's roots); the updater
// stores it when it verifies and its `sequence` is above the stored one.
// `url` is resolved against the feed's address. Keys the record does not
// name are ignored. The document is read whole, at most 1 MiB.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_package/trust/signed.h"

namespace qel_engine::updates {

inline constexpr size_t kMaxFeedBytes = 1 << 20;
inline constexpr std::string_view kFeedTooLarge = "package feed: larger than 1048576 bytes";

struct FeedEntry {
  std::string version;
  uint64_t build = 0;
  std::string url;
  std::optional<std::string> notes;
  std::optional<uint64_t> size;
  std::optional<qel_package::trust::Signed> revocations;
  friend bool operator==(const FeedEntry&, const FeedEntry&) = default;
};

// The document's record, or one line: "package feed: " and what is wrong.
std::expected<FeedEntry, std::string> parse_feed(std::span<const uint8_t> bytes);

// Whether the updater may fetch `url`: an https address or a loopback http
// one, and with `allow_http` any http address; else the refusal's text.
std::optional<std::string> check_package_url(std::string_view url, bool allow_http);

}  // namespace qel_engine::updates
