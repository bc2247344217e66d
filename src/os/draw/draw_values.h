// Drawing numbers that callers compare or pass, under their Windows names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/status.h"
#include "os/testing/fault.h"

namespace os::draw {

// Results of end_draw and of the creation calls (D2DERR_*).
inline constexpr HResult D2DERR_WRONG_STATE{static_cast<int32_t>(0x88990001u)};
inline constexpr HResult D2DERR_RECREATE_TARGET{static_cast<int32_t>(0x8899000Cu)};
inline constexpr HResult D2DERR_MAX_TEXTURE_SIZE_EXCEEDED{static_cast<int32_t>(0x8899000Fu)};
inline constexpr HResult D2DERR_POP_CALL_DID_NOT_MATCH_PUSH{static_cast<int32_t>(0x88990014u)};
inline constexpr HResult D2DERR_WRONG_RESOURCE_DOMAIN{static_cast<int32_t>(0x88990015u)};
inline constexpr HResult D2DERR_PUSH_POP_UNBALANCED{static_cast<int32_t>(0x88990016u)};
inline constexpr HResult D2DERR_CYCLIC_GRAPH{static_cast<int32_t>(0x88990020u)};
inline constexpr HResult D2DERR_BITMAP_CANNOT_DRAW{static_cast<int32_t>(0x88990021u)};
inline constexpr HResult D2DERR_INVALID_TARGET{static_cast<int32_t>(0x88990024u)};
inline constexpr HResult D2DERR_INVALID_PROPERTY{static_cast<int32_t>(0x88990029u)};

// Bitmap options (D2D1_BITMAP_OPTIONS_*).
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_NONE = 0;
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_TARGET = 1;
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_CANNOT_DRAW = 2;
inline constexpr uint32_t D2D1_BITMAP_OPTIONS_CPU_READ = 4;

// Layer options (D2D1_LAYER_OPTIONS1_*).
inline constexpr uint32_t D2D1_LAYER_OPTIONS1_NONE = 0;
inline constexpr uint32_t D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND = 1;
inline constexpr uint32_t D2D1_LAYER_OPTIONS1_IGNORE_ALPHA = 2;

// Fault points: every creation (subjects "context", "brush", "bitmap",
// "command_list", "gradient_stops", "effect", "geometry", "stroke_style",
// "factory"), and end_draw.
inline constexpr os::testing::FaultPoint kFaultCreate{"os::draw::create"};
inline constexpr os::testing::FaultPoint kFaultEndDraw{"os::draw::end_draw"};

// The code an armed creation fault point answers, if it is armed.
inline std::optional<HResult> create_fault(std::string_view subject) {
  if (auto code = os::testing::take_fault(kFaultCreate, subject)) return HResult{static_cast<int32_t>(*code)};
  return std::nullopt;
}

}  // namespace os::draw
