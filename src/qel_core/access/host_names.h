// The names of the embedding application's functions that the script and
// the core may call or post to: 1 to 128 bytes of A-Z a-z 0-9 _ . : -,
// without "..", and granted by `capabilities.host` (an exact name, or a
// prefix ending in "*"; with a package's grants, both must grant it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"

namespace qel_core::access {

inline constexpr std::size_t kMaxHostNameBytes = 128;

inline constexpr std::string_view kHostNameInvalid =
    "qel/host: invalid function name {} (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)";
inline constexpr std::string_view kHostNameNotGranted =
    "qel/host: `{}` is not granted: add it to capabilities.host in qel.json";

enum class HostNameCheck : std::uint8_t { Ok, InvalidName, NotGranted };

// Whether `name` follows the rule above (the grants aside).
bool valid_host_name(std::string_view name);

// The rule first, then the grants.
HostNameCheck check_function_name(const GrantScope& grants, std::string_view name);

// The refusal's text for a name that did not pass: the invalid-name text
// (the name quoted) or the not-granted text.
std::string host_name_refusal(HostNameCheck check, std::string_view name);

}  // namespace qel_core::access
