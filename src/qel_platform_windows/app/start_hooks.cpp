/*
 * Holds the per-thread state behind the main window's start: the notification identity, the
 * registered activator and the count of main windows. The identity doubles as the mark that set-up
 * is done, and the count decides whether the session is queried. Registration hands out a raw
 * pointer to the activator, so the code keeps that object alive until the registration is gone.
 */
#include "qel_platform_windows/app/start_hooks.h"

#include <memory>
#include <utility>

#include "os/notify/notify.h"
#include "os/session/session.h"
#include "os/utf.h"
#include "qel_core/records/element_event.h"
#include "qel_engine/notifications.h"
#include "qel_engine/start_slots.h"
#include "qel_platform_windows/notifications/activation.h"
#include "qel_platform_windows/notifications/toasts.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app {
namespace {

struct ThreadHooks {
  std::optional<NotificationIdentity> identity;
  // The activator's context lives as long as its registration.
  std::unique_ptr<notifications::Activator> activator;
  // Declared after the activator because members are destroyed in reverse order: the registration
  // ends first, while its context still exists.
  std::optional<os::notify::ActivatorRegistration> registration;
  uint32_t main_windows = 0;
};

ThreadHooks& hooks() {
  thread_local ThreadHooks state;
  return state;
}

}  // namespace

const std::optional<NotificationIdentity>& notification_identity() { return hooks().identity; }

void set_up_notification_identity(const qel_engine::app::AppConfig& config, const surface::SurfaceRef&) {
  ThreadHooks& state = hooks();
  if (!config.notifications || state.identity) return;
  const std::u16string id = os::utf16_lossy(config.id);
  (void)os::notify::set_process_app_id(id);
  if (id.size() > kMaxAppIdUnits) {
    QEL_WARN(kNotificationsLogTarget, kAppIdTooLong, kMaxAppIdUnits);
    return;
  }
  // Stored before registering, so a failed registration keeps the identity. A later call then
  // returns at the top and does not try again.
  state.identity = NotificationIdentity{
      config.id, config.name, config.icon ? std::optional<std::string>(config.icon->string()) : std::nullopt};
  // Comes before the activator is built, which takes the dispatcher window.
  window::init_ui_thread();
  if (state.registration) return;
  auto activator = std::make_unique<notifications::Activator>(
      notifications::Activator{window::dispatcher_window(), &notifications::deliver_press});
  // The callback gets the raw pointer. On failure the local unique_ptr frees the activator; on
  // success its ownership moves to the thread's state, and the address stays the same.
  auto registered = os::notify::register_activator(
      os::utf16_lossy(qel_engine::notifications::activator_clsid(config.id)), &notifications::activation_callback,
      activator.get());
  if (!registered) {
    const os::Error& error = registered.error();
    QEL_WARN(kNotificationsLogTarget, kPressesNotHeard,
             error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description));
    return;
  }
  state.activator = std::move(activator);
  state.registration = std::move(*registered);
}

void run_start_hook(const qel_engine::app::AppConfig& config) {
  const qel_engine::start::StartHook hook = qel_engine::start::read_start_hook();
  if (hook == nullptr) return;
  // The registry's two maps are shared: what the hook puts in them is the
  // configuration's.
  qel_engine::app::HandlerRegistry maps = config.handler_maps;
  hook(maps);
}

void note_main_window_created() {
  // The old count is tested, so the first call goes on and later ones just count.
  if (hooks().main_windows++ != 0) return;
  surface::ThreadConditions& c = surface::thread_conditions();
  c.session_locked = false;
  c.session_disconnected = false;
  c.display_off = false;
  // When the query fails, the conditions stay as cleared above: neither locked nor disconnected.
  if (const auto info = os::session::query_session_info()) {
    c.session_locked = info->flags == os::session::WTS_SESSIONSTATE_LOCK;
    c.session_disconnected = info->state == os::session::WTSDisconnected;
  }
}

void reset_start_hooks_for_testing() {
  ThreadHooks& state = hooks();
  // Must come before the assignment below, which replaces members in declared order and would free
  // the activator while it is still registered.
  state.registration.reset();
  state = ThreadHooks{};
}

}  // namespace qel_platform_windows::app
