// draw_image: source rectangles, interpolation, and the composite modes
// with their extent (the image's bounds meeting the clip).
#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"

namespace os::draw {
namespace {

using namespace test_support;

// Blue plus red: what `plus` gives where both shapes are opaque. Fields run b, g, r, a.
constexpr Bgra kMagenta{255, 0, 255, 255};
// Opaque blue with its colour inverted: b 255 becomes 0, while g and r go from 0 to 255.
// `mask_invert` expects it where source and destination overlap.
constexpr Bgra kYellow{0, 255, 255, 255};

class DrawImageTest : public DrawTest {
 protected:
  // 8 x 8: opaque red in the left half, transparent in the right.
  Ref<Bitmap> half_red() {
    // Zero fill makes each pixel transparent black, so the loop only has to write the red half.
    std::vector<uint8_t> px(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Bytes run B, G, R, A, so +2 is red and +3 is alpha. Pixel (3, 0) starts at byte 12 and
        // sets bytes 14 and 15.
        px[(y * 8 + x) * 4 + 2] = 255;
        px[(y * 8 + x) * 4 + 3] = 255;
      }
    }
    return *context_->create_bitmap({8, 8}, px, 32, {});
  }

  // Blue over x < 14 in the top half (y < 4), transparent elsewhere; the
  // image drawn at (8, 0) with `mode` inside the clip x = 4 ... 20.
  Ref<Bitmap> composed(Image& image, CompositeMode mode) {
    auto target = bitmap(24, 8);
    auto blue = *context_->create_solid_color_brush({0, 0, 1, 1});
    // EXPECT rather than ASSERT, because a fatal googletest assertion can't be used in a function
    // that returns a value.
    EXPECT_TRUE(draw(*target, [&](DeviceContext& c) {
      c.fill_rectangle({0, 0, 14, 4}, *blue);
      // Pushed after the blue fill, so blue also lies at x < 4, where the image must not reach.
      // The image covers x = 8 ... 16: red up to 12, transparent from there, with blue beneath up
      // to 14.
      c.push_axis_aligned_clip({4, 0, 20, 8}, AntialiasMode::aliased);
      const PointF offset{8, 0};
      c.draw_image(image, &offset, nullptr, InterpolationMode::nearest_neighbor, mode);
      c.pop_axis_aligned_clip();
    }));
    return target;
  }
};

// One row of expectations: the premultiplied result in three of the four overlap regions.
// `source_copy` and `bounded_source_copy` differ only in `destination_only`: the first lets
// transparent source pixels erase the blue, the second keeps it.
struct ModeCase {
  CompositeMode mode;
  Bgra both, source_only, destination_only;
};

// Where both are opaque, only the source, only the destination (the source
// transparent inside its bounds); "neither" stays transparent for all.
const ModeCase kModes[] = {
    {CompositeMode::source_over, kRed, kRed, kBlue},
    {CompositeMode::destination_over, kBlue, kRed, kBlue},
    {CompositeMode::source_in, kRed, kClearPixel, kClearPixel},
    {CompositeMode::destination_in, kBlue, kClearPixel, kClearPixel},
    {CompositeMode::source_out, kClearPixel, kRed, kClearPixel},
    {CompositeMode::destination_out, kClearPixel, kClearPixel, kBlue},
    {CompositeMode::source_atop, kRed, kClearPixel, kBlue},
    {CompositeMode::destination_atop, kBlue, kRed, kClearPixel},
    {CompositeMode::xor_, kClearPixel, kRed, kBlue},
    {CompositeMode::plus, kMagenta, kRed, kBlue},
    {CompositeMode::source_copy, kRed, kRed, kClearPixel},
    {CompositeMode::bounded_source_copy, kRed, kRed, kBlue},
    {CompositeMode::mask_invert, kYellow, kClearPixel, kBlue},
};

TEST_F(DrawImageTest, EachCompositeModeChangesOnlyTheImagesBoundsInsideTheClip) {
  auto image = half_red();
  // The same image recorded in a command list composes the same way.
  auto list = *context_->create_command_list();
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) { c.draw_bitmap(*image, nullptr, 1, InterpolationMode::nearest_neighbor, nullptr); }));
  // Closing ends the recording; it comes before `composed` uses the list as a source.
  ASSERT_TRUE(list->close());
  // One 8-pixel band per composite mode, so a change in the number of modes changes the height and
  // the golden image no longer fits.
  auto sheet = bitmap(24, 8 * kCompositeModeCount);
  // The casts give both pointers one type, which the braced list needs to be deduced.
  for (Image* source : {static_cast<Image*>(image.get()), static_cast<Image*>(list.get())}) {
    const bool from_list = source == list.get();
    for (const ModeCase& m : kModes) {
      const std::string name = std::to_string(static_cast<int>(m.mode)) + (from_list ? " (command list)" : "");
      auto t = composed(*source, m.mode);
      // x = 9 is in the image's red half and x = 13 in its transparent half, both inside the
      // blue's width; y = 1 is in the blue rows and y = 5 below them.
      EXPECT_TRUE(near(*t, 9, 1, m.both)) << name << ": both";
      EXPECT_TRUE(near(*t, 9, 5, m.source_only)) << name << ": source only";
      EXPECT_TRUE(near(*t, 13, 1, m.destination_only)) << name << ": destination only";
      EXPECT_TRUE(near(*t, 13, 5, kClearPixel)) << name << ": neither";
      // x = 6 lies between the clip's edge at 4 and the image's edge at 8. A mode that erases
      // where the source is empty, such as `source_in`, would clear it if it worked on the whole
      // clip.
      EXPECT_TRUE(near(*t, 6, 1, kBlue)) << name << ": in the clip, outside the image";
      EXPECT_TRUE(near(*t, 2, 1, kBlue)) << name << ": outside the clip";
      // The sheet takes the bitmap pass only; the command list is held to the same colours by the
      // checks above.
      if (!from_list) {
        ASSERT_TRUE(draw(*sheet, [&](DeviceContext& c) {
          // The band follows the mode's enum value, not its place in `kModes`: value 3 starts at y
          // = 24. Reordering the table leaves the golden image unchanged.
          const PointF at{0, 8.0f * static_cast<float>(m.mode)};
          c.draw_image(*t, &at, nullptr, InterpolationMode::nearest_neighbor, CompositeMode::source_copy);
        }));
      }
    }
  }
  EXPECT_TRUE(matches_golden(*sheet, "composite-modes"));
}

TEST_F(DrawImageTest, AnOpaqueTargetStaysOpaque) {
  auto image = half_red();
  auto target = bitmap(16, 8, AlphaMode::ignore);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{1, 1, 1, 1});
    // Pixel (1, 1) is under the opaque red, where `destination_out` scales the target by 1 - 1 =
    // 0. With a premultiplied target alpha would fall to 0 as well; with `AlphaMode::ignore` it
    // has to read 255.
    c.draw_image(*image, nullptr, nullptr, InterpolationMode::linear, CompositeMode::destination_out);
  }));
  EXPECT_EQ(at(*target, 1, 1).a, 255);
  EXPECT_EQ(at(*target, 1, 1).r, 0) << "the colour went; the alpha stayed";
}

TEST_F(DrawImageTest, SourceRectanglesAndInterpolation) {
  // 4 x 4 pixels, each its own grey level 16 (x + 4 y).
  std::vector<uint8_t> px(4 * 4 * 4);
  // The largest level is 16 * 15 = 240, so it fits a byte.
  for (int i = 0; i < 16; ++i) {
    px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = static_cast<uint8_t>(16 * i);
    px[i * 4 + 3] = 255;
  }
  auto image = *context_->create_bitmap({4, 4}, px, 16, {});
  auto target = bitmap(16, 16);
  // Left, top, right, bottom with the far edges excluded: source pixels 2 and 3 on each axis.
  // Pixel (2, 2) has index 2 + 4 * 2 = 10, hence level 160 at the offset, and (3, 3) has index 15.
  const RectF source{2, 2, 4, 4};
  const PointF offset{10, 10};
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.draw_image(*image, &offset, &source, InterpolationMode::nearest_neighbor, CompositeMode::source_over);
  }));
  EXPECT_EQ(at(*target, 10, 10).g, 16 * 10) << "the source's top-left lands on the offset";
  EXPECT_EQ(at(*target, 11, 11).g, 16 * 15);
  EXPECT_TRUE(near(*target, 9, 10, kClearPixel));
  EXPECT_TRUE(near(*target, 12, 10, kClearPixel)) << "only the source rectangle is drawn";

  // Scaled up 4 times: nearest keeps each pixel's level across its 4
  // pixels; linear blends neighbours.
  for (InterpolationMode mode : {InterpolationMode::nearest_neighbor, InterpolationMode::linear}) {
    auto big = bitmap(16, 16);
    // `draw` leaves the transform alone, so one set here applies to the drawing inside it.
    context_->set_transform(Matrix3x2::scale(4, 4));
    ASSERT_TRUE(draw(*big, [&](DeviceContext& c) { c.draw_image(*image, nullptr, nullptr, mode); }));
    // Reset so that the scale does not carry over to later drawing on the same context.
    context_->set_transform({});
    // Target x = 4 ... 7 all come from source column 1. Along x, linear sampling puts x = 4 at
    // 0.625 of the way from level 0 to 16 (about 10), and x = 7 at 0.375 of the way from 16 to 32
    // (about 22).
    const int left = at(*big, 4, 1).g, right = at(*big, 7, 1).g;
    if (mode == InterpolationMode::nearest_neighbor) {
      EXPECT_EQ(left, right);
    } else {
      EXPECT_LT(left, right);
    }
  }
}

TEST_F(DrawImageTest, CommandListsWithModesAreClippedToWhatTheyDrew) {
  auto list = *context_->create_command_list();
  ASSERT_TRUE(draw(*list, [&](DeviceContext& c) { c.fill_rectangle({0, 0, 4, 4}, *red_); }));
  ASSERT_TRUE(list->close());
  auto target = bitmap(12, 12);
  const PointF offset{2, 2};
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    c.clear(ColorF{1, 1, 1, 1});
    // The list drew 4 x 4 at the origin, so with the offset it covers 2 ... 6 on both axes. Pixels
    // (1, 1) and (7, 7) fall just outside on either side and must keep the white from the clear.
    c.draw_image(*list, &offset, nullptr, InterpolationMode::linear, CompositeMode::source_copy);
  }));
  EXPECT_TRUE(near(*target, 3, 3, kRed));
  EXPECT_TRUE(near(*target, 7, 7, kWhite)) << "source-copy stops at the list's bounds";
  EXPECT_TRUE(near(*target, 1, 1, kWhite));
}

}  // namespace
}  // namespace os::draw
