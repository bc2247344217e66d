// The watch step: the last stage of every op batch. It finishes what the
// script's turn left behind, runs the frame update, repeats settle cycles
// (running the frame update again after each cycle that changed something,
// at most eight), publishes the quit-listener setting, and hands back the
// frame's view updates, or nothing when there is nothing worth sending.
#pragma once

#include <optional>
#include <vector>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/records/view_update.h"
#include "qel_core/tree/node_events.h"

namespace qel_core::frame {

inline constexpr int kMaxSettleCycles = 8;

// The node events for the platform that the turn queued (pruned of those
// about nodes released after them) are appended to `node_events` when it
// is given, and released otherwise.
std::optional<std::vector<records::ViewUpdate>> watch_step(state::CoreState& core,
                                                           std::vector<tree::NodeEvent>* node_events = nullptr);

// Publishes whether "quit" hooks exist (the flag the UI thread reads) and
// whether "quitRequest" hooks exist: when the latter changed since it last
// told the platform (starting from none), queues SetQuitOnRequest for node
// 1 (true when none exist) and answers true.
bool sync_quit_listener_prop(state::CoreState& core);

}  // namespace qel_core::frame
