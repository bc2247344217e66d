// The Windows numbers of waits and wait registrations.
#pragma once

#include <cstdint>

namespace os::sync {

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 0x102;
inline constexpr uint32_t INFINITE = 0xFFFF'FFFFu;

inline constexpr uint32_t WT_EXECUTEDEFAULT = 0x0;
inline constexpr uint32_t WT_EXECUTEINWAITTHREAD = 0x4;
inline constexpr uint32_t WT_EXECUTEONLYONCE = 0x8;

}  // namespace os::sync
