/*
 * Checks cursor choice on two levels. Some tests inject mouse moves into a shown window, pump its
 * messages and read back the handles that were set, covering the way from input to cursor. The
 * others ask `cursor_at` or the two shape functions directly and compare shapes, with no message
 * involved.
 */
#include "qel_platform_windows/input/cursor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "os/window/input.h"
#include "os/window/testing.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::input {
namespace {

namespace w = os::window;
using view::ViewKind;
using view::ViewRef;

// A shown main window whose root view holds a 200 x 100 box (node 2) with a
// 50 x 50 child (node 3) at its top left.
class CursorTest : public testing::UiFixture {
 protected:
  // The tests' points rely on these frames: (10, 10) lies in the child, (100, 50) in the box
  // alone.
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    surface->root_view->frame = {0, 0, 800, 600};
    box = add(*surface->root_view, 2, {0, 0, 200, 100});
    child = add(*box, 3, {0, 0, 50, 50});
  }
  // The views and the surface are let go before the base fixture tears down, so the test holds
  // none of them by then.
  void TearDown() override {
    child.reset();
    box.reset();
    surface.reset();
    UiFixture::TearDown();
  }
  static ViewRef add(view::View& parent, view::NodeId id, view::RectF frame, ViewKind kind = ViewKind::Plain) {
    ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    view::insert_child(parent, *v, nullptr);
    return v;
  }

  // The system cursor the window shows after the pointer moved to a client
  // point (0 when hidden).
  std::uint32_t shown_at(int x, int y) {
    w::send_input(w::MouseInput{.message = w::WM_MOUSEMOVE, .screen = w::client_to_screen(hwnd, {x, y})});
    run_loop::pump_waiting();
    const std::vector<os::Hcursor> records = w::testing::cursor_records();
    // Records pile up over a test, so the last one counts. All ones means no cursor was set at
    // all, which keeps that apart from 0, the null handle that hides it.
    if (records.empty()) return 0xFFFF'FFFFu;
    return records.back() ? w::system_cursor_id(records.back()) : 0;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  ViewRef box, child;
};

// At (10, 10) the child is hit first, and a byte of 0 passes the choice up: box 15 with child 0
// gives IDC_SIZENS, while box 2 with child 3 stops at the child's IDC_IBEAM.
TEST_F(CursorTest, TheWindowShowsTheCursorOfTheViewUnderThePointer) {
  w::show_window(hwnd, w::SW_SHOWNOACTIVATE);
  struct Case {
    const char* name;
    std::uint8_t box_cursor, child_cursor;
    int x, y;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"grab shows the hand", 9, 0, 10, 10, w::IDC_HAND},
      {"zoom-in shows the cross", 0, 12, 10, 10, w::IDC_CROSS},
      {"none hides it", 16, 0, 10, 10, 0},
      {"the child's own cursor wins", 2, 3, 10, 10, w::IDC_IBEAM},
      {"an auto child takes its parent's", 15, 0, 10, 10, w::IDC_SIZENS},
      {"nothing said: the arrow", 0, 0, 100, 50, w::IDC_ARROW},
      {"no view under the pointer: the arrow", 9, 9, 500, 500, w::IDC_ARROW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->paint_props.edit().cursor = c.box_cursor;
    child->paint_props.edit().cursor = c.child_cursor;
    // The root covers the window: move it aside for the miss.
    surface->root_view->frame.width = c.x >= 500 ? 300 : 800;
    EXPECT_EQ(shown_at(c.x, c.y), c.want);
  }
}

TEST_F(CursorTest, AChangedCursorUnderAStillPointerIsShownAfterTheBatch) {
  w::show_window(hwnd, w::SW_SHOWNOACTIVATE);
  ASSERT_EQ(shown_at(10, 10), w::IDC_ARROW);
  const std::size_t before = w::testing::cursor_records().size();
  // Editing the property here does not raise `cursor_changed`, so the first refresh returns at
  // once.
  child->paint_props.edit().cursor = 2;
  refresh_cursor(*surface);
  EXPECT_EQ(w::testing::cursor_records().size(), before) << "nothing changed as far as mounting said";
  // With the flag up, the refresh sends WM_SETCURSOR to the window under the resting pointer:
  // exactly one more record.
  surface->window_tables.borrow_mut()->cursor_changed = true;
  refresh_cursor(*surface);
  ASSERT_EQ(w::testing::cursor_records().size(), before + 1);
  EXPECT_EQ(w::system_cursor_id(w::testing::cursor_records().back()), w::IDC_HAND);
  EXPECT_FALSE(surface->window_tables.borrow()->cursor_changed);
}

TEST_F(CursorTest, TextInputsAndSelectableTextShowTheIBeam) {
  ViewRef field = add(*surface->root_view, 4, {300, 0, 100, 30}, ViewKind::Input);
  EXPECT_EQ(cursor_at(*surface->root_view, 310, 10), (CursorShape{CursorShape::Kind::System, w::IDC_IBEAM, {}}));
  // x = 250 lies between the box, which ends at 200, and the field, which starts at 300.
  EXPECT_EQ(cursor_at(*surface->root_view, 250, 10), (CursorShape{CursorShape::Kind::System, w::IDC_ARROW, {}}));
  (void)field;
}

// Claims every point and answers by the distance from its own left edge.
class CursorContent : public view::Host {
 public:
  bool hit_test(float, float, float, float) const override { return true; }
  std::optional<view::CursorChoice> cursor(float x, float) const override {
    return x < 5 ? std::optional<view::CursorChoice>(6) : std::optional<view::CursorChoice>(13);
  }
};

TEST_F(CursorTest, HostedContentAnswersForItsRectangle) {
  box->side.edit().hosted.push_back({qel_util::Rc<view::Host>(new CursorContent), {100, 0, 50, 50}});
  // `cursor_at` takes off the rectangle's origin before asking: 102 becomes 2, below 5, so choice
  // 6; 120 becomes 20, so choice 13, hidden.
  EXPECT_EQ(cursor_at(*surface->root_view, 102, 10), (CursorShape{CursorShape::Kind::System, w::IDC_SIZEWE, {}}));
  EXPECT_EQ(cursor_at(*surface->root_view, 120, 10), (CursorShape{CursorShape::Kind::Hidden, 0, {}}));
}

TEST(CursorShapes, EveryStyleByteHasItsCursor) {
  EXPECT_FALSE(shape_of_style(0).has_value()) << "auto is decided by content";
  EXPECT_FALSE(shape_of_style(29).has_value());
  EXPECT_EQ(shape_of_style(16)->kind, CursorShape::Kind::Hidden);
  // Byte 16 is absent because a hidden shape carries no system cursor id.
  const std::pair<std::uint8_t, std::uint32_t> table[] = {
      {1, w::IDC_ARROW},     {2, w::IDC_HAND},      {3, w::IDC_IBEAM},     {4, w::IDC_WAIT},
      {5, w::IDC_APPSTARTING}, {6, w::IDC_HELP},    {7, w::IDC_CROSS},     {8, w::IDC_SIZEALL},
      {9, w::IDC_HAND},      {10, w::IDC_SIZEALL},  {11, w::IDC_NO},       {12, w::IDC_CROSS},
      {13, w::IDC_CROSS},    {14, w::IDC_SIZEWE},   {15, w::IDC_SIZENS},   {17, w::IDC_SIZENWSE},
      {18, w::IDC_SIZENESW}, {19, w::IDC_SIZEWE},   {20, w::IDC_SIZENS},   {21, w::IDC_SIZENS},
      {22, w::IDC_SIZEWE},   {23, w::IDC_SIZENS},   {24, w::IDC_SIZEWE},   {25, w::IDC_SIZENESW},
      {26, w::IDC_SIZENWSE}, {27, w::IDC_SIZENWSE}, {28, w::IDC_SIZENESW}};
  for (const auto& [style, idc] : table) EXPECT_EQ(shape_of_style(style)->idc, idc) << int(style);
  EXPECT_EQ(shape_of_choice(2)->idc, w::IDC_IBEAM);
  // 12 is the last choice with a system cursor; 14 is known by its kind, and 15 is the first out
  // of range.
  EXPECT_EQ(shape_of_choice(12)->idc, w::IDC_HELP);
  EXPECT_EQ(shape_of_choice(14)->kind, CursorShape::Kind::Own);
  EXPECT_FALSE(shape_of_choice(15).has_value());
}

}  // namespace
}  // namespace qel_platform_windows::input
