// The window procedure of QelPopup windows, which show one overlay each.
//
// A popup window never takes activation or the keyboard focus and is
// transparent to the mouse outside its overlay's layout box (its margin and
// shadows answer HTTRANSPARENT). Mouse input over the overlay is mapped into
// the owner window's client coordinates and handed to the owner's view tree
// (inside the owner's input scope for a further window), so the overlay,
// a child of the owner's root, hears it as if the owner had been hit. A
// press takes the capture until no button is held; presses the system made
// from touch or pen input are swallowed, since those arrive as pointer
// messages. Wheel messages go to the owner window. Without its surface the
// window still validates its paints, refuses activation and lets the mouse
// through.
#pragma once

#include <cstdint>
#include <memory>

#include "os/window/types.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::popup {

// What a popup window keeps in GWLP_USERDATA, from its creation to
// WM_NCDESTROY.
struct PopupWindowData {
  std::weak_ptr<surface::Surface> surface;
  os::window::Hwnd owner;
  std::uint32_t owner_id = 1;
  // 1 while the window holds the capture for a pressed button.
  std::uint8_t capture = 0;
};

// Registers QelPopup once per thread.
void register_popup_class();
void reset_popup_class_for_testing();

// Stores a copy of `data` in the window's user-data slot.
void attach_popup_data(os::window::Hwnd hwnd, const PopupWindowData& data);

os::window::LResult popup_window_proc(os::window::Hwnd hwnd, std::uint32_t message, os::window::WParam wparam,
                                      os::window::LParam lparam);

}  // namespace qel_platform_windows::popup
