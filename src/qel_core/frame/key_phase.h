// The key and inset phase of the frame update, run after the overlay pass
// and before the layout stage: the root listens to the back and
// back-progress events only while something needs them; the placed
// overlays and the window roots tell the platform whether their key scopes
// handle keys; the phase decides whether the focused element handles the
// escape key itself (then the escape binding that dismisses the topmost
// overlay is left out of the window's capture list), hands the window its
// capture list when it changed (keymap/key_capture.h), re-resolves the env()
// inset values of the elements that use them, and sends the pending layout
// animation ahead of every other view update of the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qel_core/keymap/key_capture.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

// The action word of the escape binding that dismisses an open overlay.
using tree::kDismissOverlayAction;
using keymap::kEscapeKeyCode;
// The unit kinds of env() values: four safe-area insets (top, right,
// bottom, left), the keyboard inset height, and none.
inline constexpr std::uint8_t kKeyboardInsetUnit = 4;
inline constexpr std::uint8_t kNoInsetUnit = 255;

// Once per frame update.
void key_and_inset_phase(state::CoreState& core);

// The value of an env() variable for an element: a safe-area inset that
// holds for it (`cache` keeps all four after the first, resolved by one
// walk up its ancestors: the nearest inset override, no top inset inside a
// screen, the window's at a modal or the root), or the keyboard inset
// height (0 while no keyboard is shown, and for a negative or NaN height);
// 0 for kNoInsetUnit. A key that names no element stops the thread
// ("invalid key").
float env_value(const state::CoreState& core, std::uint32_t key, tree::classes::EnvInsetCache& cache,
                std::uint8_t unit);

// Class resolution's view of the env() values: env_value, and the
// phase's users (KeyPhaseState::env_users), which the restyles keep.
std::unique_ptr<tree::classes::EnvInsetHost> make_env_inset_host(state::CoreState& core);

}  // namespace qel_core::frame
