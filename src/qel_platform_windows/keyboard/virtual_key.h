// The shortcut key that a virtual-key code stands for, as system-wide
// shortcuts search the codes for a key: the digits and letters (letters
// lower case), the named keys, F1 to F24, Space (the space character) and
// the US layout's punctuation keys. The keypad's keys, the modifiers and
// every other code stand for none, so a search never lands on them.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/input/keys.h"

namespace qel_platform_windows::keyboard {

std::optional<qel_core::input::ShortcutKey> key_of_virtual_key(uint32_t vk);

}  // namespace qel_platform_windows::keyboard
