// Paced attaching: the elements the mount walk deferred past the frame's
// mount budget (below scroll views and cells, outside culling scopes) wait
// on the tree's deferred list to be mounted (their views made and inserted
// on the UI thread) until this phase of the frame update, which mounts
// them nearest to the visible area first within a per-frame budget of
// count and time. Their own descendants below scroll views and cells are
// deferred in turn and taken in the same phase while the budget lasts.
// Visible elements never wait and never use the budget; off-screen ones
// trickle in over the following frames, so that a burst of new content
// never stalls a frame.
//
// The budget is reset before each frame: by the op batch, which knows
// whether a display frame tick started it, or else by the watch step.
#pragma once

#include <cstdint>

#include "qel_core/state/core_state.h"

namespace qel_core::frame::scroll {

// Off-screen elements per frame, and the time they may take.
inline constexpr std::uint64_t kTickedAttachLimit = 32;
inline constexpr std::uint64_t kTickedAttachMillis = 4;
inline constexpr std::uint64_t kUntimedAttachLimit = 384;
inline constexpr std::uint64_t kUntimedAttachMillis = 8;

// Mounts a frame makes freely (the mount walk's budget).
inline constexpr std::uint64_t kMountBudget = tree::kMountBudget;

// What started the op batch whose frame the budget is for: a display frame
// tick, something else (a message, start-up), or the same tick as an
// earlier op batch, which already had the tick's budget.
enum class BudgetStart : std::uint8_t { FrameTick, Untimed, SameTick };

// Resets the frame's incremental-work budget. A further op batch within the
// same tick mounts no off-screen element while paced work still waits.
void reset_work_budget(state::CoreState& core, BudgetStart start);

// Takes one item of the frame's paced work when the count and the time
// left allow it; the clock starts at the first item asked for.
bool take_paced_work(state::CoreState& core);

// The distance in points of a waiting element from the visible area of
// the scroll views and lists above it (0: visible).
float attach_distance(const state::CoreState& core, std::uint32_t key);

// The paced attaching phase of the frame update.
void attach_waiting(state::CoreState& core);

}  // namespace qel_core::frame::scroll
