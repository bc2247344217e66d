#include "qel_platform_windows/render/render_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::render {
namespace {

TEST(ScaleRadii, OverlappingRadiiShrinkByOneFactor) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Radii radii;
    float width, height;
    Radii expected;
  };
  const Case cases[] = {
      {"two top corners too wide and high", {60, 60, 0, 0}, 100, 50, {50, 50, 0, 0}},
      {"radii that fit stay", {10, 20, 10, 20}, 100, 50, {10, 20, 10, 20}},
      {"all four too high", {50, 50, 50, 50}, 100, 50, {25, 25, 25, 25}},
      {"negative and NaN are square", {-4, nan, 8, 0}, 100, 50, {0, 0, 8, 0}},
      {"a zero-size box has square corners", {10, 10, 10, 10}, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Radii got = scale_radii(c.radii, c.width, c.height);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << i;
  }
}

class RenderPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context = *os::draw::create_device_context(device);
    factory = *os::draw::create_factory();
    const std::vector<uint8_t> pixels(40 * 40 * 4, 0);
    bitmap = *context->create_bitmap({40, 40}, pixels, 40 * 4,
                                     {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    context->set_target(bitmap.get());
  }
  uint32_t pixel(int x, int y) {
    uint32_t v = 0;
    const auto view = bitmap->pixels();
    std::memcpy(&v, view.data + y * view.stride + x * 4, 4);
    return v;
  }
  os::Ref<os::gfx::Device> device;
  os::Ref<os::draw::DeviceContext> context;
  os::Ref<os::draw::Factory> factory;
  os::Ref<os::draw::Bitmap> bitmap;
  GeometryCache cache;
};

TEST_F(RenderPassTest, SignedZeroSizesAndRadiiShareOneGeometry) {
  ASSERT_TRUE(cache.rounded(*factory, 10, 10, {-0.0f, 2, 2, 2}).has_value());
  auto again = cache.rounded(*factory, 10, 10, {0.0f, 2, 2, 2});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(cache.size(), 1u);
  ASSERT_TRUE(cache.rounded(*factory, 10, 10, {3, 2, 2, 2}).has_value());
  EXPECT_EQ(cache.size(), 2u);
}

TEST_F(RenderPassTest, UnequalRadiiBecomeAPathWithOneArcPerRoundCorner) {
  const Radii radii = scale_radii({60, 60, 0, 0}, 100, 50);
  auto geometry = cache.rounded(*factory, 100, 50, radii);
  ASSERT_TRUE(geometry.has_value());
  const auto* figure = std::get_if<os::draw::PathFigure>(&(*geometry)->shape());
  ASSERT_NE(figure, nullptr);
  int arcs = 0;
  for (const auto& seg : figure->segments) {
    if (seg.kind == os::draw::PathSegment::Kind::arc) {
      ++arcs;
      EXPECT_FLOAT_EQ(seg.radius, 50);
    }
  }
  EXPECT_EQ(arcs, 2);
  // The outline's tight bounds: the shape itself, not the arcs' circles.
  const os::draw::RectF bounds = *(*geometry)->get_bounds(nullptr);
  EXPECT_FLOAT_EQ(bounds.left, 0);
  EXPECT_FLOAT_EQ(bounds.top, 0);
  EXPECT_FLOAT_EQ(bounds.right, 100);
  EXPECT_FLOAT_EQ(bounds.bottom, 50);
  // Drawn through the mask: the round top-left corner stays empty, the
  // square bottom-left corner is filled.
  context->begin_draw();
  {
    RenderPass pass(*context, *factory, cache, 1);
    pass.push_rounded_clip(0, 0, 40, 40, {20, 0, 0, 0});
    context->fill_rectangle({0, 0, 40, 40}, pass.brush(0xFF0000FFu));
    pass.pop();
  }
  ASSERT_TRUE(context->end_draw().has_value());
  EXPECT_EQ(pixel(1, 1), 0u);
  EXPECT_EQ(pixel(39, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel(0, 39), 0xFFFF0000u);
}

TEST_F(RenderPassTest, PopsUndoClipsAndRoundedLayersInTheirOrder) {
  context->begin_draw();
  RenderPass pass(*context, *factory, cache, 1);
  ASSERT_TRUE(pass.valid());
  pass.push_clip_rect(0, 0, 40, 40);
  pass.push_rounded_clip(0, 0, 40, 40, {20, 20, 20, 20});
  context->fill_rectangle({0, 0, 40, 40}, pass.brush(0xFF0000FFu));
  pass.pop();
  pass.pop();
  EXPECT_EQ(pass.depth(), 0u);
  // A mismatched pop would fail the draw.
  ASSERT_TRUE(context->end_draw().has_value());
  // The rounded mask leaves the corner, the centre is red.
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(20, 20), 0xFFFF0000u);
}

TEST_F(RenderPassTest, APopOnAnEmptyStackLogsAndLeavesTheDrawBalanced) {
  qel_testing::CapturingLogger logger;
  context->begin_draw();
  RenderPass pass(*context, *factory, cache, 1);
  pass.pop();
  EXPECT_TRUE(context->end_draw().has_value());
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_NE(logger.lines[0].find(kPopWithoutPush), std::string::npos);
}

}  // namespace
}  // namespace qel_platform_windows::render
