// Shader refreshes, the second commit step of the watch step. A shader
// element whose picture depends on other content (on everything, on its own
// subtree, or on what is painted below it) is told to draw again when the
// frame's batch changes that content: a `RefreshShader` goes out for it.
#pragma once

#include "qel_core/state/core_state.h"

namespace qel_core::frame::transitions {

// Bits of a shader program's flag byte.
inline constexpr std::uint8_t kSamplesBackdrop = 0x02;
// Programs of this content mode and above depend on everything.
inline constexpr std::uint8_t kEverythingMode = 3;

void refresh_shaders(core::CoreState& core);

}  // namespace qel_core::frame::transitions
