/*
 * Runs real window operations on windows whose procedure records its messages, then compares the
 * recorded order, the geometry, the activation and the update region with fixed expectations. Most
 * tests build their starting state, empty the shared g_calls list, perform one operation and read
 * the list back through messages_of. Emptying it at the right moment matters, because creation and
 * showing send messages too. The fixture resets the window state before each test, so handles and
 * cascade positions don't carry over. The update region test uses a procedure and globals of its
 * own, since it must look at the window while WM_SIZE is being handled.
 */
#include "os/window/window.h"

#include <optional>
#include <span>

#include <gtest/gtest.h>

#include "os/window/metrics.h"
#include "os/window/sequences.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

// Copies a constant sequence into a vector, so that EXPECT_EQ can compare it with what messages_of
// returns.
std::vector<uint32_t> seq(std::span<const uint32_t> s) { return {s.begin(), s.end()}; }

class WindowSequences : public WindowFixture {};

// Each row's list must match exactly: an extra message, a lost one or a swapped pair fails the row
// that c.name identifies.
TEST_F(WindowSequences, EachOperationSendsItsSequence) {
  struct Case {
    const char* name;
    // Prepares the window (its calls are not recorded) and runs the
    // operation; answers the window whose calls count.
    Hwnd (*run)(WindowSequences&);
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"create top-level", [](WindowSequences& t) { return t.create(); }, seq(sequences::kCreateTopLevel)},
      {"create message-only",
       [](WindowSequences& t) { return t.create(0, kMessageParent); },
       seq(sequences::kCreateMessageOnlyOrChild)},
      {"create child",
       [](WindowSequences& t) {
         // The parent's own creation is cleared away, and the null handle answered below makes
         // messages of both windows count. A message sent to the parent while the child is made
         // would therefore lengthen the list and fail the row.
         const Hwnd parent = t.create();
         g_calls.clear();
         t.create(WS_CHILD, parent, Rect{0, 0, 50, 50});
         return Hwnd{};
       },
       seq(sequences::kCreateMessageOnlyOrChild)},
      {"create visible: create, then show",
       [](WindowSequences& t) { return t.create(WS_OVERLAPPEDWINDOW | WS_VISIBLE); },
       [] {
         // Creating with WS_VISIBLE must equal the plain creation followed directly by a show, so
         // the expectation is the two sequences joined.
         auto v = seq(sequences::kCreateTopLevel);
         auto s = seq(sequences::kShowActivatingFirstWindow);
         v.insert(v.end(), s.begin(), s.end());
         return v;
       }()},
      {"show, activating the thread's first window",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         show_window(h, SW_SHOW);
         return h;
       },
       seq(sequences::kShowActivatingFirstWindow)},
      {"show without activation",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         show_window(h, SW_SHOWNA);
         return h;
       },
       seq(sequences::kShowWithoutActivation)},
      {"hide the active window",
       [](WindowSequences& t) {
         // Created visible, the window is already active when it is hidden, and no other window
         // exists to take the activation over.
         const Hwnd h = t.create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
         g_calls.clear();
         show_window(h, SW_HIDE);
         return h;
       },
       seq(sequences::kHideLastActive)},
      {"hide an inactive window",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         // SW_SHOWNOACTIVATE gives a window that is visible but not active, which is the state
         // this hide has to start from.
         show_window(h, SW_SHOWNOACTIVATE);
         g_calls.clear();
         show_window(h, SW_HIDE);
         return h;
       },
       seq(sequences::kHideInactive)},
      {"move and size",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         // The window starts at (100,100) with 800 x 600, so both position and size change.
         // SWP_NOZORDER makes the null insert-after handle irrelevant.
         set_window_pos(h, Hwnd{}, 10, 20, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
         return h;
       },
       seq(sequences::kMoveAndSize)},
      {"move only",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         set_window_pos(h, Hwnd{}, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         return h;
       },
       seq(sequences::kMoveOnly)},
      {"frame changed",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         // Position, size, order and activation are all held still, which leaves SWP_FRAMECHANGED
         // as the one reason for messages.
         set_window_pos(h, Hwnd{}, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
         return h;
       },
       seq(sequences::kFrameChanged)},
      {"a new style takes effect: the client area moves and sizes",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         // Storing the style doesn't yet lay the window out again; the SWP_FRAMECHANGED call does.
         // A popup without caption or sizing frame has more client area than the overlapped
         // window's 784 x 561, so the client area changes although the window rectangle stays put.
         set_window_long(h, GWL_STYLE, WS_POPUP);
         g_calls.clear();
         set_window_pos(h, Hwnd{}, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
         return h;
       },
       seq(sequences::kFrameChangedClient)},
      {"destroy hidden",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         EXPECT_TRUE(destroy_window(h).has_value());
         // The handle is stale by now, but it serves only as a value to filter the recorded calls
         // by.
         return h;
       },
       seq(sequences::kDestroyHidden)},
      {"destroy visible and active",
       [](WindowSequences& t) {
         const Hwnd h = t.create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
         g_calls.clear();
         EXPECT_TRUE(destroy_window(h).has_value());
         return h;
       },
       seq(sequences::kDestroyVisibleActive)},
      {"maximise a hidden window",
       [](WindowSequences& t) {
         const Hwnd h = t.create();
         g_calls.clear();
         show_window(h, SW_MAXIMIZE);
         return h;
       },
       seq(sequences::kMaximizeHidden)},
  };
  for (const Case& c : cases) {
    // The reset also drops the registered class, so it has to be registered again for each row.
    // Rows about the thread's first window depend on no window being left from the row before.
    testing::reset_for_testing();
    ASSERT_TRUE(register_class(WindowClass{kClass, CS_HREDRAW | CS_VREDRAW, recording_proc}).has_value());
    // The creation rows don't clear the list themselves and rely on this.
    g_calls.clear();
    // A row that answers a null handle has the messages of every window counted.
    const Hwnd only = c.run(*this);
    EXPECT_EQ(messages_of(g_calls, only), c.expected) << c.name;
  }
}

TEST_F(WindowSequences, CreationRefusedByTheProcedureFailsWithCodeZeroAndLeavesNoWindow) {
  struct Case {
    // What the procedure answers to WM_NCCREATE and WM_CREATE. The first message refuses with 0,
    // the second with -1; a 0 from WM_CREATE means go on.
    LResult nccreate, create;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {0, 0, seq(sequences::kCreateRefusedByNcCreate)},
      {1, -1, seq(sequences::kCreateRefusedByCreate)},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    // These globals keep the refusing answers after the loop; the next test's SetUp puts the
    // accepting ones back.
    g_nccreate_answer = c.nccreate;
    g_create_answer = c.create;
    auto hwnd = create_window(CreateParams{0, kClass, u"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100});
    ASSERT_FALSE(hwnd.has_value());
    // A refusal is the procedure's own decision, so no system error code goes with it.
    EXPECT_EQ(hwnd.error().code, 0u);
    EXPECT_EQ(messages_of(g_calls), c.expected);
    // The caller never receives the handle, so it is taken from the first recorded call, which
    // must exist before front() may be used.
    ASSERT_FALSE(g_calls.empty());
    EXPECT_FALSE(is_window(g_calls.front().hwnd));
  }
}

TEST_F(WindowSequences, CreationPassesTheCallersPointerAndTheSizes) {
  int marker = 0;
  auto hwnd = create_window(CreateParams{0, kClass, u"Main", WS_OVERLAPPEDWINDOW, 100, 50, 816, 639, Hwnd{}, Hmenu{},
                                         &marker});
  ASSERT_TRUE(hwnd.has_value());
  // The pointer must arrive unchanged; recording_proc saved it, with the sizes and the name,
  // during WM_NCCREATE.
  EXPECT_EQ(g_seen_create.create_param, &marker);
  EXPECT_EQ(g_seen_create.cx, 816);
  EXPECT_EQ(g_seen_create.cy, 639);
  EXPECT_EQ(g_seen_create.name, u"Main");
  for (const Call& c : g_calls) {
    if (c.message == WM_SIZE) {
      EXPECT_EQ(c.wparam, SIZE_RESTORED);
      EXPECT_EQ(low_word(c.lparam), 800);  // 816 - 8 - 8
      EXPECT_EQ(high_word(c.lparam), 600);  // 639 - 31 - 8
    }
    if (c.message == WM_MOVE) {
      // The client origin is the window's corner plus the frame: 100 + 8 = 108 and 50 + 31 = 81.
      EXPECT_EQ(low_word(c.lparam), 108);
      EXPECT_EQ(high_word(c.lparam), 81);
    }
  }
  EXPECT_EQ(get_window_text(*hwnd), u"Main");
  // Right and bottom are position plus size: 100 + 816 = 916 and 50 + 639 = 689.
  EXPECT_EQ(get_window_rect(*hwnd), (Rect{100, 50, 916, 689}));
  EXPECT_EQ(get_client_rect(*hwnd), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(client_to_screen(*hwnd, Point{0, 0}), (Point{108, 81}));
}

TEST_F(WindowSequences, DestroyingAParentSendsDestroyTopDownAndNcDestroyBottomUp) {
  const Hwnd parent = create();
  const Hwnd child = create(WS_CHILD | WS_VISIBLE, parent, Rect{0, 0, 10, 10});
  const Hwnd grandchild = create(WS_CHILD | WS_VISIBLE, child, Rect{0, 0, 5, 5});
  // With WS_POPUP the parent argument names an owner, not a parent, so this window stands outside
  // the child tree and is destroyed on its own.
  const Hwnd owned = create(WS_POPUP, parent);
  g_calls.clear();
  ASSERT_TRUE(destroy_window(parent).has_value());
  // Pairs of handle and message in one list show how the windows' messages interleave, which a
  // list per window would lose.
  std::vector<std::pair<uint64_t, uint32_t>> got;
  for (const Call& c : g_calls) {
    if (c.message == WM_DESTROY || c.message == WM_NCDESTROY) got.emplace_back(c.hwnd.value, c.message);
  }
  // The owned window goes first and completely. Then WM_DESTROY travels parent, child, grandchild,
  // and WM_NCDESTROY comes back grandchild, child, parent, so a parent still exists while its
  // children finish.
  const std::vector<std::pair<uint64_t, uint32_t>> expected{
      {owned.value, WM_DESTROY},       {owned.value, WM_NCDESTROY},     {parent.value, WM_DESTROY},
      {child.value, WM_DESTROY},       {grandchild.value, WM_DESTROY},  {grandchild.value, WM_NCDESTROY},
      {child.value, WM_NCDESTROY},     {parent.value, WM_NCDESTROY},
  };
  EXPECT_EQ(got, expected);
  for (Hwnd h : {parent, child, grandchild, owned}) EXPECT_FALSE(is_window(h));
}

TEST_F(WindowSequences, AStaleHandleNeverNamesALaterWindow) {
  const Hwnd first = create();
  ASSERT_TRUE(destroy_window(first).has_value());
  // Made directly after the destruction, when giving out the old handle value again would be the
  // likeliest.
  const Hwnd second = create();
  EXPECT_NE(first, second);
  EXPECT_FALSE(is_window(first));
  EXPECT_TRUE(is_window(second));
  EXPECT_EQ(destroy_window(first).error().code, ERROR_INVALID_WINDOW_HANDLE);
  // Reading through a stale handle answers 0, the same as user data that was never set.
  EXPECT_EQ(get_window_long(first, GWLP_USERDATA), 0);
}

TEST_F(WindowSequences, MoveAndSizeDeliverTheNewGeometryAndClampToTheMinimumTrackSize) {
  const Hwnd h = create();
  g_calls.clear();
  ASSERT_TRUE(set_window_pos(h, Hwnd{}, 10, 20, 50, 20, SWP_NOZORDER | SWP_NOACTIVATE));
  // Below 136 × 39 the default WM_GETMINMAXINFO answer clamps the size.
  EXPECT_EQ(get_window_rect(h), (Rect{10, 20, 146, 59}));
  // The clamped 136 x 39 window loses 8 + 8 in width and 31 + 8 in height, which leaves a client
  // area 120 wide and 0 high.
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 120, 0}));
  // SWP_NOMOVE makes the zero position ignored: the window stays at (10,20) and ends at (410,320),
  // and its client area is 400 - 16 = 384 by 300 - 39 = 261.
  ASSERT_TRUE(set_window_pos(h, Hwnd{}, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE));
  EXPECT_EQ(get_window_rect(h), (Rect{10, 20, 410, 320}));
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 384, 261}));
}

TEST_F(WindowSequences, MaximiseCoversTheWorkAreaPlusTheFrameAndRestoreComesBack) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const Rect normal = get_window_rect(h);
  g_calls.clear();
  show_window(h, SW_MAXIMIZE);
  EXPECT_TRUE(is_zoomed(h));
  // The work area (0,0)-(1920,1032) grown by the 8 px frame on each side, so that the borders lie
  // outside it.
  EXPECT_EQ(get_window_rect(h), (Rect{-8, -8, 1928, 1040}));
  bool saw_maximized = false;
  for (const Call& c : g_calls) saw_maximized |= c.message == WM_SIZE && c.wparam == SIZE_MAXIMIZED;
  EXPECT_TRUE(saw_maximized);
  show_window(h, SW_RESTORE);
  EXPECT_FALSE(is_zoomed(h));
  EXPECT_EQ(get_window_rect(h), normal);
  // Minimising keeps the window but parks it far off screen and takes its activation away.
  show_window(h, SW_MINIMIZE);
  EXPECT_TRUE(is_iconic(h));
  EXPECT_EQ(get_window_rect(h).left, -32000);
  EXPECT_EQ(get_active_window(), Hwnd{});  // nothing else to activate
}

// CW_USEDEFAULT cascades: each window so placed lies 26 px right of and
// below the one placed before it, from (26, 26) in the work area
// (0, 0)-(1920, 1032); a window that would cross the work area's edge there
// starts the cascade again. Windows given a position, children and
// message-only windows take no step.
TEST_F(WindowSequences, DefaultPositionsCascadeAndStartAgainAtTheWorkAreasEdge) {
  // Makes a window and answers its top left corner. The y passed is always 0, so a cascaded y
  // shows that CW_USEDEFAULT in x alone decides the placement. The steps carry on from call to
  // call, so the order of the checks below matters.
  const auto made_at = [&](int32_t x, int32_t width, int32_t height, uint32_t style = WS_OVERLAPPEDWINDOW,
                           Hwnd parent = Hwnd{}) {
    auto h = create_window(CreateParams{0, kClass, u"t", style, x, 0, width, height, parent});
    EXPECT_TRUE(h.has_value());
    const Rect r = h ? get_window_rect(*h) : Rect{};
    return std::pair{r.left, r.top};
  };
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(made_at(CW_USEDEFAULT, 400, 300), (P{26, 26}));
  EXPECT_EQ(made_at(CW_USEDEFAULT, 400, 300), (P{52, 52}));
  EXPECT_EQ(made_at(300, 400, 300), (P{300, 0})) << "a given position";
  (void)made_at(CW_USEDEFAULT, 10, 10, WS_CHILD, create());
  (void)made_at(CW_USEDEFAULT, 10, 10, 0, kMessageParent);
  EXPECT_EQ(made_at(CW_USEDEFAULT, 400, 300), (P{78, 78})) << "none of them took a step";
  // The default size is three quarters of the work area (1440 x 774): at
  // the fourth step its bottom (104 + 774) still fits, at the tenth
  // (260 + 774 = 1034) it would not.
  EXPECT_EQ(made_at(CW_USEDEFAULT, CW_USEDEFAULT, 0), (P{104, 104}));
  // Steps five to nine run from 130 to 234, which makes the next window the tenth.
  for (int32_t step = 5; step <= 9; ++step) EXPECT_EQ(made_at(CW_USEDEFAULT, 400, 300), (P{26 * step, 26 * step}));
  EXPECT_EQ(made_at(CW_USEDEFAULT, CW_USEDEFAULT, 0), (P{26, 26})) << "would cross the bottom: starts again";
  EXPECT_EQ(made_at(CW_USEDEFAULT, 400, 300), (P{52, 52}));
  // The third step after the restart would be 78, and 78 + 1880 = 1958 lies beyond 1920. Started
  // again at 26 the window fits, as 26 + 1880 = 1906.
  EXPECT_EQ(made_at(CW_USEDEFAULT, 1880, 300), (P{26, 26})) << "would cross the right edge (78 + 1880)";
}

TEST_F(WindowSequences, HidingTheActiveWindowActivatesTheNextOne) {
  const Hwnd a = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const Hwnd b = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // The window shown last holds both activation and focus, so hiding it has to hand both to a.
  EXPECT_EQ(get_active_window(), b);
  EXPECT_EQ(get_focus(), b);
  g_calls.clear();
  show_window(b, SW_HIDE);
  EXPECT_EQ(get_active_window(), a);
  EXPECT_EQ(get_focus(), a);
  const std::vector<uint32_t> expected{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                       WM_NCACTIVATE, WM_ACTIVATE,          WM_KILLFOCUS};
  EXPECT_EQ(messages_of(g_calls, b), expected);
  // Window a was visible all along, so it gets activation and focus but no show or position
  // messages.
  EXPECT_EQ(messages_of(g_calls, a), (std::vector<uint32_t>{WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
}

TEST_F(WindowSequences, WindowValuesAndClassValues) {
  const Hwnd h = create();
  EXPECT_EQ(get_window_long(h, GWLP_USERDATA), 0);
  // set_window_long answers the value it replaces, here the initial 0.
  EXPECT_EQ(set_window_long(h, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(get_window_long(h, GWLP_USERDATA), 42);
  const auto ours = static_cast<int64_t>(reinterpret_cast<uintptr_t>(&recording_proc));
  EXPECT_EQ(get_class_long(h, GCLP_WNDPROC), ours);
  EXPECT_EQ(get_window_long(h, GWLP_WNDPROC), ours);
  auto other = [](Hwnd w, uint32_t m, WParam wp, LParam lp) -> LResult {
    return m == WM_APP ? 7 : def_window_proc(w, m, wp, lp);
  };
  // The plus turns the captureless lambda into a function pointer, which can then be stored as an
  // integer.
  EXPECT_EQ(set_window_long(h, GWLP_WNDPROC, static_cast<int64_t>(reinterpret_cast<uintptr_t>(+other))), ours);
  EXPECT_EQ(get_class_long(h, GCLP_WNDPROC), ours);  // the class keeps its own
  // The answer 7 comes from the replacement, so messages go to the window's own procedure and not
  // to the class's.
  EXPECT_EQ(send_message(h, WM_APP, 0, 0), 7);
  EXPECT_EQ(static_cast<uint32_t>(get_window_long(h, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
  show_window(h, SW_SHOWNA);
  // Visibility is kept as a style bit: showing the window adds WS_VISIBLE to what it was created
  // with.
  EXPECT_EQ(static_cast<uint32_t>(get_window_long(h, GWL_STYLE)), WS_OVERLAPPEDWINDOW | WS_VISIBLE);
}

TEST_F(WindowSequences, ClassRegistrationCodes) {
  auto again = register_class(WindowClass{u"recordingwindow", 0, recording_proc});  // names ignore case
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(system_message(again.error()), "Class already exists.");
  auto unknown = create_window(CreateParams{0, u"NoSuchClass", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code, ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(system_message(unknown.error()), "Cannot find window class.");
  // Makes the next creation fail with the given code. The class is registered, so the error below
  // can't stem from the lookup.
  os::testing::fail_next(kFaultCreateWindow, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(create_window(CreateParams{0, kClass}).error().code, ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(WindowSequences, DefaultProcedureAnswers) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);  // window (100,100)-(900,700), client from (108,131)
  struct Case {
    Point at;
    LResult hit;
  };
  // The frame is 8 px wide and the client area starts 31 px down: y 102 is in the top border, y
  // 110 in the caption. A point in two borders, such as (101,101), counts as the corner.
  const Case cases[] = {
      {{500, 400}, HTCLIENT}, {{500, 110}, HTCAPTION},   {{102, 400}, HTLEFT},       {{898, 400}, HTRIGHT},
      {{500, 102}, HTTOP},    {{500, 698}, HTBOTTOM},    {{101, 101}, HTTOPLEFT},    {{899, 699}, HTBOTTOMRIGHT},
      {{50, 50}, HTNOWHERE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send_message(h, WM_NCHITTEST, 0, make_lparam(c.at.x, c.at.y)), c.hit) << c.at.x << "," << c.at.y;
  }
  EXPECT_EQ(send_message(h, WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
  EXPECT_EQ(send_message(h, WM_NCACTIVATE, 0, 0), 1);
  EXPECT_EQ(send_message(h, WM_ERASEBKGND, 0, 0), 0);
  EXPECT_EQ(send_message(h, WM_QUERYENDSESSION, 0, 0), 1);
  MinMaxInfo mmi{};
  // The message carries the structure's address in lparam, and the default procedure fills it in
  // place.
  send_message(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
  EXPECT_EQ(mmi.min_track_size, (Point{136, 39}));
  // The work area plus the frame on both sides, 1920 + 16 by 1032 + 16, the size a maximised
  // window takes.
  EXPECT_EQ(mmi.max_size, (Point{1936, 1048}));
  // WM_CLOSE destroys; Alt+F4 goes through WM_SYSCOMMAND SC_CLOSE.
  g_calls.clear();
  // Bit 29 of lparam says that Alt is held down.
  send_message(h, WM_SYSKEYDOWN, VK_F4, 1 << 29);
  EXPECT_FALSE(is_window(h));
  const auto m = messages_of(g_calls);
  // Guards the three indexed reads below; the messages of the destruction that follow WM_CLOSE
  // aren't compared.
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ((std::vector<uint32_t>{m[0], m[1], m[2]}), (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE}));
}

TEST_F(WindowSequences, OffTheOwningThreadIsABrokenInvariant) {
  const Hwnd h = create();
  // The statement runs in a separate process, so its abort ends neither this test nor the window h
  // here.
  EXPECT_DEATH(
      {
        std::thread t([h] { show_window(h, SW_SHOW); });
        t.join();
      },
      "os::window: called off the owning thread");
  // The calls meant for any thread are fine from another one.
  std::thread t([h] {
    EXPECT_TRUE(is_window(h));
    EXPECT_NE(get_window_thread_id(h), current_thread_id());
  });
  // Joined before the test ends, so that TearDown doesn't reset the window state under the running
  // thread.
  t.join();
}

TEST_F(WindowSequences, PaintStateFollowsInvalidationAndValidation) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Rect update;
  ASSERT_TRUE(get_update_rect(h, &update));  // showing invalidates the client area
  // The whole client area: 800 - 16 = 784 by 600 - 39 = 561.
  EXPECT_EQ(update, (Rect{0, 0, 784, 561}));
  g_calls.clear();
  PaintInfo paint = begin_paint(h);
  EXPECT_EQ(messages_of(g_calls), (std::vector<uint32_t>{WM_ERASEBKGND}));
  EXPECT_TRUE(paint.erase);  // WM_ERASEBKGND answered 0: not erased
  EXPECT_EQ(paint.paint, (Rect{0, 0, 784, 561}));
  end_paint(h, paint);
  EXPECT_FALSE(get_update_rect(h, nullptr));
  const Rect a{10, 10, 20, 20}, b{30, 5, 40, 15};
  invalidate_rect(h, &a, false);
  invalidate_rect(h, &b, false);
  ASSERT_TRUE(get_update_rect(h, &update));
  // The region is reported as the rectangle enclosing both: the smaller left and top (10 and 5),
  // the larger right and bottom (40 and 20).
  EXPECT_EQ(update, (Rect{10, 5, 40, 20}));
  g_calls.clear();
  paint = begin_paint(h);
  EXPECT_TRUE(g_calls.empty());  // no erase asked for
  // A null rectangle means the whole client area, for invalidating and validating alike.
  invalidate_rect(h, nullptr, true);
  validate_rect(h, nullptr);
  EXPECT_FALSE(get_update_rect(h, nullptr));
}

// What WM_SIZE finds of the update region, and whether the procedure
// validates it there (a window that draws its new size at once).
std::optional<Rect> g_update_at_size;
bool g_validate_at_size = false;

// Looks at the update region while WM_SIZE is handled, before the default procedure runs. An empty
// optional means there was nothing to paint.
LResult size_validating_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_SIZE) {
    Rect update;
    g_update_at_size = get_update_rect(hwnd, &update) ? std::optional<Rect>(update) : std::nullopt;
    if (g_validate_at_size) validate_rect(hwnd, nullptr);
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

TEST_F(WindowSequences, TheNewSizesUpdateRegionIsSetBeforeWmSizeSoTheProcedureCanValidateIt) {
  ASSERT_TRUE(register_class(WindowClass{u"SizePlain", 0, size_validating_proc}).has_value());
  // Differs from SizePlain only in CS_HREDRAW, which makes a change of width invalidate the whole
  // client area even when the window shrinks.
  ASSERT_TRUE(register_class(WindowClass{u"SizeRedrawn", CS_HREDRAW, size_validating_proc}).has_value());
  struct Case {
    const char* name;
    const char16_t* window_class;
    int32_t width, height;  // the window's new size (it starts at 800 x 600)
    bool validate;
    bool invalid_at_size;  // the whole new client area is to paint at WM_SIZE
    bool invalid_after;    // and still after the call
  };
  const Case cases[] = {
      {"grown, drawn and validated at WM_SIZE", u"SizePlain", 1000, 700, true, true, false},
      {"grown, left to the paint", u"SizePlain", 1000, 700, false, true, true},
      {"grown only in height, validated", u"SizePlain", 800, 650, true, true, false},
      {"shrunk: nothing exposed", u"SizePlain", 600, 500, false, false, false},
      {"shrunk in width with CS_HREDRAW", u"SizeRedrawn", 600, 600, false, true, true},
      {"shrunk in width with CS_HREDRAW, validated", u"SizeRedrawn", 600, 600, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = create_window(CreateParams{0, c.window_class, u"t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600});
    ASSERT_TRUE(made.has_value());
    const Hwnd h = *made;
    // Uses up the paint that showing asked for; otherwise the region found at WM_SIZE could be
    // left from the show instead of the resize.
    end_paint(h, begin_paint(h));  // the show's paint
    ASSERT_FALSE(get_update_rect(h, nullptr));
    // Forgets the previous row's value, so that a WM_SIZE that never comes can't pass for one that
    // found an invalid region.
    g_update_at_size.reset();
    g_validate_at_size = c.validate;
    ASSERT_TRUE(set_window_pos(h, Hwnd{}, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER));
    // Read after the resize, so it is the new client area; 1000 x 700 gives 984 x 661.
    const Rect client = get_client_rect(h);
    EXPECT_EQ(g_update_at_size, c.invalid_at_size ? std::optional<Rect>(client) : std::nullopt);
    Rect update;
    EXPECT_EQ(get_update_rect(h, &update), c.invalid_after);
    if (c.invalid_after) EXPECT_EQ(update, client);
    // Invalidated after the call, the window asks for its paint again.
    invalidate_rect(h, nullptr, false);
    EXPECT_TRUE(get_update_rect(h, nullptr));
    EXPECT_TRUE(destroy_window(h).has_value());
  }
  // The fixture doesn't know this flag, so the test puts it back itself.
  g_validate_at_size = false;
}

}  // namespace
}  // namespace os::window
