// The golden scene, shared by the headless golden-frame test and the SDL
// window test: nested boxes with fixed colours, one rounded border drawn
// through a rounded layer, and a paragraph that wraps into two lines, laid
// out by os/text in the pinned DejaVu Sans.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "os/codec/codec.h"
#include "os/gfx/device.h"
#include "os/gfx/swap_chain.h"
#include "os/handles.h"

namespace os::gfx::golden {

inline constexpr uint32_t kWidth = 240, kHeight = 140;

struct Drawn {
  uint32_t text_lines = 0;
};

// A shown overlapped window of this thread whose client area is
// kWidth x kHeight (its class is registered on the first call after a
// window reset).
Hwnd create_window();

// Pins the test fonts and draws the scene into the chain's back buffer.
std::expected<Drawn, std::string> draw_scene(Device& device, SwapChain& chain);

// A pixel whose colour names the box it belongs to.
struct Probe {
  const char* name;
  uint32_t x, y;
  uint32_t rgb;   // 0xRRGGBB
};
const std::vector<Probe>& probes();

bool near_rgb(uint32_t a, uint32_t b, int tolerance);

struct Difference {
  uint32_t count = 0;
  uint32_t first_x = 0, first_y = 0;
};
// Pixels of two straight RGBA frames of one size whose channels differ by
// more than the tolerance.
Difference compare_rgba(const codec::Frame& a, const codec::Frame& b, int tolerance);

}  // namespace os::gfx::golden
