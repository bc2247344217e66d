// Warnings that would repeat every frame are logged once per text.
#pragma once

#include <string>
#include <string_view>

namespace qel_core::core {

struct CoreState;

inline constexpr std::string_view kCoreLogTarget = "qel_core::core";
// The distinct texts remembered; later ones are dropped silently.
inline constexpr std::size_t kWarnedTextLimit = 256;

// Logs the text as a warning the first time it is seen.
void warn_once(CoreState& core, std::string text);

}  // namespace qel_core::core
