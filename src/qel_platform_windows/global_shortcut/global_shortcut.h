// The UI thread's global shortcuts: system-wide hot keys registered on the
// root of a surface's main window.
//
// The thread keeps one list of registrations, in registration order, each
// with a weak link to its surface, the window the hot key is registered on,
// the script's shortcut id and the hot-key id. Hot-key ids come from a
// per-thread counter that runs from 1 to 0xBFFF and wraps, skipping ids
// that a live registration holds. Removal takes the list out of its cell,
// puts back what stays and only then unregisters the removed hot keys, so
// nothing released meanwhile meets a borrowed list. A failing
// unregistration is ignored: the registration is forgotten anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "os/window/types.h"
#include "qel_core/input/keys.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::global_shortcut {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::global_shortcut";
inline constexpr std::string_view kNoHotKeyIdLeft = "global shortcut: no hot key id left";
inline constexpr uint32_t kLastHotKeyId = 0xBFFF;
inline constexpr std::string_view kIdField = "id";

struct ShortcutRegistration {
  std::weak_ptr<surface::Surface> surface;
  os::window::Hwnd window;
  uint32_t shortcut_id = 0;
  uint32_t hot_key_id = 0;
};

using Registrations = qel_js::borrow::BorrowCell<std::vector<ShortcutRegistration>>;

// The thread's list and its hot-key id counter (1 on first use).
Registrations& registrations();
uint32_t& next_hot_key_id_cell();

// The next hot-key id no live registration holds, advancing the counter;
// none, with a warning, when every id is taken.
std::optional<uint32_t> take_hot_key_id();

// Removes and unregisters every registration of `surface` with this
// shortcut id.
void unregister(const surface::Surface& surface, uint32_t shortcut_id);

// Removes and unregisters every registration on `window` (its teardown).
void unregister_for_window(os::window::Hwnd window);

// WM_HOTKEY on `window`: the first registration of that window and hot-key
// id reports the press to its surface's script, `onMenu` {id} on node 1.
// An id that is not registered, or whose surface is gone, is ignored.
void fired(os::window::Hwnd window, uint32_t hot_key_id);

// The shortcut key of a virtual key: digits, letters, F1 to F24, the named
// keys, Space (' ') and the US layout's punctuation; the keypad's keys and
// every other code give none.
qel_core::input::ShortcutKey key_for_virtual_key(uint16_t vk);

}  // namespace qel_platform_windows::global_shortcut
