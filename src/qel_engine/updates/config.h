// The updater configuration: the application's `qel-updater.json` (in its
// assets folder) read into a `Config` record, or refused as a whole with one
// line of text.
//
// The file describes the application (`id`, `name`, `version`, `build`),
// where its updates come from (`url`, `github`, `channels`, `source`,
// `allowHttp`), the key that signs them (`publicKey`) and the package
// updates (`packages`: root keys, `source`, `allowHttp`, `maxSize`). This runner uses
// `id`, `build` and `packages.roots`; the other keys are validated so that a
// configuration naming a feed without a key, or a plain-HTTP feed that is
// not named at run time, is refused whole.
//
// Reading is pure: no files, no logging. A fault of the JSON reading is the
// reader's description followed by " at line {} column {}"; a record that
// was read is then checked in a fixed order (the version first) and the
// first failing check's text, without a position, is the error.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel_engine::updates {

// The updater's error: a kind and its text; displayed as the kind's prefix
// and the text.
struct UpdateError {
  enum class Kind : uint8_t { Configuration, Manifest, Download, Install, Other };
  Kind kind = Kind::Other;
  std::string text;

  std::string display() const;
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// The value of both `source` keys: the feed is named at run time.
enum class FeedSource : uint8_t { Runtime };

// A package download may not pass this many bytes (2 GiB), nor a smaller
// `packages.maxSize`.
inline constexpr uint64_t kLargestPackageDownload = uint64_t{2} << 30;

struct Packages {
  std::vector<std::string> roots;
  std::optional<FeedSource> source;
  bool allow_http = false;
  std::optional<uint64_t> max_size;  // `maxSize`, in bytes
  friend bool operator==(const Packages&, const Packages&) = default;
};

struct Config {
  std::string id;
  std::optional<std::string> name;
  std::string version;
  std::optional<uint64_t> build;
  std::optional<std::string> url;
  std::optional<std::string> github;
  // Ordered by name, byte order.
  std::map<std::string, std::string> channels;
  std::optional<std::string> public_key;
  std::optional<FeedSource> source;
  bool allow_http = false;
  std::optional<Packages> packages;
  friend bool operator==(const Config&, const Config&) = default;
};

std::expected<Config, UpdateError> parse_config(std::span<const uint8_t> bytes);

// 32 key bytes from standard Base64 with Unicode white space around it, or
// "{what}: expected 32 bytes of base64".
std::expected<std::array<uint8_t, 32>, std::string> decode_key32(std::string_view text, std::string_view what);

// Whether a URL's host (its parsed hostname) is this machine.
bool is_loopback_host(std::string_view host);

// Nothing for an "https://" address or an "http://" address whose parsed
// host is loopback; else the quoted address and " is not an https:// URL".
// The scheme is matched case-sensitively.
std::optional<std::string> check_feed_url(std::string_view text);

// Not empty, and only ASCII letters, digits, "-", "_" and ".".
bool is_name(std::string_view text);

// Why `text` is not a semantic version (major.minor.patch, an optional
// pre-release after "-", optional build metadata after "+"; no leading
// zeros in numbers, no leading "v"), or nothing when it is one.
std::optional<std::string> semver_fault(std::string_view text);

// The text between double quotes, with `"`, `\`, tab, line feed, carriage
// return and the zero character escaped by a backslash, and other
// characters that are not printable, and combining characters, as
// "\u{hex}".
std::string quoted_form(std::string_view text);

}  // namespace qel_engine::updates
