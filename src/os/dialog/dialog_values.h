// Message box flags and answers under their Windows names.
#pragma once

#include <cstdint>

namespace os::dialog {

inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;

inline constexpr uint32_t IDOK = 1;

}  // namespace os::dialog
