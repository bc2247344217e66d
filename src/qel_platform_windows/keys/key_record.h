// The key record: what one key message of an app window says, as the key
// dispatch reads it. Every key message makes one, whether or not anything
// takes the key.
//
// A key-down that the key capture renamed before translation
// (MSG_KEY_DOWN, MSG_SYSKEY_DOWN) makes the same record as the key-down it
// stands for, except that it is not from a system message.
#pragma once

#include <cstdint>
#include <string>

#include "os/window/types.h"

namespace qel_platform_windows::keys {

// Modifier bits of a key record: either Windows key counts.
inline constexpr uint32_t kShiftBit = 1u;
inline constexpr uint32_t kCtrlBit = 1u << 8;
inline constexpr uint32_t kAltBit = 1u << 16;
inline constexpr uint32_t kWinBit = 1u << 24;

struct KeyRecord {
  uint32_t present = 1;
  // The message time (milliseconds of the tick count).
  uint32_t time = 0;
  uint32_t modifiers = 0;
  int32_t virtual_key = 0;
  // Bits 16 to 23 of lParam.
  uint8_t scan_code = 0;
  bool down = false;
  // Down messages only: the key was down before (bit 30 of lParam).
  bool repeat = false;
  // Bit 24 of lParam.
  bool extended = false;
  // WM_SYSKEYDOWN, WM_SYSKEYUP or MSG_SYSKEY_DOWN.
  bool system = false;
  // One of the four WM_ key messages (not a renamed key-down).
  bool from_system_message = false;
  friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

// WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, MSG_KEY_DOWN or
// MSG_SYSKEY_DOWN.
bool is_key_message(uint32_t message);

// The record of a key message with the given time and modifier bits.
KeyRecord make_key_record(uint32_t message, os::window::WParam wparam, os::window::LParam lparam, uint32_t time,
                          uint32_t modifiers);

// The modifier bits as the key state has them for the message being
// processed.
uint32_t current_modifiers();

// The record of the message being processed: its time and the key state's
// modifiers.
KeyRecord read_key_record(uint32_t message, os::window::WParam wparam, os::window::LParam lparam);

// Whether a UTF-16 unit a key types can name it: no control character and
// no surrogate half.
bool names_a_key(char16_t unit);

// The key's name as the script sees it: the keypad keys as the navigation
// keys they act as while Num Lock is off, the fixed names of the named keys
// ("Enter", "ArrowLeft", " " for Space), "F1" to "F24", else the character
// the key types under the thread's layout and key state, or "Unidentified".
std::string key_name(const KeyRecord& record);

}  // namespace qel_platform_windows::keys
