// For the tests that run windows in a real X server: the request a window
// manager sends when the user closes a window (WM_PROTOCOLS with
// WM_DELETE_WINDOW). Only test programs link Xlib.
#pragma once

#include <X11/Xlib.h>

namespace os::window::sdl::testing {

// True when the request was sent (and flushed).
inline bool send_close_request(Display* x, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
  XFlush(x);
  return sent;
}

}  // namespace os::window::sdl::testing
