// `Notifications` of `qel`: the permission to notify, showing and closing
// system notifications, the application's badge and the presses on its
// notifications. Every member needs the `notifications` grant. All but
// `on` answer a promise: their arguments are checked at the call, the rest
// (the grant, the values' own rules) when the core runs the call, and each
// request goes to the core's notification service as one run-queue record.
// `on("press")` files its listener in the runtime's press-listener record
// and starts, once per runtime, the pump that waits for the next press.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/executor/requests.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/services/library.h"

namespace qel_js::services::notifications {

using qel_core::executor::ServiceError;

inline constexpr const char* kNotGranted =
    "notifications are not granted: add `\"notifications\": true` to capabilities in qel.json";
inline constexpr const char* kEmptyIdOrTitle = "Notifications.show: `id` and `title` must not be empty";
inline constexpr const char* kNotAnAsset = "Notifications.show: `sound` must be a sound the app ships (an asset), not {}";
inline constexpr const char* kBadCount = "Notifications.setBadge: count must be a whole number from 0, not {}";
inline constexpr const char* kGrant = "notifications";

// The permission state strings, by the platform's answer byte.
std::string_view permission_text(std::uint8_t state);

// The asset path a `sound` names: none for no sound ("asset:/"), else the
// relative path after "asset:" and the leading "/" are gone; a value with
// another scheme, a `data:` value, or a path that could leave the assets
// folder (an empty, "." or ".." segment, "\", ":" or NUL) is refused.
std::expected<std::optional<std::string>, ServiceError> sound_path(std::string_view sound);

// The badge count of a number: a whole number from 0 to 4,294,967,295.
std::expected<std::uint32_t, ServiceError> badge_count(double count);

// The runtime's press listeners and the presses nobody heard yet.
struct PressListeners {
  struct Listener {
    std::uint32_t id = 0;
    std::shared_ptr<callbacks::CallTarget> target;
  };
  std::vector<Listener> listeners;
  std::deque<std::string> pending;
  std::uint32_t next_id = 0;
  bool pump_started = false;
};

library::ServiceObject notifications_service();

}  // namespace qel_js::services::notifications
