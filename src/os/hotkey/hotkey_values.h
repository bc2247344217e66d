// The hot keys' message and modifiers under their Windows names.
#pragma once

#include <cstdint>

namespace os::hotkey {

inline constexpr uint32_t WM_HOTKEY = 0x0312;

inline constexpr uint32_t MOD_ALT = 0x0001;
inline constexpr uint32_t MOD_CONTROL = 0x0002;
inline constexpr uint32_t MOD_SHIFT = 0x0004;
inline constexpr uint32_t MOD_WIN = 0x0008;
inline constexpr uint32_t MOD_NOREPEAT = 0x4000;

}  // namespace os::hotkey
