// Progress: a value between 0 and 100 shown as the filled part of a track,
// or an indeterminate state. Assistive technology sees a progress bar with
// minimum 0, maximum 100 and the clamped value (none while indeterminate).
// The graphical form is a track holding an indicator whose width is the
// value's percentage; its look is the application's. In the terminal idiom
// it draws a line of light and heavy cells across its width, with a segment
// sweeping every 120 ms while indeterminate (still under reduced motion).
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::progress {

inline constexpr std::string_view kTypeName = "qel_base::progress::Progress";
inline constexpr uint64_t kSweepMillis = 120;

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::progress
