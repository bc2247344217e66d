/*
 * Records what a colour host draws and checks it at two levels. The first test calls draw directly
 * and compares the recorded fill operations; the second attaches a host to a child view, runs the
 * whole view walk and reads pixels back. Both record through a DrawTarget, and the second keeps
 * one target across two frames so that the colour change between them is what alters the pixel.
 */
#include "qel_platform_windows/render/colour_host.h"

#include <gtest/gtest.h>

#include <variant>

#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::render {
namespace {

namespace draw = os::draw;

// The fills a colour host of `rgba` makes over 30 x 20 at the primitive
// opacity.
std::vector<draw::op::FillRectangle> fills_of(std::uint32_t rgba, float primitive_opacity) {
  testing::DrawTarget target{40, 40};
  ColourHost host(rgba);
  const auto ops = target.record([&](RenderPass& pass) {
    pass.primitive_opacity = primitive_opacity;
    host.draw(pass, 30, 20);
  });
  std::vector<draw::op::FillRectangle> out;
  for (const auto& op : ops) {
    if (const auto* f = std::get_if<draw::op::FillRectangle>(&op)) out.push_back(*f);
  }
  // Other operations were filtered out above, so a differing count reveals that draw recorded
  // something besides fills.
  EXPECT_EQ(out.size(), ops.size()) << "nothing but the fill";
  return out;
}

TEST(ColourHostTest, ItFillsItsAreaInItsColourTimesThePrimitiveOpacity) {
  const auto red = fills_of(0xFF000080u, 0.5f);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0].rect, (draw::RectF{0, 0, 30, 20}));
  EXPECT_EQ(red[0].color.r, 1.0f);
  EXPECT_EQ(red[0].color.g, 0.0f);
  EXPECT_EQ(red[0].color.b, 0.0f);
  EXPECT_NEAR(red[0].color.a, 128 / 255.0f * 0.5f, 1e-6) << "about 0.251";
  EXPECT_TRUE(fills_of(0u, 1).empty()) << "transparent: nothing drawn";
  EXPECT_TRUE(fills_of(0x2563EB00u, 1).empty()) << "a colour whose alpha byte is 0 draws nothing";
}

// Attached over the view's whole size, it is drawn by the view walk at its
// place (never composited, nothing of it placed as a visual), and a new
// colour shows in the next frame.
TEST(ColourHostTest, AnAttachedHostPaintsOverTheViewsWholeSize) {
  testing::DrawTarget target{40, 40};
  view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  root->frame = {0, 0, 40, 40};
  view::ViewRef box = view::new_view(2, view::ViewKind::Plain);
  box->frame = {10, 10, 20, 20};
  view::insert_child(*root, *box, nullptr);
  const qel_util::Rc<ColourHost> host = attach_colour_host(*box);
  ASSERT_EQ(box->side->hosted.size(), 1u);
  EXPECT_EQ(box->side->hosted[0].rect, (view::RectF{0, 0, 20, 20}));
  EXPECT_EQ(host->colour(), 0u) << "made transparent";
  EXPECT_FALSE(host->composited(os::Hwnd{7}));
  EXPECT_FALSE(host->drawn_by_view());
  const render::PixelPlacement placement;
  EXPECT_TRUE(host->place(os::Hwnd{7}, &placement));
  EXPECT_FALSE(host->place(os::Hwnd{7}, nullptr));

  const auto frame = [&] {
    // Copied out inside the callback, because the pass is only at hand there.
    std::size_t placed = 0;
    (void)target.record([&](RenderPass& pass) {
      pass.host_window = os::Hwnd{7};
      draw_view(pass, *root, {}, {}, true);
      placed = pass.host_placements.size();
    });
    EXPECT_EQ(placed, 0u);
  };
  frame();
  // The box spans 10 to 30 on both axes, so (20, 20) is its centre and (5, 5) lies outside it.
  EXPECT_EQ(target.pixel(20, 20), 0u) << "transparent";
  host->set_colour(0x2563EBFFu);
  frame();
  // The colour is given as 0xRRGGBBAA but read back with alpha in the top byte, so 0x2563EBFF
  // becomes 0xFF2563EB.
  EXPECT_EQ(target.pixel(20, 20), 0xFF2563EBu);
  EXPECT_EQ(target.pixel(5, 5), 0u) << "outside the view";
}

}  // namespace
}  // namespace qel_platform_windows::render
