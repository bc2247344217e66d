// Drawing numbers that callers compare or pass, under their Windows names.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace os::draw {

// Results of end_draw and of the creation calls (D2DERR_*).
inline constexpr HResult D2DERR_WRONG_STATE{static_cast<int32_t>(0x88990001u)};
inline constexpr HResult D2DERR_RECREATE_TARGET{static_cast<int32_t>(0x8899000Cu)};
inline constexpr HResult D2DERR_MAX_TEXTURE_SIZE_EXCEEDED{static_cast<int32_t>(0x8899000Fu)};
inline constexpr HResult D2DERR_POP_CALL_DID_NOT_MATCH_PUSH{static_cast<int32_t>(0x88990015u)};
inline constexpr HResult D2DERR_PUSH_POP_UNBALANCED{static_cast<int32_t>(0x88990016u)};

// Bitmap options (D2D1_BITMAP_OPTIONS_*).
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_NONE = 0;
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_TARGET = 1;
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_CANNOT_DRAW = 2;
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_CPU_READ = 4;

// Layer options (D2D1_LAYER_OPTIONS1_*).
inline constexpr uint32_t D2D1_LAYER_OPTIONS1_NONE = 0;
inline constexpr uint32_t D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND = 1;
inline constexpr uint32_t D2D1_LAYER_OPTIONS1_IGNORE_ALPHA = 2;

}  // namespace os::draw
