// The component phase of the frame update: cycles of the view operation
// pass and the instance update loop, repeated while a cycle finds work.
//
// View effects and flows only queue `ViewOp`s between frames; this phase
// takes the queue whole, applies every op in order (ops queued meanwhile
// wait for the next cycle), publishes children snapshots, refreshes inset
// signals and hands pending host callbacks to their instances, then updates
// the queued instances and retries those that waited for their element.
//
// The phase is bounded: after 1,000 cycles it logs one error for the
// application author naming the hosts still queued, and leaves their work
// queued for the next frame, so a component that queues itself on every
// update cannot hang the engine thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

inline constexpr uint32_t kMaxComponentCycles = 1000;
inline constexpr std::string_view kCycleCapFormat =
    "the component phase stopped after {} cycles; its work goes on next frame for the hosts still queued: {}";

using Insets = std::array<float, 4>;

// The safe-area insets (top, right, bottom, left) that hold for a node: the
// nearest override on it or an ancestor, else the window's, with no top
// inset inside a screen.
Insets insets_for(const ComponentState& state, NodeId node);

// The budget of cycles the view operation pass and the phase share.
struct CycleBudget {
  uint32_t left = kMaxComponentCycles;
  bool spent() const { return left == 0; }
  bool take() {
    if (left == 0) return false;
    --left;
    return true;
  }
};

// The view operation pass; answers whether it did anything.
bool apply_view_ops(ComponentState& state, CycleBudget& budget);
bool apply_view_ops(ComponentState& state);

// The whole component phase; answers whether it did any work. `cycles`,
// when given, receives the cycles it used of its budget.
bool run_pending_updates(ComponentState& state, uint32_t* cycles = nullptr);

// Whether a cycle left work that the next cycle picks up (changed children
// to publish, ops queued meanwhile).
bool cycle_work_left(const ComponentState& state);
// The hosts whose work still waits, sorted, each once.
std::vector<NodeId> hosts_still_queued(ComponentState& state);
// The one error of a spent budget, naming the hosts still queued; their
// work stays queued.
void report_cycle_cap(ComponentState& state);

// The inset signal of a node (made on first use, holding its insets, in an
// owner scope of its own, so it outlives the owner current at the call);
// later calls answer the same signal.
reactive::ReactiveHandle inset_signal(ComponentState& state, NodeId node);

// Whether a node belongs to the instance of `host`.
bool belongs_to(const ComponentState& state, NodeId host, NodeId node);

}  // namespace qel_core::components::instances
