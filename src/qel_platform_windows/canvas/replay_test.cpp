/*
 * Runs short operation lists through `replay` and checks single pixels of the result on a 40 by 40
 * target. The fixture owns the target, the image table and the text cache; `show` calls `run` for
 * the picture, then clears the target and draws the picture on it before a test reads pixels.
 * Drawing state starts afresh with each replay, while text layouts last for one fixture and the
 * thread's replay cache outlives it. Tests of failures arm a fault first and then replay. The last
 * test needs no device and checks the mapping from composite operation to effect.
 */
#include "qel_platform_windows/canvas/replay.h"

#include <gtest/gtest.h>

#include "os/draw/draw_values.h"
#include "os/testing/fault.h"
#include "os/text/testing.h"
#include "qel_platform_windows/image/decode.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;
using cp::OpKind;
using cp::PathVerb;
using testing::canvas_op;
using testing::canvas_rule;
using testing::color_style;

// Colour operands are 0xRRGGBBAA, unlike the pixels read back. The two orders are easy to mix up:
// 0xFF0000FF is red as an operand but opaque blue as a pixel.
constexpr std::uint32_t kReplayRed = 0xFF0000FFu;
constexpr std::uint32_t kReplayBlue = 0x0000FFFFu;
// Premultiplied 0xAARRGGBB as the target holds it.
constexpr std::uint32_t kRedPixel = 0xFFFF0000u;
constexpr std::uint32_t kBluePixel = 0xFF0000FFu;

cp::CanvasOp fill_rect(float x, float y, float w, float h) { return canvas_op(OpKind::FillRect, {x, y, w, h}); }

class CanvasReplayTest : public ::testing::Test {
 protected:
  // The replay gets the target's own device and context, so the picture is made on the device that
  // later draws it.
  CanvasReplayTest() { device = {target.device, target.factory, target.context}; }
  // A fault that was armed but never reached would otherwise fire in a later test.
  ~CanvasReplayTest() override { os::testing::clear_faults(); }

  os::HrResult<os::Ref<os::draw::CommandList>> run(const std::vector<cp::CanvasOp>& ops, std::size_t drawn = 0,
                                                   std::vector<cp::CanvasSlot> slots = {}) {
    // Kept in a member so that the slots outlive this call's parameter.
    slots_ = std::move(slots);
    // The text cache is the fixture's, so layouts add up over the runs of one test.
    return replay({device, ops, drawn, slots_, &images, text, std::nullopt});
  }
  // Replays the list and draws its picture on the cleared target.
  void show(const std::vector<cp::CanvasOp>& ops, std::size_t drawn = 0, std::vector<cp::CanvasSlot> slots = {}) {
    auto picture = run(ops, drawn, std::move(slots));
    // A failed assertion leaves only this helper; the calling test goes on to its pixel checks.
    ASSERT_TRUE(picture.has_value()) << os::system_message(picture.error().hr);
    auto& c = *target.context;
    c.begin_draw();
    // Without the clear, pixels of an earlier `show` in the same test would remain, and a zero
    // pixel would not prove that nothing was drawn.
    c.clear(os::draw::ColorF{0, 0, 0, 0});
    c.draw_image(**picture);
    ASSERT_TRUE(c.end_draw().has_value());
  }
  std::uint32_t pixel(int x, int y) const { return target.pixel(x, y); }

  testing::DrawTarget target{40, 40};
  gfx::GraphicsDevice device;
  ImageTable images;
  CanvasTextCache text;
  std::vector<cp::CanvasSlot> slots_;
};

TEST_F(CanvasReplayTest, SourceOverDrawsIntoOnePicture) {
  show({color_style(OpKind::FillStyle, kReplayRed), fill_rect(0, 0, 20, 20)});
  EXPECT_EQ(pixel(10, 10), kRedPixel);
  EXPECT_EQ(pixel(30, 30), 0u);
  show({canvas_op(OpKind::GlobalAlpha, {0.5f}), canvas_op(OpKind::GlobalAlpha, {1.5f}), fill_rect(0, 0, 20, 20)});
  // Half of 255 is about 128. Had 1.5 been clamped to 1 instead of refused, the alpha would be
  // 255.
  EXPECT_NEAR(static_cast<int>(pixel(10, 10) >> 24), 128, 2) << "1.5 is refused, 0.5 kept";
}

TEST_F(CanvasReplayTest, SourceInUnderAClipKeepsTheOutside) {
  show({color_style(OpKind::FillStyle, kReplayBlue), fill_rect(0, 0, 40, 40),
        testing::path_op(PathVerb::Rect, {0, 0, 20, 40}), canvas_op(OpKind::Clip), canvas_rule(OpKind::Composite, 1),
        color_style(OpKind::FillStyle, kReplayRed), fill_rect(0, 0, 40, 40)});
  EXPECT_EQ(pixel(10, 20), kRedPixel) << "inside the clip the source shows where the canvas was drawn";
  // The source is empty outside the clip, so a source-in applied to the whole canvas would erase
  // the blue here.
  EXPECT_EQ(pixel(30, 20), kBluePixel) << "outside the clip the old drawing stays";
}

TEST_F(CanvasReplayTest, DestinationOutAndClearRemovePixels) {
  show({color_style(OpKind::FillStyle, kReplayBlue), fill_rect(0, 0, 40, 40), canvas_op(OpKind::GlobalAlpha, {0}),
        canvas_rule(OpKind::Composite, 1), canvas_op(OpKind::ClearRect, {0, 0, 10, 10})});
  // The alpha of 0 is set after the blue fill, so it could only affect the clear; a clear that
  // obeyed it would leave this pixel blue.
  EXPECT_EQ(pixel(5, 5), 0u) << "a clear ignores the global alpha and the composite operation";
  EXPECT_EQ(pixel(20, 20), kBluePixel);
}

TEST_F(CanvasReplayTest, ASingularTransformDrawsNothingUntilRestored) {
  show({color_style(OpKind::FillStyle, kReplayRed), canvas_op(OpKind::Save),
        canvas_op(OpKind::SetTransform, {0, 0, 0, 0, 0, 0}), fill_rect(0, 0, 40, 40),
        canvas_op(OpKind::Translate, {1, 1}), fill_rect(0, 0, 40, 40), canvas_op(OpKind::Restore),
        fill_rect(0, 0, 10, 10)});
  // `Restore` brings back the valid transform along with the saved style, so the last rectangle
  // draws.
  EXPECT_EQ(pixel(5, 5), kRedPixel);
  // Both 40-wide rectangles would cover this point, so it also shows that a `Translate` does not
  // make a singular transform valid again.
  EXPECT_EQ(pixel(30, 30), 0u);
  // Scale(0, 0) keeps the last valid transform and draws nothing after it.
  show({canvas_op(OpKind::Translate, {20, 0}), canvas_op(OpKind::Scale, {0, 0}), fill_rect(0, 0, 10, 10),
        canvas_op(OpKind::SetTransform, {1, 0, 0, 1, 0, 20}), fill_rect(0, 0, 10, 10)});
  // The kept translation would put the first rectangle at x 20 to 30, so this pixel would be black
  // if the zero scale were simply ignored.
  EXPECT_EQ(pixel(25, 5), 0u);
  // `SetTransform` replaces the matrix: the rectangle lies at x 0 to 10 and y 20 to 30, without
  // the earlier shift of 20. Black is the default fill of a new replay.
  EXPECT_EQ(pixel(5, 25), 0xFF000000u) << "a valid SetTransform draws again";
}

TEST_F(CanvasReplayTest, ImagesDrawAtTheirNaturalSizeOverTheNamesDensity) {
  auto frame = std::make_shared<image::ImageFrame>();
  frame->width = frame->height = 20;
  frame->pixels.assign(20 * 20 * 4, 0);
  // The bytes run blue, green, red, alpha, so setting offsets 2 and 3 of each pixel gives opaque
  // red.
  for (std::size_t i = 0; i < frame->pixels.size(); i += 4) frame->pixels[i + 2] = frame->pixels[i + 3] = 255;
  images["asset:/dot@2x.png"] = {std::make_shared<const image::CanvasImage>(image::CanvasImage{frame, 1}), 1};
  // NaN for width and height asks for the natural size, here 20 / 2 = 10.
  show({testing::image_op("asset:/dot@2x.png", {0, 0, NAN, NAN})});
  EXPECT_EQ(pixel(5, 5), kRedPixel);
  EXPECT_EQ(pixel(15, 15), 0u) << "a 20-pixel image named @2x draws 10 wide";
  show({testing::image_op("asset:/dot@2x.png", {20, 0, -10, 10})});
  // From dx 20 with width -10 the image covers x 10 to 20.
  EXPECT_EQ(pixel(15, 5), kRedPixel) << "a negative width ends at dx";
  show({testing::image_op("asset:/dot@2x.png", {0, 0, 0, 10}), testing::image_op("asset:/missing.png", {0, 0, 10, 10})});
  EXPECT_EQ(pixel(5, 5), 0u) << "a zero width and a missing image draw nothing";
}

// Any number operand may read a slot: here a rectangle's width and the x
// of a Path2D's rectangle.
TEST_F(CanvasReplayTest, BoundOperandsReadTheirSlots) {
  cp::CanvasOp wide = fill_rect(0, 0, 0, 10);
  // Operand 2 is the width. Its literal value is 0, so the rectangle can show only if slot 0 is
  // read.
  wide.slots.bind(2, 0);
  cp::PathElement moved = testing::path_element(PathVerb::Rect, {0, 20, 10, 10});
  // Operand 0 is the element's x: slot 1 moves the rectangle from x 0 to x 20.
  moved.slots.bind(0, 1);
  show({color_style(OpKind::FillStyle, kReplayRed), wide, testing::path2d_op(OpKind::Fill, {moved})}, 0,
       {testing::number_slot(30), testing::number_slot(20)});
  EXPECT_EQ(pixel(25, 5), kRedPixel) << "the width came from slot 0";
  EXPECT_EQ(pixel(35, 5), 0u);
  EXPECT_EQ(pixel(25, 25), kRedPixel) << "the path's x came from slot 1";
  EXPECT_EQ(pixel(5, 25), 0u);
}

// The gradient starts at its own circle: red at the start centre, mixed at
// the end circle's centre.
TEST_F(CanvasReplayTest, ARadialGradientRunsBetweenItsTwoCircles) {
  show({testing::gradient_style(OpKind::FillStyle,
                                {cp::RadialShape{15, 20, 0, 25, 20, 15}, {{0.0f, kReplayRed}, {1.0f, kReplayBlue}}}),
        fill_rect(0, 0, 40, 40)});
  auto red = [](std::uint32_t p) { return (p >> 16) & 0xFF; };
  auto blue = [](std::uint32_t p) { return p & 0xFF; };
  EXPECT_GT(red(pixel(15, 20)), 200u);
  EXPECT_LT(blue(pixel(15, 20)), 60u);
  // At offset t the circle has centre 15 + 10t and radius 15t, so its right edge is at 15 + 25t.
  // That reaches x 25 at t = 0.4, giving about 153 red and 102 blue.
  EXPECT_GT(blue(pixel(25, 20)), 60u) << "four tenths of the way at the end circle's centre";
  EXPECT_GT(red(pixel(25, 20)), 60u);
}

TEST_F(CanvasReplayTest, OperationsBeforeDrawnOnlySetState) {
  show({color_style(OpKind::FillStyle, kReplayRed), fill_rect(0, 0, 40, 40), canvas_op(OpKind::Translate, {20, 0}),
        fill_rect(0, 0, 10, 10)},
       2);
  // Only the second operation covers this point, and its index, 1, is below `drawn`.
  EXPECT_EQ(pixel(5, 5), 0u) << "the prefix's drawing is skipped";
  EXPECT_EQ(pixel(25, 5), kRedPixel) << "its fill style still applies";
}

TEST_F(CanvasReplayTest, ShadowsDrawAtTheirOffset) {
  show({color_style(OpKind::FillStyle, kReplayRed), testing::shadow_color_op(0x0000FFFF),
        canvas_op(OpKind::ShadowOffset, {20, 20}), fill_rect(0, 0, 10, 10)});
  EXPECT_EQ(pixel(5, 5), kRedPixel);
  // The shadow covers 20 to 30 both ways. The blur is left at 0, so its colour is unmixed.
  EXPECT_EQ(pixel(25, 25), kBluePixel);
}

TEST_F(CanvasReplayTest, AFailedCallEndsTheReplayAndPutsTheCacheBack) {
  // One brush creation fails. The replay at the end of the test relies on this fault having been
  // used up by the failed run.
  os::testing::fail_next(os::draw::kFaultCreate, 1, static_cast<std::uint32_t>(os::E_OUTOFMEMORY.value),
                         {"brush"});
  auto failed = run({fill_rect(0, 0, 10, 10), fill_rect(10, 10, 10, 10)});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().hr, os::E_OUTOFMEMORY);
  // A replay takes the cache out of the slot while it runs, so the error path has to return it as
  // well.
  EXPECT_TRUE(replay_cache_slot().has_value()) << "the cache is back in its slot";
  show({fill_rect(0, 0, 10, 10)});
  EXPECT_EQ(pixel(5, 5), 0xFF000000u) << "the next replay draws";
}

TEST_F(CanvasReplayTest, TextIsLaidOutOncePerFontAndTheCacheIsBounded) {
  show({testing::font_op(20), color_style(OpKind::FillStyle, kReplayRed),
        testing::text_op(OpKind::FillText, "M", 5, 30)});
  bool inked = false;
  // Searches an area near the text position, since which exact pixels are inked depends on the
  // font.
  for (int y = 10; y < 35; ++y) {
    for (int x = 5; x < 25; ++x) inked = inked || pixel(x, y) != 0;
  }
  EXPECT_TRUE(inked) << "the glyph is drawn";
  EXPECT_EQ(text.entries.size(), 1u);
  show({testing::font_op(20), testing::text_op(OpKind::FillText, "M", 5, 30)});
  // This replay fills in the default black, not red, so the colour does not call for another
  // layout.
  EXPECT_EQ(text.entries.size(), 1u) << "the same text and font reuse the layout";
  std::vector<cp::CanvasOp> clock;
  for (int i = 0; i < 300; ++i) clock.push_back(testing::text_op(OpKind::FillText, std::to_string(i), 0, 10));
  ASSERT_TRUE(run(clock).has_value());
  // Without a bound the cache would now hold 301 layouts: the "M" and the 300 numbers.
  EXPECT_LE(text.entries.size(), kMaxCanvasTextLayouts) << "a clock keeps no layout per string for good";
}

TEST_F(CanvasReplayTest, StrokedTextIsDrawnFromItsOutlines) {
  show({testing::font_op(30), canvas_op(OpKind::LineWidth, {2}), testing::text_op(OpKind::StrokeText, "O", 5, 32)});
  int inked = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) inked += pixel(x, y) != 0;
  }
  EXPECT_GT(inked, 20) << "the outline is stroked";
}

TEST_F(CanvasReplayTest, ColourGlyphsKeepTheirOwnLayerColours) {
  // The test colour font's "A" has a red layer of its own and a layer in
  // the text's colour: filled blue, both colours show.
  os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
  show({testing::font_op(20, std::make_shared<const std::string>("Qel Color Test")),
        color_style(OpKind::FillStyle, kReplayBlue), testing::text_op(OpKind::FillText, "A", 5, 30)});
  int red = 0, blue = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t p = pixel(x, y);
      const std::uint32_t r = (p >> 16) & 0xFF, b = p & 0xFF;
      // The gap between the two limits leaves out blended edge pixels, so each count holds only
      // clearly red or clearly blue ones.
      red += r > 128 && b < 64;
      blue += b > 128 && r < 64;
    }
  }
  EXPECT_GT(red, 0) << "the layer with its own colour";
  EXPECT_GT(blue, 0) << "the layer in the fill colour";
}

TEST_F(CanvasReplayTest, ATextWithoutLayoutIsSkippedAndLogged) {
  qel_testing::CapturingLogger logger;
  os::testing::fail_next(os::text::kFaultCreateTextLayout, 1, static_cast<std::uint32_t>(os::E_OUTOFMEMORY.value));
  show({testing::text_op(OpKind::FillText, "hi", 0, 10), fill_rect(20, 20, 10, 10)});
  // Unlike a failed drawing call, a failed layout drops only its own text; the rectangle after it
  // is still drawn.
  EXPECT_EQ(pixel(25, 25), 0xFF000000u) << "the replay goes on";
  // Asserted rather than expected, because the next check reads the first line.
  ASSERT_EQ(logger.lines.size(), 1u);
  // `rfind` from position 0 tests for a prefix, which leaves the system's error text after it
  // free. The first "canvas" ends the log target and the second begins the message.
  EXPECT_EQ(logger.lines[0].rfind("DEBUG qel_platform_windows::canvas: canvas: no layout for hi: ", 0), 0u)
      << logger.lines[0];
}

TEST(CanvasCompositeEffects, EveryCanvasOperationHasItsEffect) {
  using K = os::draw::EffectKind;
  struct Case {
    std::uint8_t mode;
    K kind;
    // The number belongs to one of two enums, chosen by `kind`, so it identifies an effect only
    // together with the kind.
    std::uint32_t effect_mode;
  };
  // Operations 10 and 11 sit on either side of the change from composite to blend effects, and 1
  // and 25 are the ends of the range.
  const Case cases[] = {
      {1, K::composite, static_cast<std::uint32_t>(os::draw::CompositeMode::source_in)},
      {8, K::composite, static_cast<std::uint32_t>(os::draw::CompositeMode::plus)},
      {9, K::composite, static_cast<std::uint32_t>(os::draw::CompositeMode::source_copy)},
      {10, K::composite, static_cast<std::uint32_t>(os::draw::CompositeMode::xor_)},
      {11, K::blend, static_cast<std::uint32_t>(os::draw::BlendMode::multiply)},
      {13, K::blend, static_cast<std::uint32_t>(os::draw::BlendMode::overlay)},
      {19, K::blend, static_cast<std::uint32_t>(os::draw::BlendMode::soft_light)},
      {25, K::blend, static_cast<std::uint32_t>(os::draw::BlendMode::luminosity)},
  };
  for (const Case& c : cases) {
    const std::optional<CompositeEffect> e = composite_effect(c.mode);
    ASSERT_TRUE(e.has_value()) << int(c.mode);
    EXPECT_EQ(e->kind, c.kind) << int(c.mode);
    EXPECT_EQ(e->mode, c.effect_mode) << int(c.mode);
  }
  // Source-over is drawn straight into the open list and has no effect; 26 is the first value past
  // the range.
  EXPECT_FALSE(composite_effect(0));
  EXPECT_FALSE(composite_effect(26));
}

}  // namespace
}  // namespace qel_platform_windows::canvas
