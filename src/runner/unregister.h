// "--qel-unregister": removes the application's notification registration
// (its AppUserModelId key and its activator's CLSID key) from the current
// user's registry, and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

inline constexpr std::string_view kUnregisterSwitch = "--qel-unregister";
inline constexpr std::string_view kNotificationsLogTarget = "qel_platform_windows::notifications";
// The longest identity that may name registry keys (a registry key name has
// at most 255 characters).
inline constexpr size_t kMaxIdentityLength = 255;

// True when an argument after the program path is exactly the switch.
bool has_unregister_switch(const std::vector<std::string>& args);

// Why an identity cannot name the keys, or nullopt when it can. The keys are
// built from the identity, so one that is empty, "." or "..", holds "\",
// "/" or NUL, or is longer than 255 bytes would name other keys (an empty
// one names the parent of every application's key).
std::optional<std::string> identity_problem(std::string_view identity);

// Deletes both keys (tree, then key); statuses other than 0 and 2 are logged
// as warnings. Refuses, with a warning, an identity with a problem.
void unregister(std::string_view identity);

}  // namespace runner
