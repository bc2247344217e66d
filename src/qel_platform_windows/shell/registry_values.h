// Reading and writing single values of the current user's registry, as the
// shell integration does it: a read asks for the size first and then reads,
// reading again while the value grows between the two (three times at
// most); a write stores REG_SZ text with its terminating NUL and creates the
// key and its parents.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel_platform_windows::shell {

inline constexpr const char* kValueKeepsChanging = "the registry value {} keeps changing";

// A failed read or write: the registry's status when there is one (0
// otherwise), and the text to show for it.
struct RegistryError {
  uint32_t code = 0;
  std::string message;
  friend bool operator==(const RegistryError&, const RegistryError&) = default;
};

// The error of a registry status, with the system's text for it.
RegistryError registry_error(uint32_t status);

// The bytes of a value under HKEY_CURRENT_USER restricted to the types of
// `restrict_flags` (RRF_RT_*); none when the value or its key is missing or
// of another type. A value that keeps growing over three reads fails with
// "the registry value {} keeps changing" (its name; empty for the default
// value).
std::expected<std::optional<std::vector<uint8_t>>, RegistryError> read_value(
    std::u16string_view key, std::optional<std::u16string_view> value_name, uint32_t restrict_flags);

// A REG_SZ value's text: its UTF-16 units up to the first NUL (an odd last
// byte is left out).
std::u16string string_of(const std::vector<uint8_t>& data);

// Stores `text` as a REG_SZ value (none: the key's default value).
std::expected<void, RegistryError> write_string(std::u16string_view key, std::optional<std::u16string_view> value_name,
                                                std::u16string_view text);

}  // namespace qel_platform_windows::shell
