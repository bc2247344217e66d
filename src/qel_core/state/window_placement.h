// Saving where windows are: a window that restores its bounds across
// launches has its placement (mode, origin, size) written to the
// application's storage under "qel.window:" and its label, as a small JSON
// text, whenever that text changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/storage/shared_storage.h"

namespace qel_core::state {

inline constexpr std::string_view kPlacementKeyPrefix = "qel.window:";
inline constexpr std::string_view kMainWindowLabel = "main";

struct WindowPlacement {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // 0 normal, 1 maximized, 2 full screen.
  std::uint8_t mode = 0;
  // The platform reports the placement as changed.
  bool changed = false;
};

// {"mode":M,"bounds":{"origin":{"x":X,"y":Y},"size":{"width":W,"height":H}}}
// with M "normal", "maximized" or "fullScreen" and each number the shortest
// text that reads back to the same f32 (null when not finite).
std::string placement_json(const WindowPlacement& placement);

// The app storage of the core's runtime (its own one when the engine gave
// it none).
storage::RuntimeStorage core_storage(CoreState& core);

// Writes the window's placement when it restores its bounds and the text
// differs from the stored one. Window 1 is the main window, which saves
// only with placement saving on and once its placement was reported as
// changed; any other id names a secondary window of the window table.
void save_window_placement(CoreState& core, records::NodeId window, const WindowPlacement& placement);

}  // namespace qel_core::state
