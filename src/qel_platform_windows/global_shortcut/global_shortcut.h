// The UI thread's global shortcuts: system-wide hot keys registered on the
// root of a surface's main window.
//
// The engine asks for a shortcut by the script's id and a keystroke; the
// keystroke's key becomes a virtual key (letters and digits by themselves,
// other characters by the thread's keyboard layout when it types them
// without a shift state, else by the table of `keyboard::key_of_virtual_key`),
// its modifiers the hot key's (never repeating), and the hot key goes onto
// the root window of the surface's main window. Every registration is
// answered on node 1 with `onMenu` {id, registered}; each press later
// reports `onMenu` {id}.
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
#include <string>
#include <string_view>
#include <vector>

#include "os/window/types.h"
#include "qel_core/input/keystroke.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::global_shortcut {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::global_shortcut";
inline constexpr std::string_view kNoHotKeyIdLeft = "global shortcut: no hot key id left";
inline constexpr std::string_view kNoKeyFor = "global shortcut: Windows has no key for {}";
inline constexpr std::string_view kRefused = "global shortcut: refused: {}";
inline constexpr uint32_t kLastHotKeyId = 0xBFFF;
inline constexpr std::string_view kIdField = "id";
inline constexpr std::string_view kRegisteredField = "registered";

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

// The virtual key that registers `key` on the calling thread's keyboard
// layout; none when the layout has no key for it without a shift state
// and the table names none.
std::optional<uint32_t> virtual_key_for(const qel_core::input::ShortcutKey& key);

// The hot key's modifiers: MOD_ALT, MOD_CONTROL, MOD_SHIFT and MOD_WIN as
// the keystroke holds them, always with MOD_NOREPEAT.
uint32_t hot_key_modifiers(const qel_core::input::Keystroke& keystroke);

// The key as diagnostics name it: "Enter", "Up", "Space", "Char('k')",
// "F(25)".
std::string key_text(const qel_core::input::ShortcutKey& key);

// Registers the shortcut for `surface` under `shortcut_id`, first removing
// whatever that id held, and answers the engine whether it took.
void register_shortcut(surface::Surface& surface, uint32_t shortcut_id, const qel_core::input::Keystroke& keystroke);

// Answers a registration that is not tried (an embedded window's).
void refuse(surface::Surface& surface, uint32_t shortcut_id);

// Removes and unregisters every registration of `surface` with this
// shortcut id.
void unregister(const surface::Surface& surface, uint32_t shortcut_id);

// Removes and unregisters every registration on `window` (at WM_DESTROY).
void unregister_window(os::window::Hwnd window);

// WM_HOTKEY on `window`: the first registration of that window and hot-key
// id reports the press to its surface's script, `onMenu` {id} on node 1.
// An id that is not registered, or whose surface is gone, is ignored.
void on_hot_key(os::window::Hwnd window, uint32_t hot_key_id);

}  // namespace qel_platform_windows::global_shortcut
