// The check every URL passes before the application asks the system to
// open it (`openUrl`, and components through the core): a bounded length,
// no whitespace or control characters, an absolute URL, none of the
// schemes that would open a file, a script or the runner's own data, and a
// host for web addresses. The grant (`capabilities.openUrl`) is a separate
// test (capabilities.h, `open_url_granted`). Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::access {

// The longest URL that is opened, in bytes.
inline constexpr std::size_t kMaxOpenUrlBytes = 16384;

inline constexpr std::string_view kOpenUrlTooLong = "openUrl: a URL has at most {} bytes (this one has {})";
inline constexpr std::string_view kOpenUrlSpaces = "openUrl: a URL has no whitespace or control characters";
inline constexpr std::string_view kOpenUrlNotAUrl = "openUrl: not a URL: {} ({})";
inline constexpr std::string_view kOpenUrlFilePath =
    "openUrl: not a URL: `{}:` begins a file's path, and files are not opened ({})";
inline constexpr std::string_view kOpenUrlSchemeRefused = "openUrl: `{}:` URLs are not opened";
inline constexpr std::string_view kOpenUrlNoHost = "openUrl: a web address has a host ({})";

// None when `url` may be opened; otherwise the message that says why not
// (the caller raises it as a TypeError, or logs it).
std::optional<std::string> check_open_url(std::string_view url);

}  // namespace qel_core::access
