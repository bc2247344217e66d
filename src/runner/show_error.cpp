/*
 * Forwards the message unchanged to the platform layer, whose header callers needn't include.
 */
#include "runner/show_error.h"

#include "qel_platform_windows/app/fatal_error.h"

namespace runner {

void show_error(std::string_view message) { qel_platform_windows::app::show_fatal_error(message); }

}  // namespace runner
