#include "os/gfx/flatten.h"

#include <cstring>

#include <gtest/gtest.h>

namespace os::gfx {
namespace {

// A w x h buffer filled with one premultiplied BGRA value.
Ref<draw::PixelBuffer> filled(uint32_t w, uint32_t h, uint32_t value) {
  auto b = make_ref<draw::PixelBuffer>(w, h, false);
  const draw::PixelView v = b->view();
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) std::memcpy(v.row(y) + x * 4, &value, 4);
  }
  return b;
}

TEST(FlattenTest, OpaqueChainIsCopiedOnlyInsideTheDamageWithAlpha255) {
  Flattener f;
  ASSERT_TRUE(f.resize(4, 2));
  EXPECT_FALSE(f.resize(4, 2));
  auto chain = filled(4, 2, 0x00112233);   // alpha 0 in an opaque chain is ignored
  const PixelRect damage[] = {{1, 0, 3, 1}, {3, 1, 9, 9}};
  EXPECT_TRUE(f.flatten_opaque_chain(chain->view(), damage));
  const draw::PixelView out = f.image();
  EXPECT_EQ(out.pixel(0, 0), 0u);
  EXPECT_EQ(out.pixel(1, 0), 0xFF112233u);
  EXPECT_EQ(out.pixel(2, 0), 0xFF112233u);
  EXPECT_EQ(out.pixel(3, 0), 0u);
  EXPECT_EQ(out.pixel(3, 1), 0xFF112233u) << "damage is clipped to the images";
  EXPECT_EQ(out.pixel(2, 1), 0u);
  EXPECT_FALSE(f.flatten_opaque_chain(chain->view(), damage)) << "the same pixels again change nothing";
}

TEST(FlattenTest, WholeComposesTheGdiSurfaceThenTheChain) {
  Flattener f;
  f.resize(3, 1);
  auto gdi = filled(3, 1, 0xFF0000FF);
  auto half_red = filled(2, 1, 0x80800000);   // premultiplied red at half alpha
  const draw::PixelView g = gdi->view(), c = half_red->view();
  EXPECT_TRUE(f.flatten_whole(&g, &c, false));
  EXPECT_EQ(f.image().pixel(0, 0), 0xFF80007Fu) << "half red over blue";
  EXPECT_EQ(f.image().pixel(2, 0), 0xFF0000FFu) << "the chain is narrower than the window";
  EXPECT_FALSE(f.flatten_whole(&g, &c, false));
  EXPECT_TRUE(f.flatten_whole(&g, &c, true));
  EXPECT_EQ(f.image().pixel(0, 0), 0xFF800000u) << "an opaque chain replaces what is under it";
  EXPECT_TRUE(f.flatten_whole(nullptr, nullptr, true));
  EXPECT_EQ(f.image().pixel(0, 0), 0u);
}

// Rows 0 and 2 keep pixels 1 and 2, row 1 keeps all, row 3 none.
bool diamond_span(const void*, int32_t y, int32_t& left, int32_t& right) {
  if (y == 3) return false;
  left = y == 1 ? -5 : 1;
  right = y == 1 ? 99 : 3;
  return true;
}

TEST(FlattenTest, TheShapeCutsRowsToTheirSpansAndScalesByTheAlpha) {
  Flattener f;
  f.resize(4, 4);
  auto white = filled(4, 4, 0xFFFFFFFF);
  const draw::PixelView c = white->view();
  Shape shape;
  shape.row_span = &diamond_span;
  ASSERT_TRUE(f.flatten_whole(nullptr, &c, true, shape));
  const char* expected[] = {".##.", "####", ".##.", "...."};
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(f.image().pixel(x, y), expected[y][x] == '#' ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
  }
  shape.alpha = 128;
  ASSERT_TRUE(f.flatten_whole(nullptr, &c, true, shape));
  EXPECT_EQ(f.image().pixel(1, 0), 0x80808080u) << "premultiplied: every channel scaled";
  EXPECT_EQ(f.image().pixel(0, 0), 0u);
}

}  // namespace
}  // namespace os::gfx
