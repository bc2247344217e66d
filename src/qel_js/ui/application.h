// `Application` of `qel/desktop`: the script's handle on the application as
// a whole.
//
// Events (`on(event, listener)`, which answers a function that removes the
// listener on its first call): "secondInstance" ({args, cwd} of a launch a
// second instance handed over), "openFiles" ({paths}), "quit" (the app is
// quitting; the engine waits up to 200 ms for the listeners, a promise
// they answer included), "quitRequest" (the platform holds a quit for the
// app to answer), "reopen" and "lastWindowClosed". Each context keeps one
// listener list per event, made on the first `on` of that event, which
// owns its listeners' callback handles; everything else (hooks, pumps,
// removers) links to it weakly, so nothing outlives the context.
//
// The four events the core raises reach the lists through the executor's
// hook lists (qel_core/executor/quit_hooks.h). A "quit" hook is added once,
// after the first "quit" listener, and stays while its list lives. The
// hooks of "quitRequest", "reopen" and "lastWindowClosed" are in their
// hook lists exactly while the event has listeners (give or take the core
// turn the adding waits for): the first listener schedules the adding, the
// removal of the last takes the hook out, so the core tells the platform
// whether the app answers quit requests itself. "secondInstance" and
// "openFiles" start a pump with their first listener that asks the core
// for the next launch or files (task kinds 29 and 28) until the list is
// gone; what comes while nobody listens waits in the list (16 launches, the
// oldest dropped first; the newest 64 paths) and goes, oldest first, to
// the next listener added, during its `on`.
//
// Every listener call is posted to the context's call queue; a failing
// listener never stops the others. Failures are logged: "a quit listener
// failed: {}" (target qel_js::ui::application), "a quit request listener
// failed: {}" (target js), and for the other events "an Application
// "{event}" listener failed: {}" (target js).
//
// Methods: `quit`, `restart`, `cancelQuitRequest`, `setQuitMode(mode)`,
// `setQuitRequestOptions({system, mainWindowClose})` queue one desktop
// request for node 1 and answer undefined; `launchAtLogin()` and
// `setLaunchAtLogin(enabled)` queue a login-item request (task kind 23) and
// answer a promise. Argument errors are TypeErrors "Application.{method}:
// `{parameter}`: {detail}", thrown by the commands and `on`, a rejection of
// the promise methods.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_js/context/native_functions.h"
#include "quickjs.h"

namespace qel_js::inline ui::application {

inline constexpr std::string_view kLogTarget = "qel_js::ui::application";

inline constexpr const char* kEventShape =
    R"(Application.on: `event`: expected one of "secondInstance" | "openFiles" | "quit" | "quitRequest" | "reopen" | "lastWindowClosed", got {})";
inline constexpr const char* kListenerShape = "Application.on: `listener`: expected a function, got {}";
inline constexpr const char* kQuitModeShape =
    R"(Application.setQuitMode: `quitMode`: expected "platform", "lastWindowClosed" or "explicit", got {})";
inline constexpr const char* kOptionsShape = "Application.setQuitRequestOptions: `options`: expected an object, got {}";
inline constexpr const char* kOptionShape =
    "Application.setQuitRequestOptions: `options`: `{}`: expected a boolean, got {}";
inline constexpr const char* kEnabledShape = "Application.setLaunchAtLogin: `enabled`: expected a boolean, got {}";

inline constexpr std::string_view kLoginUnsupported =
    "this run of the app cannot launch at login: only standalone desktop apps can, and not under `qel run`";
inline constexpr std::string_view kLoginNotChanged = "launch at login could not be changed: ";
inline constexpr std::string_view kLoginNotGranted =
    "launching at login is not granted: add `\"application\": true` to capabilities in qel.json";

inline constexpr const char* kQuitListenerFailed = "a quit listener failed: {}";
inline constexpr const char* kQuitRequestListenerFailed = "a quit request listener failed: {}";
inline constexpr const char* kListenerFailed = "an Application \"{}\" listener failed: {}";

// The pending deliveries a list keeps while nobody listens.
inline constexpr std::size_t kMaxPendingLaunches = 16;
inline constexpr std::size_t kMaxPendingPaths = 64;

// The events, by the index everything is keyed by.
enum class Event : std::uint8_t {
  SecondInstance = 0,
  OpenFiles = 1,
  Quit = 2,
  QuitRequest = 3,
  Reopen = 4,
  LastWindowClosed = 5,
};
inline constexpr std::size_t kEventCount = 6;

// The member set of `Application`, in its method order (`on` last).
const native_functions::FunctionSet& application_functions();

// The per-context listener lists (defined in application.cpp).
struct ApplicationListeners;

// How many listeners a context keeps for `event` (none before its first
// `on`), and how many deliveries wait in the list.
std::size_t listener_count(JSContext* ctx, Event event);
std::size_t pending_count(JSContext* ctx, Event event);

}  // namespace qel_js::ui::application
