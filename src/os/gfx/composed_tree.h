// A committed visual tree as the flatten step sees it: the contents of its
// visuals in paint order, each placed in the window's client area. Made by
// CompositionDevice::commit (os/gfx/composition.h), read by the
// presentation at blanks; never changed once made.
#pragma once

#include <cstdint>
#include <vector>

#include "os/gfx/swap_chain.h"
#include "os/ref.h"

namespace os::gfx {

struct TreeContent {
  Ref<SwapChain> chain;
  // The visual's origin in the client area, in whole pixels.
  int32_t x = 0, y = 0;
  // The size the buffer is stretched to (a DXGI_SCALING_STRETCH chain on a
  // visual with a clip); 0 x 0: the visible buffer's own size.
  int32_t width = 0, height = 0;
  // The client-area pixels the content may touch: its visual's clip and
  // those of its ancestors.
  PixelRect clip;
  // The product of the opacities from the root down, 0..255.
  uint8_t alpha = 255;
};

struct ComposedTree {
  std::vector<TreeContent> contents;
};

}  // namespace os::gfx
