// Sticky positioning: for every `position: sticky` element, the range of
// scroll offsets of its nearest scroll container over which it sticks, and
// for every scroll view the complete list of such ranges (its own sticky
// children's, its lists', its built-in scroll bar's), sent to the UI thread
// whenever the list changed. The UI thread applies the sticking itself
// while the user scrolls, so sticking keeps the UI thread's frame rate
// without a turn of the engine.
//
// A range is a `list::StickyRecord`: `stick_at` is the offset at which the
// element begins to stick, `release_at` where it stops. An element that
// sticks to the start edge (`top`, `left` in a horizontal container) has
// `stick_at` <= `release_at`; one that sticks to the end edge (`bottom`,
// `right`) the other way round. The record's pair is (1, the animated
// value) when the element animates its start inset, (0, 0) otherwise. A
// built-in scroll bar sticks from 0 to kBarStickyEnd: it never scrolls
// away.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/list/sticky_update.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::scroll {

inline constexpr std::string_view kLogTarget = "qel_core::frame::scroll";
// Logged once per core, under the script's target.
inline constexpr std::string_view kStickyInsetWarning =
    "position: sticky needs a `top` (`left` in a horizontal scroll view) or `bottom` (`right`) inset on its axis";
inline constexpr const char* kStickyAxisAnimationWarning =
    "an animated `top` moves a sticky view in a vertical scroll view and `left` in a horizontal one; the other is "
    "ignored on view {}";
inline constexpr float kBarStickyEnd = 1e9f;

// Registers an element's sticky offsets, or none when it stops being
// sticky: the element joins the sticky list when it becomes sticky and
// leaves it (every entry of it) when it stops, and the ranges are marked
// for a new computation (also when the offsets did not change). When it
// becomes or stops being sticky (it paints as a layer of its own while it
// is) its culling state is looked at again and its view moves to its
// paint-order place among its siblings'. A key that names no element stops
// the thread ("invalid key").
void set_sticky(state::CoreState& core, std::uint32_t key, std::optional<tree::StickySpec> spec);

// The sticky phase of the frame update. The elements whose sticky style
// changed join or leave the sticky list; then, when the layout ran in this
// frame (`laid_out`) or the sticky state is marked dirty, the ranges are
// computed again for every scroll container concerned; last, every
// container whose list changed since it was last sent gets a SetStickyList.
void update_sticky(state::CoreState& core, bool laid_out);

}  // namespace qel_core::frame::scroll
