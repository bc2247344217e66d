// A small bitmap target with its context and factory, for tests that draw
// through a render pass and look at the recorded operations or the pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::testing {

struct DrawTarget {
  DrawTarget(std::uint32_t width, std::uint32_t height) {
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context = *os::draw::create_device_context(device);
    factory = *os::draw::create_factory();
    const std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
    bitmap = *context->create_bitmap({width, height}, pixels, width * 4,
                                     {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    context->set_target(bitmap.get());
  }
  // 0xAARRGGBB, premultiplied.
  std::uint32_t pixel(int x, int y) const {
    std::uint32_t v = 0;
    const auto view = bitmap->pixels();
    std::memcpy(&v, view.data + y * view.stride + x * 4, 4);
    return v;
  }
  // Runs `body` with a pass in one drawing and answers the operations that
  // reached the context (transforms left out).
  template <class F>
  std::vector<os::draw::DrawOp> record(F&& body) {
    context->set_recording_for_testing(true);
    context->begin_draw();
    {
      render::RenderPass pass(*context, *factory, cache, 1);
      body(pass);
      while (pass.depth() > 0) pass.pop();
    }
    EXPECT_TRUE(context->end_draw().has_value());
    auto ops = context->recorded_for_testing();
    context->set_recording_for_testing(false);
    std::erase_if(ops, [](const os::draw::DrawOp& op) { return std::holds_alternative<os::draw::op::SetTransform>(op); });
    return ops;
  }

  os::Ref<os::gfx::Device> device;
  os::Ref<os::draw::DeviceContext> context;
  os::Ref<os::draw::Factory> factory;
  os::Ref<os::draw::Bitmap> bitmap;
  render::GeometryCache cache;
};

// A 100 x 100 target whose root view fills it, for tests of the walk.
class ViewDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = view::new_view(1, view::ViewKind::Plain);
    root->frame = {0, 0, 100, 100};
  }
  // A plain box of the colour (0xRRGGBBAA) as the parent's last child.
  view::ViewRef add(view::View& parent, view::RectF frame, std::uint32_t colour) {
    view::ViewRef v = view::new_view(next_id++, view::ViewKind::Plain);
    v->frame = frame;
    v->paint_props.edit().background_color = colour;
    view::insert_child(parent, *v, nullptr);
    return v;
  }
  // Draws the tree as a window frame does, clipped to `clip` (window DIPs)
  // when given, and answers the operations that reached the context.
  std::vector<os::draw::DrawOp> draw_views(std::optional<os::draw::RectF> clip = std::nullopt) {
    return target.record([&](render::RenderPass& pass) {
      pass.track_clip = true;
      pass.record_visible = true;
      pass.bounds = {0, 0, 100, 100};
      if (clip) pass.push_clip_rect(clip->left, clip->top, clip->width(), clip->height());
      render::draw_view(pass, *root, {}, {}, true);
    });
  }

  DrawTarget target{100, 100};
  view::ViewRef root;
  view::NodeId next_id = 2;
};

}  // namespace qel_platform_windows::testing
