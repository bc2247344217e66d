// The keyboard, text and focus messages of app windows.
//
// Key messages become key records for the key dispatch
// (input/key_dispatch.h): a taken key is handled (answer 0), any other
// goes on to the default procedure, which for system keys opens the window
// menu. The character of a taken Alt combination (WM_SYSCHAR) never
// reaches the default procedure (no menu beep), and the WM_CONTEXTMENU of a
// context-menu key the dispatch took opens nothing more.
//
// A key-down the key capture renamed (MSG_KEY_DOWN, MSG_SYSKEY_DOWN) that
// the dispatch does not take is replayed as the key-down it stands for: the
// app-window messages see it (Alt+F4), then it is translated (the character
// the renaming withheld is posted) and the default procedure answers it.
//
// WM_CHAR arrives in UTF-16 units: a high surrogate waits for its low one,
// and the pair goes on as one character. A low surrogate with no high one
// before it goes on as U+FFFD; a high one that another unit follows is
// dropped.
//
// IME messages go to the focused field's service (text_input/text_field.h);
// the main window's focus changes reach the focused field.
#pragma once

#include <cstdint>

#include "os/window/types.h"
#include "qel_platform_windows/app_window/app_window.h"

namespace qel_platform_windows::keys {

using app_window::Answer;

// The window's id in its surface: 1 for the main window.
qel_core::records::NodeId window_id_of(const app_window::WindowData& data);

// MSG_KEY_DOWN and MSG_SYSKEY_DOWN (the first stage of the window's
// handler); Continue for every other message.
Answer handle_captured_key(surface::Surface& surface, app_window::WindowData& data, os::window::Hwnd hwnd,
                           uint32_t message, os::window::WParam wparam, os::window::LParam lparam);

// WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR,
// the IME messages, WM_SETFOCUS, WM_KILLFOCUS and the keyboard's
// WM_CONTEXTMENU (lParam -1); Continue for every other message.
Answer handle_keyboard_message(surface::Surface& surface, app_window::WindowData& data, os::window::Hwnd hwnd,
                               uint32_t message, os::window::WParam wparam, os::window::LParam lparam);

Answer handle_key_message(surface::Surface& surface, app_window::WindowData& data, uint32_t message,
                          os::window::WParam wparam, os::window::LParam lparam);
Answer handle_char(surface::Surface& surface, app_window::WindowData& data, os::window::WParam wparam);

// The text a WM_CHAR unit completes (UTF-8), with the pending high
// surrogate kept in `pending`: none while a pair waits for its low unit.
std::optional<std::string> decode_char_unit(char16_t& pending, char16_t unit);

}  // namespace qel_platform_windows::keys
