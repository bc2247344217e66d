// Orphaned web view downloads, the frame update's phase before the focus
// moves: every running download whose element is gone, or no longer
// listens for `onDownload` nor `onDownloadPending`, is ended with reason 3,
// so that no download outlives the script code that would hear of it. The
// element's script learns the end from a `DownloadEnd` event, a pending
// decision is answered with the end's message, and the staging side lets
// go of the download's file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qel_core/net/downloads.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::frame::requests {

inline constexpr std::uint32_t kListenerRemovedReason = 3;
inline constexpr std::string_view kListenerRemoved = "the download listener was removed";

void end_orphaned_downloads(core::CoreState& core);

// Applies what ending downloads left to do: each pending decision is
// answered with the message, and an element that listens for `DownloadEnd`
// gets the event {"id", "reason", "message"}.
void apply_download_actions(core::CoreState& core, std::vector<downloads::DownloadAction> actions);

}  // namespace qel_core::frame::requests
