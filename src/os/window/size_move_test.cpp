/*
 * Checks the modal move and size loop under both its drives, scripted offsets and injected mouse
 * input, by the messages it sends and the rectangle it leaves. Windows run drag_proc, which notes
 * each proposed rectangle, may post or snap, and hands the message on to recording_proc;
 * loop_messages then filters the recorded calls. The loop runs nested inside the pump or the send,
 * so the script or the input that ends it has to be in place beforehand.
 */
#include "os/window/size_move.h"

#include <gtest/gtest.h>

#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

// What the drag procedure saw of the loop's rectangles, and what it does.
std::vector<Rect> g_proposed;
bool g_post_on_first_moving = false;
int32_t g_snap_width = 0;  // WM_SIZING: the width made a multiple of this

// The rectangle is noted before any snapping, so g_proposed holds what the loop offered, not what
// the procedure gave back.
LResult drag_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_MOVING || message == WM_SIZING) {
    Rect& r = *reinterpret_cast<Rect*>(lparam);
    g_proposed.push_back(r);
    // Tested after the push, so a size of 1 means the first step; g_proposed must be empty when
    // the drag begins.
    if (message == WM_MOVING && g_post_on_first_moving && g_proposed.size() == 1) {
      (void)post_message(hwnd, WM_APP, 0, 0);
    }
    // Only the left edge gives way, which suits the WMSZ_LEFT drags below. The division rounds
    // down: a width of 186 with a snap of 50 becomes 150.
    if (message == WM_SIZING && g_snap_width != 0) r.left = r.right - (r.width() / g_snap_width) * g_snap_width;
  }
  return recording_proc(hwnd, message, wparam, lparam);
}

class SizeMove : public WindowFixture {
 public:
  // The globals outlive the fixture, so each test has to start from cleared ones.
  void SetUp() override {
    WindowFixture::SetUp();
    g_proposed.clear();
    g_post_on_first_moving = false;
    g_snap_width = 0;
    ASSERT_TRUE(register_class(WindowClass{u"DragWindow", 0, drag_proc}).has_value());
  }

  // Pumping and then clearing keeps the creation's messages out of the compared sequences. A
  // function that returns a value cannot use ASSERT_TRUE, so a failed creation is reported and
  // gives a null handle.
  Hwnd make(Rect r = {100, 100, 500, 400}) {
    auto h = create_window(CreateParams{0, u"DragWindow", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left, r.top,
                                        r.width(), r.height()});
    EXPECT_TRUE(h.has_value());
    testing::pump_until_idle();
    g_calls.clear();
    return h.value_or(Hwnd{});
  }

  // The loop's messages and what it dispatched, in order.
  static std::vector<uint32_t> loop_messages(Hwnd h) {
    std::vector<uint32_t> out;
    for (uint32_t m : messages_of(g_calls, h)) {
      if (m == WM_ENTERSIZEMOVE || m == WM_EXITSIZEMOVE || m == WM_MOVING || m == WM_SIZING ||
          m == WM_WINDOWPOSCHANGING || m == WM_WINDOWPOSCHANGED || m == WM_MOVE || m == WM_SIZE || m == WM_APP ||
          m == WM_GETMINMAXINFO) {
        out.push_back(m);
      }
    }
    return out;
  }

  testing::Injector in;
};

TEST_F(SizeMove, AScriptedCaptionDragStepsThroughTheLoopAndDispatchesWhatIsPostedMeanwhile) {
  const Hwnd h = make();
  g_post_on_first_moving = true;
  // Offsets count from the start of the drag, not from the previous step: the left edge goes to
  // 110, 120 and 130.
  testing::script_size_move({{10, 0}, {20, 5}, {30, 10}});
  in.move({300, 110});  // the caption
  in.button_down();
  testing::pump_until_idle();
  const std::vector<uint32_t> step{WM_MOVING, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE};
  std::vector<uint32_t> expected{WM_ENTERSIZEMOVE};
  for (int i = 0; i < 3; ++i) {
    expected.insert(expected.end(), step.begin(), step.end());
    if (i == 0) expected.push_back(WM_APP);  // posted during the first step
  }
  expected.push_back(WM_EXITSIZEMOVE);
  EXPECT_EQ(loop_messages(h), expected);
  EXPECT_EQ(g_proposed, (std::vector<Rect>{{110, 100, 510, 400}, {120, 105, 520, 405}, {130, 110, 530, 410}}));
  EXPECT_EQ(get_window_rect(h), (Rect{130, 110, 530, 410}));
  const auto command = std::find_if(g_calls.begin(), g_calls.end(), [](const Call& c) { return c.message == WM_SYSCOMMAND; });
  ASSERT_NE(command, g_calls.end());
  EXPECT_EQ(command->wparam, SC_MOVE | HTCAPTION);
  in.button_up();
}

TEST_F(SizeMove, ADragWithTheMouseFollowsThePointerAndTakesTheRelease) {
  const Hwnd h = make();
  in.move({300, 110});
  in.button_down();
  in.move({350, 160});
  // The release is queued before the loop starts, yet the loop still sees the button down, because
  // the key state is that of the press being handled.
  in.button_up();
  testing::pump_until_idle();
  EXPECT_EQ(loop_messages(h), (std::vector<uint32_t>{WM_ENTERSIZEMOVE, WM_MOVING, WM_WINDOWPOSCHANGING,
                                                      WM_WINDOWPOSCHANGED, WM_MOVE, WM_EXITSIZEMOVE}));
  EXPECT_EQ(get_window_rect(h), (Rect{150, 150, 550, 450}));
  for (const Call& c : g_calls) {
    EXPECT_NE(c.message, WM_LBUTTONUP) << "the loop took the release";
    EXPECT_NE(c.message, WM_NCLBUTTONUP);
  }
  EXPECT_EQ(get_capture(), Hwnd{});
  // Escape puts the window back where the drag began.
  g_calls.clear();
  in.move({300, 160});
  in.button_down();
  // Shifts the window by (100, 140) first, so Escape has something to undo.
  in.move({400, 300});
  in.key(VK_ESCAPE);
  testing::pump_until_idle();
  EXPECT_EQ(get_window_rect(h), (Rect{150, 150, 550, 450}));
  EXPECT_EQ(loop_messages(h).back(), WM_EXITSIZEMOVE);
  in.button_up();
  testing::pump_until_idle();
}

TEST_F(SizeMove, SizingMovesTheDraggedEdgeWithinTheTrackSizesAndTakesTheProceduresRectangle) {
  const Hwnd h = make();
  // The second offset puts the left edge at 450, a width of 50; raised to the minimum of 136, the
  // left edge becomes 500 - 136 = 364.
  testing::script_size_move({{-50, 0}, {350, 0}});
  send_message(h, WM_SYSCOMMAND, SC_SIZE | WMSZ_LEFT, 0);
  // The track sizes first; below 136 pixels the right edge stays.
  EXPECT_EQ(loop_messages(h).front(), WM_GETMINMAXINFO);
  EXPECT_EQ(g_proposed, (std::vector<Rect>{{50, 100, 500, 400}, {364, 100, 500, 400}}));
  for (const Call& c : g_calls) {
    if (c.message == WM_SIZING) {
      EXPECT_EQ(c.wparam, WMSZ_LEFT);
    }
  }
  EXPECT_EQ(get_window_rect(h), (Rect{364, 100, 500, 400}));
  // A procedure that snaps the width: its rectangle is the one taken.
  g_snap_width = 50;
  g_proposed.clear();
  // This drag starts from 364, so the loop offers 314 and the snap to 150 moves the left edge to
  // 350.
  testing::script_size_move({{-50, 0}});
  send_message(h, WM_SYSCOMMAND, SC_SIZE | WMSZ_LEFT, 0);
  EXPECT_EQ(g_proposed, (std::vector<Rect>{{314, 100, 500, 400}}));
  EXPECT_EQ(get_window_rect(h), (Rect{350, 100, 500, 400}));
}

TEST_F(SizeMove, NothingMovesWhatCannotMoveOrHasNothingToDriveIt) {
  struct Case {
    const char* name;
    uint32_t style;
    int show;           // before the command
    bool script;
    uint32_t command;
  };
  // The case without a script comes last and relies on the refused commands before it having used
  // up theirs; a leftover script would drive its loop.
  const Case cases[] = {
      {"maximised", WS_OVERLAPPEDWINDOW, SW_MAXIMIZE, true, SC_MOVE},
      {"minimised", WS_OVERLAPPEDWINDOW, SW_MINIMIZE, true, SC_MOVE},
      {"no sizing frame", WS_OVERLAPPED | WS_CAPTION, SW_SHOW, true, SC_SIZE | WMSZ_RIGHT},
      {"no button held and no script", WS_OVERLAPPEDWINDOW, SW_SHOW, false, SC_MOVE},
  };
  for (const Case& c : cases) {
    auto h = create_window(CreateParams{0, u"DragWindow", u"", c.style, 100, 100, 400, 300}).value();
    show_window(h, c.show);
    // Read after show_window, since maximising or minimising changes the rectangle.
    const Rect before = get_window_rect(h);
    g_calls.clear();
    if (c.script) testing::script_size_move({{40, 40}});
    send_message(h, WM_SYSCOMMAND, c.command, 0);
    for (uint32_t m : messages_of(g_calls, h)) EXPECT_NE(m, WM_ENTERSIZEMOVE) << c.name;
    EXPECT_EQ(get_window_rect(h), before) << c.name;
    (void)destroy_window(h);
  }
}

}  // namespace
}  // namespace os::window
