// A page change drawn by a transition shader: the content a navigation
// change's transition view hosts. It holds the pictures of the outgoing
// and the incoming page, captures them once for the program (read back
// into memory), and shows the program's frame, or while there is none the
// page it was told to show.
//
// No program runs in this build: frames stay empty, so the host shows its
// fallback page, and the pictures read for the program are released.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/draw/image.h"
#include "os/ref.h"
#include "qel_platform_windows/shader/shader_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::shader {

inline constexpr std::string_view kNoSidePicture = "shader: no picture of a side: {}";

class ShaderTransitionHost : public view::Host {
 public:
  // The pages' pictures (outgoing first) made on the current device, the
  // surface's shader device and the page shown while there is no frame
  // (0 outgoing, 1 incoming).
  ShaderTransitionHost(std::array<os::Ref<os::draw::Image>, 2> sides, std::shared_ptr<const std::uint8_t> device,
                       std::uint8_t fallback);

  void draw(render::RenderPass& pass, float width, float height) override;

  // The frame the program writes.
  PixelFrame& frame() { return frame_; }
  bool captured() const { return captured_; }
  // The device generation the pictures belong to.
  std::uint64_t generation() const { return generation_; }

 private:
  friend void paint_transition(ShaderTransitionHost& host, render::RenderPass& pass, float width, float height);
  std::array<os::Ref<os::draw::Image>, 2> sides_;
  std::uint64_t generation_ = 0;
  bool busy_ = false;
  PixelFrame frame_;
  std::shared_ptr<const std::uint8_t> device_;
  FrameBitmapCache bitmap_;
  std::uint8_t fallback_ = 0;
  bool captured_ = false;
};

// The host's drawing in a box of width x height DIPs: the pages captured
// once on their device (each read back for the program), then the frame's
// bitmap, or the fallback page while the device is still theirs.
void paint_transition(ShaderTransitionHost& host, render::RenderPass& pass, float width, float height);

}  // namespace qel_platform_windows::shader
