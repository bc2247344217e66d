// The application's identifier as the system-wide names of one application
// carry it (the instance lock, the registered file types).
#pragma once

#include <string>
#include <string_view>

namespace qel_platform_windows::linking {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::linking";

// Every character other than an ASCII letter, digit, "-" or "." becomes
// one "_" (a character outside ASCII too, however many bytes its UTF-8
// takes; a byte that is not valid UTF-8 counts as one character).
std::string sanitize_app_id(std::string_view id);

}  // namespace qel_platform_windows::linking
