// Presents of a composed window's overlay layers: the layers above its
// composited hosts show what the frame drew after each host. They are
// presented after the frame's drawing and before the window's own chain,
// at sync interval 0, since the window's chain paces the frame.
#pragma once

#include <cstddef>

#include "os/status.h"

namespace qel_platform_windows::render {

// Presents the chains of the first `count` layers, in order: a layer
// without a chain is skipped and layers past `count` (left from earlier
// frames) are not presented. The first failure ends the presents and is
// answered. Each layer has a `swap_chain` that is empty or leads to an
// os::gfx::SwapChain.
template <class Layers>
os::HrResult<void> present_layers(const Layers& layers, std::size_t count) {
  std::size_t index = 0;
  for (const auto& layer : layers) {
    if (index++ == count) break;
    if (!layer.swap_chain) continue;
    if (auto presented = layer.swap_chain->present(0, 0); !presented) return presented;
  }
  return {};
}

}  // namespace qel_platform_windows::render
