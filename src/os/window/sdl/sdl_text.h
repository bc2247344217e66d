// The SDL backend's text services: the desktop clipboard's text for
// os/clipboard, the desktop input method's compositions for os/ime.
//
// Both bridges work on the UI thread only (SDL's rule); called from
// another thread they answer no text and do nothing. SDL_TEXTEDITING
// starts, updates (its cursor counted in characters, turned into UTF-16
// units) and, empty, cancels a composition on the focus window;
// SDL_TEXTINPUT during a composition commits it. The composition window's
// position becomes SDL's text-input rectangle in the SDL window's
// coordinates. SDL reports typed text only while its text input is on, so
// it stays on for windows without an input context too; their
// compositions are simply not delivered.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "os/window/sdl/sdl_library.h"

namespace os::window::sdl {

void install_text_bridges(const SdlLibrary* sdl, uint32_t thread_id);
void remove_text_bridges();

void on_text_editing(const SDL_TextEditingEvent& event);
// False when no composition took the text (it is typed text).
bool on_text_input(const SDL_TextInputEvent& event);

}  // namespace os::window::sdl
