/*
 * Checks the caption buttons' layout, look, drawing and repainting. The layout and look tests work
 * on plain values, while the others use a fixture with a real window and a device context that
 * records its drawing calls, so shapes, colours and glyph indices can be compared without reading
 * pixels. The thread's glyph format is state shared between tests: the fixture clears it before
 * and after each one, and a test fills the slot itself to choose between icon glyphs and line
 * drawings.
 */
#include "qel_platform_windows/app_window/caption_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>
#include <vector>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/factory.h"
#include "os/text/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/style/window_attributes.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/shell/resolved_attributes.h"
#include "qel_platform_windows/surface/damage.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;
namespace draw = os::draw;
using Box = CaptionButtonBox;

// Everything but the style keeps its default, which gives all three buttons; a test then changes
// only what it is about.
shell::ResolvedAttributes hidden_title_bar() {
  shell::ResolvedAttributes a;
  a.title_bar.style = qel_core::style::kTitleBarHidden;
  return a;
}

// In a width of 1000 the right edges step down by 46: 1000, 954, 908. The cases with fewer buttons
// show that the remaining ones close up towards the right edge.
TEST(CaptionButtonBoxes, ButtonsStandRightToLeftWithinTheBand) {
  struct Case {
    const char* what;
    shell::ResolvedAttributes attributes;
    std::vector<Box> boxes;
  };
  shell::ResolvedAttributes all = hidden_title_bar();
  shell::ResolvedAttributes fixed = hidden_title_bar();
  fixed.resizable = false;
  shell::ResolvedAttributes offset = hidden_title_bar();
  // The offset's 12 moves the right edge to 988. Its 6 is taken from the band's top and bottom
  // alike, so a bar of 40 leaves a band from 6 to 34.
  offset.title_bar.height = 40;
  offset.title_bar.controls_offset = std::pair{12.0f, 6.0f};
  shell::ResolvedAttributes close_only = hidden_title_bar();
  close_only.minimizable = false;
  close_only.maximizable = false;
  const Case cases[] = {
      {"all three",
       all,
       {{w::HTCLOSE, {954, 0, 1000, 32}}, {w::HTMAXBUTTON, {908, 0, 954, 32}}, {w::HTMINBUTTON, {862, 0, 908, 32}}}},
      {"not resizable: minimise takes the second slot",
       fixed,
       {{w::HTCLOSE, {954, 0, 1000, 32}}, {w::HTMINBUTTON, {908, 0, 954, 32}}}},
      {"a controls offset insets the band and the right edge",
       offset,
       {{w::HTCLOSE, {942, 6, 988, 34}}, {w::HTMAXBUTTON, {896, 6, 942, 34}}, {w::HTMINBUTTON, {850, 6, 896, 34}}}},
      {"close alone", close_only, {{w::HTCLOSE, {954, 0, 1000, 32}}}},
  };
  // The row's text is printed on a failure, and the remaining rows still run.
  for (const Case& c : cases) EXPECT_EQ(caption_button_boxes(c.attributes, 1000), c.boxes) << c.what;
}

// Each state lists hovered, pressed, inactive, dark and closable, in that order. The rows cover
// both appearances and the precedence of the states, such as a disabled close that is hovered and
// pressed yet stays unfilled.
TEST(CaptionButtonLooks, FillsAndGlyphColoursFollowTheState) {
  struct Case {
    const char* what;
    std::int64_t code;
    CaptionState state;
    CaptionButtonLook look;
  };
  const std::int32_t close = w::HTCLOSE, min = w::HTMINBUTTON;
  const Case cases[] = {
      {"a hovered close, light", close, {close, 0, false, false, true}, {0xC42B1CFFu, 0xFFFFFFFFu}},
      {"a pressed close", close, {close, close, false, false, true}, {0xC42B1CE6u, 0xFFFFFFFFu}},
      {"a hovered minimise, light", min, {min, 0, false, false, true}, {0x00000012u, 0x000000FFu}},
      {"a pressed minimise, light", min, {min, min, false, false, true}, {0x0000001Cu, 0x000000FFu}},
      {"a hovered minimise, dark", min, {min, 0, false, true, true}, {0xFFFFFF14u, 0xFFFFFFFFu}},
      {"a pressed minimise, dark", min, {min, min, false, true, true}, {0xFFFFFF0Cu, 0xFFFFFFFFu}},
      {"at rest, light", min, {0, 0, false, false, true}, {std::nullopt, 0x000000FFu}},
      {"at rest, dark", close, {0, 0, false, true, true}, {std::nullopt, 0xFFFFFFFFu}},
      {"an inactive window", min, {0, 0, true, false, true}, {std::nullopt, 0x00000070u}},
      {"another button hovered", min, {close, 0, false, false, true}, {std::nullopt, 0x000000FFu}},
      {"a disabled close is never filled", close, {close, close, false, false, false}, {std::nullopt, 0x00000070u}},
      {"a disabled close, dark", close, {0, 0, false, true, false}, {std::nullopt, 0xFFFFFF70u}},
  };
  for (const Case& c : cases) EXPECT_EQ(caption_button_look(c.code, c.state), c.look) << c.what;
}

// Gives each test a shown window with a hidden title bar and a context that draws to a bitmap
// instead of that window. Drawing can thus be given a scale and a width that differ from the
// window's own.
class CaptionButtonsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The slot belongs to the thread, not to the fixture, so an earlier test may have left a
    // format or a remembered failure in it.
    caption_glyph_format() = {};
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    (void)w::set_window_pos(hwnd, w::Hwnd{}, 100, 100, 600, 400, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    (void)w::show_window(hwnd, w::SW_SHOW);
    // Replaced in the window's data after the window is made. The gate looks the attributes up at
    // each call, so a test can change them in place.
    data().attributes = hidden_title_bar();
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context = *draw::create_device_context(device);
    // Four bytes a pixel, hence the row pitch of 1000 * 4. At larger scales the buttons reach
    // beyond this bitmap, which does not matter as the recorded calls are compared.
    const std::vector<std::uint8_t> pixels(1000 * 40 * 4, 0);
    bitmap = *context->create_bitmap({1000, 40}, pixels, 1000 * 4, {.options = draw::D2D1_BITMAP_OPTIONS_TARGET});
    context->set_target(bitmap.get());
  }
  void TearDown() override {
    // The format would otherwise outlive the fixture in the thread's slot.
    caption_glyph_format() = {};
    context->set_target(nullptr);
    surface.reset();
    UiFixture::TearDown();
  }
  // The reference is used after the temporary WindowDataRef is gone, so it holds only while the
  // window keeps its data.
  WindowData& data() { return *window_data_of(hwnd); }

  // What drawing the buttons of a `width` DIP window at `scale` records.
  std::vector<draw::DrawOp> draw(float scale, float width = 1000) {
    // At 96 DPI a DIP is one pixel, so this makes the context agree with the scale handed to the
    // drawing code.
    context->set_dpi(96 * scale, 96 * scale);
    context->set_recording_for_testing(true);
    context->begin_draw();
    draw_caption_buttons(hwnd, *context, scale, width);
    (void)context->end_draw();
    std::vector<draw::DrawOp> ops = context->recorded_for_testing();
    context->set_recording_for_testing(false);
    return ops;
  }
  // No icon font: the line drawings serve.
  void without_icon_font() { caption_glyph_format() = {true, {}}; }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  os::Ref<os::gfx::Device> device;
  os::Ref<draw::DeviceContext> context;
  os::Ref<draw::Bitmap> bitmap;
};

TEST_F(CaptionButtonsTest, OnlyAFramedOpaqueWindowWithAHiddenTitleBarGetsButtons) {
  struct Case {
    const char* what;
    void (*change)(shell::ResolvedAttributes&);
    bool drawn;
  };
  const Case cases[] = {
      {"a hidden title bar", [](shell::ResolvedAttributes&) {}, true},
      {"the default title bar", [](shell::ResolvedAttributes& a) { a.title_bar.style = {}; }, false},
      {"a transparent window", [](shell::ResolvedAttributes& a) { a.transparent = true; }, false},
      {"a frameless window", [](shell::ResolvedAttributes& a) { a.frameless = true; }, false},
  };
  for (const Case& c : cases) {
    // Starts each row afresh, so that one row's change does not carry over into the next.
    data().attributes = hidden_title_bar();
    c.change(data().attributes);
    EXPECT_EQ(draws_caption_buttons(hwnd), c.drawn) << c.what;
    // The glyphs' fonts are looked up ahead only for a window that draws them.
    caption_glyph_format() = {};
    // With the slot just cleared, its made flag tells whether this call went as far as the font
    // lookup.
    prepare_caption_glyphs(hwnd);
    EXPECT_EQ(caption_glyph_format().made, c.drawn) << c.what;
    // Marks the lookup as done with no format, so the drawing below does not depend on the fonts
    // installed.
    without_icon_font();
    EXPECT_EQ(draw(1).empty(), !c.drawn) << c.what;
  }
  // A window of a foreign class has no app window data, so the gate refuses it before any
  // attributes are read.
  ASSERT_TRUE(w::register_class({u"NotAnAppWindow", 0, w::def_window_proc}).has_value());
  const w::Hwnd other = *w::create_window({.class_name = u"NotAnAppWindow", .title = u"other"});
  EXPECT_FALSE(draws_caption_buttons(other));
}

// Without an icon font each button's drawing starts on a pixel's centre
// (its leftmost and topmost strokes), whatever the scale, and its lines are
// one pixel wide.
TEST_F(CaptionButtonsTest, TheFallbackLinesArePixelAlignedAtEveryScale) {
  without_icon_font();
  // Pixel centres lie at a whole number plus a half, so taking the half away must leave a whole
  // number: 11.6 DIPs at 1.25 is 14.5, then 14. The tolerance covers float rounding.
  const auto on_centre = [](float dip, float scale) {
    const double px = static_cast<double>(dip) * scale - 0.5;
    return std::fabs(px - std::round(px)) < 1e-3;
  };
  // The scale is only passed to the drawing, so one window serves them all. At fractional scales a
  // whole DIP can fall between two pixels, which is what the snapping has to correct.
  for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f}) {
    for (const bool zoomed : {false, true}) {
      (void)w::show_window(hwnd, zoomed ? w::SW_SHOWMAXIMIZED : w::SW_RESTORE);
      // Per button (close, maximise, minimise): the least x and y drawn.
      std::array<std::pair<float, float>, 3> least;
      // Larger than any coordinate drawn, so the first shape of a button replaces it.
      least.fill({1e9f, 1e9f});
      int shapes = 0;
      const auto note = [&](float x0, float y0, float x1, float y1, float width) {
        ++shapes;
        EXPECT_FLOAT_EQ(width, 1 / scale);
        // Finds the button from the shape's left end: close starts near 972, and 28 / 46 gives 0;
        // maximise near 926 gives 74 / 46, so 1; minimise near 880 gives 120 / 46, so 2. A shape
        // outside the three slots makes at() throw.
        auto& [x, y] = least.at(static_cast<std::size_t>((1000 - std::min(x0, x1)) / 46));
        x = std::min({x, x0, x1});
        y = std::min({y, y0, y1});
      };
      for (const draw::DrawOp& op : draw(scale)) {
        if (const auto* line = std::get_if<draw::op::DrawLine>(&op)) {
          note(line->from.x, line->from.y, line->to.x, line->to.y, line->width);
        } else if (const auto* rect = std::get_if<draw::op::DrawRectangle>(&op)) {
          note(rect->rect.left, rect->rect.top, rect->rect.right, rect->rect.bottom, rect->width);
        }
      }
      // Close: two lines; maximise: a square, or restore: a square and four
      // edges; minimise: one line.
      EXPECT_EQ(shapes, zoomed ? 8 : 4) << scale;
      for (const auto& [x, y] : least) {
        EXPECT_TRUE(on_centre(x, scale)) << scale << " " << x;
        EXPECT_TRUE(on_centre(y, scale)) << scale << " " << y;
      }
    }
  }
}

TEST_F(CaptionButtonsTest, AHoveredCloseIsFilledRedUnderAWhiteCross) {
  without_icon_font();
  data().hovered_caption_button = w::HTCLOSE;
  std::vector<draw::op::FillRectangle> fills;
  std::vector<draw::ColorF> ink;
  // Maximise is drawn as a rectangle outline, which neither branch collects, so the lines are the
  // cross's two and minimise's one.
  for (const draw::DrawOp& op : draw(1)) {
    if (const auto* fill = std::get_if<draw::op::FillRectangle>(&op)) fills.push_back(*fill);
    if (const auto* line = std::get_if<draw::op::DrawLine>(&op)) ink.push_back(line->color);
  }
  // A single fill also shows that the buttons not hovered have none.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, (draw::RectF{954, 0, 1000, 32}));
  EXPECT_EQ(fills[0].color, render::color_of(kCloseHover));
  ASSERT_EQ(ink.size(), 3u);  // the cross, then minimise
  EXPECT_EQ(ink[0], render::color_of(0xFFFFFFFFu));
  EXPECT_EQ(ink[2], render::color_of(0x000000FFu));
}

// With an icon font the middle button shows the restore glyph while the
// window is maximised. (The test font maps each character to the glyph of
// its own value.)
TEST_F(CaptionButtonsTest, AMaximisedWindowShowsTheRestoreGlyph) {
  auto factory = *os::text::Factory::shared();
  auto format = factory->create_text_format(os::text::testing::kFakeFamily,
                                            os::text::testing::fake_font_collection().get(),
                                            os::text::FontWeight::normal, os::text::FontStyle::normal,
                                            os::text::FontStretch::normal, kCaptionGlyphSize, u"");
  ASSERT_TRUE(format);
  // A slot marked as made is used as it is, so the fake font replaces the search for the system's
  // icon fonts.
  caption_glyph_format() = {true, *format};
  const auto glyphs = [&] {
    std::vector<std::uint16_t> out;
    for (const draw::DrawOp& op : draw(1)) {
      if (const auto* run = std::get_if<draw::op::DrawGlyphRun>(&op)) {
        out.insert(out.end(), run->glyph_indices.begin(), run->glyph_indices.end());
      }
    }
    return out;
  };
  // Close, maximise, minimise: the buttons are drawn right to left.
  EXPECT_EQ(glyphs(), (std::vector<std::uint16_t>{0xE8BB, 0xE922, 0xE921}));
  (void)w::show_window(hwnd, w::SW_SHOWMAXIMIZED);
  EXPECT_EQ(glyphs(), (std::vector<std::uint16_t>{0xE8BB, 0xE923, 0xE921}));
}

// Without any icon font on the system the format is none for the thread.
TEST_F(CaptionButtonsTest, NoIconFontLeavesTheLineDrawings) {
  // SetUp cleared the slot, so this drawing runs the real lookup; a made flag without a format is
  // how its failure is remembered.
  const std::vector<draw::DrawOp> ops = draw(1);
  EXPECT_TRUE(caption_glyph_format().made);
  EXPECT_FALSE(caption_glyph_format().format);
  EXPECT_TRUE(std::ranges::none_of(ops, [](const draw::DrawOp& op) { return std::holds_alternative<draw::op::DrawGlyphRun>(op); }));
  EXPECT_TRUE(std::ranges::any_of(ops, [](const draw::DrawOp& op) { return std::holds_alternative<draw::op::DrawLine>(op); }));
}

// Moving the pointer onto the close button draws the buttons again, and
// nothing else of the window.
TEST_F(CaptionButtonsTest, ANewHoveredButtonRepaintsOnlyTheButtons) {
  render::WindowRender& render = *data().render;
  // Drops what showing the window has collected, so that only the hover's damage is left to
  // examine.
  render.pending = {};
  const float width = static_cast<float>(w::get_client_rect(hwnd).width()) / render::window_scale(hwnd);
  // Ten in from the right and ten down lies within the close button. Non-client mouse messages
  // carry screen coordinates, hence the conversion.
  const w::Point over_close = w::client_to_screen(hwnd, {static_cast<std::int32_t>(width) - 10, 10});
  // For this message the WPARAM is the hit-test code, which becomes the hovered button.
  w::send_message(hwnd, w::WM_NCMOUSEMOVE, static_cast<w::WParam>(w::HTCLOSE),
                  w::make_lparam(over_close.x, over_close.y));
  EXPECT_EQ(data().hovered_caption_button, w::HTCLOSE);
  const float height = static_cast<float>(w::get_client_rect(hwnd).height()) / render::window_scale(hwnd);
  const surface::Damage damage = surface::take_damage(render.pending, *surface->root_view, {0, 0, width, height});
  // Asserted first, as std::get throws when the variant holds another alternative, such as one
  // that is not a list of rectangles.
  ASSERT_TRUE(std::holds_alternative<std::vector<render::DipRect>>(damage));
  const std::vector<render::DipRect>& rects = std::get<1>(damage);
  ASSERT_EQ(rects.size(), 1u);
  // Three buttons of 46 make 138: the area covers them all, not just the one now hovered.
  EXPECT_FLOAT_EQ(rects[0].left, width - 138);
  EXPECT_FLOAT_EQ(rects[0].top, 0);
  EXPECT_FLOAT_EQ(rects[0].right, width);
  EXPECT_FLOAT_EQ(rects[0].bottom, 32);
}

}  // namespace
}  // namespace qel_platform_windows::app_window
