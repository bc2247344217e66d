/*
 * Collects SDL's drop events by SDL window id and, on completion, delivers them as one drop at the
 * pointer's current global position.
 */
#include "os/window/sdl/sdl_drop.h"

#include <utility>

#include "os/dragdrop/desktop.h"

namespace os::window::sdl {

void SdlDrops::on_event(const SDL_DropEvent& event, Hwnd hwnd) {
  std::string text;
  if (event.file != nullptr) {
    // Copied before the switch, so SDL's string is freed whatever the event type.
    text = event.file;
    sdl_->free(event.file);
  }
  switch (event.type) {
    case SDL_DROPBEGIN: gathering_[event.windowID] = {}; break;
    case SDL_DROPFILE: gathering_[event.windowID].paths.push_back(std::move(text)); break;
    case SDL_DROPTEXT: gathering_[event.windowID].texts.push_back(std::move(text)); break;
    case SDL_DROPCOMPLETE: {
      auto it = gathering_.find(event.windowID);
      if (it == gathering_.end()) return;
      const Gathered drop = std::move(it->second);
      // Erased before the null check and the delivery, so a drop without a window leaves nothing
      // behind.
      gathering_.erase(it);
      if (!hwnd) return;
      int x = 0, y = 0;
      (void)sdl_->GetGlobalMouseState(&x, &y);
      dragdrop::deliver_desktop_drop(hwnd, Point{x, y}, drop.paths, drop.texts);
      break;
    }
    default: break;
  }
}

}  // namespace os::window::sdl
