// The X server beneath SDL's x11 video driver, for what SDL does not do
// itself: Xlib's error handler, the windows' X class, and the windows that
// another X client destroyed. libX11 is the one SDL loaded (it is opened
// here by name, never linked); with another video driver (or without
// libX11) every call does nothing and answers 0.
//
// Xlib ends the process at the first protocol error unless the program
// installs a handler. Another client may destroy one of our windows at
// any time (a window manager's kill, a desktop tool), and every request
// SDL then makes for it (a frame's image, a move, the focus) fails with
// BadWindow or BadDrawable: those are logged and let pass. Any other
// error goes on to the handler installed before (SDL's, then Xlib's).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "os/window/sdl/sdl_library.h"

namespace os::window::sdl {

// Installs the error handler in front of SDL's, when SDL's driver is x11
// (each time SDL's video starts); SDL reports X events as SDL_SYSWMEVENT
// from then on.
void start_x11(const SdlLibrary* sdl);

// The X window of an SDL window; 0 when it has none.
uint64_t x11_window(const SdlLibrary* sdl, SDL_Window* window);

// Sets the window's WM_CLASS: `name` as both its instance and its class
// name (set before the window is mapped: window managers read it then).
void set_x11_class(const SdlLibrary* sdl, SDL_Window* window, std::string_view name);

// The window an X DestroyNotify reported, for an SDL_SYSWMEVENT that holds
// one; 0 for any other event.
uint64_t x11_destroyed_window(const SDL_Event& event);

// The resources that requests found gone (the ids of the BadWindow and
// BadDrawable errors let pass) since the last call, in the order found.
// A window another client destroyed is known so as soon as a request for
// it fails, before its DestroyNotify is read, which may wait long behind
// the queue's posted messages while each request for the window waits in
// vain for its answer.
std::vector<uint64_t> take_x11_gone_resources();

}  // namespace os::window::sdl
