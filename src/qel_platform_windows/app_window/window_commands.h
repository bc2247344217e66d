// The window commands of the script's window references, executed on one
// window: show, hide, focus, minimise, restore, mode, bounds, content size,
// placement, centring and asking for attention (sizes and positions in
// logical pixels of the screen they land on). Further windows get them
// from their desktop requests (app_windows.h).
//
// UI thread only.
#pragma once

#include "os/window/types.h"
#include "qel_core/messages/op_record.h"

namespace qel_platform_windows::app_window {

// Executes the command (form 2, by its inner tag); false only for Close,
// which the caller carries out itself. A null or child window does nothing
// (true).
bool apply_command(os::window::Hwnd hwnd, const qel_core::messages::WindowCommand& command);

// Shows the window, activating it when it is no app window or an app
// window that activates when shown and takes the focus.
void show(os::window::Hwnd hwnd);

// An app window's mode that waits for its show is set now.
void apply_pending_mode(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::app_window
