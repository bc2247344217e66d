/*
 * Tests pointer input from injection to window procedure: frames sent through the injector are
 * routed, coalesced and pumped into pointer_proc, which logs each message in g_calls and the
 * answers of the pointer queries in g_reads. It then calls def_window_proc, the source of the
 * promoted mouse messages, unless g_handles_pointers is set. Where coalescing or capture is at
 * stake, a test queues the whole sequence before it pumps.
 */
#include "os/window/pointer.h"

#include <gtest/gtest.h>

#include "os/window/queue.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

// What the pointer procedure read while it handled each pointer message.
struct PointerRead {
  uint32_t message;
  uint32_t id;
  // Stays empty for a touch, as touch_pressure stays 0 for a pen: the query of the other kind
  // fails.
  std::vector<PointerPenInfo> history;
  uint32_t touch_pressure = 0;
};
// Global because a window procedure is a plain function with no access to the fixture; SetUp
// empties the logs before each test.
std::vector<PointerRead> g_reads;
bool g_handles_pointers = false;  // answers 0 without def_window_proc
std::vector<uint32_t> g_mouse_extra;  // extra info of the mouse messages

LResult pointer_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  g_calls.push_back(Call{hwnd, message, wparam, lparam});
  if (message >= WM_POINTERUPDATE && message <= WM_POINTERCAPTURECHANGED) {
    PointerRead r{message, pointer_id_of(wparam)};
    // Read inside the procedure, while this is the message retrieved last; the next pointer
    // message replaces the coalesced history.
    if (auto h = get_pointer_pen_info_history(r.id)) r.history = *h;
    if (auto t = get_pointer_touch_info(r.id)) r.touch_pressure = t->pressure;
    g_reads.push_back(std::move(r));
    if (g_handles_pointers) return 0;
  }
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
    g_mouse_extra.push_back(static_cast<uint32_t>(get_message_extra_info()));
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

class Pointers : public WindowFixture {
 public:
  void SetUp() override {
    WindowFixture::SetUp();
    g_reads.clear();
    g_handles_pointers = false;
    g_mouse_extra.clear();
    ASSERT_TRUE(register_class(WindowClass{u"PointerWindow", 0, pointer_proc}).has_value());
  }
  Hwnd make(Rect r) {
    auto h = create_window(
        CreateParams{0, u"PointerWindow", u"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.width(), r.height()});
    EXPECT_TRUE(h.has_value());
    testing::pump_until_idle();
    // Drops the messages that creating and showing the window brought, so a test sees only those
    // of its own input.
    g_calls.clear();
    return h.value_or(Hwnd{});
  }
  std::vector<uint32_t> pointer_messages() const {
    std::vector<uint32_t> out;
    for (const Call& c : g_calls) {
      if (c.message >= WM_POINTERUPDATE && c.message <= WM_POINTERCAPTURECHANGED) out.push_back(c.message);
    }
    return out;
  }
  testing::Injector in;
};

TEST_F(Pointers, AFiveSampleStrokeGivesOneUpdateWithItsHistoryNewestFirst) {
  const Hwnd h = make({0, 0, 400, 300});
  in.pen(WM_POINTERDOWN, {10, 10}, 100);
  // Update i is at x = 10 + 10i with pressure 100 + 100i and tilt (i, -i): 20 and 200 for the
  // first, 60 and 600 for the fifth. Nothing is pumped in between, so the five wait together in
  // the queue and coalesce.
  for (int i = 1; i <= 5; ++i) in.pen(WM_POINTERUPDATE, {10 + i * 10, 10}, 100 + i * 100, i, -i);
  in.pen(WM_POINTERUP, {60, 10}, 0);
  testing::pump_until_idle();
  EXPECT_EQ(pointer_messages(), (std::vector<uint32_t>{WM_POINTERDOWN, WM_POINTERUPDATE, WM_POINTERUP}));
  ASSERT_EQ(g_reads.size(), 3u);
  const PointerRead& update = g_reads[1];
  // The down and the up keep messages of their own, so the update holds five of the seven frames.
  ASSERT_EQ(update.history.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const PointerPenInfo& p = update.history[i];
    const int32_t step = static_cast<int32_t>(5 - i);  // newest first
    EXPECT_EQ(p.info.pixel_location, (Point{10 + step * 10, 10})) << i;
    EXPECT_EQ(p.pressure, static_cast<uint32_t>(100 + step * 100)) << i;
    EXPECT_EQ(p.tilt_x, step);
    EXPECT_EQ(p.tilt_y, -step);
    EXPECT_EQ(p.info.history_count, 5u);
    EXPECT_EQ(p.info.target, h);
    EXPECT_EQ(p.pen_mask, PEN_MASK_PRESSURE | PEN_MASK_TILT_X | PEN_MASK_TILT_Y);
    // The down put the pointer in contact when it was sent, so the updates carry the flag although
    // the down had not been retrieved yet.
    EXPECT_NE(p.info.flags & POINTER_FLAG_INCONTACT, 0u);
  }
  EXPECT_GT(update.history[0].info.frame_id, update.history[4].info.frame_id);
  ASSERT_EQ(g_reads[0].history.size(), 1u);
  EXPECT_NE(g_reads[0].history[0].info.flags & POINTER_FLAG_DOWN, 0u);
  EXPECT_EQ(g_reads[2].history[0].info.flags & POINTER_FLAG_INCONTACT, 0u);
  // The message's wParam: the id and the flags' low word.
  const Call& down = *std::find_if(g_calls.begin(), g_calls.end(), [](const Call& c) { return c.message == WM_POINTERDOWN; });
  EXPECT_EQ(pointer_id_of(down.wparam), 2u);
  EXPECT_NE((down.wparam >> 16) & POINTER_FLAG_PRIMARY, 0u);
  EXPECT_EQ(low_word(down.lparam), 10);
}

TEST_F(Pointers, PenAndTouchDataAndTheirErrors) {
  make({0, 0, 400, 300});
  in.pen(WM_POINTERDOWN, {10, 10}, 900, 30, -20, PEN_FLAG_BARREL | PEN_FLAG_ERASER);
  testing::pump_until_idle();
  // Asked outside the procedure: the thread keeps the frame after the message has been handled.
  const PointerPenInfo pen = get_pointer_pen_info(2).value();
  EXPECT_EQ(pen.info.type, static_cast<uint32_t>(PT_PEN));
  EXPECT_EQ(pen.pressure, 900u);
  EXPECT_EQ(pen.pen_flags, PEN_FLAG_BARREL | PEN_FLAG_ERASER);
  EXPECT_EQ(get_pointer_info(2)->pixel_location, (Point{10, 10}));
  EXPECT_EQ(get_pointer_touch_info(2).error().code, ERROR_DATATYPE_MISMATCH);
  EXPECT_EQ(get_pointer_info(40).error().code, ERROR_INVALID_PARAMETER) << "a pointer never seen";
  in.touch(WM_POINTERDOWN, 7, {50, 50}, 700);
  testing::pump_until_idle();
  const PointerTouchInfo touch = get_pointer_touch_info(7).value();
  EXPECT_EQ(touch.pressure, 700u);
  EXPECT_EQ(touch.touch_mask, TOUCH_MASK_PRESSURE);
  EXPECT_EQ(touch.info.type, static_cast<uint32_t>(PT_TOUCH));
  EXPECT_EQ(get_pointer_pen_info(7).error().code, ERROR_DATATYPE_MISMATCH);
  EXPECT_EQ(get_pointer_pen_info_history(7).error().code, ERROR_DATATYPE_MISMATCH);
  // The pen's latest frame is still answered.
  EXPECT_EQ(get_pointer_pen_info(2)->pressure, 900u);
}

TEST_F(Pointers, AContactStaysWithItsWindowAndACancelSendsCaptureChanged) {
  const Hwnd a = make({0, 0, 200, 200});
  const Hwnd b = make({200, 0, 400, 200});
  in.touch(WM_POINTERDOWN, 5, {100, 100});
  // No message has been retrieved yet, so the contact has no capture and send_input picks b, the
  // window under the point. form_pointer turns the frame over to a, because by then the down
  // before it has been retrieved.
  in.touch(WM_POINTERUPDATE, 5, {300, 100});  // over b now
  in.pointer(PointerInput{PT_TOUCH, 5, WM_POINTERCAPTURECHANGED, {300, 100}});
  // The same point as the cancelled contact, yet this one goes to b: the cancel cleared the
  // capture.
  in.touch(WM_POINTERDOWN, 5, {300, 100});
  testing::pump_until_idle();
  std::vector<std::pair<uint64_t, uint32_t>> got;
  for (const Call& c : g_calls) {
    if (c.message >= WM_POINTERUPDATE && c.message <= WM_POINTERCAPTURECHANGED) got.emplace_back(c.hwnd.value, c.message);
  }
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint32_t>>{{a.value, WM_POINTERDOWN},
                                                             {a.value, WM_POINTERUPDATE},
                                                             {a.value, WM_POINTERCAPTURECHANGED},
                                                             {b.value, WM_POINTERDOWN}}));
  const auto cancel = std::find_if(g_calls.begin(), g_calls.end(),
                                   [](const Call& c) { return c.message == WM_POINTERCAPTURECHANGED; });
  EXPECT_NE((cancel->wparam >> 16) & POINTER_FLAG_CANCELED, 0u);
}

TEST_F(Pointers, TheDefaultProcedurePromotesThePrimaryPointerToMouseInput) {
  struct Case {
    const char* name;
    bool handled;
    bool primary;
    bool touch;
    std::vector<uint32_t> mouse;
  };
  const Case cases[] = {
      {"a pen, passed on", false, true, false, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}},
      {"a touch, passed on", false, true, true, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}},
      {"handled by the procedure", true, true, false, {}},
      {"a second contact", false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one test, so the state is reset and SetUp is called by hand, to register
    // the class and clear the logs again.
    testing::reset_for_testing();
    SetUp();
    make({0, 0, 400, 300});
    g_handles_pointers = c.handled;
    // The down gives a move and a press, the up a move and a release, which makes the four
    // expected messages.
    for (uint32_t message : {WM_POINTERDOWN, WM_POINTERUP}) {
      PointerInput frame{c.touch ? PT_TOUCH : PT_PEN, 3, message, {40, 50}, c.primary};
      in.pointer(frame);
    }
    testing::pump_until_idle();
    std::vector<uint32_t> mouse;
    for (const Call& k : g_calls) {
      if (k.message == WM_MOUSEMOVE || k.message == WM_LBUTTONDOWN || k.message == WM_LBUTTONUP) {
        mouse.push_back(k.message);
      }
    }
    EXPECT_EQ(mouse, c.mouse);
    // Empty when nothing is promoted, so those two cases check only the message list above.
    for (uint32_t extra : g_mouse_extra) {
      EXPECT_EQ(extra & SIGNATURE_MASK, MI_WP_SIGNATURE);
      EXPECT_EQ((extra & MI_WP_TOUCH) != 0, c.touch);
    }
  }
}

}  // namespace
}  // namespace os::window
