// The declaration of CoreState alone, for headers that take the state by
// reference and leave its members to their .cpp files. The definition
// (state/core_state.h) brings in the element tree, the dispatcher, the
// component runtime and every table of the frame pipeline, which a header
// that only passes the state along does not need.
#pragma once

namespace qel_core::state {
struct CoreState;
struct CoreSettings;
}  // namespace qel_core::state
