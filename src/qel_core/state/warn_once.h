// Warnings that would repeat every frame are logged once per text.
#pragma once

#include <string>
#include <string_view>

namespace qel_core::state {

struct CoreState;

// Logs the text as a warning the first time it is seen.
void warn_once(CoreState& core, std::string text);

}  // namespace qel_core::state
