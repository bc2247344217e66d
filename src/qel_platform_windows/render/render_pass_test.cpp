/*
 * Tests the radius fitting, the geometry cache, the clip and layer stack and the frame counters.
 * The fixture draws into a small bitmap that starts out transparent and reads single pixels back,
 * so a test can tell which parts a mask let through. Cache tests compare geometry pointers: the
 * same pointer means a hit, another one means the geometry was made again. Each fixture test gets
 * its own empty cache.
 */
#include "qel_platform_windows/render/render_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/frame_counters.h"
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
  // In the first case 5/6 is the factor on the top and on both upright sides. In the third the top
  // just fits (50 + 50 = 100) but the sides do not, so 50 / 100 halves all four. A box of no size
  // gives the factor 0.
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
    // Compared with a tolerance, because the factor is a rounded quotient.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << i;
  }
}

class RenderPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context = *os::draw::create_device_context(device);
    factory = *os::draw::create_factory();
    // All zero, so a pixel that nothing was drawn on reads back as 0.
    const std::vector<uint8_t> pixels(40 * 40 * 4, 0);
    bitmap = *context->create_bitmap({40, 40}, pixels, 40 * 4,
                                     {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    context->set_target(bitmap.get());
  }
  uint32_t pixel(int x, int y) {
    uint32_t v = 0;
    const auto view = bitmap->pixels();
    // Rows are found by the stride, which may be wider than the pixels. The bytes are in BGRA
    // order and read as 0xAARRGGBB, so the brush colour 0xFF0000FF (red, as 0xRRGGBBAA) comes back
    // as 0xFFFF0000.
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
  // Keys compare by their bytes, in which -0 and +0 differ; the two requests meet in one entry
  // only because the zero is normalised first. The radius 3 further down shows that a real
  // difference still adds an entry.
  ASSERT_TRUE(cache.rounded(*factory, 10, 10, {-0.0f, 2, 2, 2}).has_value());
  auto again = cache.rounded(*factory, 10, 10, {0.0f, 2, 2, 2});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(cache.size(), 1u);
  ASSERT_TRUE(cache.rounded(*factory, 10, 10, {3, 2, 2, 2}).has_value());
  EXPECT_EQ(cache.size(), 2u);
}

TEST_F(RenderPassTest, UnequalRadiiBecomeAPathWithOneArcPerRoundCorner) {
  // The radii shrink to {50, 50, 0, 0}: not uniform, so the cache builds a path figure and not a
  // rounded rectangle.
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
    // The circle has its centre at (20, 20) and radius 20. Pixel (1, 1) lies about 26 from that
    // centre and stays clear, while the two square corners tested are filled.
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
  // Two kinds of entry, an axis-aligned clip below a masked layer, so the pops have to choose a
  // different context call each time.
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
  // Put in place before the pop so that it catches the message.
  qel_testing::CapturingLogger logger;
  context->begin_draw();
  RenderPass pass(*context, *factory, cache, 1);
  pass.pop();
  // Succeeds only if the extra pop did not reach the context.
  EXPECT_TRUE(context->end_draw().has_value());
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_NE(logger.lines[0].find(kPopWithoutPush), std::string::npos);
}

// A resize drag makes a geometry for every size it passes: the cache keeps
// the last 512 sizes' worth and never more.
TEST_F(RenderPassTest, ARoundedClipOfSixHundredSizesKeeps512Geometries) {
  // Widths 101 to 700 are 600 different keys: the first 512 fill the cache and the other 88 each
  // replace an entry.
  for (int i = 1; i <= 600; ++i) {
    ASSERT_TRUE(cache.rounded(*factory, static_cast<float>(100 + i), 50, {8, 8, 8, 8}).has_value());
    EXPECT_LE(cache.size(), GeometryCache::kCapacity);
  }
  EXPECT_EQ(cache.size(), 512u);
  // The newest size is among them: asking again gives the same geometry.
  auto newest = cache.rounded(*factory, 700, 50, {8, 8, 8, 8});
  auto again = cache.rounded(*factory, 700, 50, {8, 8, 8, 8});
  // Equal pointers show that the second request was a hit.
  EXPECT_EQ(newest->get(), again->get());
  EXPECT_EQ(cache.size(), 512u);
}

// A full cache draws its victim from a xorshift sequence seeded 0x9E3779B9:
// an entry used since it was last passed over loses its mark and survives
// that draw, and the next draw is replaced.
TEST_F(RenderPassTest, AFullCacheGivesARecentlyUsedGeometryASecondChance) {
  // Entries are appended in the order they are made, so the width position + 1 names the entry at
  // that position.
  const auto size_at = [](std::size_t position) { return static_cast<float>(position + 1); };
  std::vector<os::Ref<os::draw::Geometry>> made;
  // Each size is asked for once, so no entry is marked as used. Holding the geometries in `made`
  // keeps a replaced one alive, so its address cannot turn up again for a new one.
  for (std::size_t i = 0; i < 512; ++i) made.push_back(*cache.rounded(*factory, size_at(i), 10, {0, 0, 0, 0}));
  // Filling the cache draws no random number, so this copy of the sequence starts in step with the
  // cache's own.
  std::uint32_t x = GeometryCache::kSeed;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<std::size_t>(x % 512);
  };
  const std::size_t first = next();
  const std::size_t second = next();
  // If both draws fell on one entry, its mark would be gone at the second and it would be replaced
  // after all.
  ASSERT_NE(first, second);
  // The first draw's entry is used again: it is passed over.
  EXPECT_EQ(cache.rounded(*factory, size_at(first), 10, {0, 0, 0, 0})->get(), made[first].get());
  // The full cache draws twice for this new size: the first entry loses its mark, the second has
  // none and is replaced.
  ASSERT_TRUE(cache.rounded(*factory, 1000, 10, {0, 0, 0, 0}).has_value());
  EXPECT_EQ(cache.size(), 512u);
  EXPECT_EQ(cache.rounded(*factory, size_at(first), 10, {0, 0, 0, 0})->get(), made[first].get()) << "survived";
  // Asked for last, because this miss replaces yet another entry.
  EXPECT_NE(cache.rounded(*factory, size_at(second), 10, {0, 0, 0, 0})->get(), made[second].get())
      << "replaced, and made again when asked for";
}

TEST_F(RenderPassTest, ANewDeviceGenerationEmptiesTheGeometryCache) {
  for (float w : {10.0f, 20.0f, 30.0f}) ASSERT_TRUE(cache.rounded(*factory, w, 10, {4, 4, 4, 4}).has_value());
  // A hit, so the size stays 3. Keeping the reference means the geometry made after the reset
  // cannot have the same address.
  auto before = *cache.rounded(*factory, 10, 10, {4, 4, 4, 4});
  EXPECT_EQ(cache.size(), 3u);
  {
    qel_testing::CapturingLogger logger;  // the device loss's warning
    gfx::reset_device();
  }
  auto after = *cache.rounded(*factory, 10, 10, {4, 4, 4, 4});
  // The request after the reset first empties the cache of all three, then stores its own.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(after.get(), before.get());
}

// The entries below the stack base (a window's dirty clip) do not cut the
// clip that the views and placements see.
TEST_F(RenderPassTest, TheClipCountsOnlyTheEntriesFromTheStackBase) {
  context->begin_draw();
  RenderPass pass(*context, *factory, cache, 1);
  // Without this current_clip() returns none, and the dereference below needs a value.
  pass.track_clip = true;
  pass.bounds = {0, 0, 40, 40};
  pass.push_clip_rect(0, 0, 10, 10);
  // Covers (5, 5) to (25, 25). Cut by the first clip it is (5, 5) to (10, 10), the result for base
  // 0; base 1 leaves out the first clip, and base 2 leaves only the pass's bounds.
  pass.push_clip_rect(5, 5, 20, 20);
  struct Case {
    std::size_t base;
    RectF clip;
  };
  for (const Case& c : {Case{0, {5, 5, 10, 10}}, Case{1, {5, 5, 25, 25}}, Case{2, {0, 0, 40, 40}}}) {
    SCOPED_TRACE(c.base);
    pass.stack_base = c.base;
    const RectF clip = *pass.current_clip();
    EXPECT_EQ(clip.left, c.clip.left);
    EXPECT_EQ(clip.top, c.clip.top);
    EXPECT_EQ(clip.right, c.clip.right);
    EXPECT_EQ(clip.bottom, c.clip.bottom);
    // stack_clip() does not apply the bounds, so with both entries skipped and no base clip it is
    // unbounded.
    EXPECT_EQ(pass.stack_clip().right, c.base == 2 ? kUnboundedRect.right : c.clip.right);
  }
  pass.stack_base = 0;
  pass.pop();
  pass.pop();
  ASSERT_TRUE(context->end_draw().has_value());
}

TEST(FrameCounters, OnlyTheOutermostFrameRaisesTheSerial) {
  // The counter is shared by the whole process, so the test compares with its value at the start.
  const std::uint64_t serial = frame_serial();
  enter_frame();
  enter_frame();  // an overlay's frame inside a window's
  EXPECT_EQ(frame_depth(), 2u);
  leave_frame();
  leave_frame();
  EXPECT_EQ(frame_serial(), serial + 1);
  leave_frame();  // never below no frame
  EXPECT_EQ(frame_depth(), 0u);
  { const FrameScope frame; }
  // One more than before: the scope counts as a frame, the unmatched leave above did not.
  EXPECT_EQ(frame_serial(), serial + 2);
  add_canvas_time(std::chrono::microseconds(3));
  add_canvas_time(std::chrono::microseconds(4));
  // Taking returns the sum of what was added and resets it, so the second take finds nothing.
  EXPECT_EQ(take_canvas_time(), std::chrono::microseconds(7));
  EXPECT_EQ(take_canvas_time(), std::chrono::nanoseconds(0));
}

}  // namespace
}  // namespace qel_platform_windows::render
