// Test seams of the single-instance lock and the hand-over.
#pragma once

#include <cstdint>
#include <optional>

namespace os::instance::testing {

// The user id the accepting side takes for every peer instead of the one
// SO_PEERCRED reports (none: the reported one), so that a test stands for a
// start of another user.
void set_peer_uid_for_testing(std::optional<uint32_t> uid);

// Stops accepting: wakes and joins the accepting threads, closes and removes
// the sockets they bound, releases the locks and clears the seam. A thread
// waiting for a window's answer finishes first, so call it while the
// windows' threads serve their messages, or after the windows are gone
// (os::window::testing::reset_for_testing answers such a wait with 0).
void reset_for_testing();

}  // namespace os::instance::testing
