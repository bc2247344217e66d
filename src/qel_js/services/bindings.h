// The native functions of the small runtime members: `Keyboard.dismiss`,
// `openUrl`, `registerFont`, `announce`, `setAccessibilityFocus`,
// `setFpsEnabled`, `setFpsMode`, `BackHandler.exitApp`, the three
// `Haptics` members and `platform`, `arch` and `homedir` of `os`.
//
// Each reads its arguments, checks them and then answers at once, queues
// one platform request for the core (a view command, to node 1 unless it
// names a node), or hands over work whose promise the core settles. A bad
// argument is a TypeError "{call}: `{parameter}`: expected {shape}, got
// {value}" raised before anything is queued.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/executor/requests.h"
#include "qel_js/services/library.h"

namespace qel_js::services::bindings {

inline constexpr const char* kHomeDirNotGranted =
    "os.homedir() is not granted: add `\"homeDir\": true` to capabilities in qel.json";
inline constexpr const char* kNoHomeDir = "os.homedir(): no absolute native home directory is configured";

// The two rules of an absolute path: POSIX (a leading "/") and Windows (a
// drive letter, UNC or device prefix followed by a root). The build's own
// rule judges the home directory.
enum class PathRule : std::uint8_t { Posix, Windows };
#ifdef _WIN32
inline constexpr PathRule kNativePathRule = PathRule::Windows;
#else
inline constexpr PathRule kNativePathRule = PathRule::Posix;
#endif
bool is_absolute_path(std::string_view path, PathRule rule);

// `os.homedir()` given the grants and a reader of environment variables:
// `HOME`, then `USERPROFILE`, the first that holds an absolute path.
std::expected<std::string, qel_core::executor::ServiceError> home_directory(
    const qel_core::access::GrantScope* grants,
    const std::function<std::optional<std::string>(const char*)>& read_variable, PathRule rule = kNativePathRule);

// The haptic request's value: the form in the low byte (0 selection, 1
// impact, 2 notification) and the style or kind in the next.
constexpr std::uint32_t haptic_value(std::uint8_t form, std::uint8_t value) {
  return form | static_cast<std::uint32_t>(value) << 8;
}

library::ServiceObject keyboard();
library::ServiceObject device();
library::ServiceObject fonts();
library::ServiceObject accessibility();
library::ServiceObject fps();
library::ServiceObject back_handler();
library::ServiceObject haptics();
library::ServiceObject os();

}  // namespace qel_js::services::bindings
