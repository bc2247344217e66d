// The notification requests of the run queue (kind 22): the permission,
// showing and closing notifications, the badge and the next activation.
//
// With the `notifications` grant, on a platform that shows notifications,
// a permission or show request takes the next notification request id
// (one wrapping counter for both), waits under it in the pending answers
// and goes to node 1 as a Notification command
// (records/service_request.h); the platform's answer
// (onNotification on node 1) settles it through the platform event router.
// Otherwise a permission request answers 3 (unavailable) and a show
// request false at once, and close requests are dropped; the badge needs
// only the grant. The first request for the next activation asks the
// platform, once for the life of the core, to report activations.
// Refusals are quiet here: the script's service reports its own. Engine
// thread only.
#pragma once

#include <cstdint>

#include "qel_core/executor/task.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::services {

// The permission byte of a platform that cannot show notifications, or of
// an application without the grant.
inline constexpr std::uint8_t kPermissionUnavailable = 3;

void notify_request(state::CoreState& core, executor::NotificationTask task);

}  // namespace qel_core::services
