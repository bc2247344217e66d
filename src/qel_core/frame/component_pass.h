// The component pass of the frame update: the component runtime catches up
// with everything the turn and the earlier phases set in motion.
//
// One loop, sharing the component phase's budget of cycles, runs in order:
// the view operations, the queued core tasks, the host updates of the
// queued instances, the failures of bindings, the instances that waited for
// their element, the host calls that waited for a busy host, and, once a
// cycle found nothing else to do, the after-render closures. It repeats
// while a cycle did work. When the budget is spent, the component phase's
// one error names the hosts still queued, their work stays queued and
// `frame_needed` asks for the next frame update.
//
// A binding failure goes to the failure signal of the nearest error
// boundary above its owner, with the name of the component it happened in;
// without one, to the component's own failure report; without a
// component, it is logged under "js" as "a binding failed: " and its text.
// Runs with the core's reactive runtime installed. Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

// The name a binding failure carries when no component is found.
inline constexpr std::string_view kNoComponentName = "a binding";

void component_pass(state::CoreState& core);

}  // namespace qel_core::frame
