// Graphics numbers that callers compare or pass, under their Windows names.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace os::gfx {

// Results (DXGI_ERROR_*).
inline constexpr HResult DXGI_ERROR_INVALID_CALL{static_cast<int32_t>(0x887A0001u)};
inline constexpr HResult DXGI_ERROR_DEVICE_REMOVED{static_cast<int32_t>(0x887A0005u)};
// A window that has a target of that kind (normal or topmost) already.
inline constexpr HResult DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED{static_cast<int32_t>(0x88980800u)};

// Device creation flags (D3D11_CREATE_DEVICE_*).
inline constexpr uint32_t D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
inline constexpr uint32_t D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800;
inline constexpr uint32_t D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8;

// Swap-chain alpha modes and scaling (DXGI_ALPHA_MODE_*, DXGI_SCALING_*).
inline constexpr uint32_t DXGI_ALPHA_MODE_UNSPECIFIED = 0;
inline constexpr uint32_t DXGI_ALPHA_MODE_PREMULTIPLIED = 1;
inline constexpr uint32_t DXGI_ALPHA_MODE_STRAIGHT = 2;
inline constexpr uint32_t DXGI_ALPHA_MODE_IGNORE = 3;
inline constexpr uint32_t DXGI_SCALING_STRETCH = 0;
inline constexpr uint32_t DXGI_SCALING_NONE = 1;

// Swap-chain flags (DXGI_SWAP_CHAIN_FLAG_*) and present flags (DXGI_PRESENT_*).
inline constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT = 0x40;
inline constexpr uint32_t DXGI_PRESENT_DO_NOT_WAIT = 0x8;

}  // namespace os::gfx
