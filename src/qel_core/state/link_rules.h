// The rules a link from outside must pass before the application hears of
// it: a launch URL, a link handed over by a second start, a file opened
// with the application (as its "file:" URL) or a change of the page's
// address. They come from the manifest's `schemes`, `links` and
// `fileTypes` (the loader adds the scheme "file" for file types).
//
// Page addresses must be http(s) URLs within the address check. A file
// link needs declared file types and a local file URL. A web link (https,
// while the manifest claims links) must carry no user name, password or
// port, and its host and decoded path must be claimed by a rule; any other
// link needs a claimed scheme. The texts are the refusal messages; nothing
// here logs. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/access/linking.h"

namespace qel_core::state {

inline constexpr std::size_t kMaxLinkBytes = 16384;

inline constexpr std::string_view kPageNotUrl = "a page's address is not a URL: {}";
inline constexpr std::string_view kPageNotHttp = "a page's address is http(s), not `{}:`";
inline constexpr std::string_view kLinkTooLong = "a link has at most {} bytes (this one has {})";
inline constexpr std::string_view kLinkSpaces = "a link has no whitespace or control characters";
inline constexpr std::string_view kLinkNotUrl = "a link is not a URL: {}";
inline constexpr std::string_view kLinkCredentials = "a web link has no user name or password";
inline constexpr std::string_view kLinkPort = "a web link has no port: the system opens only https on its own";
inline constexpr std::string_view kHostNotClaimed = "`{}` is not a host the app claims (qel.json `links`)";
inline constexpr std::string_view kPathNotClaimed = "`{}` is not a path the app claims of `{}` (qel.json `links`)";
inline constexpr std::string_view kSchemeNotClaimed = "`{}:` is not a scheme the app claims (qel.json `schemes`)";
inline constexpr std::string_view kNoFileTypes = "file dropped: the app declares no file types (qel.json `fileTypes`)";
inline constexpr std::string_view kNotLocalFile = "file dropped: {} is not a local file";

// What becomes of a link.
struct LinkVerdict {
  enum class Kind : std::uint8_t {
    Accepted,    // goes on to delivery
    Refused,     // `text`: the refusal, logged as "link dropped: " and it
    OpenedFile,  // `text`: the file's local path
    FileDropped, // `text`: the whole log line
  };
  Kind kind = Kind::Accepted;
  std::string text;
  friend bool operator==(const LinkVerdict&, const LinkVerdict&) = default;
};

// The rules for `link`: the page-address rules when `page` is set, the
// link rules when the link carries a page change, else the file rules for a
// link beginning "file:" in any letter case and the link rules for every
// other.
LinkVerdict check_link(const access::Linking& linking, std::string_view link, bool page, bool with_change);

// Whether a rule's host claims `host`: "*." and D claims a host that ends
// in "." and D with at least one character before that dot; any other rule
// host claims only itself, byte for byte.
bool rule_host_claims(std::string_view rule_host, std::string_view host);

// Whether a rule's paths claim the path (already percent-decoded): no
// paths claim every path, a path ending in "*" claims the paths that begin
// with the rest, any other claims itself.
bool rule_paths_claim(const access::LinkRule& rule, std::string_view decoded_path);

}  // namespace qel_core::state
