// Transform steps that animated values drive. A style's step with an
// animated value is listed among the node's animated style properties
// under this code, so that its value is bound like theirs and a change of
// the list reaches the view; the flush sends it as a binding of that
// step's value (kind 4, the step's index in the view's transform record).
#pragma once

#include <cstdint>

namespace qel_core::commands {

inline constexpr std::uint8_t kAnimatedTransformStep = 4;

}  // namespace qel_core::commands
