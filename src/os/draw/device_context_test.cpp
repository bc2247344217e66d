/*
 * Draws small shapes, layers, pictures and text through a device context, then checks the error
 * that ends the drawing and the colour of chosen pixels. Most tests hand a lambda to `draw`, whose
 * result carries the first failure of the calls made inside it. The transform and DPI live on the
 * shared context and outlast a single drawing, so tests that change them either set them just
 * before drawing or put them back. Without a DPI change one DIP is one pixel, which lets rectangle
 * coordinates be read as pixel positions. Expected colours are premultiplied and in the order
 * blue, green, red, alpha.
 */
#include "os/draw/device_context.h"

#include <cmath>
#include <string>

#include "os/draw/draw_test_support.h"
#include "testing/allocation_counter.h"

namespace os::draw {
namespace {

using namespace test_support;

// The cases share one context, so they also show that a failed drawing leaves nothing behind.
// "push left open" ends with a layer on the stack; if that layer survived, the pop_layer that
// opens the next case would match it and the answer would be the unbalanced error instead.
TEST_F(DrawTest, EndDrawAnswersTheFirstDeferredError) {
  struct Case {
    std::string name;
    std::function<void(DeviceContext&, Brush&)> body;
    // No value means the drawing must succeed.
    std::optional<HResult> want;
  };
  const std::vector<Case> cases{
      {"balanced clip and layer", [](DeviceContext& c, Brush&) {
         c.push_axis_aligned_clip({0, 0, 4, 4}, AntialiasMode::aliased);
         c.push_layer({});
         c.pop_layer();
         c.pop_axis_aligned_clip();
       }, std::nullopt},
      {"pop clip without push", [](DeviceContext& c, Brush&) { c.pop_axis_aligned_clip(); },
       D2DERR_POP_CALL_DID_NOT_MATCH_PUSH},
      {"pop clip over a layer", [](DeviceContext& c, Brush&) {
         // The layer is on top of the stack when the clip is popped, so the kinds differ. The
         // pop_layer that follows cannot replace the error already held.
         c.push_layer({});
         c.pop_axis_aligned_clip();
         c.pop_layer();
       }, D2DERR_POP_CALL_DID_NOT_MATCH_PUSH},
      {"pop layer over a clip", [](DeviceContext& c, Brush&) {
         // This body makes two mistakes: the pop does not match, and the clip is still open at the
         // end. The mismatch comes first, so it is the one answered.
         c.push_axis_aligned_clip({0, 0, 4, 4}, AntialiasMode::aliased);
         c.pop_layer();
       }, D2DERR_POP_CALL_DID_NOT_MATCH_PUSH},
      {"push left open", [](DeviceContext& c, Brush&) { c.push_layer({}); }, D2DERR_PUSH_POP_UNBALANCED},
      {"first error wins", [](DeviceContext& c, Brush&) {
         // The stack is empty here, which counts as a mismatch. The push after it would by itself
         // give D2DERR_PUSH_POP_UNBALANCED at the end.
         c.pop_layer();
         c.push_layer({});
       }, D2DERR_POP_CALL_DID_NOT_MATCH_PUSH},
  };
  auto target = bitmap(8, 8);
  for (const Case& c : cases) {
    auto result = draw(*target, [&](DeviceContext& ctx) { c.body(ctx, *red_); });
    // The assertion has to stop the test on an unexpected success, because a result that holds a
    // value has no error to read on the next line.
    if (c.want) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().hr, *c.want) << c.name;
    } else {
      EXPECT_TRUE(result.has_value()) << c.name;
    }
  }
}

// The same error code arrives in two ways: at once from an end_draw that has no begin_draw, and
// late from a drawing call made outside a drawing.
TEST_F(DrawTest, DrawingOutsideBeginDrawFailsTheNextEndDraw) {
  auto target = bitmap(4, 4);
  EXPECT_EQ(context_->end_draw().error().hr, D2DERR_WRONG_STATE);
  context_->set_target(target.get());
  // This call has no result to check. Its failure is kept on the context and comes out of the next
  // end_draw, even though the drawing in between is empty.
  context_->fill_rectangle({0, 0, 4, 4}, *red_);
  EXPECT_TRUE(near(*target, 1, 1, kClearPixel)) << "nothing is drawn outside begin_draw";
  context_->begin_draw();
  EXPECT_EQ(context_->end_draw().error().hr, D2DERR_WRONG_STATE);
  context_->begin_draw();
  EXPECT_TRUE(context_->end_draw().has_value()) << "the error is answered once";
}

// Loss is sticky for the old device: drawing, creating resources and creating another context on
// it all fail with the same code. Recovery means a new device and new resources from it.
TEST_F(DrawTest, LostDeviceFailsEndDrawAndCreations) {
  auto target = bitmap(4, 4);
  gfx::testing::lose_device();
  auto result = draw(*target, [&](DeviceContext& c) { c.clear(ColorF{1, 0, 0, 1}); });
  EXPECT_EQ(result.error().hr, D2DERR_RECREATE_TARGET);
  EXPECT_EQ(context_->create_solid_color_brush({}).error().hr, D2DERR_RECREATE_TARGET);
  EXPECT_EQ(context_->create_bitmap({1, 1}, {}, 0, {}).error().hr, D2DERR_RECREATE_TARGET);
  EXPECT_EQ(context_->create_command_list().error().hr, D2DERR_RECREATE_TARGET);
  EXPECT_EQ(create_device_context(device_).error().hr, D2DERR_RECREATE_TARGET);

  // A device created after the loss works at once and carries the next generation number. The
  // context, bitmap and brush below all come from it, since nothing of the lost device is reused.
  auto fresh = *gfx::create_device(gfx::DriverType::hardware, 0);
  EXPECT_EQ(fresh->generation(), device_->generation() + 1);
  auto context = *create_device_context(fresh);
  auto pixels = *context->create_bitmap({4, 4}, {}, 0, {});
  auto brush = *context->create_solid_color_brush({1, 0, 0, 1});
  context->set_target(pixels.get());
  context->begin_draw();
  context->fill_rectangle({0, 0, 4, 4}, *brush);
  EXPECT_TRUE(context->end_draw().has_value());
  EXPECT_TRUE(near(*pixels, 2, 2, kRed));
}

// The armed fault is used up by one matching call: the first creation fails, and the identical
// call after it succeeds.
TEST_F(DrawTest, FaultPointsFailCreationsAndEndDraw) {
  os::testing::fail_next(kFaultCreate, 1, static_cast<uint32_t>(E_OUTOFMEMORY.value), {"bitmap"});
  EXPECT_EQ(context_->create_bitmap({1, 1}, {}, 0, {}).error().hr, E_OUTOFMEMORY);
  EXPECT_TRUE(context_->create_bitmap({1, 1}, {}, 0, {}).has_value());
  // The fault is armed before the target bitmap exists. Creating that bitmap does not use it up,
  // because it waits at another point, so an empty drawing is what fails.
  os::testing::fail_next(kFaultEndDraw, 1, static_cast<uint32_t>(D2DERR_RECREATE_TARGET.value));
  auto target = bitmap(1, 1);
  EXPECT_EQ(draw(*target, [](DeviceContext&) {}).error().hr, D2DERR_RECREATE_TARGET);
}

TEST_F(DrawTest, BitmapSizesAndDataAreChecked) {
  // A small limit lets the test go over it without asking for large memory. It is set outside the
  // context, so it has to be put back further down.
  gfx::testing::set_maximum_bitmap_size(64);
  // The count is taken after the limit is set and before the refused calls, so it must be equal
  // again once both have failed. This pins the size check ahead of any allocation.
  const long before = qel_testing::thread_allocations();
  EXPECT_EQ(context_->create_bitmap({65, 1}, {}, 0, {}).error().hr, D2DERR_MAX_TEXTURE_SIZE_EXCEEDED);
  EXPECT_EQ(context_->create_bitmap({1, 100000}, {}, 0, {}).error().hr, D2DERR_MAX_TEXTURE_SIZE_EXCEEDED);
  EXPECT_EQ(qel_testing::thread_allocations(), before) << "refused before anything is allocated";
  // Zero removes the override of 64; the limit then in force must still refuse a width of 16385.
  gfx::testing::set_maximum_bitmap_size(0);
  EXPECT_EQ(context_->create_bitmap({16385, 1}, {}, 0, {}).error().hr, D2DERR_MAX_TEXTURE_SIZE_EXCEEDED);
  constexpr uint32_t kReadTarget = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_TARGET;
  EXPECT_EQ(context_->create_bitmap({1, 1}, {}, 0, {.options = kReadTarget}).error().hr, E_INVALIDARG)
      << "a CPU-readable bitmap is never a target";
  // Two rows at a pitch of 8 bytes need 16 bytes for a 2 x 2 bitmap; this buffer holds 15, one too
  // few.
  const std::vector<uint8_t> short_data(2 * 4 * 2 - 1);
  EXPECT_EQ(context_->create_bitmap({2, 2}, short_data, 8, {}).error().hr, E_INVALIDARG);
  auto b = bitmap(4, 4);
  const std::vector<uint8_t> one(4, 0xFF);
  const RectU outside{3, 3, 5, 4};
  EXPECT_EQ(b->copy_from_memory(&outside, one, 8).error().hr, E_INVALIDARG);
  // At 144 DPI a DIP is 1.5 pixels, so 30 x 15 pixels measure 20 x 10 DIPs.
  auto hidpi = *context_->create_bitmap({30, 15}, {}, 0, BitmapProperties{AlphaMode::premultiplied, 144, 144});
  EXPECT_EQ(hidpi->size(), (SizeF{20, 10}));
}

// Pixels reach the CPU in two steps: draw into a target bitmap, then copy it into a CPU-readable
// one and map that. One bitmap cannot play both parts, because CPU_READ with TARGET is refused at
// creation.
TEST_F(DrawTest, ACpuReadableCopyMapsToTheDrawnPixels) {
  auto target = *context_->create_bitmap({8, 8}, {}, 0, {.options = D2D1_BITMAP_OPTIONS_TARGET});
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({2, 2, 6, 6}, *red_); }));
  constexpr uint32_t kReadable = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
  auto readback = *context_->create_bitmap({8, 8}, {}, 0, {.options = kReadable});
  ASSERT_TRUE(readback->copy_from_bitmap(nullptr, *target, nullptr));
  auto mapped = readback->map();
  ASSERT_TRUE(mapped.has_value());
  // Eight pixels of 4 bytes each, with no padding at the end of a row.
  EXPECT_EQ(mapped->pitch, 32u);
  // `c` picks the channel within a pixel: 0 blue, 1 green, 2 red, 3 alpha. Rows are stepped by the
  // mapped pitch rather than by the width.
  const auto byte = [&](uint32_t x, uint32_t y, uint32_t c) { return mapped->bits[y * mapped->pitch + x * 4 + c]; };
  EXPECT_EQ(byte(3, 3, 2), 255) << "red";
  EXPECT_EQ(byte(3, 3, 3), 255) << "opaque";
  EXPECT_EQ(byte(0, 0, 3), 0) << "outside the rectangle";
  // Map and unmap must alternate. A second map, or an unmap with nothing mapped, is a wrong state.
  EXPECT_EQ(readback->map().error().hr, D2DERR_WRONG_STATE) << "mapped twice";
  ASSERT_TRUE(readback->unmap());
  EXPECT_EQ(readback->unmap().error().hr, D2DERR_WRONG_STATE);
  // This bitmap is not mapped either, but the answer is E_INVALIDARG rather than a wrong state:
  // the options it was created with rule mapping out.
  EXPECT_EQ(target->map().error().hr, E_INVALIDARG) << "only CPU-readable bitmaps map";

  // Part of one bitmap to a point of another; rectangles must fit.
  auto part = *context_->create_bitmap({4, 4}, {}, 0, {.options = kReadable});
  const PointU to{1, 1};
  // Right and bottom are exclusive, so this is a 3 x 3 block. Placed at (1, 1) it fills columns
  // and rows 1 to 3 of the 4 x 4 bitmap, which just fits, and source pixel (4, 4) lands on (3, 3).
  const RectU from{2, 2, 5, 5};
  ASSERT_TRUE(part->copy_from_bitmap(&to, *target, &from));
  EXPECT_TRUE(near(*part, 1, 1, kRed));
  EXPECT_TRUE(near(*part, 0, 0, kClearPixel));
  EXPECT_TRUE(near(*part, 3, 3, kRed)) << "from (4, 4)";
  // Nine columns are asked of a source that has eight.
  const RectU too_big{0, 0, 9, 1};
  EXPECT_EQ(part->copy_from_bitmap(nullptr, *target, &too_big).error().hr, E_INVALIDARG);
  // The block is 3 wide and would start at column 2, ending at 5 in a bitmap 4 wide. It is
  // refused, not cut to fit.
  const PointU off{2, 0};
  EXPECT_EQ(part->copy_from_bitmap(&off, *target, &from).error().hr, E_INVALIDARG);
  // A second device is live beside the first, so the copy fails because the bitmaps belong to
  // different devices and not because a device was lost.
  auto other = *create_device_context(*gfx::create_device(gfx::DriverType::hardware, 0));
  auto foreign = *other->create_bitmap({8, 8}, {}, 0, {});
  EXPECT_EQ(readback->copy_from_bitmap(nullptr, *foreign, nullptr).error().hr, D2DERR_WRONG_RESOURCE_DOMAIN);

  // A CPU-readable bitmap cannot be drawn into.
  context_->set_target(readback.get());
  // The refused target is dropped at once, while its error waits for end_draw. A caller that looks
  // only at get_target sees null and no reason for it.
  EXPECT_EQ(context_->get_target(), Ref<Image>{});
  context_->begin_draw();
  EXPECT_EQ(context_->end_draw().error().hr, D2DERR_INVALID_TARGET);
  context_->set_target(target.get());
  EXPECT_EQ(context_->get_target(), Ref<Image>::retain(target.get()));
  context_->set_target(nullptr);
  EXPECT_EQ(context_->get_target(), Ref<Image>{});
}

// The first error stays put when flush answers it: a later valid draw does not clear it, and
// end_draw answers the same code again.
TEST_F(DrawTest, FlushAnswersTheErrorSoFarWithoutEndingTheDrawing) {
  auto target = bitmap(4, 4);
  EXPECT_TRUE(context_->flush()) << "outside a drawing";
  context_->set_target(target.get());
  context_->begin_draw();
  context_->fill_rectangle({0, 0, 4, 4}, *red_);
  EXPECT_TRUE(context_->flush());
  EXPECT_TRUE(near(*target, 1, 1, kRed)) << "what was drawn is in the target";
  context_->pop_layer();
  EXPECT_EQ(context_->flush().error().hr, D2DERR_POP_CALL_DID_NOT_MATCH_PUSH);
  context_->fill_rectangle({0, 0, 4, 4}, *white_);
  EXPECT_EQ(context_->end_draw().error().hr, D2DERR_POP_CALL_DID_NOT_MATCH_PUSH) << "end_draw answers it too";
  gfx::testing::lose_device();
  // The drawing has already ended here, yet flush still answers the loss of the device.
  EXPECT_EQ(context_->flush().error().hr, D2DERR_RECREATE_TARGET);
}

// At 192 DPI a DIP is two pixels, so the translation of 1 must move the square by 2 pixels.
// Scaling first would put it at pixels 3 to 6 instead of 4 to 7; the checks at (3, 3) and (7, 5)
// tell the two orders apart.
TEST_F(DrawTest, TransformAppliesBeforeDpiScaling) {
  auto target = bitmap(16, 16);
  context_->set_dpi(192, 192);
  context_->set_transform(Matrix3x2::translation(1, 0));
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({1, 1, 3, 3}, *red_); }));
  // DIPs (2..4, 1..3) after the translation are pixels (4..8, 2..6).
  EXPECT_TRUE(near(*target, 4, 2, kRed));
  EXPECT_TRUE(near(*target, 7, 5, kRed));
  EXPECT_TRUE(near(*target, 3, 3, kClearPixel));
  EXPECT_TRUE(near(*target, 8, 3, kClearPixel));
  EXPECT_TRUE(near(*target, 5, 6, kClearPixel));
}

TEST_F(DrawTest, ClearFillsOnlyInsideTheClipAndKeepsAnOpaqueTargetOpaque) {
  auto target = bitmap(8, 8, AlphaMode::ignore);
  EXPECT_TRUE(near(*target, 0, 0, {0, 0, 0, 255})) << "an opaque bitmap starts opaque black";
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{1, 1, 1, 1});
    c.set_transform(Matrix3x2::translation(2, 2));
    // The clip is pushed under the translation, so it covers pixels 2 and 3 in both directions.
    // The clear itself ignores the transform and is limited by the clip alone.
    c.push_axis_aligned_clip({0, 0, 2, 2}, AntialiasMode::aliased);
    // The alpha of 0.25 neither blends with the white below nor scales the blue: the pixels end up
    // as full blue.
    c.clear(ColorF{0, 0, 1, 0.25f});
    c.pop_axis_aligned_clip();
  }));
  EXPECT_TRUE(near(*target, 1, 1, kWhite));
  EXPECT_TRUE(near(*target, 2, 2, {255, 0, 0, 255})) << "clear ignores alpha on an opaque target";
  EXPECT_TRUE(near(*target, 3, 3, {255, 0, 0, 255}));
  EXPECT_TRUE(near(*target, 4, 4, kWhite));
}

TEST_F(DrawTest, ShapesFillAndStroke) {
  auto target = bitmap(40, 40);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.fill_rounded_rectangle({{0, 0, 20, 20}, 8, 8}, *red_);
    // A stroke 2 wide is centred on the outline, so the left edge at x = 22 is painted from 21 to
    // 23 and pixel 22 is fully covered.
    c.draw_rectangle({22, 2, 38, 18}, *red_, 2);
    // The bottom edge at y = 38 is painted from 37 to 39. The top-left corner turns around (8, 28)
    // with an outer radius of 7, and pixel (2, 22) is more than 7 away from that point at its
    // nearest, so it stays clear.
    c.draw_rounded_rectangle({{2, 22, 38, 38}, 6, 6}, *white_, 2);
  }));
  EXPECT_TRUE(near(*target, 10, 10, kRed));
  EXPECT_TRUE(near(*target, 0, 0, kClearPixel)) << "outside the rounded corner";
  EXPECT_TRUE(near(*target, 19, 10, kRed)) << "a straight edge between corners";
  EXPECT_TRUE(near(*target, 22, 10, kRed)) << "the stroke straddles the edge";
  EXPECT_TRUE(near(*target, 30, 10, kClearPixel)) << "a stroke does not fill";
  EXPECT_TRUE(near(*target, 20, 37, kWhite));
  EXPECT_TRUE(near(*target, 2, 22, kClearPixel)) << "the stroked corner is round";
}

TEST_F(DrawTest, LayerWithRoundedMaskAndOpacity) {
  auto target = bitmap(40, 40);
  auto factory = *create_factory();
  auto mask = *factory->create_rounded_rectangle_geometry({{0, 0, 40, 40}, 12, 12});
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{1, 1, 1, 1});
    // Three limits act together when the layer is popped: the mask cuts the corners, the bounds
    // cut everything from x = 30 on, and the opacity halves what is left. Half of red plus half of
    // the white below gives 128 in blue and green and 255 in red.
    LayerParameters layer;
    layer.geometric_mask = mask.get();
    layer.opacity = 0.5f;
    layer.content_bounds = {0, 0, 30, 40};
    c.push_layer(layer);
    c.fill_rectangle({0, 0, 40, 40}, *red_);
    c.pop_layer();
  }));
  EXPECT_TRUE(near(*target, 20, 20, {128, 128, 255, 255})) << "half red over white";
  EXPECT_TRUE(near(*target, 1, 1, kWhite)) << "the mask's rounded corner";
  EXPECT_TRUE(near(*target, 0, 20, {128, 128, 255, 255})) << "the mask's straight edge";
  EXPECT_TRUE(near(*target, 35, 20, kWhite)) << "outside the content bounds";
}

TEST_F(DrawTest, APathOfLinesAndArcsMasksALayer) {
  // A 40 x 40 square whose top-left corner is an arc of radius 20 and whose
  // other corners are square.
  auto factory = *create_factory();
  // With y pointing down, the angle pi is the left end of the arc, (0, 20), and 3 pi / 2 is its
  // top, (20, 0). The arc therefore begins at the figure's start point and runs clockwise on
  // screen. No segment leads from (0, 40) back to the start; filling closes that side.
  PathFigure figure{{0, 20},
                    {{.kind = PathSegment::Kind::arc, .center = {20, 20}, .radius = 20,
                      .start_angle = static_cast<float>(M_PI), .end_angle = static_cast<float>(3 * M_PI / 2)},
                     {.kind = PathSegment::Kind::line, .point = {40, 0}},
                     {.kind = PathSegment::Kind::line, .point = {40, 40}},
                     {.kind = PathSegment::Kind::line, .point = {0, 40}}}};
  auto mask = *factory->create_path_geometry(figure);
  EXPECT_EQ(*mask->get_bounds(nullptr), (RectF{0, 0, 40, 40}));
  auto target = bitmap(40, 40);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{1, 1, 1, 1});
    LayerParameters layer;
    layer.geometric_mask = mask.get();
    c.push_layer(layer);
    c.fill_rectangle({0, 0, 40, 40}, *red_);
    c.pop_layer();
  }));
  // The centre of this pixel is about 24.7 from the arc's centre, beyond the radius of 20. Pixel
  // (10, 10) is about 13.4 away and lies inside.
  EXPECT_TRUE(near(*target, 2, 2, kWhite)) << "outside the arc";
  EXPECT_TRUE(near(*target, 10, 10, kRed)) << "inside the arc";
  EXPECT_TRUE(near(*target, 38, 1, kRed)) << "the square top-right corner";
  EXPECT_TRUE(near(*target, 1, 38, kRed)) << "the square bottom-left corner";
  // A negative radius is refused when the geometry is created, so it does not turn into a late
  // drawing error.
  PathFigure bad{{0, 0}, {{.kind = PathSegment::Kind::arc, .center = {0, 0}, .radius = -1}}};
  auto refused = factory->create_path_geometry(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().hr, E_INVALIDARG);
}

// The centre lies inside both boxes. Alternate counts two crossings, which is even, and leaves a
// hole; winding adds two turns in the same direction, which is not zero, and fills. Pixel (5, 5)
// lies in the outer box alone and is red under both rules.
TEST_F(DrawTest, GeometryGroupsFillByTheirRule) {
  auto factory = *create_factory();
  auto outer = *factory->create_rectangle_geometry({0, 0, 40, 40});
  auto inner = *factory->create_rectangle_geometry({10, 10, 30, 30});
  Geometry* parts[] = {outer.get(), inner.get()};
  struct Case {
    const char* name;
    FillMode mode;
    Bgra centre;
  };
  const Case cases[] = {
      {"alternate: the inner box is a hole", FillMode::alternate, kWhite},
      {"winding: the boxes unite", FillMode::winding, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = *factory->create_geometry_group(c.mode, parts);
    EXPECT_EQ(*group->get_bounds(nullptr), (RectF{0, 0, 40, 40}));
    // Filled, and as a layer mask.
    for (bool as_mask : {false, true}) {
      // A fresh target for each pass keeps the red of the filled version from hiding a mask that
      // lets nothing through.
      auto target = bitmap(40, 40);
      ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) {
        ctx.clear(ColorF{1, 1, 1, 1});
        if (as_mask) {
          LayerParameters layer;
          layer.geometric_mask = group.get();
          ctx.push_layer(layer);
          ctx.fill_rectangle({0, 0, 40, 40}, *red_);
          ctx.pop_layer();
        } else {
          ctx.fill_geometry(*group, *red_);
        }
      }));
      EXPECT_TRUE(near(*target, 5, 5, kRed));
      EXPECT_TRUE(near(*target, 20, 20, c.centre));
    }
  }
  // One null part refuses the whole group instead of being skipped.
  Geometry* missing[] = {outer.get(), nullptr};
  EXPECT_FALSE(factory->create_geometry_group(FillMode::winding, missing).has_value());
}

TEST_F(DrawTest, StrokesFollowTheirStyleInUnitsOfTheWidth) {
  auto factory = *create_factory();
  auto line = *factory->create_rectangle_geometry({5, 10, 95, 18});
  // Dash lengths are multiples of the stroke width: 3 times 2 gives 6 pixels. The top edge starts
  // at x = 5, so it is painted over 5 to 11, empty over 11 to 17 and painted again over 17 to 23,
  // which places the samples 7, 14 and 19.
  const float dashes[] = {3, 3};
  auto dashed = *factory->create_stroke_style({.dash_style = DashStyle::custom}, dashes);
  auto target = bitmap(100, 20);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) {
    ctx.clear(ColorF{1, 1, 1, 1});
    ctx.draw_geometry(*line, *red_, 2, dashed.get());
  }));
  // Dashes of 6 px and gaps of 6 px from x = 5 along the top edge.
  EXPECT_TRUE(near(*target, 7, 10, kRed));
  EXPECT_TRUE(near(*target, 14, 10, kWhite));
  EXPECT_TRUE(near(*target, 19, 10, kRed));
  // The same outline without a style is solid at x = 14, so the white found there above comes from
  // the dashes.
  auto solid = bitmap(100, 20);
  ASSERT_TRUE(draw(*solid, [&](DeviceContext& ctx) {
    ctx.clear(ColorF{1, 1, 1, 1});
    ctx.draw_geometry(*line, *red_, 2);
  }));
  EXPECT_TRUE(near(*solid, 14, 10, kRed));
  // A custom style needs at least one dash and none may be negative; both mistakes are refused at
  // creation.
  const float bad[] = {1, -1};
  EXPECT_FALSE(factory->create_stroke_style({.dash_style = DashStyle::custom}, bad).has_value());
  EXPECT_FALSE(factory->create_stroke_style({.dash_style = DashStyle::custom}, {}).has_value());
}

TEST_F(DrawTest, EllipticArcsBoundAndFillTheirEllipse) {
  auto factory = *create_factory();
  // The top-left quarter of a 20 x 10 ellipse in a 40 x 40 box.
  PathFigure figure{{0, 10},
                    {{.kind = PathSegment::Kind::elliptic_arc, .center = {20, 10}, .radius = 20,
                      .start_angle = static_cast<float>(M_PI), .end_angle = static_cast<float>(3 * M_PI / 2),
                      .radius_y = 10},
                     {.kind = PathSegment::Kind::line, .point = {40, 0}},
                     {.kind = PathSegment::Kind::line, .point = {40, 40}},
                     {.kind = PathSegment::Kind::line, .point = {0, 40}}}};
  // The arc has a horizontal radius of 20 and a vertical one of 10 around (20, 10), so the curved
  // corner ends at y = 10. Pixel (2, 1) falls outside it, while (2, 12) lies below the curve and
  // belongs to the straight left side.
  auto shape = *factory->create_path_geometry(figure);
  auto target = bitmap(40, 40);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& ctx) {
    ctx.clear(ColorF{1, 1, 1, 1});
    ctx.fill_geometry(*shape, *red_);
  }));
  EXPECT_TRUE(near(*target, 2, 1, kWhite)) << "outside the flat corner";
  EXPECT_TRUE(near(*target, 2, 12, kRed)) << "below it";
  EXPECT_TRUE(near(*target, 20, 1, kRed));
}

// Blue at half opacity is stored as 128 in blue and alpha. Laying the copy over itself adds half
// of what was there: 127.5 + 127.5 x 0.5 = 191.25, hence 191.
TEST_F(DrawTest, LayerStartsTransparentOrFromTheBackground) {
  // Half-transparent blue: a group that starts as a copy of it and is
  // composited back over it doubles its coverage; a group that starts
  // transparent changes nothing.
  auto target = bitmap(4, 4);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{0, 0, 1, 0.5f});
    LayerParameters from_background;
    from_background.options = D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND;
    from_background.content_bounds = {0, 0, 2, 4};
    // Nothing is drawn between push and pop, so the change in the target comes from the copied
    // background alone.
    c.push_layer(from_background);
    c.pop_layer();
    // The default bounds are infinite, so this layer covers the whole target. The clear wipes the
    // red out of the group before it is composited, and the blue beneath keeps its 128.
    c.push_layer({});
    c.fill_rectangle({3, 0, 4, 4}, *red_);
    c.clear(std::nullopt);
    c.pop_layer();
  }));
  EXPECT_TRUE(near(*target, 0, 0, {191, 0, 0, 191})) << "the layer's copy of the background, composited";
  EXPECT_TRUE(near(*target, 2, 0, {128, 0, 0, 128})) << "outside the content bounds";
  EXPECT_TRUE(near(*target, 3, 0, {128, 0, 0, 128})) << "clear inside a layer clears only the layer";
}

TEST_F(DrawTest, CommandListReplaysUnderTheDrawingTransformAndClip) {
  auto list = *context_->create_command_list();
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) {
    c.fill_rectangle({0, 0, 2, 2}, *red_);
    // The list keeps the transform in force at each call, so the white square is stored at x = 4
    // to 6 while the red one stays at 0 to 2.
    c.set_transform(Matrix3x2::translation(4, 0));
    c.fill_rectangle({0, 0, 2, 2}, *white_);
  }));
  // A list must be closed before it can be drawn, and it can be closed once.
  ASSERT_TRUE(list->close());
  EXPECT_EQ(list->close().error().hr, D2DERR_WRONG_STATE);

  auto target = bitmap(20, 20);
  // Recording the list left the translation by 4 on the context; without this reset the first
  // replay would be shifted.
  context_->set_transform({});
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.draw_image(*list, nullptr);
    c.set_transform(Matrix3x2::translation(0, 10));
    // Under the translation by (0, 10) the clip covers columns 0 to 4 from row 10 down. The offset
    // of 1 puts red at columns 1 and 2 and white at 5 and 6, so the white square falls just
    // outside.
    c.push_axis_aligned_clip({0, 0, 5, 20}, AntialiasMode::aliased);
    const PointF offset{1, 0};
    c.draw_image(*list, &offset);
    c.pop_axis_aligned_clip();
  }));
  EXPECT_TRUE(near(*target, 1, 1, kRed));
  EXPECT_TRUE(near(*target, 5, 1, kWhite));
  EXPECT_TRUE(near(*target, 2, 11, kRed)) << "second replay, shifted by the offset and the transform";
  EXPECT_TRUE(near(*target, 4, 11, kClearPixel)) << "the red square ends at x = 3";
  EXPECT_TRUE(near(*target, 5, 11, kClearPixel)) << "the white square is clipped away";

  // A closed list cannot be drawn into again; an open one cannot be drawn.
  EXPECT_EQ(draw(*list, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 1, 1}, *red_); }).error().hr,
            D2DERR_WRONG_STATE);
  // Playing back an open list fails as a drawing error at the end, with the same code as drawing
  // into a closed one.
  auto open = *context_->create_command_list();
  EXPECT_EQ(draw(*target, [&](DeviceContext& c) { c.draw_image(*open, nullptr); }).error().hr, D2DERR_WRONG_STATE);
}

TEST_F(DrawTest, CommandListsKeepTheAntialiasModeOfTheirGeometryDraws) {
  // Edges that cut pixels: antialiased they cover them in part, aliased
  // not at all or fully. The list plays back the mode each draw was
  // recorded with, whatever the playing context's mode is.
  auto half = *factory_->create_rectangle_geometry({0.5f, 0, 4, 4});
  // The left edge at 10.25 with a stroke of 1 paints from 9.75 to 10.75: a quarter of pixel 9 and
  // three quarters of pixel 10. The filled shape covers half of pixel 0. These are the three
  // columns sampled below.
  auto outline = *factory_->create_rectangle_geometry({10.25f, 0, 14, 4});
  auto list = *context_->create_command_list();
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) {
    c.set_antialias_mode(AntialiasMode::aliased);
    c.fill_geometry(*half, *red_);
    c.draw_geometry(*outline, *red_, 1);
    // The list ends in the antialiased mode, which stays on the context. Hard edges in the replay
    // must therefore come from the mode stored with the first two draws.
    c.set_antialias_mode(AntialiasMode::per_primitive);
    c.set_transform(Matrix3x2::translation(0, 10));
    c.fill_geometry(*half, *red_);
    c.draw_geometry(*outline, *red_, 1);
  }));
  ASSERT_TRUE(list->close());
  auto target = bitmap(20, 20);
  context_->set_transform({});
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.draw_image(*list, nullptr); }));
  for (const uint32_t x : {0u, 9u, 10u}) {
    SCOPED_TRACE(x);
    // Row 2 crosses the shapes recorded as aliased, row 12 the same shapes recorded with smooth
    // edges ten rows lower.
    const int aliased = at(*target, x, 2).a, smooth = at(*target, x, 12).a;
    EXPECT_TRUE(aliased == 0 || aliased == 255) << aliased;
    EXPECT_GT(smooth, 0);
    EXPECT_LT(smooth, 255);
  }
}

TEST_F(DrawTest, RecorderLogsCallsWithTheirArguments) {
  auto target = bitmap(8, 8);
  auto factory = *create_factory();
  auto mask = *factory->create_rectangle_geometry({0, 0, 4, 4});
  // The recorder folds the brush's opacity into the colour's alpha, so the expected fill below is
  // red with an alpha of 0.5.
  red_->set_opacity(0.5f);
  context_->set_recording_for_testing(true);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{1, 1, 1, 1});
    c.push_axis_aligned_clip({1, 1, 7, 7}, AntialiasMode::aliased);
    LayerParameters layer;
    layer.geometric_mask = mask.get();
    layer.opacity = 0.75f;
    c.push_layer(layer);
    c.fill_rectangle({0, 0, 8, 8}, *red_);
    c.pop_layer();
    c.pop_axis_aligned_clip();
  }));
  // Operations compare by value and in call order. Beginning and ending the drawing leave no
  // entry, and the layer's defaults, such as infinite bounds and the identity mask transform, are
  // recorded as they stand.
  const std::vector<DrawOp> want{
      op::Clear{ColorF{1, 1, 1, 1}},
      op::PushClip{{1, 1, 7, 7}, AntialiasMode::aliased},
      op::PushLayer{kInfiniteRect, mask, AntialiasMode::per_primitive, {}, 0.75f, 0},
      op::FillRectangle{{0, 0, 8, 8}, ColorF{1, 0, 0, 0.5f}},
      op::PopLayer{},
      op::PopClip{},
  };
  EXPECT_EQ(context_->recorded_for_testing(), want);
}

TEST_F(DrawTest, DrawBitmapScalesWithNearestNeighbour) {
  // 2 x 2 source: red, white / white, red (premultiplied BGRA).
  const std::vector<uint8_t> pixels{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 255};
  auto source = *context_->create_bitmap({2, 2}, pixels, 8, {});
  auto target = bitmap(8, 8);
  // Each source pixel grows to a 2 x 2 block, so target pixel (1, 1) still reads source (0, 0) and
  // (2, 0) reads source (1, 0).
  const RectF dest{0, 0, 4, 4};
  // This selects the single white pixel at (1, 0), enlarged four times. At half opacity over a
  // clear target, its premultiplied channels all become 128.
  const RectF half{1, 0, 2, 1};
  const RectF dest2{4, 4, 8, 8};
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.draw_bitmap(*source, &dest, 1, InterpolationMode::nearest_neighbor, nullptr);
    c.draw_bitmap(*source, &dest2, 0.5f, InterpolationMode::nearest_neighbor, &half);
  }));
  EXPECT_TRUE(near(*target, 0, 0, kRed));
  EXPECT_TRUE(near(*target, 1, 1, kRed));
  EXPECT_TRUE(near(*target, 2, 0, kWhite));
  EXPECT_TRUE(near(*target, 0, 3, kWhite));
  EXPECT_TRUE(near(*target, 3, 3, kRed));
  EXPECT_TRUE(near(*target, 6, 6, {128, 128, 128, 128})) << "the source rectangle's white pixel at half opacity";
}

TEST_F(DrawTest, DrawBitmapSamplesInsideItsSourceRectangleWhenAsked) {
  // 4 x 1 source: red, white, white, red. Its middle two pixels scaled by 4
  // with linear filtering, once into each half of the target: the asked
  // drawing's outermost columns blend with nothing beyond the rectangle and
  // stay white; the plain one's pick up the red beside it.
  const std::vector<uint8_t> pixels{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 255};
  auto source = *context_->create_bitmap({4, 1}, pixels, 16, {});
  auto target = bitmap(8, 8);
  const RectF inside{0, 0, 8, 4}, plain{0, 4, 8, 8};
  // Target column 0 samples the source at 1 + 0.5 / 4 = 1.125, between the pixel centres 0.5 and
  // 1.5. Plain linear filtering thus gives the red pixel outside the rectangle a weight of 0.375.
  const RectF middle{1, 0, 3, 1};
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.draw_bitmap(*source, &inside, 1, InterpolationMode::linear, &middle, nullptr, true);
    c.draw_bitmap(*source, &plain, 1, InterpolationMode::linear, &middle);
  }));
  for (uint32_t x : {0u, 3u, 7u}) EXPECT_TRUE(near(*target, x, 2, kWhite)) << "column " << x;
  EXPECT_FALSE(near(*target, 0, 6, kWhite)) << "the plain drawing's edge reads the red beyond its rectangle";
}

// Row-vector 4 x 4 products and the perspective matrix of a box turned
// about the vertical line through its centre, seen from `distance` away.
Matrix4x4 mul(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      // Entries are stored row by row, and with row vectors the matrix on the left is applied
      // first. The order of the arguments is thus the order in which the steps happen to a point.
      for (int k = 0; k < 4; ++k) sum += a.m[r * 4 + k] * b.m[k * 4 + c];
      out.m[r * 4 + c] = sum;
    }
  }
  return out;
}
Matrix4x4 translation(float x, float y) {
  // A default matrix is the identity. With row vectors the offset sits in the last row, at indexes
  // 12 and 13.
  Matrix4x4 m;
  m.m[12] = x;
  m.m[13] = y;
  return m;
}
Matrix4x4 turned(float degrees, float distance, float cx, float cy) {
  Matrix4x4 turn;
  const float a = degrees * 3.14159265f / 180.0f;
  turn.m[0] = std::cos(a);
  turn.m[2] = -std::sin(a);
  turn.m[8] = std::sin(a);
  turn.m[10] = std::cos(a);
  Matrix4x4 eye;
  // After the turn a point has the depth z, and this entry makes w = 1 - z / distance. For 50
  // degrees, a distance of 80 and a point 20 right of the centre, z is about -15.3 and w about
  // 1.19, so it lands 12.86 / 1.19, or about 10.8, right of the centre.
  eye.m[11] = -1.0f / distance;
  // The centre moves to the origin first, so that the turn and the division by w happen around it,
  // and moves back last.
  return mul(mul(mul(translation(-cx, -cy), turn), eye), translation(cx, cy));
}
PointF project(const Matrix4x4& m, float x, float y) {
  // The picture lies flat at z = 0, so the third row of the matrix plays no part. The division
  // needs a w that is not zero; the points passed in keep to that.
  const float w = x * m.m[3] + y * m.m[7] + m.m[15];
  return {(x * m.m[0] + y * m.m[4] + m.m[12]) / w, (x * m.m[1] + y * m.m[5] + m.m[13]) / w};
}

// The expected positions are computed apart from the drawing code, through `project`, the
// context's transform and the DPI scale, and the colours found there are compared with the
// source's quadrants.
TEST_F(DrawTest, PerspectiveBitmapsLandWhereTheMatrixMapsThem) {
  // 40 x 40 source in four quadrants: red, green / blue, white.
  std::vector<uint8_t> pixels(40 * 40 * 4);
  for (uint32_t y = 0; y < 40; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      const Bgra c = x < 20 ? (y < 20 ? kRed : Bgra{255, 0, 0, 255}) : (y < 20 ? Bgra{0, 255, 0, 255} : kWhite);
      uint8_t* p = &pixels[(y * 40 + x) * 4];
      p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
      p[3] = static_cast<uint8_t>(c.a);
    }
  }
  auto source = *context_->create_bitmap({40, 40}, pixels, 160, {});
  const Bgra quadrant[2][2] = {{kRed, {255, 0, 0, 255}}, {{0, 255, 0, 255}, kWhite}};  // [x half][y half]
  Matrix4x4 halved;
  // Each point gets w = 2, so the corner (40, 40) lands on (20, 20).
  halved.m[15] = 2;
  struct Case {
    const char* name;
    Matrix4x4 perspective;
    Matrix3x2 transform;
    float dpi;
  };
  const Case cases[] = {
      {"w of 2 halves the image", halved, {}, 96},
      {"a turn seen in perspective", mul(turned(50, 80, 20, 20), translation(30, 20)), {}, 96},
      {"the turn before the context's transform and DPI", mul(turned(-40, 120, 20, 20), translation(10, 10)),
       Matrix3x2::translation(15, 5), 192},
  };
  const RectF dest{0, 0, 40, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = bitmap(200, 160);
    context_->set_dpi(c.dpi, c.dpi);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& dc) {
      dc.set_transform(c.transform);
      dc.draw_bitmap(*source, &dest, 1, InterpolationMode::linear, nullptr, &c.perspective);
      // The transform is cleared again so that it does not carry over into later drawings on this
      // context.
      dc.set_transform({});
    }));
    context_->set_dpi(96, 96);
    const float k = c.dpi / 96;
    // The order matters: perspective with its division, then the transform, then the DPI scale.
    // The casts cut to whole pixels and need coordinates that are not negative.
    const auto pixel_of = [&](float x, float y) {
      const PointF p = c.transform.transform_point(project(c.perspective, x, y));
      return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(p.x * k), static_cast<uint32_t>(p.y * k)};
    };
    // The middle of each quadrant lands in its colour.
    for (int qx = 0; qx < 2; ++qx) {
      for (int qy = 0; qy < 2; ++qy) {
        const auto [x, y] = pixel_of(10.0f + 20 * qx, 10.0f + 20 * qy);
        EXPECT_TRUE(near(*target, x, y, quadrant[qx][qy], 4)) << "quadrant " << qx << ", " << qy;
      }
    }
    // Beyond the right and bottom edges nothing is drawn.
    for (const PointF beyond : {PointF{43, 20}, PointF{20, 43}}) {
      // These points lie 3 DIPs past the edge, far enough to miss its antialiased pixels. With w =
      // 2, x = 43 lands at 21.5 while the edge is at 20.
      const auto [x, y] = pixel_of(beyond.x, beyond.y);
      // The projected point must lie inside the target before its pixel is read.
      ASSERT_TRUE(x < 200 && y < 160);
      EXPECT_TRUE(near(*target, x, y, kClearPixel, 0));
    }
  }
}

TEST_F(DrawTest, PerspectiveBitmapsKeepOpacityClipsAndTheEye) {
  auto source = *context_->create_bitmap({20, 20}, {}, 0, {});
  ASSERT_TRUE(draw(*source, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 20, 20}, *red_); }));
  const RectF dest{0, 0, 20, 20};
  // Half opacity, inside a clip of the left half.
  auto target = bitmap(40, 40);
  const Matrix4x4 moved = translation(10, 10);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    // The moved picture spans columns 10 to 29 and the clip ends at 20, so pixel 15 shows it at
    // half opacity and pixel 25 stays empty.
    c.push_axis_aligned_clip({0, 0, 20, 40}, AntialiasMode::aliased);
    c.draw_bitmap(*source, &dest, 0.5f, InterpolationMode::linear, nullptr, &moved);
    c.pop_axis_aligned_clip();
  }));
  EXPECT_TRUE(near(*target, 15, 15, {0, 0, 128, 128}));
  EXPECT_TRUE(near(*target, 25, 15, kClearPixel, 0)) << "outside the clip";
  EXPECT_TRUE(near(*target, 5, 5, kClearPixel, 0)) << "outside the image";
  // An edge falls inside a pixel: it is partly covered, not stepped.
  auto edge = bitmap(40, 40);
  // The left edge at 10.5 covers half of pixel 10, which gives about 128 there instead of a hard
  // step.
  const Matrix4x4 half_pixel = translation(10.5f, 10);
  ASSERT_TRUE(draw(*edge, [&](DeviceContext& c) {
    c.draw_bitmap(*source, &dest, 1, InterpolationMode::linear, nullptr, &half_pixel);
  }));
  EXPECT_TRUE(near(*edge, 10, 15, {0, 0, 128, 128}, 8));
  EXPECT_TRUE(near(*edge, 12, 15, kRed));
  // Tilted towards the eye so far that the right part lies behind it: only
  // what is in front is drawn, and nothing fails.
  auto behind = bitmap(40, 40);
  Matrix4x4 toward;
  // Points with x above 15 have a negative w, and dividing by it would throw them to the opposite
  // side as a mirrored picture.
  toward.m[3] = -1.0f / 15;  // w = 1 - x / 15: at or behind the eye from x = 15
  ASSERT_TRUE(draw(*behind, [&](DeviceContext& c) {
    c.draw_bitmap(*source, &dest, 1, InterpolationMode::linear, nullptr, &toward);
  }));
  EXPECT_TRUE(near(*behind, 2, 11, kRed)) << "(2, 10) maps to about (2.3, 11.5)";
  // The picture reaches row 39 where w has dropped to about 20 / 39.5 = 0.51, which happens at x
  // of about 7.4, or target column 14.6. Columns to the left of that may be empty; any that are
  // painted must hold red.
  for (uint32_t x = 0; x < 40; ++x) {
    const Bgra p = at(*behind, x, 39);
    EXPECT_TRUE(p.a == 0 || p.r > 0) << "only red or nothing at column " << x;
  }
  // The recorder and command lists keep the matrix.
  auto list = *context_->create_command_list();
  // Without the stored matrix the replay would draw at the origin and paint (5, 5), which must
  // stay clear below.
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) {
    c.draw_bitmap(*source, &dest, 1, InterpolationMode::linear, nullptr, &moved);
  }));
  ASSERT_TRUE(list->close());
  auto replayed = bitmap(40, 40);
  ASSERT_TRUE(draw(*replayed, [&](DeviceContext& c) { c.draw_image(*list, nullptr); }));
  EXPECT_TRUE(near(*replayed, 15, 15, kRed));
  EXPECT_TRUE(near(*replayed, 5, 5, kClearPixel, 0));
}

// Columns of `bitmap` that hold ink (any alpha) in rows [top, bottom).
std::pair<int, int> ink_columns(const Bitmap& bitmap, uint32_t top, uint32_t bottom) {
  // The pair stays at -1, -1 when the rows hold no ink. Columns are scanned from left to right, so
  // the first hit is kept and the last one keeps moving.
  int first = -1, last = -1;
  for (uint32_t x = 0; x < bitmap.pixel_size().width; ++x) {
    for (uint32_t y = top; y < bottom; ++y) {
      if (at(bitmap, x, y).a > 0) {
        if (first < 0) first = static_cast<int>(x);
        last = static_cast<int>(x);
      }
    }
  }
  return {first, last};
}

TEST_F(DrawTest, GlyphRunsDrawAtTheBaselineInBothDirections) {
  auto face = make_ref<FileGlyphFace>(kDejaVuSans, 0);
  const auto glyphs = testing::simple_glyphs(*face, U"HH", 20);
  ASSERT_EQ(glyphs.glyph_indices.size(), 2u);
  // Glyph index 0 stands for a character the font lacks; with it, the checks would measure a
  // placeholder box instead of an H.
  ASSERT_NE(glyphs.glyph_indices[0], 0) << "DejaVu Sans has an H";
  const float width = glyphs.advances[0] + glyphs.advances[1];
  // The run refers to the index and advance arrays in `glyphs`, which must outlive the drawings
  // that use it.
  GlyphRun run{face.get(), 20, glyphs.glyph_indices, glyphs.advances};

  auto ltr = bitmap(100, 40);
  ASSERT_TRUE(draw(*ltr, [&](DeviceContext& c) { c.draw_glyph_run({50, 30}, run, *red_); }));
  auto [l_first, l_last] = ink_columns(*ltr, 0, 40);
  EXPECT_GE(l_first, 50);
  EXPECT_LE(l_last, 50 + static_cast<int>(std::ceil(width)));
  // The baseline is at y = 30. The search starts at row 31, leaving the row that touches the
  // baseline unchecked.
  EXPECT_EQ(ink_columns(*ltr, 31, 40).first, -1) << "an H has nothing below the baseline";
  EXPECT_NE(ink_columns(*ltr, 16, 29).first, -1);

  // An odd bidi level means right to left. The same origin is now the right end of the run, so the
  // ink must lie between 50 minus the width and 50.
  run.bidi_level = 1;
  auto rtl = bitmap(100, 40);
  ASSERT_TRUE(draw(*rtl, [&](DeviceContext& c) { c.draw_glyph_run({50, 30}, run, *red_); }));
  auto [r_first, r_last] = ink_columns(*rtl, 0, 40);
  EXPECT_LE(r_last, 50) << "a right-to-left run ends at its origin";
  EXPECT_GE(r_first, 50 - static_cast<int>(std::ceil(width)));
}

// Resources are made once, outside the frame, so the count covers the work of drawing alone:
// clear, clip, masked layer, shapes and text.
TEST_F(DrawTest, ARepeatedFrameAllocatesNothing) {
  auto target = bitmap(64, 64);
  auto factory = *create_factory();
  auto mask = *factory->create_rounded_rectangle_geometry({{8, 8, 56, 56}, 8, 8});
  auto face = make_ref<FileGlyphFace>(kDejaVuSans, 0);
  const auto glyphs = testing::simple_glyphs(*face, U"Frame", 12);
  const GlyphRun run{face.get(), 12, glyphs.glyph_indices, glyphs.advances};
  auto frame = [&] {
    return draw(*target, [&](DeviceContext& c) {
      c.clear(ColorF{1, 1, 1, 1});
      c.push_axis_aligned_clip({0, 0, 60, 60}, AntialiasMode::aliased);
      c.fill_rectangle({2, 2, 62, 62}, *red_);
      LayerParameters layer;
      layer.geometric_mask = mask.get();
      c.push_layer(layer);
      c.fill_rounded_rectangle({{8, 8, 56, 56}, 8, 8}, *white_);
      c.draw_glyph_run({10, 40}, run, *red_);
      c.pop_layer();
      c.pop_axis_aligned_clip();
    });
  };
  // The first frame may allocate while buffers and glyphs are prepared. Counting starts after it,
  // so the identical second frame must find what it needs already there.
  ASSERT_TRUE(frame());
  const long before = qel_testing::thread_allocations();
  ASSERT_TRUE(frame());
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
}

// Making the face from a missing path does not fail, and draw_glyph_run returns nothing, so the
// end of the drawing is where the failure shows. The test accepts any error code.
TEST_F(DrawTest, GlyphRunFromAMissingFontFailsEndDraw) {
  auto face = make_ref<FileGlyphFace>("/nonexistent/font.ttf", 0);
  const uint16_t glyph = 1;
  const float advance = 10;
  // Both spans point at single local values, which stay alive until the drawing has ended.
  GlyphRun run{face.get(), 12, {&glyph, 1}, {&advance, 1}};
  auto target = bitmap(4, 4);
  EXPECT_FALSE(draw(*target, [&](DeviceContext& c) { c.draw_glyph_run({0, 0}, run, *red_); }).has_value());
}

}  // namespace
}  // namespace os::draw
