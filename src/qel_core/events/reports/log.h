// The log target of the report handlers.
#pragma once

#include <string_view>

namespace qel_core::core::reports {

inline constexpr std::string_view kLogTarget = "qel_core::core::reports";

}  // namespace qel_core::core::reports
