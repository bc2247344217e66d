// A target whose memory was prepared holding one value leaves out a fill of
// that value over it until anything else is drawn: the pixels come out as
// though every fill had been made.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"

namespace os::draw {
namespace {

using namespace test_support;

constexpr uint32_t kSide = 256;  // large enough for prepared memory
constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kScribble = 0xFF123456u;

class UntouchedFillTest : public DrawTest {
 protected:
  // A target over a buffer made in memory prepared with `fill`.
  Ref<Bitmap> prepared_target(uint32_t fill) {
    (void)drop_prepared_pixel_memory();
    prepare_pixel_memory(kSide, kSide, fill);
    buffer_ = make_ref<PixelBuffer>(kSide, kSide, false, PixelStart::any);
    return make_ref<Bitmap>(device_, buffer_, BitmapProperties{AlphaMode::premultiplied, 96, 96,
                                                                D2D1_BITMAP_OPTIONS_TARGET});
  }
  Ref<PixelBuffer> buffer_;
};

// Each case draws into a target prepared white; `want` answers the pixel
// every drawing would leave, whether or not a fill is left out.
TEST_F(UntouchedFillTest, PixelsComeOutAsIfEveryFillWereMade) {
  const RectF whole{0, 0, kSide, kSide}, corner{0, 0, 10, 10};
  struct Case {
    std::string name;
    std::function<void(DeviceContext&, SolidColorBrush& red, SolidColorBrush& white)> body;
    std::function<uint32_t(uint32_t x, uint32_t y)> want;
  };
  const auto in_corner = [](uint32_t x, uint32_t y) { return x < 10 && y < 10; };
  const std::vector<Case> cases = {
      {"the prepared colour over the whole target",
       [&](DeviceContext& c, SolidColorBrush&, SolidColorBrush& white) { c.fill_rectangle(whole, white); },
       [](uint32_t, uint32_t) { return kWhite; }},
      {"another colour over the whole target",
       [&](DeviceContext& c, SolidColorBrush& red, SolidColorBrush&) { c.fill_rectangle(whole, red); },
       [](uint32_t, uint32_t) { return kRed; }},
      {"a box of another colour, then the prepared colour over all",
       [&](DeviceContext& c, SolidColorBrush& red, SolidColorBrush& white) {
         c.fill_rectangle(corner, red);
         c.fill_rectangle(whole, white);
       },
       [](uint32_t, uint32_t) { return kWhite; }},
      {"a shape drawn by the rasteriser, then the prepared colour over all",
       [&](DeviceContext& c, SolidColorBrush& red, SolidColorBrush& white) {
         c.fill_ellipse({{50, 50}, 20, 20}, red);
         c.fill_rectangle(whole, white);
       },
       [](uint32_t, uint32_t) { return kWhite; }},
      {"a clear, then the prepared colour over all",
       [&](DeviceContext& c, SolidColorBrush&, SolidColorBrush& white) {
         c.clear(ColorF{0, 0, 0, 0});
         c.fill_rectangle(whole, white);
       },
       [](uint32_t, uint32_t) { return kWhite; }},
      {"the prepared colour, then a box of another",
       [&](DeviceContext& c, SolidColorBrush& red, SolidColorBrush& white) {
         c.fill_rectangle(whole, white);
         c.fill_rectangle(corner, red);
       },
       [&](uint32_t x, uint32_t y) { return in_corner(x, y) ? kRed : kWhite; }},
      {"nothing drawn", [](DeviceContext&, SolidColorBrush&, SolidColorBrush&) {},
       [](uint32_t, uint32_t) { return kWhite; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = prepared_target(kWhite);
    ASSERT_TRUE(draw(*target, [&](DeviceContext& dc) { c.body(dc, *red_, *white_); }));
    size_t wrong = 0;
    const PixelView v = target->pixels();
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x) wrong += v.pixel(x, y) != c.want(x, y) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Pixels written through a view of the buffer before the drawing began are
// covered by a fill of the prepared colour: the value is no longer known.
TEST_F(UntouchedFillTest, AViewBeforeTheDrawingKeepsEveryFill) {
  auto target = prepared_target(kWhite);
  std::memcpy(buffer_->view().row(5) + 5 * 4, &kScribble, 4);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) { c.fill_rectangle({0, 0, kSide, kSide}, *white_); }));
  EXPECT_EQ(target->pixels().pixel(5, 5), kWhite);
}

// The fill left out writes nothing: a pixel changed behind the painter's
// back while it draws shows through (which no caller may do; it shows that
// the fill was not made).
TEST_F(UntouchedFillTest, AFillOfThePreparedColourWritesNothing) {
  auto target = prepared_target(kWhite);
  ASSERT_TRUE(draw(*target, [&](DeviceContext& c) {
    std::memcpy(buffer_->view().row(5) + 5 * 4, &kScribble, 4);
    c.fill_rectangle({0, 0, kSide, kSide}, *white_);
  }));
  EXPECT_EQ(target->pixels().pixel(5, 5), kScribble);
  EXPECT_EQ(target->pixels().pixel(6, 5), kWhite);
}

}  // namespace
}  // namespace os::draw
