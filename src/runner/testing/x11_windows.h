// For the runner tests that watch its windows in a real X server (the SDL2
// backend under xvfb-run): whether this run has one, finding the runner's
// top-level window by its title, and reading where it lies. Only test
// programs link Xlib; include this last (Xlib's macros None, Bool and
// Status break other headers).
#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace runner::testing_support {

// The SDL2 run: a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage).
inline bool display_run() {
  const char* backend = std::getenv("QEL_OS_BACKEND");
  const char* display = std::getenv("DISPLAY");
  return backend && std::string_view(backend) == "sdl" && display && *display;
}

// The top-level X window with the given name, searched below `under`.
inline ::Window find_window(Display* x, ::Window under, std::string_view title) {
  char* name = nullptr;
  if (XFetchName(x, under, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return under;
  }
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(x, children[i], title);
  if (children) XFree(children);
  return found;
}

// X errors on the test's own connection, counted instead of ending the
// process (Xlib's default): a window that the test found can be gone by the
// time it is used. Install with XSetErrorHandler(count_x_error).
inline int g_x_errors = 0;
inline int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

// The window's top left corner on the root, when the window still exists.
inline std::optional<std::pair<int, int>> window_origin(Display* x, ::Window window) {
  const int before = g_x_errors;
  int wx = 0, wy = 0;
  ::Window child;
  const bool same_screen = XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &wx, &wy, &child);
  XSync(x, False);
  if (!same_screen || g_x_errors != before) return std::nullopt;
  return std::pair{wx, wy};
}

// Closes the display at the end of a scope. Declared before a runner's
// thread, it closes the display only after that thread has ended.
struct CloseDisplay {
  Display* x;
  ~CloseDisplay() { XCloseDisplay(x); }
};

}  // namespace runner::testing_support
