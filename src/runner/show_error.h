// Reports a failure that stops the start-up: the platform's fatal error box
// (qel_platform_windows/app/fatal_error.h), logged first.
#pragma once

#include <string_view>

namespace runner {

void show_error(std::string_view message);

}  // namespace runner
