// Both drawing paths of the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/textedit/test_support.h"

namespace os::textedit {
namespace {

using namespace test_support;

// A tightly packed buffer of four bytes a pixel, in the order blue, green, red, alpha, filled with
// one grey value.
struct Buffer {
  uint32_t width, height;
  std::vector<uint8_t> bytes;
  Buffer(uint32_t w, uint32_t h, uint8_t value) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4, value) {
    // Alpha is made opaque whatever the fill value, so a black background is opaque black and not
    // transparent.
    for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  }
  // Points into bytes, so the target is usable only while this buffer lives and keeps its size.
  PixelTarget target() { return PixelTarget{bytes.data(), width, height, width * 4}; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return bytes.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

class FieldDrawing : public EditFixture {
 public:
  Buffer render(uint8_t background, Point origin = {0, 0}) {
    Buffer b(120, 40, background);
    PixelTarget t = b.target();
    EXPECT_TRUE(services_->draw_to_pixels(t, origin, Rect{0, 0, 120, 40}));
    return b;
  }
};

TEST_F(FieldDrawing, OnBlackAndOnWhiteTheRenderingsDifferByTheCoverage) {
  host_->char_format = face(u"DejaVu Sans", 20);
  host_->char_format.text_color = 0x003264C8;  // r 200, g 100, b 50
  host_->client = Rect{0, 0, 120, 40};
  make();
  ASSERT_TRUE(services_->set_text(u"Hello, g\u00E9!"));
  // With coverage a, a channel is colour * a + background * (1 - a). White minus black is
  // therefore 255 * (1 - a), the same for each channel: 255 where no ink fell, 0 where it covers
  // fully. At half coverage the difference is about 127 and blue 50 shows on black as about 25.
  const Buffer black = render(0), white = render(255);
  const int colour[3] = {50, 100, 200};  // b, g, r
  int partial = 0, full = 0, none = 0;
  for (uint32_t y = 0; y < 40; ++y) {
    for (uint32_t x = 0; x < 120; ++x) {
      const uint8_t* k = black.at(x, y);
      const uint8_t* w = white.at(x, y);
      ASSERT_EQ(k[3], 255);
      ASSERT_EQ(w[3], 255);
      const int uncovered = w[0] - k[0];
      // One coverage for every channel ...
      ASSERT_EQ(w[1] - k[1], uncovered) << x << ", " << y;
      ASSERT_EQ(w[2] - k[2], uncovered) << x << ", " << y;
      // ... and the black rendering is the colour times it.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(k[c], colour[c] * (255 - uncovered) / 255.0, 1.0) << x << ", " << y;
      if (uncovered == 255) {
        ++none;
      } else if (uncovered == 0) {
        ++full;
      } else {
        ++partial;
      }
    }
  }
  // The bounds sort 4800 pixels: most stay empty, some are solid, and the partial ones show that
  // edges are antialiased and not just on or off.
  EXPECT_GT(partial, 50);  // antialiased edges
  EXPECT_GT(full, 10);
  EXPECT_GT(none, 3000);
  // The buffer's origin moves the drawing.
  const Buffer moved = render(0, Point{10, 5});
  // The loops stop 5 rows and 10 columns short, so the shifted pixel stays inside the buffer.
  for (uint32_t y = 0; y + 5 < 40; ++y) {
    for (uint32_t x = 0; x + 10 < 120; ++x) ASSERT_EQ(moved.at(x + 10, y + 5)[1], black.at(x, y)[1]) << x << ", " << y;
  }
  PixelTarget bad{nullptr, 1, 1, 4};
  EXPECT_FALSE(services_->draw_to_pixels(bad, {}, Rect{0, 0, 1, 1}));
}

// The target's scale draws client units at that many pixels: the ink of
// the same text spans twice the pixels at scale 2.
TEST_F(FieldDrawing, TheTargetsScaleDrawsClientUnitsAtThatManyPixels) {
  host_->char_format = face(u"DejaVu Sans", 20);
  host_->client = Rect{0, 0, 120, 40};
  make();
  ASSERT_TRUE(services_->set_text(u"Hi"));
  struct Ink {
    // Starts inside out, so the first inked pixel sets all four edges; with no ink, left stays
    // above right, which the ASSERT_LT below catches.
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  };
  const auto ink_at = [&](float scale) {
    const auto w = static_cast<uint32_t>(120 * scale), h = static_cast<uint32_t>(40 * scale);
    Buffer b(w, h, 255);
    PixelTarget t = b.target();
    t.scale = scale;
    EXPECT_TRUE(services_->draw_to_pixels(t, {0, 0}, Rect{0, 0, 120, 40}));
    Ink ink;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        if (b.at(x, y)[1] > 128) continue;  // well inked pixels only
        // right and bottom lie one past the last inked pixel, so right - left is the width.
        ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
      }
    }
    return ink;
  };
  // Both calls draw the same client rectangle; only the buffer's size and the target's scale
  // differ.
  const Ink one = ink_at(1), two = ink_at(2);
  ASSERT_LT(one.left, one.right);
  const double wide = static_cast<double>(two.right - two.left) / (one.right - one.left);
  const double tall = static_cast<double>(two.bottom - two.top) / (one.bottom - one.top);
  EXPECT_NEAR(wide, 2.0, 0.2);
  EXPECT_NEAR(tall, 2.0, 0.2);
  // Edges may shift by a pixel or so, as antialiasing decides which pixels count as well inked.
  EXPECT_NEAR(static_cast<double>(two.left), 2.0 * one.left, 2.0);
}

TEST_F(FieldDrawing, PasswordsDrawTheirCharacterWhateverTheText) {
  host_->client = Rect{0, 0, 120, 40};
  make(kSingleLine | TXTBIT_USEPASSWORD);
  // The emoji is a surrogate pair: five units but four characters, matching the four of the second
  // text. A dot for each unit would make the two pictures differ.
  ASSERT_TRUE(services_->set_text(u"iii\U0001F600"));
  const Buffer narrow = render(255);
  ASSERT_TRUE(services_->set_text(u"WWW\u4E2D"));
  const Buffer wide = render(255);
  EXPECT_EQ(narrow.bytes, wide.bytes);
  ASSERT_TRUE(services_->set_text(u""));
  const Buffer empty = render(255);
  // Guards the equality above, which two blank pictures would also meet.
  EXPECT_NE(narrow.bytes, empty.bytes);
  // Positions count the text's units; each character is one dot wide.
  ASSERT_TRUE(services_->set_text(u"a\U0001F600b"));
  // Units: a is 0, the pair 1 and 2, b is 3, and the end 4. Positions 1, 3 and 4 are thus the
  // edges after one, two and three dots, and p1.x serves as the measure of one dot.
  Point p1, p3, p4;
  send(EM_POSFROMCHAR, reinterpret_cast<WParam>(&p1), 1);
  send(EM_POSFROMCHAR, reinterpret_cast<WParam>(&p3), 3);
  send(EM_POSFROMCHAR, reinterpret_cast<WParam>(&p4), 4);
  EXPECT_GT(p1.x, 3);
  EXPECT_NEAR(p3.x - p1.x, p1.x, 1);
  EXPECT_NEAR(p4.x - p3.x, p1.x, 1);
  // Just right of b's left edge, the click must come back as text position 3, not as the dot's
  // index 2.
  send(window::WM_LBUTTONDOWN, window::MK_LBUTTON, window::make_lparam(p3.x + 1, 5));
  send(window::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(selection(), (CharRange{3, 3}));
}

class FieldContextDrawing : public FieldDrawing {
 public:
  // The base fixture is set up first; the device comes next because the context is created from
  // it.
  void SetUp() override {
    FieldDrawing::SetUp();
    device_ = *gfx::create_device(gfx::DriverType::hardware, 0);
    context_ = *draw::create_device_context(device_);
  }
  // The bitmap is larger than the client rectangle passed to draw, so ink that strays outside it
  // can be seen in the margin.
  Ref<draw::Bitmap> draw_field(const Rect* update = nullptr) {
    auto bitmap = *context_->create_bitmap({160, 60}, {}, 0, draw::BitmapProperties{});
    context_->set_target(bitmap.get());
    context_->begin_draw();
    context_->clear(draw::ColorF{1, 1, 1, 1});
    EXPECT_TRUE(services_->draw(*context_, Rect{20, 10, 140, 50}, update));
    EXPECT_TRUE(context_->end_draw());
    return bitmap;
  }
  // The mask drops alpha and leaves 0xRRGGBB.
  static uint32_t pixel(const draw::Bitmap& b, uint32_t x, uint32_t y) { return b.pixels().pixel(x, y) & 0xFFFFFF; }
  static int inked(const draw::Bitmap& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) n += pixel(b, x, y) != 0xFFFFFF;
    }
    return n;
  }
  Ref<gfx::Device> device_;
  Ref<draw::DeviceContext> context_;
};

TEST_F(FieldContextDrawing, TheTextTheSelectionAndTheCompositionDrawAtTheClientRectangle) {
  // The same rectangle that draw_field passes, so layout and drawing agree.
  host_->client = Rect{20, 10, 140, 50};
  make();
  ASSERT_TRUE(services_->set_text(u"ab cd"));
  auto plain = draw_field();
  EXPECT_EQ(inked(*plain, 0, 0, 20, 60), 0);   // nothing left of the client rectangle
  EXPECT_EQ(inked(*plain, 0, 0, 160, 10), 0);  // nor above it
  EXPECT_GT(inked(*plain, 20, 10, 80, 40), 20);
  // An own selection colour fills the selected cells (the space between
  // the words: 2 to 3) in the host's highlight.
  send(EM_SETEDITSTYLEEX, SES_EX_NOACETATESELECTION, SES_EX_NOACETATESELECTION);
  send(window::WM_SETFOCUS);
  select(2, 3);
  auto selected = draw_field();
  // The middle of the third cell, away from its edges: 2.5 advances from the client's left edge at
  // 20.
  const uint32_t x = 20 + static_cast<uint32_t>(2.5f * kAdvance);
  EXPECT_EQ(pixel(*selected, x, 20), 0x0078D7u);  // COLORREF 0x00D77800 as 0xRRGGBB
  // Hidden selection when unfocused.
  send(window::WM_KILLFOCUS);
  host_->property_bits |= TXTBIT_HIDESELECTION;
  // The host's bits are changed first, then the service is told which bit changed and the new
  // value.
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_HIDESELECTION, host_->property_bits));
  auto hidden = draw_field();
  EXPECT_EQ(pixel(*hidden, x, 20), 0xFFFFFFu);
  // The caret is the host's: a focused empty field draws nothing.
  ASSERT_TRUE(services_->set_text(u""));
  send(window::WM_SETFOCUS);
  EXPECT_EQ(inked(*draw_field(), 0, 0, 160, 60), 0);
  // Outside the update rectangle nothing is drawn.
  ASSERT_TRUE(services_->set_text(u"ab cd"));
  // The update begins at x = 80, so the letters left of it must stay undrawn although they are
  // inside the client rectangle.
  const Rect update{80, 0, 160, 60};
  EXPECT_EQ(inked(*draw_field(&update), 0, 0, 80, 60), 0);
}

}  // namespace
}  // namespace os::textedit
