// Registry numbers that callers compare or pass, under their Windows names.
#pragma once

#include <cstdint>

namespace os::registry {

// Value types (REG_*).
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Restriction flags of get_value (RRF_RT_*).
inline constexpr uint32_t RRF_RT_REG_SZ = 0x2;
inline constexpr uint32_t RRF_RT_REG_EXPAND_SZ = 0x4;
inline constexpr uint32_t RRF_RT_REG_BINARY = 0x8;
inline constexpr uint32_t RRF_RT_REG_DWORD = 0x10;
inline constexpr uint32_t RRF_RT_REG_MULTI_SZ = 0x20;
inline constexpr uint32_t RRF_RT_REG_QWORD = 0x40;
inline constexpr uint32_t RRF_RT_ANY = 0xFFFF;

}  // namespace os::registry
