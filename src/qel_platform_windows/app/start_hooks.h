// What the main window's creation sets up besides the window: the
// application's identity for toast notifications (with the activator that
// hears their presses), the process-wide start hook, and the session's
// state read when the thread's first main window is made, so that frame
// pacing waits while the session is locked or disconnected. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_engine/app.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::app {

inline constexpr std::string_view kNotificationsLogTarget = "qel_platform_windows::notifications";
inline constexpr const char* kAppIdTooLong = "notifications: the app id is over {} characters: none will show";
inline constexpr const char* kPressesNotHeard = "notifications: presses will not be heard: {}";
// The longest identifier, in UTF-16 code units, that the shell takes.
inline constexpr size_t kMaxAppIdUnits = 129;

struct NotificationIdentity {
  std::string app_id;
  std::string display_name;
  std::optional<std::string> icon;
};

// The thread's notification identity; none until set, and none when the
// identifier was too long.
const std::optional<NotificationIdentity>& notification_identity();

// With the notification flag set and no identity on the thread yet: names
// the process by the identifier, then (for an identifier of at most 129
// UTF-16 units) stores the identity and registers the activator, whose
// presses go to `notifications::deliver_press` on the UI thread.
// A longer identifier is warned of, and nothing more is set up.
void set_up_notification_identity(const qel_engine::app::AppConfig& config, const surface::SurfaceRef& surface);

// Calls the process's start hook (when one is stored) with the
// configuration's handler maps.
void run_start_hook(const qel_engine::app::AppConfig& config);

// Counts a main window made on this thread; for the first one the
// session's lock and connection are read into the thread's conditions
// (the display counts as on).
void note_main_window_created();

// Forgets the thread's identity, activator and count.
void reset_start_hooks_for_testing();

}  // namespace qel_platform_windows::app
