/*
 * Drives the hold through real window messages, the quit-request commands and the app menu's quit
 * role, with a manual clock in place of waiting. The fixture gives each test a surface whose
 * application decides about quitting, and an engine end that collects the events sent to it.
 * Timers and posted closures run only when a test pumps the queue, so a test can look at the state
 * both before and after delayed work. Log lines are compared whole, which pins the wording of the
 * warnings too.
 */
#include "qel_platform_windows/quit_request/quit_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <optional>

#include "os/clock/source.h"
#include "os/session/session.h"
#include "os/session/session_values.h"
#include "os/testing/fault.h"
#include "os/window/timers.h"
#include "os/session/testing.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/menu/native_menu.h"
#include "qel_platform_windows/session/settle.h"
#include "qel_platform_windows/surface/reset.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::quit_request {
namespace {

namespace w = os::window;
using namespace std::chrono_literals;
using qel_core::records::EventKind;
using qel_core::records::WindowEvent;
using surface::SessionEnd;

// The full line as the capturing logger stores it, level and target included, with 110 filled in
// from kHoldSeconds.
constexpr const char* kTimedOutLine =
    "WARN qel_platform_windows::quit_request: the app did not answer the session's end in 110 s: cancelled";

// Starts each test with the conditions of hold_applies met, so a WM_QUERYENDSESSION without flags
// is held unless the test changes the record first.
class SessionEndTest : public testing::UiFixture {
 protected:
  // The clock is installed before the surface is made, so timers started later are measured
  // against it. The engine end is built on the surface and therefore comes last.
  void SetUp() override {
    UiFixture::SetUp();
    os::clock::install(clock);
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    engine.emplace(*surface);
    // The application decides about quitting and asked to hold.
    surface->session_end.app_decides_quit = true;
    // Only the first entry, `system`, matters for holding the session's end; the second is for
    // closing the main window.
    surface->session_end.hold_request = {1, 0};
    surface->session_end.run_loop_ready = true;
  }
  // Taken down in the reverse order: the engine end refers to the surface, so it goes first, and
  // the surface goes before the base fixture. The real clock comes back last.
  void TearDown() override {
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
    os::session::testing::reset_for_testing();
    os::clock::install(nullptr);
  }

  // Counts the events that arrived since the engine end was last read, because reading hands them
  // over. A second call does not count the same event again.
  int session_ending_events() {
    int count = 0;
    for (const auto& e : engine->element_events()) {
      if (e.kind == EventKind::Window && std::get<WindowEvent>(e.payload).code == WindowEvent::kSessionEnding) ++count;
    }
    return count;
  }

  // Starts at one hour instead of zero; the tests depend only on the differences they add with
  // advance.
  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::Instant{std::chrono::hours(1)});
  qel_testing::CapturingLogger log;
  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<testing::EngineEnd> engine;
};

// Checks both sides of the limit: after 109 s the hold still stands, and one more second ends it
// with a single warning.
TEST_F(SessionEndTest, AHoldIsAnsweredAndCancelledAfter110Seconds) {
  // Stands in for Windows asking the windows whether the session may end; flags of 0 leave the
  // hold allowed.
  const auto result = os::session::testing::end_session(0);
  EXPECT_FALSE(result.ended);
  ASSERT_EQ(result.holders.size(), 1u);
  EXPECT_EQ(result.holders[0].hwnd, hwnd);
  EXPECT_EQ(result.holders[0].reason, std::u16string(kBlockReason));
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
  EXPECT_EQ(session_ending_events(), 1);

  clock->advance(109s);
  // Advancing the clock runs nothing by itself. The time-out's closure gets its turn only while
  // the queue is pumped.
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
  clock->advance(1s);
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), kTimedOutLine), 1);
}

// With `system` on and the app listening, the app menu's quit role asks
// the app instead of quitting, once until the request ends; the option,
// cancel and listening commands each end it. Without `system` every choice
// asks; with nobody listening the role quits.
TEST_F(SessionEndTest, TheQuitRoleAsksOnceUntilTheRequestEnds) {
  namespace op = qel_core::messages;
  const auto command = [&](std::uint8_t form) {
    op::WindowCommand request{.form = form};
    return request;
  };
  // Goes through the menu's own dispatch instead of calling ask_for_quit, so the fallback to
  // quitting is tested as well.
  const auto choose_quit = [&] { chrome::perform_menu_item(*surface, hwnd, 0, menu::kRoleQuit); };
  // The engine's window events so far (the engine end hands them over
  // once): quit requests and close requests.
  int asked = 0;
  // Stays 0 to the end: the quit role must not appear to the application as a request to close the
  // window.
  int closes = 0;
  // Adds to the running totals, so the expected values below grow from step to step: 1, 2, 3, 5
  // and 6.
  const auto tally = [&] {
    w::testing::pump_until_idle();
    for (const auto& e : engine->element_events()) {
      if (e.kind != EventKind::Window) continue;
      const std::uint8_t code = std::get<WindowEvent>(e.payload).code;
      asked += code == WindowEvent::kSessionEnding;
      closes += code == WindowEvent::kCloseRequested;
    }
  };
  // A false flag means the application wants to be asked, which sets app_decides_quit.
  op::WindowCommand listening = command(op::kSetQuitOnRequestForm);
  listening.quit_on_request = false;
  ASSERT_TRUE(handle_quit_request_command(*surface, listening));
  op::WindowCommand options = command(op::kSetQuitRequestOptionsForm);
  options.quit_options = {.system = true, .main_window_close = true};
  ASSERT_TRUE(handle_quit_request_command(*surface, options));
  EXPECT_EQ(surface->session_end.hold_request, (std::array<uint8_t, 2>{1, 1}));
  // Two choices, one event: the first moves the state to asked, and the second finds it asked and
  // only reports that quitting is deferred.
  choose_quit();
  choose_quit();
  tally();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kAsked);
  // Cancelling returns the state to idle, which is what lets the next choice ask again.
  ASSERT_TRUE(handle_quit_request_command(*surface, command(op::kCancelQuitRequestForm)));
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  choose_quit();
  tally();
  EXPECT_EQ(asked, 2);
  // New options end the pending request too.
  ASSERT_TRUE(handle_quit_request_command(*surface, options));
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  choose_quit();
  tally();
  EXPECT_EQ(asked, 3);
  // Without `system` nothing is kept pending: each choice asks.
  ASSERT_TRUE(handle_quit_request_command(*surface, command(op::kSetQuitRequestOptionsForm)));
  // Both choices send an event here, taking the total from 3 to 5, and the state stays idle
  // because nothing is recorded.
  choose_quit();
  choose_quit();
  tally();
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  // The last listener gone: the pending request ends and the role quits:
  // the main window is destroyed and the loop told to end, without a
  // close request.
  ASSERT_TRUE(handle_quit_request_command(*surface, options));
  // Leaves a request pending as the sixth event, so that the next command has something to end.
  choose_quit();
  tally();
  ASSERT_EQ(surface->session_end.hold_state, SessionEnd::kAsked);
  op::WindowCommand alone = command(op::kSetQuitOnRequestForm);
  alone.quit_on_request = true;
  ASSERT_TRUE(handle_quit_request_command(*surface, alone));
  // The command only posts the end of the request; the state turns idle when the queue runs.
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  EXPECT_FALSE(surface->session_end.app_decides_quit);
  // ask_for_quit now answers false, so the role quits instead of sending an event.
  choose_quit();
  int destroys = 0;
  int quits = 0;
  w::Msg queued{};
  // The messages are taken off by hand instead of pumped, so the destroy request and WM_QUIT can
  // be counted before they take effect.
  while (w::peek_message(queued, w::Hwnd{}, 0, 0, w::PM_REMOVE)) {
    destroys += queued.message == window::MSG_DESTROY_WINDOW && queued.hwnd == hwnd;
    quits += queued.message == w::WM_QUIT;
  }
  EXPECT_EQ(destroys, 1);
  EXPECT_EQ(quits, 1);
  // Still 6: the last choice reached the quit path without asking.
  tally();
  EXPECT_EQ(asked, 6);
  EXPECT_EQ(closes, 0);
  // A form outside the three quit-request commands is left for another handler.
  EXPECT_FALSE(handle_quit_request_command(*surface, command(op::kQuitForm)));
}

// Windows may query again while the end is held. The answer is 0 both times, but an unchanged
// generation shows that no second timer or event was started.
TEST_F(SessionEndTest, ASecondQueryDuringAHoldStartsNothing) {
  EXPECT_EQ(w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0), 0);
  const uint64_t generation = surface->session_end.hold_generation;
  EXPECT_EQ(w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0), 0);
  EXPECT_EQ(surface->session_end.hold_generation, generation);
  EXPECT_EQ(session_ending_events(), 1);
}

// The menu's quit role may have asked already when the session ends. The hold still starts, but
// the application hears no second event.
TEST_F(SessionEndTest, AnAskedApplicationIsNotAskedAgain) {
  surface->session_end.hold_state = SessionEnd::kAsked;
  EXPECT_EQ(w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0), 0);
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
  EXPECT_EQ(session_ending_events(), 0);
}

// Two holds overlap in time: the first starts at 0 s and ends early at 50 s, the second starts at
// 50 s. At 110 s the first timer is due and must change nothing; at 160 s the second timer ends
// its own hold with the one warning.
TEST_F(SessionEndTest, AnEarlierHoldsTimeOutLeavesANewerHoldAlone) {
  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  clock->advance(50s);
  (void)end_hold(*surface);
  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  clock->advance(60s);
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), kTimedOutLine), 0);
  clock->advance(50s);
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), kTimedOutLine), 1);
}

// The application stops deciding about quitting while the session's end
// is held: the hold and its block reason end once the update that asked
// is over, not inside it; a hold that began in between is left alone.
TEST_F(SessionEndTest, NoLongerDecidingEndsTheHoldAfterTheUpdateUnlessANewerOneBegan) {
  namespace op = qel_core::messages;
  op::WindowCommand stop{.form = op::kSetQuitOnRequestForm};
  stop.quit_on_request = true;
  // One or zero, depending on whether the main window shows a block reason at that moment.
  const auto reasons = [&] { return os::session::testing::block_reason(hwnd) ? 1u : 0u; };

  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  ASSERT_EQ(reasons(), 1u);
  ASSERT_TRUE(handle_quit_request_command(*surface, stop));
  EXPECT_FALSE(surface->session_end.app_decides_quit);
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding) << "not while the update is served";
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  EXPECT_EQ(reasons(), 0u);

  // The earlier command switched app_decides_quit off, so hold_applies refuses this query.
  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  ASSERT_EQ(surface->session_end.hold_state, SessionEnd::kIdle) << "nobody decides: no hold";
  // Set directly in the record to allow a second hold without sending another command.
  surface->session_end.app_decides_quit = true;
  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  ASSERT_TRUE(handle_quit_request_command(*surface, stop));
  // A newer hold begins before the posted end runs.
  (void)end_hold(*surface);
  // The posted end still carries the previous hold's generation. The query below counts one
  // higher, so the two no longer match when the closure runs.
  surface->session_end.app_decides_quit = true;
  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
  EXPECT_EQ(reasons(), 1u);
  // Nothing is posted while nothing is held.
  (void)end_hold(*surface);
  // Empties the queue first, since a closure left from the steps above would be mistaken for a new
  // one.
  w::testing::pump_until_idle();
  ASSERT_TRUE(handle_quit_request_command(*surface, stop));
  w::Msg queued{};
  // Filtered to the closure message alone and left in the queue: the command must not have posted
  // anything for an idle surface.
  EXPECT_FALSE(w::peek_message(queued, w::Hwnd{}, window::MSG_RUN_CLOSURE, window::MSG_RUN_CLOSURE, w::PM_NOREMOVE));
}

// A reset ends the hold and also clears the `system` option, so a later query is not held until
// the application asks for it again.
TEST_F(SessionEndTest, AResetEndsTheHold) {
  w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0);
  surface::reset_app_state(*surface);
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  EXPECT_EQ(surface->session_end.hold_request[0], 0);
  // The time-out finds nothing to cancel and says nothing.
  clock->advance(110s);
  w::testing::pump_until_idle();
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), kTimedOutLine), 0);
}

// ENDSESSION_CRITICAL rules a hold out, so the query is answered with 1. Before that the window
// waits up to 500 ms for the engine to settle, and here that wait runs out.
TEST_F(SessionEndTest, ACriticalEndIsNotHeldAndWaitsBrieflyForTheEngine) {
  // The engine end does not answer the settle.
  EXPECT_EQ(w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, os::session::ENDSESSION_CRITICAL), 1);
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
  EXPECT_EQ(session_ending_events(), 0);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                       "WARN qel_platform_windows::session: the app did not settle in 500 ms before the session ended"),
            1);
  // The mark is set by the query already, before Windows confirms the end. A WM_ENDSESSION with a
  // wParam of 0 says the session stays, and clears it.
  EXPECT_TRUE(surface::thread_conditions().session_ending);
  // The session goes on after all.
  w::send_message(hwnd, w::WM_ENDSESSION, 0, 0);
  EXPECT_FALSE(surface::thread_conditions().session_ending);
}

// The settle blocks the calling thread, so the answer has to come from another one.
TEST_F(SessionEndTest, AnAnsweredSettleEndsTheWaitWithoutAWarning) {
  std::thread engine_thread([&] {
    while (engine->answer_settles() == 0) std::this_thread::sleep_for(1ms);
  });
  EXPECT_TRUE(session::settle_before_end(*surface));
  // Joined before the log is read, so the helper thread is finished by then.
  engine_thread.join();
  for (const std::string& line : log.lines) EXPECT_EQ(line.find("did not settle"), std::string::npos) << line;
}

// A wParam of 1 confirms the end. The engine handle is gone as soon as the message returns, while
// the window lives on until the queue is pumped.
TEST_F(SessionEndTest, TheSessionsEndResetsTheSurfaceAndDestroysTheWindow) {
  w::send_message(hwnd, w::WM_ENDSESSION, 1, 0);
  EXPECT_FALSE(*surface->engine_handle.borrow());
  EXPECT_TRUE(w::is_window(hwnd));
  w::testing::pump_until_idle();
  EXPECT_FALSE(w::is_window(hwnd));
}

// Neither the block reason nor the timer is required for a hold. Each case makes one of the two
// calls fail once and expects a single warning while the query is still answered with 0.
TEST_F(SessionEndTest, ARefusedReasonOrTimerIsLoggedAndTheHoldGoesOn) {
  struct Case {
    os::testing::FaultPoint point;
    uint32_t code;
    std::string line;
  };
  // Code 5 appears in the expected line as its system message. The timer's warning has no error
  // text, so its code is 0.
  const std::vector<Case> cases = {
      {os::session::kFaultShutdownBlockReasonCreate, 5,
       "WARN qel_platform_windows::quit_request: cannot give the reason the app holds the session's end: " +
           os::system_message(os::hresult_from_win32(5))},
      {os::window::kFaultSetTimer, 0, "WARN qel::input: SetTimer failed"},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty log, so the count of 1 covers that case alone.
    log.lines.clear();
    (void)end_hold(*surface);
    os::testing::fail_next(c.point, 1, c.code);
    EXPECT_EQ(w::send_message(hwnd, w::WM_QUERYENDSESSION, 0, 0), 0) << c.line;
    EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding) << c.line;
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), c.line), 1) << c.line;
  }
  // Without its timer the hold lasts until it is ended otherwise.
  clock->advance(200s);
  // The first case did start a timer, and it is overdue by now, but it carries an older generation
  // and so leaves this hold alone.
  w::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
}

}  // namespace
}  // namespace qel_platform_windows::quit_request
