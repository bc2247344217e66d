// Drops from the desktop, which a desktop backend reports only whole, at
// their end, without the positions the pointer passed (the SDL backend's:
// SDL_DROPBEGIN ... SDL_DROPCOMPLETE).
//
// A drop on a top-level window becomes, on the calling thread (the
// window's), one drag_enter, one drag_over and one drop at `screen` (where
// the pointer is) to the window's registered target, with the key state of
// the devices now and DROPEFFECT_COPY as the one allowed effect (the
// desktop's drags ask for a copy). The data object offers CF_HDROP with
// the paths (os/clipboard/file_list.h) when there are any, and
// "UniformResourceLocatorW" with the first text as UTF-16 and a NUL when
// there is one. Paths are taken as given, however long; a path that is not
// UTF-8 cannot be named in UTF-16 and is left out (with a warning), since
// a replacement character would name another file. A drop with nothing
// left, or on a window without a target, reaches no one.
#pragma once

#include <span>
#include <string>

#include "os/window/types.h"

namespace os::dragdrop {

void deliver_desktop_drop(window::Hwnd hwnd, window::Point screen, std::span<const std::string> paths,
                          std::span<const std::string> texts);

}  // namespace os::dragdrop
