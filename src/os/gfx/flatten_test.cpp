/*
 * Drives a Flattener over tiny buffers of known colours and checks both the pixels and the changed
 * answer, since callers rely on each. The first tests compose with flatten: damage, blending
 * order, stretching and the window's shape. The later ones hand a whole buffer to show, plain or
 * packed, and compare it with the image before. The last goes from a shown buffer back to a
 * flatten, where the image must become the flattener's own again. Expected colours are exact, so a
 * change in rounding fails here.
 */
#include "os/gfx/flatten.h"

#include <cstring>
#include <optional>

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

// A layer showing the whole buffer 1:1 at (x, y), cut to the image.
FlattenLayer layer_at(const Ref<draw::PixelBuffer>& b, int32_t x, int32_t y, bool opaque, uint8_t alpha = 255) {
  const draw::PixelView v = b->view();
  // The destination has exactly the buffer's size, so stretched() is false and the rows are read
  // straight from the buffer, without source_index.
  const PixelRect dest{x, y, x + static_cast<int32_t>(v.width), y + static_cast<int32_t>(v.height)};
  return FlattenLayer{v, dest, dest, alpha, opaque};
}

TEST(FlattenTest, OpaqueChainIsCopiedOnlyInsideTheDamageWithAlpha255) {
  Flattener f;
  ASSERT_TRUE(f.resize(4, 2));
  EXPECT_FALSE(f.resize(4, 2));
  auto chain = filled(4, 2, 0x00112233);   // alpha 0 in an opaque chain is ignored
  const FlattenLayer layers[] = {layer_at(chain, 0, 0, true)};
  // The second rectangle is cut to the 4 x 2 image and leaves only pixel (3, 1). The layer covers
  // both cut rectangles, is the top one and has a plain shape, so this runs the direct copy, which
  // forces alpha while copying: 0x00112233 becomes 0xFF112233.
  const PixelRect damage[] = {{1, 0, 3, 1}, {3, 1, 9, 9}};
  EXPECT_TRUE(f.flatten(nullptr, layers, {}, damage));
  const draw::PixelView out = f.image();
  EXPECT_EQ(out.pixel(0, 0), 0u);
  EXPECT_EQ(out.pixel(1, 0), 0xFF112233u);
  EXPECT_EQ(out.pixel(2, 0), 0xFF112233u);
  EXPECT_EQ(out.pixel(3, 0), 0u);
  EXPECT_EQ(out.pixel(3, 1), 0xFF112233u) << "damage is clipped to the images";
  EXPECT_EQ(out.pixel(2, 1), 0u);
  EXPECT_FALSE(f.flatten(nullptr, layers, {}, damage)) << "the same pixels again change nothing";
}

TEST(FlattenTest, TheGdiSurfaceThenTheLayersInOrder) {
  Flattener f;
  f.resize(3, 1);
  auto gdi = filled(3, 1, 0xFF0000FF);
  auto half_red = filled(2, 1, 0x80800000);   // premultiplied red at half alpha
  const draw::PixelView g = gdi->view();
  const PixelRect all[] = {{0, 0, 3, 1}};
  FlattenLayer layers[] = {layer_at(half_red, 0, 0, false)};
  EXPECT_TRUE(f.flatten(&g, layers, {}, all));
  // The layer's alpha is 128, so blue is scaled by 255 - 128 = 127. Alpha is 0x80 + 0x7F = 0xFF,
  // red stays 0x80 because it is already premultiplied, and blue is 0x7F.
  EXPECT_EQ(f.image().pixel(0, 0), 0xFF80007Fu) << "half red over blue";
  EXPECT_EQ(f.image().pixel(2, 0), 0xFF0000FFu) << "the chain is narrower than the window";
  EXPECT_FALSE(f.flatten(&g, layers, {}, all));
  // The layer is two pixels wide and the damage three, so even when opaque it does not cover the
  // rectangle: the row still starts from the GDI surface, and pixel 2 keeps it.
  layers[0].opaque = true;
  EXPECT_TRUE(f.flatten(&g, layers, {}, all));
  EXPECT_EQ(f.image().pixel(0, 0), 0xFF800000u) << "an opaque chain replaces what is under it";
  // With neither surface nor layers the scratch row is only cleared, so the old pixels must go
  // transparent instead of staying behind.
  EXPECT_TRUE(f.flatten(nullptr, {}, {}, all));
  EXPECT_EQ(f.image().pixel(0, 0), 0u);
}

TEST(FlattenTest, LayersAreCutToWhatTheyShowScaledByTheirAlphaAndStretched) {
  Flattener f;
  f.resize(6, 1);
  auto green = filled(6, 1, 0xFF00FF00);
  auto blue = filled(2, 1, 0xFF0000FF);
  FlattenLayer under = layer_at(green, 0, 0, true);
  // Blue at half alpha, stretched from 2 to 4 pixels at x 1, shown only
  // from x 2 on.
  FlattenLayer over{blue->view(), {1, 0, 5, 1}, {2, 0, 5, 1}, 128, true};
  // The search for a covering layer runs from the top: blue fails it on its alpha of 128, green
  // passes, so composing starts at green. Blue scaled by 128 is 0x80000080 and green scaled by 127
  // is 0x7F007F00; their sum is 0xFF007F80.
  const FlattenLayer layers[] = {under, over};
  const PixelRect all[] = {{0, 0, 6, 1}};
  ASSERT_TRUE(f.flatten(nullptr, layers, {}, all));
  EXPECT_EQ(f.image().pixel(1, 0), 0xFF00FF00u) << "outside what it shows";
  EXPECT_EQ(f.image().pixel(2, 0), 0xFF007F80u) << "half blue over green";
  EXPECT_EQ(f.image().pixel(4, 0), 0xFF007F80u) << "the stretched buffer's second pixel";
  EXPECT_EQ(f.image().pixel(5, 0), 0xFF00FF00u);
  // Stretching takes the source pixel under each pixel's centre.
  auto two = make_ref<draw::PixelBuffer>(2, 1, false);
  const uint32_t left = 0xFFFF0000, right = 0xFF0000FF;
  std::memcpy(two->view().row(0), &left, 4);
  std::memcpy(two->view().row(0) + 4, &right, 4);
  const FlattenLayer wide[] = {{two->view(), {0, 0, 6, 1}, {0, 0, 6, 1}, 255, false}};
  ASSERT_TRUE(f.flatten(nullptr, wide, {}, all));
  // For six pixels showing two, the source index is (2x + 1) * 2 / 12 rounded down: x 2 gives 10 /
  // 12 = 0 and x 3 gives 14 / 12 = 1, so the colour switches at x 3.
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(f.image().pixel(x, 0), x < 3 ? left : right) << x;
}

// Rows 0 and 2 keep pixels 1 and 2, row 1 keeps all, row 3 none.
bool diamond_span(const void*, int32_t y, int32_t& left, int32_t& right) {
  if (y == 3) return false;
  // Row 1 deliberately answers a span beyond both edges. apply_shape clamps -5 to 99 down to 0 to
  // 4; unclamped, it would work out clearing lengths and offsets outside the row.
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
  const FlattenLayer layers[] = {{c, {0, 0, 4, 4}, {0, 0, 4, 4}, 255, true}};
  const PixelRect all[] = {{0, 0, 4, 4}};
  ASSERT_TRUE(f.flatten(nullptr, layers, shape, all));
  const char* expected[] = {".##.", "####", ".##.", "...."};
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(f.image().pixel(x, y), expected[y][x] == '#' ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
  }
  shape.alpha = 128;
  // Each flatten starts again from the layers, so the alpha applies to white and not to the
  // earlier result: 255 * 128 / 255 is 128, or 0x80, in all four channels.
  ASSERT_TRUE(f.flatten(nullptr, layers, shape, all));
  EXPECT_EQ(f.image().pixel(1, 0), 0x80808080u) << "premultiplied: every channel scaled";
  EXPECT_EQ(f.image().pixel(0, 0), 0u);
}

TEST(FlattenTest, AShownBufferIsTheImageWhenItIsOpaqueAndTheImagesSize) {
  struct Case {
    const char* name;
    uint32_t width, height;
    uint32_t value;
    bool one_translucent_pixel;
    std::optional<bool> answer;
  };
  // Each case shows its buffer over an image that showed opaque red.
  const Case cases[] = {
      {"new pixels", 3, 2, 0xFF0000FF, false, true},
      {"the same pixels in another buffer", 3, 2, 0xFFFF0000, false, false},
      {"a pixel that is not opaque", 3, 2, 0xFF0000FF, true, std::nullopt},
      {"another size", 2, 2, 0xFF0000FF, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flattener f;
    f.resize(3, 2);
    // Nothing was composed since the resize, so show has no earlier image and counts each nonzero
    // pixel as a change.
    ASSERT_EQ(f.show(filled(3, 2, 0xFFFF0000)), std::optional<bool>(true)) << "opaque red over transparent black";
    auto buffer = filled(c.width, c.height, c.value);
    if (c.one_translucent_pixel) {
      // Lands on pixel (1, 1), the one read back below, so a refused buffer that leaked into the
      // image would be noticed. show ANDs all pixels together, so one alpha of 0x80 is enough for
      // a refusal.
      const uint32_t half = 0x80000080;
      std::memcpy(buffer->view().row(1) + 4, &half, 4);
    }
    EXPECT_EQ(f.show(buffer), c.answer);
    if (c.answer) {
      // This holds for the answer false too: equal pixels report no change, yet the new buffer
      // still takes the old one's place.
      EXPECT_EQ(f.image().data, buffer->view().data) << "the buffer itself, not a copy";
      EXPECT_EQ(f.shown(), buffer);
    } else {
      EXPECT_NE(f.shown(), buffer);
      EXPECT_EQ(f.image().pixel(1, 1), 0xFFFF0000u) << "the image before is kept";
    }
  }
}

// A translucent buffer is shown only when the caller allows it (nothing
// under the layer, so the flatten would leave its pixels as they are); a
// packed buffer is shown from its runs and stays packed.
TEST(FlattenTest, TranslucentBuffersAreShownWhenAllowedAndPackedOnesAreReadFromTheirRuns) {
  struct Case {
    const char* name;
    uint32_t value;
    bool translucent;  // allowed
    bool pack;
    std::optional<bool> answer;
    bool opaque;       // shown_opaque() after
  };
  const Case cases[] = {
      {"translucent, not allowed", 0x80400000, false, false, std::nullopt, false},
      {"translucent, allowed", 0x80400000, true, false, true, false},
      {"transparent black over a new image changes nothing", 0x00000000, true, false, false, false},
      {"packed and opaque", 0xFF00FF00, false, true, true, true},
      {"packed and translucent", 0x80400000, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flattener f;
    f.resize(8, 2);
    auto buffer = filled(8, 2, c.value);
    if (c.pack) {
      // Packing has to succeed, or the packed cases would silently test the unpacked path.
      ASSERT_TRUE(buffer->pack());
    }
    EXPECT_EQ(f.show(buffer, c.translucent), c.answer);
    EXPECT_EQ(f.shown() == buffer, c.answer.has_value());
    EXPECT_EQ(f.shown_opaque(), c.opaque);
    // Must come before the image is read below, as reading a packed buffer makes its pixels again.
    EXPECT_EQ(buffer->packed(), c.pack) << "showing makes no pixels";
    if (c.answer) {
      EXPECT_EQ(f.image().pixel(7, 1), c.value);
    }
    if (c.answer) {
      EXPECT_EQ(f.show(buffer, c.translucent), std::optional<bool>(false)) << "the same buffer again";
      // Showing the same buffer again compares no pixels; the answer comes from the opacity
      // remembered by the first show. A translucent one without permission gets no answer,
      // although it stays shown.
      const std::optional<bool> again = c.opaque ? std::optional<bool>(false) : std::nullopt;
      EXPECT_EQ(f.show(buffer, false), again) << "a translucent one with something under it now is flattened";
    }
  }
}

// A buffer shown after a packed one is compared with the packed one's runs:
// a change in any pixel of any run is seen, and so is a translucent pixel.
TEST(FlattenTest, ABufferAfterAPackedOneIsComparedWithItsRuns) {
  constexpr uint32_t kW = 48, kH = 3;
  // Rows of runs of 1, 2, 4 and 41 pixels, each row shifted by one colour
  // (few enough runs to pack).
  const uint32_t colours[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  // The lengths add up to kW, 48. The runs start at x 0, 1, 3 and 7, which is where the cases
  // below get their first and last pixels of a run.
  const uint32_t lengths[] = {1, 2, 4, 41};
  const auto stripes = [&] {
    auto b = make_ref<draw::PixelBuffer>(kW, kH, false);
    const draw::PixelView v = b->view();
    for (uint32_t y = 0; y < kH; ++y) {
      uint32_t x = 0;
      for (uint32_t run = 0; run < 4; ++run) {
        // The colour index shifts with y, so comparing against the runs of a wrong row would show
        // as a difference. x carries on from run to run while i counts within one.
        for (uint32_t i = 0; i < lengths[run]; ++i, ++x) std::memcpy(v.row(y) + x * 4, &colours[(run + y) % 4], 4);
      }
    }
    return b;
  };
  struct Case {
    const char* name;
    uint32_t x, y, value;  // one pixel changed (value 0: none)
    bool pack_next;
    std::optional<bool> answer;
  };
  const Case cases[] = {
      {"the same pixels", 0, 0, 0, false, false},
      {"the same pixels, packed too", 0, 0, 0, true, false},
      {"a one-pixel run's pixel", 0, 1, 0xFF000001, false, true},
      {"a run's first pixel", 3, 0, 0xFF000001, false, true},
      {"a run's last pixel", 6, 2, 0xFF000001, false, true},
      {"the row's last pixel", 47, 2, 0xFF000001, false, true},
      {"a changed pixel, packed too", 47, 0, 0xFF000001, true, true},
      {"a translucent pixel", 8, 1, 0x80000000, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flattener f;
    f.resize(kW, kH);
    auto first = stripes();
    ASSERT_TRUE(first->pack());
    ASSERT_EQ(f.show(first), std::optional<bool>(true));
    auto next = stripes();
    // Written before packing, because the write goes through the view and the packed form must
    // already hold the changed pixel.
    if (c.value != 0) std::memcpy(next->view().row(c.y) + c.x * 4, &c.value, 4);
    if (c.pack_next) {
      ASSERT_TRUE(next->pack());
    }
    EXPECT_EQ(f.show(next), c.answer);
    // The test's own reference keeps the first buffer alive to be asked, even after the flattener
    // has replaced it with the next one.
    EXPECT_TRUE(first->packed()) << "comparing makes no pixels";
  }
}

TEST(FlattenTest, AFlattenAfterAShownBufferRecomposesAnImageOfItsOwn) {
  Flattener f;
  f.resize(4, 1);
  auto green = filled(4, 1, 0xFF00FF00);
  ASSERT_EQ(f.show(green), std::optional<bool>(true));
  auto blue = filled(4, 1, 0xFF0000FF);
  const FlattenLayer layers[] = {layer_at(blue, 0, 0, true)};
  // Only the left half is damaged. own_image first copies the shown green rows into a new buffer
  // and lets go of the shown one; without that copy the right half would lose its green.
  const PixelRect left[] = {{0, 0, 2, 1}};
  EXPECT_TRUE(f.flatten(nullptr, layers, {}, left));
  EXPECT_FALSE(f.shown());
  EXPECT_NE(f.image().data, green->view().data);
  const uint32_t expected[] = {0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00};
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(f.image().pixel(x, 0), expected[x]) << "outside the damage it kept what it showed";
  EXPECT_EQ(green->view().pixel(0, 0), 0xFF00FF00u) << "the shown buffer is never written";
  // The resize drops both the own image and any shown buffer, so the blue buffer after it is
  // compared with nothing and counts as changed.
  EXPECT_TRUE(f.resize(2, 1));
  EXPECT_EQ(f.show(filled(2, 1, 0xFF0000FF)), std::optional<bool>(true)) << "a new size starts transparent black";
}

}  // namespace
}  // namespace os::gfx
