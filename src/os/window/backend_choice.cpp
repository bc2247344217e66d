/*
 * Picks the display backend once per process from the environment. decide_backend turns the
 * variable and the presence of a display into a decision, and choose_once acts on it: only a
 * started SDL backend is installed, and the other paths leave the current one in place. The
 * failure text is written during that single run, so it is read after choose_backend.
 */
#include "os/window/backend_choice.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "os/window/backend.h"
#include "os/window/end_signals.h"
#include "os/window/headless/backend.h"
#include "os/window/sdl/sdl_backend.h"
#include "qel_util/log.h"

namespace os::window {
namespace {

constexpr char kLogTarget[] = "os::window";

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as no display.
    if (value && *value) return true;
  }
  return false;
}

std::string g_failure;

std::string_view choose_once() {
  const char* raw = std::getenv(kBackendVariable);
  const BackendDecision decision = decide_backend(raw, has_display());
  if (!decision.known) {
    // raw is not null here, since an unset variable counts as "auto", which is known.
    QEL_WARN(kLogTarget, "{}={} is not headless, sdl or auto; choosing automatically", kBackendVariable, raw);
  }
  if (!decision.try_sdl) return headless::kName;
  const bool forced = raw && std::string_view(raw) == sdl::kName;
  std::string error;
  auto backend = sdl::create_backend(&error);
  if (!backend) {
    // Under "auto" a failed start stays silent and headless is answered.
    if (forced) g_failure = error.empty() ? std::string("the SDL backend cannot start") : error;
    return headless::kName;
  }
  install_backend(std::move(backend));
  return sdl::kName;
}

}  // namespace

BackendDecision decide_backend(const char* value, bool display) {
  const std::string_view wanted = value ? value : "auto";
  if (wanted == headless::kName) return {false, true};
  if (wanted == sdl::kName) return {true, true};
  return {display, wanted == "auto"};
}

std::string_view choose_backend() {
  static std::once_flag once;
  static std::string_view chosen;
  std::call_once(once, [] {
    chosen = choose_once();
    // Whichever backend shows the windows, a signal to end closes them.
    catch_end_signals();
  });
  return chosen;
}

const std::string& backend_failure() { return g_failure; }

}  // namespace os::window
