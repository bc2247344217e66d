// Keyboard state and keyboard layouts.
//
// Three layouts exist: US (0x04090409), German (0x04070407: Ctrl+Alt is
// AltGr, dead ^, ´ and `) and French (0x040C040C: AltGr, dead ^ and ¨ on
// their own key, dead ~ and ` on AltGr+2 and AltGr+7). Each thread has one
// (US at first). A layout is one table of its keys: virtual key, PC set-1
// scan code and the characters of each shift state; to_unicode,
// map_virtual_key, vk_key_scan and translate_message all read it.
//
// Key states are bytes: 0x80 down, 0x01 toggled (Caps Lock, Num Lock).
// get_key_state (queue.h) and get/set_keyboard_state are the calling
// thread's state as of the key message it retrieved last;
// get_async_key_state is the devices' state now, which the injector and the
// display backend update as the input happens.
#pragma once

#include <cstdint>
#include <span>

#include "os/handles.h"

namespace os::window {

// Any thread: 0x8000 while the key is down.
int16_t get_async_key_state(int vk);

void get_keyboard_state(std::span<uint8_t, 256> state);
void set_keyboard_state(std::span<const uint8_t, 256> state);

// The layout of a thread (0: the calling thread); null for a thread that
// never touched the window system.
Hkl get_keyboard_layout(uint32_t thread_id);
// Selects the calling thread's layout; answers the previous one, or null
// (nothing changed) for a layout that does not exist.
Hkl activate_keyboard_layout(Hkl layout);

// A null layout is the calling thread's. MAPVK_VK_TO_VSC: the key's scan
// code (the left key for VK_SHIFT, VK_CONTROL, VK_MENU); MAPVK_VSC_TO_VK:
// the key at a scan code, Shift, Ctrl and Alt without their side;
// MAPVK_VK_TO_CHAR: the unshifted character (letters in upper case), the
// high bit set for a dead key. 0 when there is none.
uint32_t map_virtual_key(uint32_t code, uint32_t map_type, Hkl layout = {});

// The characters of a key-down with the given key state: their count, -1
// for a dead key (its spacing character in out[0]), 0 for none. A dead key
// is kept for the next key (which composes with it, or gives both
// characters) unless `flags` has kToUnicodeKeepState, which leaves the
// pending dead key as it was. A short buffer takes what fits and the count
// says how much that was. Bit 15 of `scan` (a key-up) gives nothing.
int to_unicode(uint32_t vk, uint32_t scan, std::span<const uint8_t, 256> state, std::span<char16_t> out,
               uint32_t flags, Hkl layout = {});

// The key that types `c`: the virtual key in the low byte and the shift
// state in the high byte (1 Shift, 2 Ctrl, 4 Alt; AltGr is 6); -1 (0xFFFF)
// when no key gives it.
int16_t vk_key_scan(char16_t c, Hkl layout = {});

}  // namespace os::window
