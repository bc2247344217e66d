// A host whose whole state is one colour (0xRRGGBBAA), painted as a filled
// rectangle over the host's area. It places no window, has no live content
// and is not drawn by the view itself; it claims no points and takes no
// input, so everything else about it is the neutral host answer.
#pragma once

#include <cstdint>

#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

class ColourHost final : public view::Host {
 public:
  explicit ColourHost(std::uint32_t rgba = 0) : colour_(rgba) {}

  std::uint32_t colour() const { return colour_; }
  void set_colour(std::uint32_t rgba) { colour_ = rgba; }

  // Fills (0, 0, width, height) at the pass's transform; a colour with
  // alpha 0 draws nothing.
  void draw(RenderPass& pass, float width, float height) override;
  // Drawn into the pass, never shown by a visual of its own.
  bool composited(std::optional<os::Hwnd> window) const override;
  // Places nothing; answers whether a placement was given.
  bool place(os::Hwnd window, const PixelPlacement* placement) override;

 private:
  std::uint32_t colour_;
};

// Makes a transparent colour host and attaches it to the view over the
// view's whole size (which marks the view dirty).
qel_util::Rc<ColourHost> attach_colour_host(view::View& view);

}  // namespace qel_platform_windows::render
