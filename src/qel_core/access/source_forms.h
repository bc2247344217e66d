// The forms of a media source text that the grant check and its refusal
// texts both read, so that a refusal names the category the check used:
// inline prefixes, local paths, the scheme, the text as the URL parser
// cleans it, and valid asset paths. Pure functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_core::access {

// Whether the text begins with the lower-case `prefix`, ASCII letters of
// the text in either case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

// "asset:", "data:" or "blob:", in any ASCII letter case.
bool has_inline_prefix(std::string_view text);

// A "file:" URL (in any letter case, whether or not it converts), a drive
// path ("C:/", "C:\") or a text beginning with a single "/" (not "//" nor
// "/\"; a lone "/" included).
bool is_local_path(std::string_view text);

// The text before the first ":" when it is a URL scheme (an ASCII letter,
// then letters, digits, "+", "-" or "."), case kept.
std::optional<std::string_view> url_scheme(std::string_view text);

// "http" or "https" in any ASCII letter case.
bool is_http_scheme(std::string_view scheme);
// "ws" or "wss" in any ASCII letter case: a WebSocket, which no media
// loader opens.
bool is_socket_scheme(std::string_view scheme);

// The text without the code points up to U+0020 at both ends.
std::string_view trim_c0_and_space(std::string_view text);

// The clean-up the URL parser makes of its input: `trim_c0_and_space`,
// then every tab, line feed and carriage return inside removed.
std::string clean_url_text(std::string_view text);

// For a text beginning with "asset:" (any case): "asset:/" and then
// "/"-separated segments, none empty, none a dot segment (also written with
// "%2e"), none holding NUL, ":" or "\" or an escaped "/", "\", NUL or ":".
bool is_valid_asset_path(std::string_view text);

}  // namespace qel_core::access
