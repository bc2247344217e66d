// The character a key types under the thread's keyboard layout, as key
// events name it in their `key` value next to the named keys.
//
// A dead key types nothing of its own. Otherwise the key is translated
// with the current key state, leaving a dead-key sequence in progress
// undisturbed; a control character there (Ctrl+Q) makes the key translate
// again with Ctrl, Alt and Win released but Shift kept (so it names "q",
// or "Q" with Shift); failing that, the layout's plain character of the
// key (letters in upper case). Control characters, lone surrogates and
// keys without a character (F5, Shift) give none.
//
// UI thread only (the layout and the key state are the thread's).
#pragma once

#include <cstdint>
#include <optional>

namespace qel_platform_windows::keyboard {

std::optional<char32_t> key_character(std::uint16_t virtual_key, std::uint16_t scan_code);

// Only the first translation: what the key types with the key state as it
// is, none for a dead key, a control character or no character.
std::optional<char32_t> typed_character(std::uint16_t virtual_key, std::uint16_t scan_code);

}  // namespace qel_platform_windows::keyboard
