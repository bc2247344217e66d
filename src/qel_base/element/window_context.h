// The window a component sits in, as its window element provides it.
#pragma once

#include <optional>

#include "qel_core/services/window_list.h"

namespace qel_base::element {

// A copy of the nearest window context from the current owner up, or none
// (outside a window, or with no current owner).
std::optional<qel_core::services::WindowContext> window_context();

}  // namespace qel_base::element
