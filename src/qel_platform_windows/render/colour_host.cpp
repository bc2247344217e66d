/*
 * Paints one flat colour into the pass; the handle returned on attaching refers to the host the
 * view was given, so a caller recolours it through that.
 */
#include "qel_platform_windows/render/colour_host.h"

namespace qel_platform_windows::render {

void ColourHost::draw(RenderPass& pass, float width, float height) {
  // Alpha is the low byte, so 0x2563EB00 is skipped despite its colour bytes.
  if ((colour_ & 0xFFu) == 0) return;
  pass.context().fill_rectangle({0, 0, width, height}, pass.brush(colour_));
}

bool ColourHost::composited(std::optional<os::Hwnd> window) const {
  (void)window;
  return false;
}

bool ColourHost::place(os::Hwnd window, const PixelPlacement* placement) {
  (void)window;
  return placement != nullptr;
}

qel_util::Rc<ColourHost> attach_colour_host(view::View& view) {
  auto host = qel_util::Rc<ColourHost>::make(0u);
  view::attach_host(view, qel_util::Rc<view::Host>(host), {0, 0, view.frame.width, view.frame.height});
  return host;
}

}  // namespace qel_platform_windows::render
