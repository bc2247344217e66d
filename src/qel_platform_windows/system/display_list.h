// The screens as the engine sees them: one display record per monitor, in
// logical pixels of that monitor (physical pixels / scale, scale = DPI / 96).
#pragma once

#include <vector>

#include "qel_core/ambient/ambient.h"

namespace qel_platform_windows::system {

std::vector<qel_core::element::ambient::Display> display_list();

}  // namespace qel_platform_windows::system
