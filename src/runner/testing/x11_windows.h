// For the runner tests that watch its windows in a real X server (the SDL2
// backend under xvfb-run): whether this run has one, finding the runner's
// top-level window by its title, reading where it lies and what the
// screen shows there. Only test
// programs link Xlib; include this last (Xlib's macros None, Bool and
// Status break other headers).
#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "runner/testing/frames.h"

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

// The colour the screen shows at a point of the root window.
inline Rgb screen_at(Display* x, int root_x, int root_y) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), root_x, root_y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return Rgb{-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return Rgb{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
             static_cast<int>(pixel & 0xFF)};
}

// Waits until the top-level window with the title shows `colour` at
// (x, y) from its corner on screen; that corner then, with the window in
// `found`. SDL may make a window again for another visual: it is looked up
// each time.
inline std::optional<std::pair<int, int>> wait_for_window_showing(Display* x, std::string_view title, int px, int py,
                                                                  Rgb colour, int tolerance,
                                                                  std::chrono::milliseconds patience,
                                                                  ::Window& found) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    found = find_window(x, DefaultRootWindow(x), title);
    if (!found) continue;
    const std::optional<std::pair<int, int>> origin = window_origin(x, found);
    if (origin && screen_at(x, origin->first + px, origin->second + py).near(colour, tolerance)) return origin;
  }
  return std::nullopt;
}

// Closes the display at the end of a scope. Declared before a runner's
// thread, it closes the display only after that thread has ended.
struct CloseDisplay {
  Display* x;
  ~CloseDisplay() { XCloseDisplay(x); }
};

}  // namespace runner::testing_support
