// The SDL backend's drops. SDL reports a drop only at its end and without
// the positions the pointer passed: SDL_DROPBEGIN, then one SDL_DROPFILE
// per path or SDL_DROPTEXT per text, then SDL_DROPCOMPLETE, for one SDL
// window. The events of each window are gathered until its
// SDL_DROPCOMPLETE and handed to os/dragdrop as one drop at the pointer
// (os/dragdrop/desktop.h). A drop SDL names no window of ours for is let go.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/window/sdl/sdl_library.h"
#include "os/window/types.h"

namespace os::window::sdl {

class SdlDrops {
 public:
  explicit SdlDrops(const SdlLibrary* sdl) : sdl_(sdl) {}

  // Takes the event's text (SDL's to free). `hwnd`: the window of the
  // event's SDL window, null for none.
  void on_event(const SDL_DropEvent& event, Hwnd hwnd);

 private:
  struct Gathered {
    std::vector<std::string> paths, texts;
  };

  const SdlLibrary* sdl_;
  std::unordered_map<uint32_t, Gathered> gathering_;  // by SDL window id
};

}  // namespace os::window::sdl
