// The check every address passes before the application takes it as its
// own or as a link that reached it: a bounded length and no white space or
// control characters. It looks at nothing else, not even whether the text
// is a URL. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::access {

// The longest address, in bytes.
inline constexpr std::size_t kMaxAddressBytes = 16384;

inline constexpr std::string_view kAddressTooLong = "an address has at most {} bytes (this one has {})";
inline constexpr std::string_view kAddressSpaces = "an address has no whitespace or control characters";

// Whether the UTF-8 text holds a character with the Unicode White_Space
// property or a control character (U+0000 to U+001F, U+007F to U+009F).
// Ill-formed bytes are read as U+FFFD, which is neither.
bool has_space_or_control(std::string_view text);

// None when the address passes, else the message that says why not.
std::optional<std::string> check_address(std::string_view address);

}  // namespace qel_core::access
