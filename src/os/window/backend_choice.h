// The choice of display backend, made once per process before the UI thread
// creates its first window.
//
// QEL_OS_BACKEND: "headless", "sdl" or "auto" (the default when unset):
// auto takes SDL when DISPLAY or WAYLAND_DISPLAY is set and SDL's video
// initialises, else headless. "sdl" that cannot initialise (no display, no
// library) installs nothing and says why in `backend_failure`: the run
// cannot open its windows. An unknown value counts as auto, with a warning.
#pragma once

#include <string>
#include <string_view>

namespace os::window {

inline constexpr char kBackendVariable[] = "QEL_OS_BACKEND";

// What a value of QEL_OS_BACKEND (none when unset) asks for, given whether a
// display exists: headless, or SDL (falling back to headless when SDL cannot
// start); `known` is false for a value that is none of the three.
struct BackendDecision {
  bool try_sdl = false;
  bool known = true;
  friend bool operator==(const BackendDecision&, const BackendDecision&) = default;
};
BackendDecision decide_backend(const char* value, bool display);

// On the UI thread: installs the chosen backend on the first call; every
// call answers the chosen backend's name ("headless" or "sdl").
std::string_view choose_backend();

// After choose_backend: why the SDL backend, asked for by name, could not
// start; empty when no backend failed.
const std::string& backend_failure();

}  // namespace os::window
