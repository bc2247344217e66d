// The SDL backend's keys: SDL scancodes (USB HID usages) to PC set-1 scan
// codes, the one table the backend reads; the virtual key comes from the
// US layout's table at that position (letters from the desktop's key
// symbol, so shortcuts follow the letters the person sees).
#pragma once

#include <SDL.h>

#include <cstdint>

namespace os::window::sdl {

struct KeyPosition {
  uint32_t vk = 0;  // with its side; 0: no key
  uint32_t scan = 0;
  bool extended = false;
};
KeyPosition key_position(SDL_Scancode scancode, SDL_Keycode symbol);

}  // namespace os::window::sdl
