// A cached picture drawn in place of its view: on whole device pixels, only
// where the frame repaints, with its native children placed and the view's
// damage recorded.
#include "qel_platform_windows/render/capture.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::render {
namespace {

constexpr std::uint32_t kCaptureRed = 0xFFFF0000u;  // as the target's pixels read

// Holds a picture and a view of the same size at scale 1, so logical and device pixels coincide
// and the expected rectangles can be read directly as target pixels.
class CaptureDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 10 x 10 red picture of a 10 x 10 view.
    std::vector<std::uint8_t> red(10 * 10 * 4);
    // Bytes run blue, green, red, alpha, so offsets 2 and 3 make opaque red; the rest stay zero.
    for (std::size_t i = 0; i < red.size(); i += 4) {
      red[i + 2] = 255;
      red[i + 3] = 255;
    }
    capture.bitmap = *target.context->create_bitmap({10, 10}, red, 10 * 4, {});
    capture.width = capture.height = 10;
    root = window.make_root();
    subject = view::testing::add_child(*root, 2);
    subject->frame = {0, 0, 10, 10};
  }
  std::uint32_t target_pixel(int x, int y) { return target.pixel(x, y); }
  RenderPass new_pass() { return RenderPass(*target.context, *target.factory, target.cache, 1); }

  qel_platform_windows::testing::DrawTarget target{40, 40};
  Capture capture;
  view::testing::TestWindow window{1};
  view::ViewRef root, subject;
};

TEST(CapturePlacing, TheViewsWindowPositionIsRoundedToWholeDevicePixels) {
  struct Case {
    const char* what;
    float x, scale;
    bool aligned;
  } cases[] = {
      {"10.5 at scale 2 is 21 device pixels", 10.5f, 2, true},
      {"10.5 at scale 1.5 is 15.75", 10.5f, 1.5f, false},
      {"10.5 at scale 1 falls between pixels", 10.5f, 1, false},
      {"within the tolerance", 10.00001f, 1, true},
  };
  for (const Case& c : cases) {
    // All four edges must be whole. At scale 2 the left edge is 21 and the right (10.5 + 10) x 2 =
    // 41, so the box is aligned; at scale 1.5 the left edge alone already fails.
    EXPECT_EQ(pixel_aligned(transform::Mat4::translation(c.x, 4), 10, 10, c.scale), c.aligned) << c.what;
  }
  // (10.4 - 1) x 2 rounds to 19 device pixels, then the picture's own offset.
  Capture picture;
  picture.width = picture.height = 20;
  picture.origin_x = picture.origin_y = 1;
  picture.offset_x = 3;
  const CapturePlacement at = place_capture(2, transform::Mat4::translation(10.4f, 5), picture);
  EXPECT_EQ(at.device_x, 22);
  EXPECT_EQ(at.device_y, 8);
  // Device values divided by the scale: left 22 / 2 = 11, top 8 / 2 = 4, right (22 + 20) / 2 = 21,
  // bottom (8 + 20) / 2 = 14.
  EXPECT_EQ(at.drawn, (RectF{11, 4, 21, 14}));
}

TEST_F(CaptureDrawing, ThePictureIsDrawnOnWholePixelsAndItsNativeChildrenMoveWithIt) {
  capture.origin_x = capture.origin_y = 1;  // the picture reaches one pixel past the box
  capture.natives.push_back({qel_util::Rc<view::Host>::make(), 2, 2, 6, 6});
  target.context->begin_draw();
  std::optional<RectF> damage = RectF{0, 0, 2, 2};
  {
    RenderPass pass = new_pass();
    // Without this flag the drawing returns before it records the painted area or marks the path
    // to the root, and the last expectations would fail.
    pass.record_visible = true;
    draw_capture(pass, *subject, capture, transform::Mat4::translation(10, 5), damage, false);
    ASSERT_EQ(pass.native_placements.size(), 1u);
    const auto& n = pass.native_placements[0];
    // The picture lands at (10 - 1, 5 - 1) = (9, 4), which is added to the child's 2, 2, 6, 6.
    EXPECT_EQ((std::array<std::int32_t, 4>{n.left, n.top, n.right, n.bottom}), (std::array<std::int32_t, 4>{11, 6, 15, 10}));
  }
  ASSERT_TRUE(target.context->end_draw().has_value());
  // The picture covers 9 ... 18 x 4 ... 13, unresampled.
  EXPECT_EQ(target_pixel(9, 4), kCaptureRed);
  EXPECT_EQ(target_pixel(18, 13), kCaptureRed);
  EXPECT_EQ(target_pixel(8, 4), 0u);
  EXPECT_EQ(target_pixel(19, 13), 0u);
  EXPECT_EQ(damage, (RectF{0, 0, 19, 14})) << "the caller's damage takes the drawn rectangle in";
  // The view records its own picture only, not the caller's earlier 0, 0, 2, 2.
  EXPECT_EQ(subject->painted, (view::PixelRect{9, 4, 19, 14}));
  EXPECT_TRUE(subject->subtree_damaged && root->subtree_damaged);
}

TEST_F(CaptureDrawing, APictureTheDirtyRectanglesMissIsNotDrawnButItsNativesArePlaced) {
  capture.natives.push_back({qel_util::Rc<view::Host>::make(), 0, 0, 4, 4});
  std::optional<RectF> damage;
  target.context->begin_draw();
  {
    RenderPass pass = new_pass();
    // The picture covers 0 to 10 on both axes, well clear of this rectangle, so the bitmap is not
    // drawn.
    pass.dirty_rects = std::vector<RectF>{{30, 30, 40, 40}};
    draw_capture(pass, *subject, capture, transform::Mat4::translation(0, 0), damage, false);
    EXPECT_EQ(pass.native_placements.size(), 1u);
  }
  ASSERT_TRUE(target.context->end_draw().has_value());
  EXPECT_EQ(target_pixel(5, 5), 0u);
  // Damage that starts empty becomes the picture's rectangle, even though the pixel above shows
  // that nothing was painted.
  EXPECT_EQ(damage, (RectF{0, 0, 10, 10}));
}

}  // namespace
}  // namespace qel_platform_windows::render
