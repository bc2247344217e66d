// The SDL2 library, loaded when the SDL backend is chosen: a headless run
// (and a run without a display) never maps it and the sound, input and
// display libraries it pulls in, which keeps their start-up time and pages
// out of those processes. Only os/window/sdl includes this.
#pragma once

#include <SDL.h>
#include <SDL_shape.h>

// SDL_syswm.h's one function the table holds; its header brings the X
// server's (sdl_x11.cpp alone includes it).
struct SDL_SysWMinfo;
extern "C" SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info);

#include <string>

namespace os::window::sdl {

// The SDL functions the backend calls, without their "SDL_" prefix.
#define QEL_SDL_FUNCTIONS(X)                                                                                   \
  X(ClearComposition) X(ConvertPixels) X(CreateRGBSurfaceWithFormatFrom) X(CreateSystemCursor)                 \
  X(CreateShapedWindow) X(CreateWindow) X(DestroyWindow) X(EventState) X(free) X(FreeCursor) X(FreeSurface) X(GetClipboardText)                    \
  X(GetCurrentDisplayMode) X(GetDisplayBounds) X(GetDisplayDPI) X(GetDisplayName) X(GetDisplayUsableBounds)    \
  X(GetCurrentVideoDriver) X(GetError) X(GetGlobalMouseState) X(GetNumVideoDisplays) X(GetWindowID) X(GetWindowSurface) X(GetWindowWMInfo)                 \
  X(HasClipboardText) X(HideWindow)                                                                            \
  X(InitSubSystem) X(LockSurface) X(PeepEvents) X(PollEvent) X(PushEvent) X(QuitSubSystem) X(RaiseWindow)                     \
  X(RegisterEvents) X(SetClipboardText) X(SetCursor) X(SetHint) X(SetTextInputRect) X(SetWindowHitTest)                   \
  X(SetWindowIcon) X(SetWindowInputFocus) X(SetWindowPosition) X(SetWindowShape) X(SetWindowSize) X(ShowCursor) X(ShowWindow) X(StartTextInput)         \
  X(UnlockSurface) X(UpdateWindowSurfaceRects) X(WaitEventTimeout)

struct SdlLibrary {
#define QEL_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
  QEL_SDL_FUNCTIONS(QEL_SDL_MEMBER)
#undef QEL_SDL_MEMBER
};

// The library with every function, loaded on the first call and kept for
// the process; null with the reason in `error` when it or one of its
// functions is missing.
const SdlLibrary* load_sdl_library(std::string* error);

}  // namespace os::window::sdl
