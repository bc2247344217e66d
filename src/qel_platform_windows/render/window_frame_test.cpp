#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/render/motion_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <thread>

#include "os/clock/compositor.h"
#include "os/draw/device_context.h"
#include "os/draw/draw_values.h"
#include "os/window/dwm.h"
#include "os/window/metrics.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "os/gfx/composition.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "os/gfx/gfx_values.h"
#include "os/gfx/presentation.h"
#include "os/gfx/swap_chain.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/gfx/device.h"
#include "os/sync/waitable.h"
#include "os/testing/fault.h"
#include "os/testing/sleepers.h"
#include "os/sync/wait_service.h"
#include "os/text/testing.h"
#include "os/window/window_values.h"
#include "qel_core/style/text_values.h"
#include "qel_core/style/transform_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/frame_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/measure.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::render {
namespace {

namespace vu = qel_core::records;
namespace w = os::window;

constexpr uint32_t kBox = 0x336699FFu;     // composed: 0xFF336699
constexpr uint32_t kBorder = 0xCC0000FFu;  // composed: 0xFFCC0000
constexpr uint32_t kOther = 0x00AA00FFu;

// Waits up to `timeout` for the wait thread's first MSG_FRAME_READY for
// `hwnd`, then a little more for any further one; answers how many came
// (taken off the queue).
int wait_for_frame_ready(w::Hwnd hwnd, std::chrono::milliseconds timeout) {
  const auto take = [hwnd] {
    int count = 0;
    w::Msg msg{};
    while (w::peek_message(msg, hwnd, window::MSG_FRAME_READY, window::MSG_FRAME_READY, 1)) ++count;
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int count = 0;
  while (count == 0 && std::chrono::steady_clock::now() < deadline) {
    count += take();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return count + take();
}

// A headless main window whose root view is mounted by the surface's own
// drain, drawn by the window procedure, and composed by manual blanks.
class WindowFrameTest : public testing::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    system = text::new_text_system(u"DejaVu Sans");
  }

  // Gives the node a new background colour through the sink and delivers it.
  void recolour(vu::NodeId node, uint32_t colour) {
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = colour;
    std::vector<vu::ViewUpdate> change;
    change.emplace_back(vu::SetPaint{.node = node, .paint = paint});
    sink->submit_view_ops(std::move(change));
    deliver();
  }
  // After the first frame: the node recoloured twice, each change painted,
  // with the presents recorded from the changes on (the caller stops it).
  void recolour_twice_recording(vu::NodeId node) {
    ASSERT_TRUE(paint_if_asked());
    (void)composed();
    os::gfx::set_present_recording_for_testing(true);
    os::gfx::present_recorder().clear();
    for (uint32_t colour : {0xFF00FFFFu, 0x0000FFFFu}) {
      recolour(node, colour);
      ASSERT_TRUE(paint_if_asked()) << colour;
    }
  }
  // One blank, then the MSG_FRAME_READY the frame wait posts for it,
  // dispatched; false when none came.
  bool blank_and_frame_ready(std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    os::clock::Compositor::get().step_for_testing();
    if (wait_for_frame_ready(hwnd, timeout) == 0) return false;
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    return true;
  }
  os::gfx::ComposedImage composed() {
    os::clock::Compositor::get().step_for_testing();
    auto image = os::gfx::composed_image_for_testing(hwnd);
    EXPECT_TRUE(image.has_value());
    return image.value_or(os::gfx::ComposedImage{});
  }

  std::shared_ptr<const text::TextLines> hello_lines() {
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = "Hello";
    qel_core::text::TextRun run;
    run.start = 0;
    run.end = 5;
    run.style.family = qel_core::style::intern_family_name("DejaVu Sans");
    run.style.size = 16;
    run.style.color = 0x000000FFu;
    params->styled.runs.push_back(run);
    text_params = params;
    auto block = text::build_block(*system, params, {});
    return text::layout_lines(*system, *block, 80, false);
  }

  // Node 2: a 200 x 100 box at (10, 20) with a 4 px border; node 3: a text
  // at (5, 5) inside it; node 4: a second box at (300, 20), 50 x 50.
  std::vector<vu::ViewUpdate> boxes() {
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = kBox;
    paint->border_widths = {4, 4, 4, 4};
    paint->border_colors = {kBorder, kBorder, kBorder, kBorder};
    auto other = std::make_shared<vu::NodePaint>();
    other->background_color = kOther;
    auto lines = hello_lines();
    std::vector<vu::ViewUpdate> updates;
    updates.emplace_back(vu::CreateView{.node = 2, .kind = vu::ViewKind::Plain});
    updates.emplace_back(vu::CreateView{.node = 3, .kind = vu::ViewKind::Text});
    updates.emplace_back(vu::CreateView{.node = 4, .kind = vu::ViewKind::Plain});
    updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2});
    updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 2, .child = 3});
    updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 4});
    updates.emplace_back(vu::SetFrame{.frame = {10, 20, 200, 100}, .node = 2});
    updates.emplace_back(vu::SetFrame{.frame = {5, 5, 80, 30}, .node = 3});
    updates.emplace_back(vu::SetFrame{.frame = {300, 20, 50, 50}, .node = 4});
    updates.emplace_back(vu::SetPaint{.node = 2, .paint = paint});
    updates.emplace_back(vu::SetPaint{.node = 4, .paint = other});
    updates.emplace_back(
        vu::SetTextLayout{.node = 3, .params = text_params, .layout = lines, .box = {0, 0, 80, 30}});
    return updates;
  }

  // Node 5: a 100 x 50 canvas at (20, 140) drawing `list`.
  static std::vector<vu::ViewUpdate> canvas_view(std::shared_ptr<const testing::ListDrawing> list) {
    std::vector<vu::ViewUpdate> updates;
    updates.emplace_back(vu::CreateView{.node = 5, .kind = vu::ViewKind::Canvas});
    updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 5});
    updates.emplace_back(vu::SetFrame{.frame = {20, 140, 100, 50}, .node = 5});
    updates.emplace_back(vu::SetCanvas{.node = 5, .list = std::move(list)});
    return updates;
  }

  std::shared_ptr<text::TextSystem> system;
  std::shared_ptr<const qel_core::text::TextParams> text_params;
};

TEST_F(WindowFrameTest, MountedBoxesArePaintedPresentedAndComposed) {
  sink->submit_view_ops(boxes());
  deliver();
  // The mount's repaint requests asked for one paint.
  ASSERT_TRUE(paint_if_asked());
  EXPECT_FALSE(paint_if_asked());
  const os::gfx::ComposedImage image = composed();
  ASSERT_GT(image.width, 360u);
  ASSERT_GT(image.height, 130u);
  struct Probe {
    const char* name;
    uint32_t x, y, expected;
  };
  const Probe probes[] = {
      {"outside every box", 5, 5, 0xFFFFFFFFu},
      {"the border's left edge", 11, 60, 0xFFCC0000u},
      {"the border's bottom edge", 100, 118, 0xFFCC0000u},
      {"the box inside its border", 150, 100, 0xFF336699u},
      {"just past the box", 211, 60, 0xFFFFFFFFu},
      {"the second box", 320, 40, 0xFF00AA00u},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(image.pixel(p.x, p.y), p.expected);
  }
  // The text's glyphs darken part of its area (box at 15..95, 25..55).
  int dark = 0;
  for (uint32_t y = 25; y < 55; ++y) {
    for (uint32_t x = 15; x < 95; ++x) {
      const uint32_t px = image.pixel(x, y);
      if (((px >> 16) & 0xFF) < 0x20 && ((px >> 8) & 0xFF) < 0x40) ++dark;
    }
  }
  EXPECT_GT(dark, 20);
}

// A mounted card of 16 boxes that moves is drawn from one capture frame
// after frame, at its new place each time.
// The page's first frame (the main window's first with the application's
// views) keeps only its rows' runs from its present on, as the window's
// first frame does, and shows the same pixels; the frames after it keep
// their memory.
TEST_F(WindowFrameTest, ThePagesFirstFrameKeepsOnlyItsRunsFromItsPresentOn) {
  surface::request_redraw_all(*surface);
  ASSERT_TRUE(paint_if_asked()) << "the empty paint, before the page";
  (void)composed();
  const os::Ref<os::gfx::SwapChain> chain = app_window::window_data_of(hwnd)->render->target->chain;
  const auto shown_packed = [&] {
    os::clock::Compositor::get().step_for_testing();
    auto lock = chain->lock();
    const os::Ref<os::draw::PixelBuffer> shown = chain->visible_buffer();
    return shown && shown->packed();
  };
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  EXPECT_TRUE(shown_packed());
  EXPECT_EQ(composed().pixel(50, 60), 0xFF336699u);
  recolour(2, 0x00FF00FFu);
  ASSERT_TRUE(paint_if_asked());
  EXPECT_FALSE(shown_packed()) << "a later frame keeps its memory";
  EXPECT_EQ(composed().pixel(50, 60), 0xFF00FF00u);
}

TEST_F(WindowFrameTest, AMovingCardIsDrawnFromOneCaptureFrameAfterFrame) {
  auto paint = std::make_shared<vu::NodePaint>();
  paint->background_color = kBox;
  auto dot = std::make_shared<vu::NodePaint>();
  dot->background_color = kOther;
  std::vector<vu::ViewUpdate> updates;
  updates.emplace_back(vu::CreateView{.node = 2, .kind = vu::ViewKind::Plain});
  updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2});
  updates.emplace_back(vu::SetFrame{.frame = {10, 20, 100, 80}, .node = 2});
  updates.emplace_back(vu::SetPaint{.node = 2, .paint = paint});
  for (vu::NodeId id = 10; id < 26; ++id) {
    updates.emplace_back(vu::CreateView{.node = id, .kind = vu::ViewKind::Plain});
    updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 2, .child = id});
    updates.emplace_back(vu::SetFrame{.frame = {static_cast<float>(id - 10) * 6, 2, 4, 4}, .node = id});
    updates.emplace_back(vu::SetPaint{.node = id, .paint = dot});
  }
  sink->submit_view_ops(std::move(updates));
  deliver();
  ASSERT_TRUE(paint_if_asked());
  (void)composed();  // the blank lets the chain take the next frame
  view::ViewRef card = surface->mount_table.borrow()->views.at(2);
  const auto entry = [&]() { return motion_cache::thread_cache().entry_of({hwnd.value, 2}, *card); };
  const os::draw::Bitmap* first = nullptr;
  for (float x : {30.0f, 50.0f}) {
    card->frame.x = x;
    card->motion_countdown = 2;
    view::mark_moved(*card);
    ASSERT_TRUE(paint_if_asked());
    ASSERT_NE(entry(), nullptr) << x;
    if (first == nullptr) first = entry()->capture.bitmap.get();
    EXPECT_EQ(entry()->capture.bitmap.get(), first) << x;
    EXPECT_EQ(entry()->change_count, 0) << x;
    EXPECT_EQ(entry()->surface_key, surface->key) << "a capture keeps the surface it was drawn for";
    const os::gfx::ComposedImage image = composed();
    EXPECT_EQ(image.pixel(static_cast<std::uint32_t>(x) + 90, 60), 0xFF336699u) << x;
    EXPECT_EQ(image.pixel(static_cast<std::uint32_t>(x) + 1, 23), 0xFF00AA00u) << x << ": its first box";
    EXPECT_EQ(image.pixel(static_cast<std::uint32_t>(x) - 2, 60), 0xFFFFFFFFu) << x;
  }
}

// A canvas view's display list, as the engine sends it, is replayed and
// composed with the window's next frame; its slot colours the rectangle.
TEST_F(WindowFrameTest, ACanvasListIsReplayedIntoTheNextFrame) {
  namespace cp = qel_core::paint;
  sink->submit_view_ops(
      canvas_view(testing::list_drawing({testing::slot_style(cp::OpKind::FillStyle, 0),
                                         testing::canvas_op(cp::OpKind::FillRect, {10, 10, 30, 20}),
                                         testing::color_style(cp::OpKind::StrokeStyle, kOther),
                                         testing::canvas_op(cp::OpKind::LineWidth, {4}),
                                         testing::canvas_op(cp::OpKind::StrokeRect, {60, 10, 30, 30})},
                                        {testing::color_slot(kBorder)})));
  deliver();
  ASSERT_TRUE(paint_if_asked());
  const os::gfx::ComposedImage image = composed();
  EXPECT_EQ(image.pixel(45, 165), 0xFFCC0000u) << "the filled rectangle in the slot's colour";
  EXPECT_EQ(image.pixel(80, 150), 0xFF00AA00u) << "the stroked rectangle's edge";
  EXPECT_EQ(image.pixel(95, 165), 0xFFFFFFFFu) << "inside the stroke the page shows";
  EXPECT_EQ(image.pixel(22, 142), 0xFFFFFFFFu) << "outside the drawing";
}

TEST_F(WindowFrameTest, AColourChangePresentsOnlyTheChangedBoxsArea) {
  sink->submit_view_ops(boxes());
  deliver();
  recolour_twice_recording(4);
  // The second paint came before the chain could take a frame: it is drawn
  // at the frame wait's message after the next blank.
  EXPECT_EQ(os::gfx::present_recorder().snapshot().size(), 1u);
  ASSERT_TRUE(blank_and_frame_ready());
  EXPECT_FALSE(blank_and_frame_ready(std::chrono::milliseconds(100))) << "one frame, one message";
  const auto presents = os::gfx::present_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_EQ(presents.size(), 2u);
  // The other buffer was never drawn: the first change fills it whole; the
  // second redraws the box in both buffers' stale areas.
  EXPECT_TRUE(presents[0].dirty.empty());
  ASSERT_FALSE(presents[1].dirty.empty());
  // The box with the one-pixel margin of its world bounds.
  for (const auto& r : presents[1].dirty) {
    EXPECT_GE(r.left, 299);
    EXPECT_LE(r.right, 351);
  }
  const os::gfx::ComposedImage image = composed();
  EXPECT_EQ(image.pixel(320, 40), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(150, 100), 0xFF336699u);
  // A third change draws only what reaches its area: the other box and its
  // text child are walked but not drawn.
  auto context = app_window::window_data_of(hwnd)->render->target->context;
  context->set_recording_for_testing(true);
  recolour(4, 0xFF00FFFFu);
  w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
  const auto ops = context->recorded_for_testing();
  context->set_recording_for_testing(false);
  int fills = 0;
  int glyphs = 0;
  for (const auto& op : ops) {
    if (std::holds_alternative<os::draw::op::FillRectangle>(op)) ++fills;
    if (std::holds_alternative<os::draw::op::DrawGlyphRun>(op)) ++glyphs;
    EXPECT_FALSE(std::holds_alternative<os::draw::op::DrawRectangle>(op)) << "the other box's border";
  }
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(glyphs, 0);
  EXPECT_EQ(composed().pixel(320, 40), 0xFFFF00FFu);
}

// A view whose shader reads what lies behind it cannot be redrawn in part:
// a change that only overlaps it draws and presents it whole.
TEST_F(WindowFrameTest, AChangeTouchingABackdropSamplingShaderPresentsTheShaderViewWhole) {
  std::vector<vu::ViewUpdate> updates = boxes();
  auto program = std::make_shared<qel_core::tree::ShaderProgram>();
  program->flags = 2;  // samples the backdrop
  auto shader = std::make_shared<qel_core::tree::BoundShader>();
  shader->program = program;
  updates.emplace_back(vu::SetShader{.node = 2, .shader = shader});
  // Node 5: a small box over the shader box's middle.
  updates.emplace_back(vu::CreateView{.node = 5, .kind = vu::ViewKind::Plain});
  updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 5});
  updates.emplace_back(vu::SetFrame{.frame = {100, 60, 20, 20}, .node = 5});
  sink->submit_view_ops(std::move(updates));
  deliver();
  recolour_twice_recording(5);
  ASSERT_TRUE(blank_and_frame_ready());
  const auto presents = os::gfx::present_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_EQ(presents.size(), 2u);
  ASSERT_FALSE(presents[1].dirty.empty());
  // The shader box (10, 20) to (210, 120), grown by a pixel, is presented.
  bool whole_box = false;
  for (const auto& r : presents[1].dirty) {
    whole_box |= r.left <= 9 && r.top <= 19 && r.right >= 211 && r.bottom >= 121;
    EXPECT_LE(r.right, 300) << "the second box stays out";
  }
  EXPECT_TRUE(whole_box);
  EXPECT_EQ(composed().pixel(110, 70), 0xFF0000FFu);
}

// A view that paints the whole damage opaque leaves the window's clear out;
// any view that might let the window's background show keeps it, and the
// pixels are those of the clear followed by the views either way.
TEST_F(WindowFrameTest, TheClearIsLeftOutOnlyUnderAViewPaintingTheWholeDamageOpaque) {
  constexpr uint32_t kCover = 0x336699FFu;       // composed: 0xFF336699
  constexpr uint32_t kHalfOverWhite = 0xFF99B2CCu;  // kCover at half opacity over white
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  const w::Rect client = w::get_client_rect(hwnd);
  const float width = static_cast<float>(client.width()), height = static_cast<float>(client.height());
  const uint32_t right = static_cast<uint32_t>(client.width()) - 1;
  const uint32_t bottom = static_cast<uint32_t>(client.height()) - 1;
  surface::request_redraw_all(*surface);
  ASSERT_TRUE(paint_if_asked()) << "the empty paint, before the views";
  (void)composed();
  auto context = app_window::window_data_of(hwnd)->render->target->context;
  const auto clears = [&] {
    const auto ops = context->recorded_for_testing();
    context->set_recording_for_testing(false);
    return std::ranges::count_if(ops, [](const os::draw::DrawOp& op) {
      return std::holds_alternative<os::draw::op::Clear>(op);
    });
  };
  const auto near = [](uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 32; shift += 8) {
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2) {
        return false;
      }
    }
    return true;
  };
  // Node 3, empty and first, paints nothing; node 2 covers the window.
  auto cover = std::make_shared<vu::NodePaint>();
  cover->background_color = kCover;
  std::vector<vu::ViewUpdate> mount;
  mount.emplace_back(vu::CreateView{.node = 3, .kind = vu::ViewKind::Plain});
  mount.emplace_back(vu::CreateView{.node = 2, .kind = vu::ViewKind::Plain});
  mount.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 3});
  mount.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2});
  mount.emplace_back(vu::SetFrame{.frame = {0, 0, width, height}, .node = 2});
  mount.emplace_back(vu::SetPaint{.node = 2, .paint = cover});
  context->set_recording_for_testing(true);
  sink->submit_view_ops(std::move(mount));
  deliver();
  ASSERT_TRUE(paint_if_asked());
  EXPECT_EQ(clears(), 0) << "the window's first frame with the cover, into a buffer never drawn";
  {
    const os::gfx::ComposedImage image = composed();
    EXPECT_EQ(image.pixel(0, 0), 0xFF336699u);
    EXPECT_EQ(image.pixel(right, bottom), 0xFF336699u);
  }
  struct Case {
    const char* name;
    vu::RectF frame;
    uint32_t colour;
    float opacity;
    float radius;
    bool cleared;
    uint32_t x, y, pixel;  // a probe the clear decides
  };
  // Each case follows the last: the buffers hold the cover's colour, which
  // a wrongly left-out clear would show.
  const Case cases[] = {
      {"over the whole window", {0, 0, width, height}, kCover, 1, 0, false, right, bottom, 0xFF336699u},
      {"one pixel short of the right edge", {0, 0, width - 1, height}, kCover, 1, 0, true, right, 5, kWhite},
      {"one pixel below the top", {0, 1, width, height - 1}, kCover, 1, 0, true, 5, 0, kWhite},
      {"half a pixel short of the bottom", {0, 0, width, height - 0.5f}, kCover, 1, 0, true, 5, bottom, 0xFF99B2CCu},
      {"a translucent colour", {0, 0, width, height}, 0x33669980u, 1, 0, true, 5, 5, kHalfOverWhite},
      {"at half opacity", {0, 0, width, height}, kCover, 0.5f, 0, true, 5, 5, kHalfOverWhite},
      {"with rounded corners", {0, 0, width, height}, kCover, 1, 12, true, 0, 0, kWhite},
      {"over the whole window again", {0, 0, width, height}, kCover, 1, 0, false, 0, 0, 0xFF336699u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = c.colour;
    paint->opacity = c.opacity;
    paint->radii = {c.radius, c.radius, c.radius, c.radius};
    std::vector<vu::ViewUpdate> change;
    change.emplace_back(vu::SetFrame{.frame = c.frame, .node = 2});
    change.emplace_back(vu::SetPaint{.node = 2, .paint = paint});
    context->set_recording_for_testing(true);
    sink->submit_view_ops(std::move(change));
    deliver();
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    EXPECT_EQ(clears() > 0, c.cleared);
    const os::gfx::ComposedImage image = composed();
    EXPECT_PRED2(near, image.pixel(c.x, c.y), c.pixel);
    const bool half = c.colour != kCover || c.opacity < 1;
    EXPECT_PRED2(near, image.pixel(right / 2, bottom / 2), half ? kHalfOverWhite : 0xFF336699u);
  }
}

TEST_F(WindowFrameTest, AHiddenOrTransparentViewDrawsNothingAndLosesItsDamage) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  sink->submit_view_ops(boxes());
  deliver();
  for (float opacity : {0.0f, 1.0f, nan}) {
    SCOPED_TRACE(opacity);
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = kOther;
    paint->opacity = opacity;
    std::vector<vu::ViewUpdate> updates;
    updates.emplace_back(vu::SetPaint{.node = 2, .paint = paint});
    sink->submit_view_ops(std::move(updates));
    deliver();
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    const os::gfx::ComposedImage image = composed();
    if (opacity == 1) {
      // Shown between the two: the box really is drawn again and hidden again.
      EXPECT_EQ(image.pixel(150, 100), 0xFF00AA00u);
      continue;
    }
    EXPECT_EQ(image.pixel(150, 100), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(30, 40), 0xFFFFFFFFu);  // its text child neither
    auto state = surface->mount_table.borrow();
    EXPECT_FALSE(state->views.at(2)->subtree_damaged);
  }
}

TEST_F(WindowFrameTest, OpacityAndClipsApplyToTheWholeSubtree) {
  struct Case {
    const char* name;
    float opacity;
    bool clip;
    uint32_t child_pixel;    // at (30, 60), where the child covers the box
    uint32_t outside_pixel;  // at (250, 60), where only the child reaches
  };
  // The box (node 2, 200 x 100 at (10, 20)) in red, its child (node 3) in
  // blue from (5, 5) to (300, 60) in the box.
  sink->submit_view_ops(boxes());
  deliver();
  const Case cases[] = {
      {"opaque", 1, false, 0xFF0000FFu, 0xFF0000FFu},
      // Half of the group over white: the child hides the red below it.
      {"half as one group", 0.5f, false, 0xFF7F7FFFu, 0xFF7F7FFFu},
      {"clipped to the box", 1, true, 0xFF0000FFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = std::make_shared<vu::NodePaint>();
    box->background_color = 0xFF0000FFu;
    box->opacity = c.opacity;
    box->clip = c.clip;
    auto child = std::make_shared<vu::NodePaint>();
    child->background_color = 0x0000FFFFu;
    std::vector<vu::ViewUpdate> updates;
    updates.emplace_back(vu::SetFrame{.frame = {5, 5, 295, 55}, .node = 3});
    updates.emplace_back(vu::SetPaint{.node = 2, .paint = box});
    updates.emplace_back(vu::SetPaint{.node = 3, .paint = child});
    updates.emplace_back(vu::SetTextLayout{.node = 3, .params = text_params, .layout = nullptr, .box = {}});
    sink->submit_view_ops(std::move(updates));
    deliver();
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    const os::gfx::ComposedImage image = composed();
    const auto near = [](uint32_t got, uint32_t want) {
      for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2) {
          return false;
        }
      }
      return true;
    };
    EXPECT_PRED2(near, image.pixel(30, 60), c.child_pixel);
    EXPECT_PRED2(near, image.pixel(250, 60), c.outside_pixel);
  }
}

TEST_F(WindowFrameTest, AfterDeviceLossTheNextFrameIsWholeOnANewDevice) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  auto data = app_window::window_data_of(hwnd);
  ASSERT_TRUE(data && data->render && data->render->target);
  // The lost device's generation, not its address: the allocator may give
  // the new device the freed one's address.
  const uint64_t lost_generation = data->render->target->device->generation();
  const uint64_t thread_generation = gfx::device_generation();
  os::gfx::testing::lose_device();
  qel_testing::CapturingLogger logger;
  os::gfx::set_present_recording_for_testing(true);
  os::gfx::present_recorder().clear();
  w::invalidate_rect(hwnd, nullptr, false);
  ASSERT_TRUE(paint_if_asked());
  const auto presents = os::gfx::present_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_TRUE(presents[0].dirty.empty());
  EXPECT_NE(data->render->target->device->generation(), lost_generation);
  EXPECT_FALSE(data->render->target->device->lost());
  EXPECT_EQ(gfx::device_generation(), thread_generation + 1);
  EXPECT_EQ(data->render->target->generation, thread_generation + 1);
  ASSERT_FALSE(logger.lines.empty());
  EXPECT_NE(logger.lines[0].find(gfx::kDeviceLost), std::string::npos);
  EXPECT_EQ(composed().pixel(150, 100), 0xFF336699u);
}

TEST_F(WindowFrameTest, AResizedWindowGetsAWholeFrameAtItsNewSizeAndAnEmptyOneOnePixel) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  (void)composed();
  auto data = app_window::window_data_of(hwnd);
  ASSERT_TRUE(data && data->render && data->render->target);
  struct Case {
    const char* name;
    int32_t width, height;
  };
  const Case cases[] = {{"smaller", 400, 300}, {"no client area", 0, 0}};
  os::gfx::set_present_recording_for_testing(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::gfx::present_recorder().clear();
    w::set_window_pos(hwnd, {}, 0, 0, c.width, c.height, w::SWP_NOMOVE);
    const w::Rect client = w::get_client_rect(hwnd);
    // An empty client area has nothing to paint: the frame comes through
    // the procedure's MSG_FRAME_READY (the last blank let the chain take one).
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    const auto presents = os::gfx::present_recorder().snapshot();
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_TRUE(presents[0].dirty.empty());
    const WindowTarget& t = *data->render->target;
    EXPECT_EQ(t.width, static_cast<uint32_t>(std::max(client.width(), 1)));
    EXPECT_EQ(t.height, static_cast<uint32_t>(std::max(client.height(), 1)));
    EXPECT_EQ(t.chain->desc().width, t.width);
    EXPECT_EQ(t.chain->desc().flags, os::gfx::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT)
        << "resized with the flags it was made with";
    (void)composed();
  }
  os::gfx::set_present_recording_for_testing(false);
}

// A host shown by a visual of its own, with a one-pixel chain in it.
class ComposedHost final : public view::Host {
 public:
  explicit ComposedHost(os::gfx::comp::CompositionDevice& device) {
    visual_ = *device.create_visual();
    auto d = gfx::thread_device();
    chain = *os::gfx::create_swap_chain_for_composition(*(*d)->d3d_device, {.width = 1, .height = 1});
    (void)visual_->set_content(chain.get());
  }
  bool composited(std::optional<os::Hwnd>) const override { return true; }
  bool place(os::Hwnd, const PixelPlacement* placement) override {
    placed.push_back(placement ? std::optional<PixelPlacement>(*placement) : std::nullopt);
    return true;
  }
  os::gfx::comp::Visual* visual() const override { return visual_.get(); }
  std::vector<std::optional<PixelPlacement>> placed;
  os::Ref<os::gfx::SwapChain> chain;

 private:
  os::Ref<os::gfx::comp::Visual> visual_;
};

TEST_F(WindowFrameTest, AHostLayerLinkMakesFramesWholeWithTheViewsAfterAHostOnALayerAboveIt) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  // Two changes drawn first: the back buffers then hold only damage, and
  // the next frame would be partial without the link.
  for (uint32_t colour : {0x00FF00FFu, 0x0000FFFFu}) {
    (void)composed();
    recolour(4, colour);
    (void)paint_if_asked();
    (void)blank_and_frame_ready(std::chrono::milliseconds(200));
  }
  auto data = app_window::window_data_of(hwnd);
  ASSERT_TRUE(data->render->target->buffers.has_value());
  FrameHosts& hosts = data->render->hosts;
  hosts.composition = *compose::create_window_composition(hwnd);
  hosts.layer_link = hosts.composition;
  // The host sits in the first box, whose text child is drawn after it.
  const auto host = qel_util::Rc<ComposedHost>::make(*hosts.composition->device);
  {
    auto table = surface->mount_table.borrow();
    view::attach_host(*table->views.at(2), host, {20, 10, 40, 30});
  }
  os::gfx::comp::set_commit_recording_for_testing(true);
  os::gfx::set_present_recording_for_testing(true);
  os::gfx::present_recorder().clear();
  recolour(4, 0xFF00FFFFu);
  ASSERT_TRUE(paint_if_asked());
  // The chain takes the frame at the next blank.
  if (os::gfx::present_recorder().snapshot().empty()) {
    ASSERT_TRUE(blank_and_frame_ready());
  }
  const auto presents = os::gfx::present_recorder().snapshot();
  const auto commits = os::gfx::comp::commit_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  os::gfx::comp::set_commit_recording_for_testing(false);
  os::gfx::comp::commit_recorder().clear();
  ASSERT_EQ(hosts.composition->layers.size(), 1u);
  const os::gfx::SwapChain& layer = *hosts.composition->layers[0].swap_chain;
  ASSERT_EQ(presents.size(), 2u);
  EXPECT_EQ(presents[0].chain, layer.id()) << "the layer first";
  EXPECT_EQ(presents[0].sync_interval, 0u);
  EXPECT_EQ(presents[1].sync_interval, 1u);
  EXPECT_TRUE(presents[1].dirty.empty()) << "a small change, drawn whole";
  ASSERT_EQ(host->placed.size(), 1u);
  ASSERT_TRUE(host->placed[0]);
  EXPECT_EQ(host->placed[0]->width, 40);
  ASSERT_FALSE(commits.empty());
  // The window drew into its own chain before it had a composition: that
  // chain would be hidden by the composition, so the frame went to a chain
  // for composition, shown first under the root.
  ASSERT_TRUE(data->render->target->composition);
  EXPECT_EQ(commits.back().targets.at(0).contents,
            (std::vector<uint64_t>{data->render->target->chain->id(), host->chain->id(), layer.id()}));

  // The drawing below the layer fails: the frame is a failed drawing,
  // nothing is presented.
  // A blank, so that the chain takes the next frame at once.
  (void)blank_and_frame_ready(std::chrono::milliseconds(200));
  qel_testing::CapturingLogger log;
  os::gfx::set_present_recording_for_testing(true);
  os::gfx::present_recorder().clear();
  os::testing::fail_next(os::draw::kFaultEndDraw, 1, static_cast<uint32_t>(os::E_FAIL.value));
  recolour(4, 0x0000FFFFu);
  ASSERT_TRUE(paint_if_asked());
  EXPECT_TRUE(os::gfx::present_recorder().snapshot().empty());
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0].rfind("ERROR qel_platform_windows::render: drawing failed: ", 0), 0u) << log.lines[0];
  surface->mount_table.borrow()->views.at(2)->side.edit().hosted.clear();
}

TEST_F(WindowFrameTest, AMountedBoxTurnedInPerspectiveIsWarpedIntoTheFrame) {
  // Node 4, the green 50 x 50 box at (300, 20), turned 45 degrees about its
  // vertical axis seen from 100 away: its left side comes nearer (about
  // 303 to 75 tall, from y 15 to 75), its right side goes back (to x 340).
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  auto turned = std::make_shared<vu::NodeTransform>();
  turned->steps = {{static_cast<std::uint8_t>(qel_core::style::StepKind::Perspective), 100},
                   {static_cast<std::uint8_t>(qel_core::style::StepKind::RotateY), 45}};
  turned->width = 50;
  turned->height = 50;
  std::vector<vu::ViewUpdate> updates;
  updates.emplace_back(vu::SetTransform{.node = 4, .transform = turned});
  sink->submit_view_ops(std::move(updates));
  deliver();
  // The change asks for a paint; the chain takes it at the next blank.
  ASSERT_TRUE(paint_if_asked());
  ASSERT_TRUE(blank_and_frame_ready());
  const os::gfx::ComposedImage image = composed();
  EXPECT_EQ(image.pixel(325, 45), 0xFF00AA00u) << "the middle";
  EXPECT_EQ(image.pixel(306, 17), 0xFF00AA00u) << "the near side reaches above the flat box";
  EXPECT_EQ(image.pixel(345, 45), 0xFFFFFFFFu) << "the far side ends before the flat box";
  EXPECT_EQ(image.pixel(150, 100), 0xFF336699u) << "the other boxes are drawn as before";
}

TEST_F(WindowFrameTest, OneDirtyRectangleClipsAlignedSeveralThroughAMaskedLayer) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  // Both buffers drawn whole, so the next frames are only their damage.
  (void)composed();
  auto context = app_window::window_data_of(hwnd)->render->target->context;
  struct Case {
    const char* name;
    std::vector<qel_core::records::NodeId> changed;
    bool masked;
  };
  const Case cases[] = {
      {"one box: its rectangle, as an aligned clip", {4}, false},
      {"two boxes apart: one layer masked by both", {2, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Twice, so that the last frame's rectangles are the same ones.
    for (int round = 0; round < 2; ++round) {
      context->set_recording_for_testing(true);
      std::vector<vu::ViewUpdate> change;
      for (qel_core::records::NodeId node : c.changed) {
        auto paint = std::make_shared<vu::NodePaint>();
        paint->background_color = round == 0 ? 0x123456FFu : kOther;
        change.emplace_back(vu::SetPaint{.node = node, .paint = paint});
      }
      sink->submit_view_ops(std::move(change));
      deliver();
      ASSERT_TRUE(paint_if_asked());
      (void)composed();
    }
    const auto ops = context->recorded_for_testing();
    context->set_recording_for_testing(false);
    ASSERT_FALSE(ops.empty());
    int masks = 0;
    int clips = 0;
    for (const auto& op : ops) {
      if (const auto* l = std::get_if<os::draw::op::PushLayer>(&op); l && l->mask) {
        if (std::holds_alternative<os::draw::GeometryGroup>(l->mask->shape())) ++masks;
      }
      if (std::holds_alternative<os::draw::op::PushClip>(op)) ++clips;
    }
    // Each frame repaints its own and the last frame's rectangles (the
    // very first change after the whole frames is whole itself).
    EXPECT_EQ(masks, c.masked ? 2 : 0);
    if (!c.masked) {
      EXPECT_GE(clips, 1);
    }
  }
}

TEST_F(WindowFrameTest, TheWindowsDpiScalesTheDrawing) {
  // The monitor turns to 144 DPI: the window takes the suggested rectangle
  // (its client area 1.5 times as large) and draws its new size at once.
  const w::Rect before = w::get_client_rect(hwnd);
  os::window::testing::set_monitor_dpi(144);
  const w::Rect after = w::get_client_rect(hwnd);
  EXPECT_NEAR(after.width(), before.width() * 1.5, 0.5);
  EXPECT_NEAR(after.height(), before.height() * 1.5, 0.5);
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  // The resize's own frame holds the chain until the next blank.
  ASSERT_TRUE(blank_and_frame_ready());
  const os::gfx::ComposedImage image = composed();
  os::window::testing::set_monitor_dpi(0);
  EXPECT_EQ(image.width, static_cast<uint32_t>(after.width()));
  // The second box (300, 20, 50 x 50 DIPs) covers pixels 450 ... 525.
  EXPECT_EQ(image.pixel(460, 40), 0xFF00AA00u);
  EXPECT_EQ(image.pixel(520, 100), 0xFF00AA00u);
  EXPECT_EQ(image.pixel(530, 100), 0xFFFFFFFFu);
  EXPECT_EQ(image.pixel(300, 100), 0xFF336699u);  // the first box, 15 ... 315 wide
}

TEST_F(WindowFrameTest, AFrameAskedForWhileDrawingFollowsThroughAPostedFrameReadyOnTheMainWindowOnly) {
  sink->submit_view_ops(boxes());
  deliver();
  auto data = app_window::window_data_of(hwnd);
  ASSERT_TRUE(data && data->render);
  // A request arriving during the frame (as a window message handled
  // inside it would) is not drawn then, but right after on the main
  // window; another window drops it.
  for (const auto& [main_window, posted] : {std::pair{true, 1}, std::pair{false, 0}}) {
    SCOPED_TRACE(main_window ? "the main window" : "another window");
    data->render->main_window = main_window;
    os::clock::Compositor::get().step_for_testing();  // a blank: the chain takes the next frame
    surface::mark_full_redraw(data->render->pending);
    w::invalidate_rect(hwnd, nullptr, false);
    data->render->rendering = true;
    const FrameReport nested = render_window_frame(*data->render, hwnd, *surface->root_view, 0xFFFFFFFFu);
    EXPECT_FALSE(nested.presented);
    data->render->rendering = false;
    ASSERT_TRUE(paint_if_asked());
    EXPECT_EQ(take_queued(hwnd, window::MSG_FRAME_READY), posted);
  }
}

// A host that runs `during` the first time it is drawn.
class DrawHook final : public view::Host {
 public:
  explicit DrawHook(std::function<void()> during) : during_(std::move(during)) {}
  void draw(RenderPass&, float, float) override {
    if (during_) std::exchange(during_, {})();
  }

 private:
  std::function<void()> during_;
};

// A change made while a window draws: the main window draws it once more
// through a posted MSG_FRAME_READY; another window posts nothing, and the
// change invalidates it as any change does, so its next paint draws it.
TEST_F(WindowFrameTest, AChangeWhileAWindowDrawsComesThroughTheMainWindowsPostOrAnotherWindowsNextPaint) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  auto data = app_window::window_data_of(hwnd);
  ASSERT_TRUE(data && data->render);
  view::ViewRef first, second;
  {
    auto table = surface->mount_table.borrow();
    first = table->views.at(2);
    second = table->views.at(4);
  }
  struct Case {
    const char* what;
    bool main_window;
    uint32_t colour;    // RGBA
    uint32_t composed;  // ARGB
    int posted;
  };
  const Case cases[] = {
      {"the main window", true, 0x00FFFFFFu, 0xFF00FFFFu, 1},
      {"another window", false, 0xFFFF00FFu, 0xFFFFFF00u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data->render->main_window = c.main_window;
    (void)composed();  // a blank: the chain takes the next frame
    // The second box's host, drawn after the first box, recolours it.
    view::attach_host(*second, qel_util::Rc<DrawHook>::make([&] {
                        first->paint_props.edit().background_color = c.colour;
                        view::mark_dirty(*first);
                      }),
                      {0, 0, 10, 10});
    view::mark_dirty(*second);
    ASSERT_TRUE(paint_if_asked());
    EXPECT_EQ(take_queued(hwnd, window::MSG_FRAME_READY), c.posted);
    w::Rect update;
    EXPECT_EQ(w::get_update_rect(hwnd, &update), !c.main_window) << "invalidated during the frame";
    const uint32_t before = composed().pixel(100, 60);
    EXPECT_NE(before, c.composed) << "the frame drew the first box before the change";
    if (c.main_window) {
      w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    } else {
      ASSERT_TRUE(paint_if_asked());
    }
    EXPECT_EQ(composed().pixel(100, 60), c.composed);
    EXPECT_FALSE(paint_if_asked()) << "nothing more asked for";
  }
}

// A grown main window draws its new size whole at WM_SIZE. That frame
// answers the paint the new size asked for and any asked for before it,
// so no second whole frame follows; a change made while it draws comes
// through the posted MSG_FRAME_READY, and one made after it is painted as
// any change is.
// The frame after a resize's draws only its own damage: its buffer holds
// the resize's frame. The frame after it draws its own and that damage
// again, into the buffer that holds the resize's frame.
TEST_F(WindowFrameTest, AfterAResizeTheNextFrameDrawsOnlyItsDamageOverTheResizesFrame) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  (void)composed();
  const w::Rect at = w::get_window_rect(hwnd);
  ASSERT_TRUE(w::set_window_pos(hwnd, {}, 0, 0, at.width() + 100, at.height() + 100, w::SWP_NOMOVE | w::SWP_NOZORDER));
  (void)composed();
  const w::Rect client = w::get_client_rect(hwnd);
  const uint32_t right = static_cast<uint32_t>(client.width()) - 5;
  const uint32_t bottom = static_cast<uint32_t>(client.height()) - 5;
  os::gfx::set_present_recording_for_testing(true);
  struct Step {
    const char* name;
    vu::NodeId node;
    uint32_t colour;
  };
  const Step steps[] = {{"the second box recoloured", 4, 0xFF00FFFFu}, {"then the first", 2, 0x00FF00FFu}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    os::gfx::present_recorder().clear();
    recolour(step.node, step.colour);
    ASSERT_TRUE(paint_if_asked());
    const auto presents = os::gfx::present_recorder().snapshot();
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_FALSE(presents[0].dirty.empty()) << "not the whole window";
    const os::gfx::ComposedImage image = composed();
    ASSERT_EQ(image.width, static_cast<uint32_t>(client.width()));
    EXPECT_EQ(image.pixel(320, 40), 0xFFFF00FFu) << "the second box";
    EXPECT_EQ(image.pixel(150, 100), step.node == 2 ? 0xFF00FF00u : 0xFF336699u) << "the first box";
    EXPECT_EQ(image.pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(right, bottom), 0xFFFFFFFFu) << "the area the resize added";
    // The composed image keeps what lies outside each present's damage: the
    // buffer itself must hold every change too.
    const os::Ref<os::gfx::SwapChain> chain = app_window::window_data_of(hwnd)->render->target->chain;
    auto lock = chain->lock();
    std::vector<uint32_t> row(client.width());
    chain->visible_buffer()->read_row(40, reinterpret_cast<uint8_t*>(row.data()));
    EXPECT_EQ(row[320], 0xFFFF00FFu) << "the second box, in the buffer shown";
  }
  os::gfx::set_present_recording_for_testing(false);
}

TEST_F(WindowFrameTest, AGrownMainWindowIsDrawnOnceAtItsNewSizeAndKeepsTheChangesAskedForDuringOrAfter) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  auto data = app_window::window_data_of(hwnd);
  ASSERT_TRUE(data && data->render && data->render->main_window);
  view::ViewRef first, second;
  {
    auto table = surface->mount_table.borrow();
    first = table->views.at(2);
    second = table->views.at(4);
  }
  os::gfx::set_present_recording_for_testing(true);
  const auto grow = [&](int32_t by) {
    (void)composed();  // a blank: the chain takes the next frame
    os::gfx::present_recorder().clear();
    const w::Rect at = w::get_window_rect(hwnd);
    ASSERT_TRUE(w::set_window_pos(hwnd, {}, 0, 0, at.width() + by, at.height() + by, w::SWP_NOMOVE | w::SWP_NOZORDER));
    const auto presents = os::gfx::present_recorder().snapshot();
    ASSERT_EQ(presents.size(), 1u) << "the new size is drawn at once";
    EXPECT_TRUE(presents[0].dirty.empty()) << "whole";
  };
  {
    SCOPED_TRACE("a change waiting for its paint when the window grows");
    recolour(4, 0xFF00FFFFu);
    ASSERT_TRUE(w::get_update_rect(hwnd, nullptr));
    grow(100);
    EXPECT_FALSE(paint_if_asked()) << "the resize's frame answered every paint asked for";
    EXPECT_EQ(take_queued(hwnd, window::MSG_FRAME_READY), 0);
    const os::gfx::ComposedImage image = composed();
    const w::Rect client = w::get_client_rect(hwnd);
    EXPECT_EQ(image.width, static_cast<uint32_t>(client.width()));
    EXPECT_EQ(image.pixel(320, 40), 0xFFFF00FFu) << "drawn by the resize's frame";
  }
  {
    SCOPED_TRACE("a change made after the resize");
    recolour(4, 0x0000FFFFu);
    ASSERT_TRUE(paint_if_asked());
    EXPECT_EQ(composed().pixel(320, 40), 0xFF0000FFu);
  }
  {
    SCOPED_TRACE("a change made while the resize's frame draws");
    // The second box's host, drawn after the first box, recolours it.
    view::attach_host(*second, qel_util::Rc<DrawHook>::make([&] {
                        first->paint_props.edit().background_color = 0x00FFFFFFu;
                        view::mark_dirty(*first);
                      }),
                      {0, 0, 10, 10});
    grow(50);
    EXPECT_FALSE(paint_if_asked());
    ASSERT_EQ(take_queued(hwnd, window::MSG_FRAME_READY), 1) << "the change is drawn right after";
    EXPECT_NE(composed().pixel(100, 60), 0xFF00FFFFu);
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    EXPECT_EQ(composed().pixel(100, 60), 0xFF00FFFFu);
  }
  os::gfx::set_present_recording_for_testing(false);
}

TEST_F(WindowFrameTest, FailuresAreLoggedWithTheirTexts) {
  sink->submit_view_ops(boxes());
  deliver();
  auto data = app_window::window_data_of(hwnd);
  struct Case {
    const char* name;
    bool main_window;
    os::testing::FaultPoint point;
    std::string_view text;
    const char* level;
    bool keeps_target;
  };
  const Case cases[] = {
      {"no swap chain", true, os::gfx::kFaultCreateSwapChain, "cannot create the swap chain: ", "ERROR", false},
      {"a drawing error", true, os::draw::kFaultEndDraw, "drawing failed: ", "ERROR", true},
      {"a failed present", true, os::gfx::kFaultPresent, "present failed: ", "WARN", false},
      {"another window without a swap chain", false, os::gfx::kFaultCreateSwapChain,
       "cannot create a window's swap chain: ", "ERROR", false},
      {"another window's drawing error", false, os::draw::kFaultEndDraw, "drawing a window failed: ", "ERROR",
       true},
      {"another window's failed present", false, os::gfx::kFaultPresent, "present failed: ", "WARN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data->render->main_window = c.main_window;
    data->render->target.reset();
    const std::uint64_t generation = gfx::device_generation();
    qel_testing::CapturingLogger logger;
    os::testing::fail_next(c.point, 1, 0x80004005u);
    w::invalidate_rect(hwnd, nullptr, false);
    ASSERT_TRUE(paint_if_asked());
    bool found = false;
    for (const std::string& line : logger.lines) {
      found = found || (line.starts_with(c.level) && line.find(c.text) != std::string::npos);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(data->render->target != nullptr, c.keeps_target);
    // A failed present is a lost device: the next frame is on a new one.
    EXPECT_EQ(gfx::device_generation(), generation + (c.point.name == os::gfx::kFaultPresent.name ? 1 : 0));
    os::testing::clear_faults();
  }
  data->render->main_window = true;
  w::invalidate_rect(hwnd, nullptr, false);
  ASSERT_TRUE(paint_if_asked());
  EXPECT_EQ(composed().pixel(150, 100), 0xFF336699u);
}

// A frame whose dirty clip cannot be made shows nothing of itself: it is a
// drawing error, and the whole window is drawn again, the damage with it.
TEST_F(WindowFrameTest, ADirtyClipThatCannotBeMadeFailsTheFrameAndTheWindowIsDrawnWhole) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  (void)composed();
  const auto change_boxes = [this](uint32_t colour) {
    for (qel_core::records::NodeId node : {2u, 4u}) recolour(node, colour);
  };
  // The first change fills the other buffer whole; the second is two
  // rectangles apart, clipped through a mask of two geometries.
  change_boxes(0x123456FFu);
  ASSERT_TRUE(paint_if_asked());
  (void)composed();
  change_boxes(0x0000FFFFu);
  os::gfx::set_present_recording_for_testing(true);
  os::gfx::present_recorder().clear();
  qel_testing::CapturingLogger logger;
  os::testing::fail_next(os::draw::kFaultCreate, 1, 0x8007000Eu, {.subject = "geometry"});
  ASSERT_TRUE(paint_if_asked());
  os::testing::clear_faults();
  EXPECT_TRUE(os::gfx::present_recorder().snapshot().empty()) << "the failed frame is not presented";
  bool logged = false;
  for (const std::string& line : logger.lines) {
    logged = logged || (line.starts_with("ERROR") && line.find("drawing failed: ") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  // The window asked for itself again: that frame is whole.
  ASSERT_TRUE(paint_if_asked());
  const auto presents = os::gfx::present_recorder().snapshot();
  os::gfx::set_present_recording_for_testing(false);
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_TRUE(presents[0].dirty.empty());
  const os::gfx::ComposedImage image = composed();
  EXPECT_EQ(image.pixel(150, 100), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(320, 40), 0xFF0000FFu);
}

// Where no view draws, the window shows its background: white, or RGB 10,
// 10, 10 for a dark surface.
TEST_F(WindowFrameTest, TheFrameClearsToTheSurfacesBackground) {
  struct Case {
    const char* name;
    uint8_t dark;
    uint32_t background;
  };
  const Case cases[] = {{"light", 0, 0xFFFFFFFFu}, {"dark", 1, 0xFF0A0A0Au}};
  sink->submit_view_ops(boxes());
  deliver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    surface->dark = c.dark;
    surface::mark_full_redraw(app_window::window_data_of(hwnd)->render->pending);
    w::invalidate_rect(hwnd, nullptr, false);
    ASSERT_TRUE(paint_if_asked());
    const os::gfx::ComposedImage image = composed();
    EXPECT_EQ(image.pixel(5, 5), c.background);
    EXPECT_EQ(image.pixel(250, 200), c.background);
    EXPECT_EQ(image.pixel(150, 100), 0xFF336699u);
  }
  surface->dark = 0;
}

// The dirty clip limits what a frame draws, not what a view sees of itself:
// a box partly inside the damage records its whole visible area, so that
// removing it later repaints all of it.
TEST_F(WindowFrameTest, AViewPartlyInTheDamageRecordsItsWholeVisibleArea) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  (void)composed();
  // The text inside the first box changes colour, twice (both buffers).
  for (int round = 0; round < 2; ++round) {
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = round == 0 ? 0x00FF00FFu : kOther;
    std::vector<vu::ViewUpdate> change;
    change.emplace_back(vu::SetPaint{.node = 3, .paint = paint});
    sink->submit_view_ops(std::move(change));
    deliver();
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    (void)composed();
  }
  {
    auto state = surface->mount_table.borrow();
    const auto& visible = state->views.at(2)->visible_rect;
    ASSERT_TRUE(visible.has_value());
    EXPECT_LE(visible->left, 10);
    EXPECT_LE(visible->top, 20);
    EXPECT_GE(visible->right, 210);
    EXPECT_GE(visible->bottom, 120);
  }
  std::vector<vu::ViewUpdate> removal;
  removal.emplace_back(vu::RemoveView{.node = 2});
  sink->submit_view_ops(std::move(removal));
  deliver();
  w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
  const os::gfx::ComposedImage image = composed();
  EXPECT_EQ(image.pixel(150, 100), 0xFFFFFFFFu) << "the box is gone where the text never was";
  EXPECT_EQ(image.pixel(30, 40), 0xFFFFFFFFu);
  EXPECT_EQ(image.pixel(320, 40), 0xFF00AA00u);
}

// A page of 84 cells (80 in a grid, 4 beyond the window's right edge): a
// frame of a small damage passes over the cells it misses, and every cell
// still shows and records what a walk over all of them would give, through
// changes of one cell (colour, a move out of and into the window, hiding)
// and a move of the page itself.
TEST_F(WindowFrameTest, FramesPassOverTheCellsOfAWidePageTheDamageMissesAndEveryCellKeepsItsMarks) {
  constexpr vu::NodeId kPage = 2, kFirst = 10;
  constexpr int kCells = 84;
  constexpr uint32_t kCell = 0x336699FFu, kRecoloured = 0xFF0000FFu;
  struct Cell {
    vu::RectF frame;
    uint32_t colour = kCell;
    bool hidden = false;
  };
  std::vector<Cell> cells(kCells);
  float page_x = 0, page_y = 0;
  const auto paint_of = [](const Cell& c) {
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = c.colour;
    paint->hidden = c.hidden;
    return paint;
  };
  std::vector<vu::ViewUpdate> mount;
  mount.emplace_back(vu::CreateView{.node = kPage, .kind = vu::ViewKind::Plain});
  mount.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = kPage});
  mount.emplace_back(vu::SetFrame{.frame = {0, 0, 800, 600}, .node = kPage});
  for (int i = 0; i < kCells; ++i) {
    const vu::NodeId node = kFirst + static_cast<vu::NodeId>(i);
    cells[i].frame = i < 80 ? vu::RectF{static_cast<float>((i % 10) * 20 + 2), static_cast<float>((i / 10) * 20 + 2), 16, 16}
                            : vu::RectF{static_cast<float>(1000 + 20 * (i - 80)), 2, 16, 16};
    mount.emplace_back(vu::CreateView{.node = node, .kind = vu::ViewKind::Plain});
    mount.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = kPage, .child = node});
    mount.emplace_back(vu::SetFrame{.frame = cells[i].frame, .node = node});
    mount.emplace_back(vu::SetPaint{.node = node, .paint = paint_of(cells[i])});
    // As the engine sends it for a styled element: a transform of no steps.
    mount.emplace_back(vu::SetTransform{.node = node, .transform = std::make_shared<vu::NodeTransform>()});
  }
  sink->submit_view_ops(std::move(mount));
  deliver();
  ASSERT_TRUE(paint_if_asked());
  (void)composed();
  const auto frame_after = [&](std::vector<vu::ViewUpdate> change) {
    sink->submit_view_ops(std::move(change));
    deliver();
    w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    return composed();
  };
  // Where each cell shows and what it records: its box grown by one pixel,
  // cut to the window; nothing for a hidden cell or one outside.
  const auto check_cells = [&](const os::gfx::ComposedImage& image) {
    auto state = surface->mount_table.borrow();
    for (int i = 0; i < kCells; ++i) {
      SCOPED_TRACE(i);
      const Cell& c = cells[i];
      const float left = page_x + c.frame.x, top = page_y + c.frame.y;
      const view::View& v = *state->views.at(kFirst + static_cast<vu::NodeId>(i));
      const bool shown = !c.hidden && left < 800 && top < 600;
      if (!shown) {
        EXPECT_FALSE(v.visible_rect.has_value());
        EXPECT_FALSE(v.drawn);
        continue;
      }
      ASSERT_TRUE(v.visible_rect.has_value());
      EXPECT_EQ(*v.visible_rect, (view::PixelRect{std::max(left - 1, 0.0f), std::max(top - 1, 0.0f),
                                                  std::min(left + c.frame.width + 1, 800.0f),
                                                  std::min(top + c.frame.height + 1, 600.0f)}));
      EXPECT_TRUE(v.drawn);
      const uint32_t rgba = c.colour;
      const uint32_t argb = 0xFF000000u | (rgba >> 8);
      EXPECT_EQ(image.pixel(static_cast<uint32_t>(left + 8), static_cast<uint32_t>(top + 8)), argb);
    }
  };
  // Whole frames (each buffer's first) visit every cell; so do the first
  // two frames of a damage, the second keeping their record.
  check_cells(frame_after({}));
  for (const int i : {5, 6, 7}) {
    cells[i].colour = 0x00AA00FFu;
    check_cells(frame_after({vu::SetPaint{.node = kFirst + static_cast<vu::NodeId>(i), .paint = paint_of(cells[i])}}));
  }

  // A cell far from the damage is passed over: a mark written on it
  // meanwhile stays.
  const view::PixelRect sentinel{1, 2, 3, 4};
  {
    auto state = surface->mount_table.borrow();
    state->views.at(kFirst + 79)->visible_rect = sentinel;
  }
  cells[0].colour = kRecoloured;
  (void)frame_after({vu::SetPaint{.node = kFirst, .paint = paint_of(cells[0])}});
  {
    auto state = surface->mount_table.borrow();
    EXPECT_EQ(state->views.at(kFirst + 79)->visible_rect, sentinel);
    state->views.at(kFirst + 79)->visible_rect = view::PixelRect{
        page_x + cells[79].frame.x - 1, page_y + cells[79].frame.y - 1, page_x + cells[79].frame.x + 17,
        page_y + cells[79].frame.y + 17};
  }

  struct Step {
    const char* name;
    std::function<std::vector<vu::ViewUpdate>()> change;
    // A place the change left (page coordinates), white after it.
    std::optional<std::pair<float, float>> vacated;
  };
  const auto move = [&](int i, float x, float y) {
    cells[i].frame.x = x;
    cells[i].frame.y = y;
    return std::vector<vu::ViewUpdate>{
        vu::SetFrame{.frame = cells[i].frame, .node = kFirst + static_cast<vu::NodeId>(i)}};
  };
  const auto set_hidden = [&](int i, bool hidden) {
    cells[i].hidden = hidden;
    return std::vector<vu::ViewUpdate>{
        vu::SetPaint{.node = kFirst + static_cast<vu::NodeId>(i), .paint = paint_of(cells[i])}};
  };
  const Step steps[] = {
      {"a cell moved out of the window", [&] { return move(22, 900, 300); }, std::pair{42.0f, 42.0f}},
      {"a cell from beyond the edge moved into an empty place", [&] { return move(81, 300, 200); }, std::nullopt},
      {"a cell moved within the page", [&] { return move(33, 400, 400); }, std::pair{62.0f, 62.0f}},
      {"a cell hidden", [&] { return set_hidden(44, true); }, std::pair{82.0f, 82.0f}},
      {"the page moved",
       [&] {
         page_x = 5;
         page_y = 7;
         return std::vector<vu::ViewUpdate>{vu::SetFrame{.frame = {5, 7, 800, 600}, .node = kPage}};
       },
       std::nullopt},
      {"a cell shown again after the page moved", [&] { return set_hidden(44, false); }, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const os::gfx::ComposedImage image = frame_after(step.change());
    check_cells(image);
    if (step.vacated) {
      EXPECT_EQ(image.pixel(static_cast<uint32_t>(page_x + step.vacated->first + 8),
                            static_cast<uint32_t>(page_y + step.vacated->second + 8)),
                0xFFFFFFFFu);
    }
    // Then a small change elsewhere, whose frame passes over this one's.
    cells[1].colour = cells[1].colour == kCell ? kRecoloured : kCell;
    check_cells(frame_after({vu::SetPaint{.node = kFirst + 1, .paint = paint_of(cells[1])}}));
  }
}

// A row wide enough to be walked with a record of its children by area,
// its boxes inside the window, at and across each of its edges and beyond
// them, under a parent placed at an offset, moved by a transform and scaled
// by one: every box shows where its window rectangle meets the window and
// leaves the pixel beside it as it was, on the first frame (which has no
// record to skip children with) and on the frames of a change elsewhere
// that make the record and then use it.
TEST_F(WindowFrameTest, ABoxAtOrAcrossTheWindowsEdgeOfAWideRowIsDrawnWhereItMeetsTheWindow) {
  constexpr vu::NodeId kRow = 2, kFirst = 10;
  constexpr float kSide = 16;
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  const w::Rect client = w::get_client_rect(hwnd);
  const auto kW = static_cast<float>(client.width()), kH = static_cast<float>(client.height());
  ASSERT_GT(kW, 400);
  ASSERT_GT(kH, 300);
  // Where each box lies in the window (its left and top; 16 x 16 there).
  const std::vector<std::pair<float, float>> boxes{
      {100, 100},                   // inside
      {-8, 200},                    // across the left edge
      {300, -8},                    // across the top edge
      {kW - kSide, 150},            // inside, touching the right edge
      {kW - 8, 250},                // across the right edge
      {kW, 280},                    // just past the right edge
      {250, kH - 8},                // across the bottom edge
      {200, kH - kSide},            // inside, touching the bottom edge
      {kW - 8, kH - 8},             // across the bottom right corner
      {kW + 1000, 100},             // far beyond the right edge
      {100, kH + 1000},             // far below
  };
  constexpr int kFillers = 64;  // far outside: the row has enough children for a record
  struct Case {
    const char* name;
    vu::RectF row;      // the row's frame
    float dx = 0, dy = 0;  // the row's transform: a translation ...
    float scale = 1;       // ... then a scale about its top left
    uint32_t colour;       // the boxes' (RGBA): no case shows what the one before left
  };
  const Case cases[] = {
      {"at an offset", {30, 20, 900, 700}, 0, 0, 1, 0x336699FFu},
      {"moved by a transform", {0, 0, 900, 700}, -40, 25, 1, 0x993366FFu},
      {"scaled by a transform", {10, 10, 900, 700}, 0, 0, 2, 0x669933FFu},
  };
  // Each case mounts its row in place of the one before, with nodes of
  // its own.
  vu::NodeId row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<vu::ViewUpdate> mount;
    if (row != 0) mount.emplace_back(vu::RemoveView{row});
    row = row == 0 ? kRow : row + 1000;
    const vu::NodeId first = row + (kFirst - kRow);
    const float ox = c.row.x + c.dx, oy = c.row.y + c.dy;
    mount.emplace_back(vu::CreateView{.node = row, .kind = vu::ViewKind::Plain});
    mount.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = row});
    mount.emplace_back(vu::SetFrame{.frame = c.row, .node = row});
    if (c.dx != 0 || c.dy != 0 || c.scale != 1) {
      auto t = std::make_shared<vu::NodeTransform>();
      using qel_core::style::StepKind;
      t->steps.push_back({static_cast<std::uint8_t>(StepKind::TranslateX), c.dx});
      t->steps.push_back({static_cast<std::uint8_t>(StepKind::TranslateY), c.dy});
      t->steps.push_back({static_cast<std::uint8_t>(StepKind::Scale), c.scale});
      t->origin_x.value = 0;
      t->origin_y.value = 0;
      t->width = c.row.width;
      t->height = c.row.height;
      mount.emplace_back(vu::SetTransform{.node = row, .transform = t});
    }
    auto paint = std::make_shared<vu::NodePaint>();
    paint->background_color = c.colour;
    const uint32_t kShown = 0xFF000000u | (c.colour >> 8);
    const auto add = [&](vu::NodeId node, float wx, float wy) {
      mount.emplace_back(vu::MountView{paint,
                                       {(wx - ox) / c.scale, (wy - oy) / c.scale, kSide / c.scale, kSide / c.scale},
                                       node, row});
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) add(first + static_cast<vu::NodeId>(i), boxes[i].first, boxes[i].second);
    for (int i = 0; i < kFillers; ++i) add(first + 100 + static_cast<vu::NodeId>(i), 3000 + 20.0f * i, 3000);
    sink->submit_view_ops(std::move(mount));
    deliver();
    if (row == kRow) {
      ASSERT_TRUE(paint_if_asked());
    } else {
      w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
    }
    const auto check = [&](const os::gfx::ComposedImage& image) {
      for (const auto& [x, y] : boxes) {
        SCOPED_TRACE(::testing::Message() << "the box at " << x << ", " << y);
        const float left = std::max(x, 0.0f), top = std::max(y, 0.0f);
        const float right = std::min(x + kSide, kW), bottom = std::min(y + kSide, kH);
        if (left < right && top < bottom) {
          EXPECT_EQ(image.pixel(static_cast<uint32_t>((left + right) / 2), static_cast<uint32_t>((top + bottom) / 2)),
                    kShown);
          // The corners of its visible part, and the pixels just beside it.
          EXPECT_EQ(image.pixel(static_cast<uint32_t>(left), static_cast<uint32_t>(top)), kShown);
          EXPECT_EQ(image.pixel(static_cast<uint32_t>(right - 1), static_cast<uint32_t>(bottom - 1)), kShown);
          if (x >= 1) {
            EXPECT_EQ(image.pixel(static_cast<uint32_t>(x - 1), static_cast<uint32_t>(top)), kWhite);
          }
          if (y >= 1) {
            EXPECT_EQ(image.pixel(static_cast<uint32_t>(left), static_cast<uint32_t>(y - 1)), kWhite);
          }
        } else if (x < kW + 100 || y < kH + 100) {
          // Next to the edge: the window's last pixels beside it stay.
          EXPECT_EQ(image.pixel(static_cast<uint32_t>(std::min(x, kW - 1)), static_cast<uint32_t>(std::min(y + 8, kH - 1))),
                    kWhite);
        }
      }
    };
    check(composed());
    // A change elsewhere: the first frame of the damage makes the row's
    // record, the next one passes over the children the damage misses.
    for (const uint32_t colour : {0x00AA00FFu, c.colour}) {
      auto changed = std::make_shared<vu::NodePaint>();
      changed->background_color = colour;
      std::vector<vu::ViewUpdate> change;
      change.emplace_back(vu::SetPaint{.node = first + 100, .paint = changed});
      sink->submit_view_ops(std::move(change));
      deliver();
      w::send_message(hwnd, window::MSG_FRAME_READY, 0, 0);
      check(composed());
    }
  }
}

// A window with a composition draws into a chain for composition, which
// keeps its alpha: a transparent background shows through where no view
// draws.
TEST_F(WindowFrameTest, AComposedWindowPresentsAChainThatKeepsItsAlpha) {
  auto data = app_window::window_data_of(hwnd);
  auto composition = compose::create_window_composition(hwnd);
  ASSERT_TRUE(composition.has_value());
  data->render->hosts.composition = *composition;
  data->render->target.reset();
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());
  ASSERT_TRUE(data->render->target);
  const WindowTarget& t = *data->render->target;
  EXPECT_TRUE(t.composition);
  EXPECT_FALSE(t.chain->opaque());
  EXPECT_EQ(t.chain->window(), w::Hwnd{});
  EXPECT_EQ((*composition)->chain.get(), t.chain.get()) << "the composition shows the window's chain";
  (void)composed();
  surface::mark_full_redraw(data->render->pending);
  ASSERT_TRUE(render_window_frame(*data->render, hwnd, *surface->root_view, 0).presented);
  const os::gfx::ComposedImage image = composed();
  EXPECT_EQ(image.pixel(150, 100), 0xFF336699u);
  EXPECT_EQ(image.pixel(5, 5) >> 24, 0u) << "transparent where no view draws";
  // Dropping the target takes the chain off the composition's visual.
  drop_target(*data->render);
  EXPECT_EQ((*composition)->chain, nullptr);
  data->render->hosts.composition.reset();
}

TEST_F(WindowFrameTest, AResizedWindowWaitsForItsChainOnlyWhileOnScreen) {
  sink->submit_view_ops(boxes());
  deliver();
  ASSERT_TRUE(paint_if_asked());  // the chain's frame is taken: no blank yet
  auto data = app_window::window_data_of(hwnd);
  struct Case {
    const char* name;
    bool cloaked;
    bool blank_during_wait;
    bool presented;
    bool logged;
  };
  const Case cases[] = {
      {"no blank within the wait", false, false, false, true},
      {"a blank during the wait", false, true, true, false},
      {"a cloaked window does not wait", true, false, false, false},
  };
  int32_t width = 600;
  os::gfx::set_present_recording_for_testing(true);
  // The wait runs on a manual clock, so that the blank or the time-out comes
  // while the window procedure waits (it sleeps on the clock then), however
  // late a loaded machine runs either thread.
  const auto manual = std::make_shared<os::clock::ManualClock>();
  os::clock::install(manual);
  struct RealClockAgain {
    ~RealClockAgain() { os::clock::install(nullptr); }
  } real_clock_again;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel_testing::CapturingLogger logger;
    os::window::dwm::testing::set_shell_cloaked(hwnd, c.cloaked);
    os::gfx::present_recorder().clear();
    // Once the window procedure sleeps in its wait (two sleepers: it and
    // the blank thread, which sleeps to the next blank in manual mode too),
    // a blank falls or the wait's time passes; a cloaked window's resize
    // that waited wrongly is let go by the time passing.
    std::atomic<bool> returned{false};
    std::thread during([&manual, &returned, &c] {
      const auto until = std::chrono::steady_clock::now() + os::testing::kSleepersWait;
      while (manual->sleepers_for_testing() < 2 && !returned.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (manual->sleepers_for_testing() < 2) {
        EXPECT_TRUE(c.cloaked) << "the resize waits";
        // A resize that still waits, though not where it was looked for,
        // is let go by the time passing: the test fails, not hangs.
        if (!returned.load()) manual->advance(kResizeWait);
      } else if (c.blank_during_wait) {
        os::clock::Compositor::get().step_for_testing();
      } else {
        manual->advance(kResizeWait);
      }
    });
    // The resize draws at once, through the window procedure's WM_SIZE.
    const auto start = manual->now();
    w::set_window_pos(hwnd, {}, 0, 0, width, 400, w::SWP_NOMOVE);
    const auto took = manual->now() - start;
    returned.store(true);
    width -= 20;
    during.join();
    const bool presented = !os::gfx::present_recorder().snapshot().empty();
    EXPECT_EQ(presented, c.presented);
    bool late = false;
    for (const std::string& line : logger.lines) late = late || line.find(kResizedFrameLate) != std::string::npos;
    EXPECT_EQ(late, c.logged);
    if (c.cloaked) {
      EXPECT_LT(took, std::chrono::milliseconds(40));
    }
    if (c.logged) {
      EXPECT_GE(took, std::chrono::milliseconds(45));
    }
    os::window::dwm::testing::set_shell_cloaked(hwnd, false);
    (void)take_queued(hwnd, window::MSG_FRAME_READY);
    // Leave the chain busy again: one blank, one frame that takes it.
    if (!presented) {
      os::clock::Compositor::get().step_for_testing();
      (void)wait_for_frame_ready(hwnd, std::chrono::seconds(2));
      ASSERT_TRUE(render_window_frame(*data->render, hwnd, *surface->root_view, 0xFFFFFFFFu).presented);
    }
  }
  os::gfx::set_present_recording_for_testing(false);
}

TEST_F(WindowFrameTest, WithStatisticsOnEachPresentIsRecorded) {
  sink->submit_view_ops(boxes());
  deliver();
  // Switched on after the drain, which would start a ticker for it (the
  // manual compositor would then hold it).
  surface->frame_stats.replace(std::make_shared<qel_engine::perf::PerfStats>());
  ASSERT_TRUE(paint_if_asked());
  {
  auto series = surface->frame_series.borrow();
  ASSERT_EQ(series->paint.size(), 1u);
  ASSERT_EQ(series->present.size(), 1u);
  ASSERT_EQ(series->drawn.size(), 1u);
  EXPECT_EQ(series->drawn[0], 1.0f);  // the first frame is whole
  EXPECT_GT(series->paint[0].count(), 0);
  }
  surface->frame_stats.replace(nullptr);
}

// A frame that replays a canvas adds its canvas time to the statistics; a
// frame without one adds none.
TEST_F(WindowFrameTest, CanvasTimeIsRecordedForFramesThatDrawACanvas) {
  namespace cp = qel_core::paint;
  sink->submit_view_ops(boxes());
  deliver();
  // Statistics are on only while the frames are drawn: a drain with them
  // on would start a ticker, which the manual compositor would hold.
  const auto stats = std::make_shared<qel_engine::perf::PerfStats>();
  surface->frame_stats.replace(stats);
  ASSERT_TRUE(paint_if_asked());
  surface->frame_stats.replace(nullptr);
  sink->submit_view_ops(canvas_view(testing::list_drawing(
      {testing::color_style(cp::OpKind::FillStyle, kOther), testing::canvas_op(cp::OpKind::FillRect, {10, 10, 30, 20})},
      {})));
  deliver();
  (void)composed();
  surface->frame_stats.replace(stats);
  ASSERT_TRUE(paint_if_asked());
  {
    auto series = surface->frame_series.borrow();
    ASSERT_EQ(series->paint.size(), 2u);
    ASSERT_EQ(series->canvas.size(), 1u) << "only the frame with the canvas";
    EXPECT_GT(series->canvas[0].count(), 0);
    EXPECT_LE(series->canvas[0], series->paint[1]);
  }
  surface->frame_stats.replace(nullptr);
}

TEST(MergeTouchedViews, GoneViewsLeaveAndNewOnesJoinOnce) {
  view::ViewRef kept = view::new_view(2, view::ViewKind::Plain);
  view::ViewRef touched = view::new_view(3, view::ViewKind::Plain);
  std::vector<view::ViewRef> list{kept, view::new_view(4, view::ViewKind::Plain)};
  merge_touched_views(list, {kept, touched, touched});
  ASSERT_EQ(list.size(), 2u) << "the view only the list held is gone; each touched view once";
  EXPECT_EQ(list[0], kept);
  EXPECT_EQ(list[1], touched);
  touched.reset();
  merge_touched_views(list, {});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], kept);
}

class FrameWaitTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
  }
  int frame_ready_messages() { return wait_for_frame_ready(hwnd, std::chrono::seconds(1)); }
  surface::SurfaceRef surface;
  w::Hwnd hwnd;
};

TEST_F(FrameWaitTest, TwoPollsWhileNotReadyArmOneWaitAndGetOneMessage) {
  auto latency = os::sync::create_semaphore(1, 1);
  FrameWait wait(hwnd, latency);
  EXPECT_TRUE(wait.poll_frame_ready());  // signalled at the start
  EXPECT_TRUE(wait.poll_frame_ready());  // still ready: the semaphore is untouched
  wait.presented();
  EXPECT_FALSE(wait.poll_frame_ready());
  EXPECT_FALSE(wait.poll_frame_ready());
  EXPECT_TRUE(wait.shared()->armed.load());
  EXPECT_EQ(wait.shared().use_count(), 2);  // the wait's and one registration's
  os::sync::release_semaphore(*latency);
  EXPECT_EQ(frame_ready_messages(), 1);
  EXPECT_EQ(wait.shared().use_count(), 1);
  EXPECT_FALSE(wait.shared()->armed.load());
  EXPECT_TRUE(wait.poll_frame_ready());
}

TEST_F(FrameWaitTest, ClosingAnArmedWaitReleasesTheCallbacksReferenceOnce) {
  auto latency = os::sync::create_semaphore(0, 1);
  std::weak_ptr<FrameWaitShared> shared;
  {
    FrameWait wait(hwnd, latency);
    shared = wait.shared();
    EXPECT_FALSE(wait.poll_frame_ready());
    EXPECT_EQ(shared.use_count(), 2);
    wait.close();
    EXPECT_EQ(shared.use_count(), 1);
    wait.close();  // closing again releases nothing more
    EXPECT_EQ(shared.use_count(), 1);
  }
  EXPECT_TRUE(shared.expired());
  os::sync::release_semaphore(*latency);
  EXPECT_EQ(frame_ready_messages(), 0);
}

TEST_F(FrameWaitTest, ARegistrationThatFailsFallsBackToReady) {
  auto latency = os::sync::create_semaphore(0, 1);
  FrameWait wait(hwnd, latency);
  os::testing::fail_next(os::sync::kFaultRegisterWait, 1, 5);
  EXPECT_FALSE(wait.poll_frame_ready());
  EXPECT_FALSE(wait.shared()->armed.load());
  EXPECT_EQ(wait.shared().use_count(), 1);
  EXPECT_TRUE(wait.poll_frame_ready());
}

}  // namespace
}  // namespace qel_platform_windows::render
