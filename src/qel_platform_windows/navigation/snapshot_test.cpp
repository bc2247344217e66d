// A page's exit snapshot: drawn where its stand-in stands while the device
// it was recorded on lives, nothing once that device was lost.
#include "qel_platform_windows/navigation/snapshot.h"

#include <gtest/gtest.h>

#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::navigation {
namespace {

constexpr std::uint32_t kPageRed = 0xFF0000FFu;
constexpr std::uint32_t kArgbRed = 0xFFFF0000u;

class SnapshotTest : public testing::ViewDrawTest {
 protected:
  void TearDown() override { gfx::release_device(); }
};

TEST_F(SnapshotTest, ASnapshotFromBeforeADeviceLossDrawsNothing) {
  view::ViewRef page = add(*root, {0, 0, 40, 40}, kPageRed);
  page->side.edit().transition_opacity = 0.25f;
  SnapshotRef snapshot = capture(*page, 1);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(page->side->transition_opacity, 0.25f) << "recorded at full opacity, its own given back";
  view::remove_from_parent(*page);
  view::ViewRef stand_in = snapshot_view(snapshot, {10, 10, 40, 40});
  view::insert_child(*root, *stand_in, nullptr);
  (void)draw_views();
  EXPECT_EQ(target.pixel(20, 20), kArgbRed) << "the page as it was, at the stand-in's place";
  EXPECT_EQ(target.pixel(5, 5), 0u);

  gfx::reset_device();
  target.context->begin_draw();
  target.context->clear(os::draw::ColorF{0, 0, 0, 0});
  ASSERT_TRUE(target.context->end_draw().has_value());
  (void)draw_views();
  EXPECT_EQ(target.pixel(20, 20), 0u) << "a picture of a lost device";
}

// A snapshot's rounded shapes come from the thread's geometries, the ones
// the frames draw and a device loss lets go of.
TEST_F(SnapshotTest, ASnapshotsShapesAreTheThreadsGeometries) {
  render::thread_geometries().clear();
  view::ViewRef page = add(*root, {0, 0, 40, 40}, kPageRed);
  // A rounded clip of its content is the cache's shape.
  page->paint_props.edit().radii = {8, 8, 8, 8};
  page->paint_props.edit().clip = true;
  (void)add(*page, {0, 0, 40, 40}, kPageRed);
  ASSERT_TRUE(capture(*page, 1));
  const std::size_t made = render::thread_geometries().size();
  EXPECT_GT(made, 0u);
  ASSERT_TRUE(capture(*page, 1));
  EXPECT_EQ(render::thread_geometries().size(), made) << "the second snapshot reuses them";
  gfx::reset_device();
  EXPECT_EQ(render::thread_geometries().size(), 0u);
}

}  // namespace
}  // namespace qel_platform_windows::navigation
