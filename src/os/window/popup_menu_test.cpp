/*
 * Runs track_popup_menu against a scripted answer instead of a person and checks three results:
 * the value returned, the messages the owner's procedure recorded in g_calls, and the popup record
 * that tracking leaves behind. The script is set before each call, because tracking copies it on
 * entry. A choice may come back as a posted message, so the tests pump the queue before they look
 * for commands. The fixture builds one owner window and one menu with open, grayed and nested
 * items, and the tests vary the script, the flags and what waits in the queue.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/menu.h"
#include "os/window/timers.h"
#include "os/window/window_test_support.h"

namespace os::window::menu {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
namespace wt = os::window::testing;
namespace mt = os::window::menu::testing;
using Kind = mt::PopupResponse::Kind;

constexpr uint32_t kPostAnother = WM_APP + 1;  // the owner posts kPosted when it gets this
constexpr uint32_t kPosted = WM_APP + 2;
constexpr uint32_t kTrackAgain = WM_APP + 3;  // the owner tracks a menu inside the loop

Hmenu g_nested_menu;
// Kept outside the procedure, which has no other way to hand the nested call's result to the test.
std::optional<Result<uint32_t>> g_nested_answer;

LResult owner_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == kPostAnother) (void)post_message(hwnd, kPosted, 0, 0);
  // Runs while the outer call dispatches this message, so the thread's tracking is already active.
  if (message == kTrackAgain) g_nested_answer = track_popup_menu(g_nested_menu, TPM_RETURNCMD, 0, 0, hwnd);
  return recording_proc(hwnd, message, wparam, lparam);
}

constexpr char16_t kOwnerClass[] = u"MenuOwner";

// The popup menu: "Seven" (7), a grayed "Eight" (8), the submenu "More"
// with "Nine" (9), the grayed submenu "Off" with "Ten" (10), a separator
// and "Wide" (0x12345).
class PopupMenu : public WindowFixture {
 public:
  void SetUp() override {
    WindowFixture::SetUp();
    // The global outlives a test; emptied here, a value in it proves that the nested call ran in
    // this one.
    g_nested_answer.reset();
    ASSERT_TRUE(register_class(WindowClass{kOwnerClass, 0, owner_proc}).has_value());
    owner = create_window(CreateParams{0, kOwnerClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600})
                .value();
    menu = create_popup_menu().value();
    const Hmenu more = create_popup_menu().value();
    const Hmenu off = create_popup_menu().value();
    ASSERT_TRUE(append_menu(menu, MF_STRING, 7, u"Seven"));
    ASSERT_TRUE(append_menu(menu, MF_STRING | MF_GRAYED, 8, u"Eight"));
    ASSERT_TRUE(append_menu(more, MF_STRING, 9, u"Nine"));
    ASSERT_TRUE(append_menu(menu, MF_POPUP, more.value, u"More"));
    ASSERT_TRUE(append_menu(off, MF_STRING, 10, u"Ten"));
    // Only the submenu's item is grayed. "Ten" itself is open, so refusing 10 shows that the path
    // to an item counts as well as its own state.
    ASSERT_TRUE(append_menu(menu, MF_POPUP | MF_GRAYED, off.value, u"Off"));
    ASSERT_TRUE(append_menu(menu, MF_SEPARATOR, 0));
    ASSERT_TRUE(append_menu(menu, MF_STRING, 0x12345, u"Wide"));
    // Creating a visible window brings messages of its own. They are dispatched and forgotten
    // here, so the tests see only what they cause.
    wt::pump_until_idle();
    g_calls.clear();
  }

  // The messages of `id` the owner got, by their wParam.
  static std::vector<WParam> received(uint32_t id) {
    std::vector<WParam> out;
    for (const Call& c : g_calls) {
      if (c.message == id) out.push_back(c.wparam);
    }
    return out;
  }

  Hwnd owner;
  Hmenu menu;
};

TEST_F(PopupMenu, TheResponderChoosesAndTheFlagsSayHowTheChoiceComesBack) {
  struct Case {
    const char* name;
    mt::PopupResponse response;
    uint32_t flags;
    // With TPM_RETURNCMD this is the chosen id or 0; without it, 1 whether or not anything was
    // chosen.
    uint32_t answer;
    std::vector<WParam> commands;  // WM_COMMAND the owner gets afterwards
    // The id in the record: whole, even where the posted command carries 16 bits of it (0x12345 &
    // 0xFFFF is 0x2345) or no command is posted.
    uint32_t chosen;
  };
  const Case cases[] = {
      {"an id, returned", {Kind::choose, 7}, TPM_RETURNCMD, 7, {}, 7},
      {"an id, posted", {Kind::choose, 7}, 0, 1, {7}, 7},
      {"an id, no notification", {Kind::choose, 7}, TPM_NONOTIFY, 1, {}, 7},
      {"a grayed item", {Kind::choose, 8}, TPM_RETURNCMD, 0, {}, 0},
      {"a grayed item, posting", {Kind::choose, 8}, 0, 1, {}, 0},
      {"an item of a submenu", {Kind::choose, 9}, TPM_RETURNCMD, 9, {}, 9},
      {"an item of a grayed submenu", {Kind::choose, 10}, 0, 1, {}, 0},
      {"an id the menu lacks", {Kind::choose, 42}, TPM_RETURNCMD, 0, {}, 0},
      {"nothing", {Kind::none}, TPM_RETURNCMD, 0, {}, 0},
      {"a wide id, returned whole", {Kind::choose, 0x12345}, TPM_RETURNCMD, 0x12345, {}, 0x12345},
      {"a wide id, posted in 16 bits", {Kind::choose, 0x12345}, TPM_RIGHTBUTTON, 1, {0x2345}, 0x12345},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    mt::set_popup_responder(c.response);
    auto answer = track_popup_menu(menu, c.flags, 300, 400, owner);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.answer) << c.name;
    wt::pump_until_idle();
    EXPECT_EQ(received(WM_COMMAND), c.commands) << c.name;
    for (const Call& call : g_calls) {
      if (call.message == WM_COMMAND) {
        EXPECT_EQ(call.lparam, 0) << c.name;
      }
    }
    // Records pile up over the cases, so the last one belongs to this case.
    const auto records = mt::popup_records();
    ASSERT_FALSE(records.empty()) << c.name;
    EXPECT_EQ(records.back().chosen, c.chosen) << c.name;
    EXPECT_EQ(records.back().flags, c.flags) << c.name;
    EXPECT_EQ(records.back().point, (Point{300, 400})) << c.name;
  }
}

TEST_F(PopupMenu, TheLoopDispatchesWhatIsPostedForItsTurns) {
  // One turn: the waiting message, and what its procedure posts, are
  // dispatched before the menu answers.
  mt::set_popup_responder({Kind::choose, 7, 1});
  ASSERT_TRUE(post_message(owner, kPostAnother, 0, 0));
  EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 0, 0, owner).value(), 7u);
  EXPECT_EQ(messages_of(g_calls, owner), (std::vector<uint32_t>{kPostAnother, kPosted}));

  // No turns: nothing is dispatched inside; it waits for the thread's loop.
  g_calls.clear();
  mt::set_popup_responder({Kind::choose, 7, 0});
  ASSERT_TRUE(post_message(owner, kPostAnother, 0, 0));
  EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 0, 0, owner).value(), 7u);
  // The loop ran zero turns, yet the choice still came back: choosing doesn't depend on
  // dispatching.
  EXPECT_TRUE(g_calls.empty());
  wt::pump_until_idle();
  EXPECT_EQ(messages_of(g_calls, owner), (std::vector<uint32_t>{kPostAnother, kPosted}));
}

// end_menu answers true only during tracking, so this also checks that the timer fired inside the
// loop.
void end_menu_timer(Hwnd, uint32_t, uintptr_t, uint32_t) { EXPECT_TRUE(end_menu()); }

TEST_F(PopupMenu, EndMenuFromATimerEndsTheLoopWithNothing) {
  ASSERT_TRUE(set_timer(owner, 1, 100, end_menu_timer));
  // Puts the 100 ms timer past due before the loop starts, so the loop's pumping finds it ready.
  manual_->advance(150ms);
  mt::set_popup_responder({Kind::wait_for_end_menu});
  EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 0, 0, owner).value(), 0u);
  EXPECT_EQ(mt::popup_records().back().chosen, 0u);

  // It also ends a loop that was going to choose.
  manual_->advance(150ms);
  mt::set_popup_responder({Kind::choose, 7, 1});
  // The answer is 1 with or without a choice, since TPM_RETURNCMD is missing; the absent
  // WM_COMMAND is what shows that 7 was dropped.
  EXPECT_EQ(track_popup_menu(menu, 0, 0, 0, owner).value(), 1u);
  wt::pump_until_idle();
  EXPECT_TRUE(received(WM_COMMAND).empty());

  EXPECT_FALSE(end_menu());  // nothing is tracked now
}

TEST_F(PopupMenu, QuitEndsTheLoopAndStaysForTheThreadsLoop) {
  mt::set_popup_responder({Kind::wait_for_end_menu});
  // The quit is pending before tracking starts, so the loop ends though nobody calls end_menu.
  post_quit_message(3);
  EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 0, 0, owner).value(), 0u);
  Msg msg;
  // The menu's loop must leave WM_QUIT for the outer one, exit code included; had it been
  // swallowed, the thread would never learn that it should stop.
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wparam, 3u);
}

TEST_F(PopupMenu, FailuresTrackNothing) {
  mt::set_popup_responder({Kind::choose, 7});
  // One menu at a time on a thread.
  g_nested_menu = menu;
  ASSERT_TRUE(post_message(owner, kTrackAgain, 0, 0));
  // The outer tracking still gets its 7: the refused nested call returns before it touches the
  // shared tracking state.
  EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 0, 0, owner).value(), 7u);
  ASSERT_TRUE(g_nested_answer.has_value());
  EXPECT_EQ(g_nested_answer->error().code, ERROR_POPUP_ALREADY_ACTIVE);
  // One record, the outer call's. The nested call failed before the point where a record is
  // stored, and so do the failures below.
  EXPECT_EQ(mt::popup_records().size(), 1u);

  const Hmenu gone = create_popup_menu().value();
  ASSERT_TRUE(destroy_menu(gone));
  EXPECT_EQ(track_popup_menu(gone, 0, 0, 0, owner).error().code, ERROR_INVALID_MENU_HANDLE);
  // The menu is valid here, so the error can come only from the owner, a handle that names no
  // window.
  EXPECT_EQ(track_popup_menu(menu, 0, 0, 0, Hwnd{0x1234}).error().code, ERROR_INVALID_WINDOW_HANDLE);
  os::testing::fail_next(kFaultTrackPopupMenu, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(track_popup_menu(menu, 0, 0, 0, owner).error().code, ERROR_NOT_ENOUGH_MEMORY);
  wt::pump_until_idle();
  EXPECT_TRUE(received(WM_COMMAND).empty());
  EXPECT_EQ(mt::popup_records().size(), 1u);
}

TEST_F(PopupMenu, TheSystemMenuChoosesThroughSysCommand) {
  const Hmenu system = get_system_menu(owner, false);
  mt::set_popup_responder({Kind::choose, SC_RESTORE});  // grayed while the window is normal
  // Without TPM_RETURNCMD a refused choice also answers 1; the check on WM_SYSCOMMAND below tells
  // the two calls apart.
  EXPECT_EQ(track_popup_menu(system, 0, 10, 20, owner).value(), 1u);
  mt::set_popup_responder({Kind::choose, SC_MAXIMIZE});
  EXPECT_EQ(track_popup_menu(system, 0, 10, 20, owner).value(), 1u);
  wt::pump_until_idle();
  // Exactly one command: the grayed SC_RESTORE posted nothing.
  EXPECT_EQ(received(WM_SYSCOMMAND), std::vector<WParam>{SC_MAXIMIZE});
  EXPECT_TRUE(received(WM_COMMAND).empty());
  EXPECT_TRUE(is_zoomed(owner));
  for (const Call& c : g_calls) {
    if (c.message == WM_SYSCOMMAND) {
      EXPECT_EQ(c.lparam, make_lparam(10, 20));
    }
  }

  // Tracking sets the sizing items from the window: restore is open now.
  g_calls.clear();
  mt::set_popup_responder({Kind::choose, SC_RESTORE});
  // The earlier SC_MAXIMIZE left the window maximised, which is what opens this item.
  EXPECT_EQ(track_popup_menu(system, TPM_RETURNCMD, 0, 0, owner).value(), SC_RESTORE);

  // A right click on the caption opens it at the point.
  show_window(owner, SW_RESTORE);
  wt::pump_until_idle();
  mt::set_popup_responder({Kind::choose, SC_MINIMIZE});
  wt::Injector in;
  // The restored window has its top edge at y = 100 again, so 115 lies 15 pixels below it, in the
  // caption.
  in.click(Point{400, 115}, VK_RBUTTON);
  wt::pump_until_idle();
  const auto record = mt::popup_records().back();
  EXPECT_EQ(record.menu, system);
  EXPECT_EQ(record.point, (Point{400, 115}));
  EXPECT_EQ(record.flags, TPM_RIGHTBUTTON);
  EXPECT_TRUE(is_iconic(owner));
}

}  // namespace
}  // namespace os::window::menu
