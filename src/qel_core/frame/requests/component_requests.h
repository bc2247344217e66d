// The run queue's requests of components and of the core's own services
// that the core carries out itself: view commands for a node, dialogs,
// image sizes and clipboard reads and writes as platform commands on node
// 1, the screen colour and web-view questions (answered from what the
// platform reports it can do), a popup's focus move, raising an overlay, the overlays'
// default margin, deferred closures, reading an animated value back, the
// scroll-bar makers and the node questions the frame update answers after
// layout. Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/executor/task.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::requests {

// Whether the platform plays sound itself. It plays none here (only a
// sound backend does), and playing on a platform needs the Audio command
// and its answers, so this one flag is fixed where the sound requests run.
inline constexpr bool kPlatformPlaysSound = ambient::kWindowsFeatures.plays_sound;

// Request ids that native code takes for image sizes and clipboard reads
// have the top bit set, so they never meet the script's call ids, which
// the script's own requests of those kinds carry.
inline constexpr std::uint32_t kNativeRequestBit = 0x80000000u;

inline constexpr std::string_view kDroppedRecord = "dropped a task record of kind {}: {}";

// Carries out the record when its kind is one of those above; answers
// whether it was.
bool run_component_request(state::CoreState& core, executor::TaskRecord& record);

}  // namespace qel_core::frame::requests
