#include "os/session/session.h"

#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/session/testing.h"
#include "os/window/props.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"

namespace os::session {
namespace {

using window::LParam;
using window::LResult;
using window::WParam;

// The session and power messages a window saw, with the display state a
// PBT_POWERSETTINGCHANGE carried (none when its record was not the display
// state's).
struct Seen {
  Hwnd hwnd;
  uint32_t message;
  WParam wparam;
  LParam lparam;
  std::optional<uint32_t> display;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// How a window answers WM_QUERYENDSESSION.
enum class Answer { end, hold_with_reason, hold };

inline constexpr char16_t kHoldReason[] = u"Finishing before it quits";

std::vector<Seen> g_session_seen;
std::map<uint64_t, Answer> g_session_answers;

std::optional<uint32_t> display_state_of(LParam lparam) {
  const auto* setting = reinterpret_cast<const PowerBroadcastSetting*>(lparam);
  if (setting->power_setting != GUID_CONSOLE_DISPLAY_STATE || setting->data_length < 4) return std::nullopt;
  uint32_t state;
  std::memcpy(&state, setting->data.data(), 4);
  return state;
}

LResult session_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_WTSSESSION_CHANGE:
    case WM_POWERBROADCAST:
    case window::WM_QUERYENDSESSION:
    case window::WM_ENDSESSION: {
      std::optional<uint32_t> display;
      if (message == WM_POWERBROADCAST && wparam == PBT_POWERSETTINGCHANGE) display = display_state_of(lparam);
      g_session_seen.push_back(Seen{hwnd, message, wparam, message == WM_POWERBROADCAST ? 0 : lparam, display});
      break;
    }
    default:
      break;
  }
  if (message == window::WM_QUERYENDSESSION) {
    const auto it = g_session_answers.find(hwnd.value);
    const Answer answer = it != g_session_answers.end() ? it->second : Answer::end;
    // As a window that holds the end does: the reason first, then the answer.
    if (answer == Answer::hold_with_reason) {
      EXPECT_TRUE(shutdown_block_reason_create(hwnd, kHoldReason));
    }
    return answer == Answer::end ? 1 : 0;
  }
  return window::def_window_proc(hwnd, message, wparam, lparam);
}

inline constexpr char16_t kSessionClass[] = u"SessionWindow";

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    window::testing::reset_for_testing();
    testing::reset_for_testing();
    os::testing::clear_faults();
    g_session_seen.clear();
    g_session_answers.clear();
    ASSERT_TRUE(window::register_class(window::WindowClass{kSessionClass, 0, session_proc}));
  }
  void TearDown() override {
    testing::reset_for_testing();
    window::testing::reset_for_testing();
    os::testing::clear_faults();
  }

  static Hwnd create(Hwnd parent = Hwnd{}) {
    auto hwnd = window::create_window(
        window::CreateParams{0, kSessionClass, u"w", window::WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, parent});
    EXPECT_TRUE(hwnd.has_value());
    return hwnd.value_or(Hwnd{});
  }

  static std::vector<Seen> take_seen() { return std::exchange(g_session_seen, {}); }
};

TEST_F(Session, LockAndConnectionChangesReachRegisteredWindows) {
  const Hwnd registered = create();
  const Hwnd other = create();
  ASSERT_TRUE(register_session_notification(registered, NOTIFY_FOR_THIS_SESSION));
  ASSERT_TRUE(register_session_notification(registered, NOTIFY_FOR_THIS_SESSION));  // still one registration
  (void)other;

  struct Step {
    const char* what;
    void (*inject)();
    std::optional<uint32_t> code;  // none: nothing is sent
    SessionInfo info;
  };
  const Step steps[] = {
      {"lock", testing::lock, WTS_SESSION_LOCK, {WTSActive, WTS_SESSIONSTATE_LOCK}},
      {"lock again", testing::lock, std::nullopt, {WTSActive, WTS_SESSIONSTATE_LOCK}},
      {"disconnect", testing::disconnect, WTS_CONSOLE_DISCONNECT, {WTSDisconnected, WTS_SESSIONSTATE_LOCK}},
      {"unlock", testing::unlock, WTS_SESSION_UNLOCK, {WTSDisconnected, WTS_SESSIONSTATE_UNLOCK}},
      {"connect", testing::connect, WTS_CONSOLE_CONNECT, {WTSActive, WTS_SESSIONSTATE_UNLOCK}},
      {"connect again", testing::connect, std::nullopt, {WTSActive, WTS_SESSIONSTATE_UNLOCK}},
  };
  for (const Step& s : steps) {
    s.inject();
    std::vector<Seen> expected;
    if (s.code) expected.push_back(Seen{registered, WM_WTSSESSION_CHANGE, *s.code, 1, std::nullopt});
    EXPECT_EQ(take_seen(), expected) << s.what;
    EXPECT_EQ(query_session_info(), s.info) << s.what;
  }

  ASSERT_TRUE(unregister_session_notification(registered));
  testing::lock();
  EXPECT_TRUE(take_seen().empty());
  EXPECT_EQ(query_session_info()->flags, WTS_SESSIONSTATE_LOCK);
}

TEST_F(Session, RegistrationsCheckTheirArguments) {
  const Hwnd h = create();
  const Hwnd gone = create();
  ASSERT_TRUE(window::destroy_window(gone));
  // The failure code of a result (0 for a success).
  auto code_of = [](const auto& result) { return result.has_value() ? 0u : result.error().code; };
  struct Case {
    const char* what;
    uint32_t got;
    uint32_t code;
  };
  const Case cases[] = {
      {"unknown flags", code_of(register_session_notification(h, 2)), ERROR_INVALID_PARAMETER},
      {"session, no window", code_of(register_session_notification(gone, NOTIFY_FOR_THIS_SESSION)),
       ERROR_INVALID_WINDOW_HANDLE},
      {"power, no window", code_of(register_power_setting_notification(gone, GUID_CONSOLE_DISPLAY_STATE)),
       ERROR_INVALID_WINDOW_HANDLE},
      {"power, another setting", code_of(register_power_setting_notification(h, Guid{0x12345678, 1, 2, {}})),
       ERROR_INVALID_PARAMETER},
      {"unregister an unknown handle", code_of(unregister_power_setting_notification(PowerNotification{99})),
       ERROR_INVALID_HANDLE},
      {"reason, no window", code_of(shutdown_block_reason_create(gone, u"x")), ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.code) << c.what;
  EXPECT_TRUE(take_seen().empty());
}

TEST_F(Session, FaultPointsAnswerTheirCode) {
  const Hwnd h = create();
  os::testing::fail_next(kFaultQuerySessionInfo, 1, ERROR_ACCESS_DENIED);
  os::testing::fail_next(kFaultRegisterSessionNotification, 1, ERROR_NOT_ENOUGH_MEMORY);
  os::testing::fail_next(kFaultRegisterPowerSettingNotification, 1, ERROR_INVALID_PARAMETER);
  os::testing::fail_next(kFaultShutdownBlockReasonCreate, 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(query_session_info().error().code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(register_session_notification(h, 0).error().code, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(register_power_setting_notification(h, GUID_CONSOLE_DISPLAY_STATE).error().code,
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(shutdown_block_reason_create(h, kHoldReason).error().code, ERROR_ACCESS_DENIED);
  // A failed registration registered nothing.
  testing::lock();
  testing::display(DisplayState::off);
  EXPECT_TRUE(take_seen().empty());
  // Each fault was used once.
  EXPECT_TRUE(query_session_info());
  EXPECT_TRUE(register_session_notification(h, 0));
}

TEST_F(Session, PowerRegistrationsGetTheDisplayStateAtOnceAndOnEachChange) {
  const Hwnd first = create();
  const Hwnd second = create();
  const Hwnd message_only = create(window::kMessageParent);
  auto display_change = [](Hwnd h, uint32_t state) {
    return Seen{h, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0, state};
  };

  auto first_registration = register_power_setting_notification(first, GUID_CONSOLE_DISPLAY_STATE);
  ASSERT_TRUE(first_registration);
  EXPECT_EQ(take_seen(), std::vector<Seen>{display_change(first, 1)});

  testing::display(DisplayState::off);
  EXPECT_EQ(take_seen(), std::vector<Seen>{display_change(first, 0)});
  testing::display(DisplayState::off);
  EXPECT_TRUE(take_seen().empty());
  testing::display(DisplayState::dimmed);
  EXPECT_EQ(take_seen(), std::vector<Seen>{display_change(first, 2)});

  auto second_registration = register_power_setting_notification(second, GUID_CONSOLE_DISPLAY_STATE);
  ASSERT_TRUE(second_registration);
  EXPECT_EQ(take_seen(), std::vector<Seen>{display_change(second, 2)});
  EXPECT_NE(first_registration->value, second_registration->value);

  ASSERT_TRUE(unregister_power_setting_notification(*first_registration));
  EXPECT_EQ(unregister_power_setting_notification(*first_registration).error().code, ERROR_INVALID_HANDLE);
  testing::display(DisplayState::on);
  EXPECT_EQ(take_seen(), std::vector<Seen>{display_change(second, 1)});

  // Suspend and resume go to every top-level window, registered or not, once
  // per change; the message-only window is no top-level window.
  std::vector<Hwnd> top_level;
  window::enum_windows([&top_level](Hwnd h) {
    top_level.push_back(h);
    return true;
  });
  ASSERT_EQ(top_level.size(), 2u);
  using Inject = void (*)();
  const std::pair<Inject, uint32_t> events[] = {
      {testing::suspend, PBT_APMSUSPEND}, {testing::suspend, 0}, {testing::resume, PBT_APMRESUMEAUTOMATIC}};
  for (auto [inject, event] : events) {
    inject();
    std::vector<Seen> expected;
    for (Hwnd h : top_level) {
      if (event != 0) expected.push_back(Seen{h, WM_POWERBROADCAST, event, 0, std::nullopt});
    }
    EXPECT_EQ(take_seen(), expected) << event;
  }
  (void)message_only;
}

TEST_F(Session, AWindowThatIsGoneLosesItsRegistrations) {
  const Hwnd h = create();
  ASSERT_TRUE(register_session_notification(h, 0));
  auto power = register_power_setting_notification(h, GUID_CONSOLE_DISPLAY_STATE);
  ASSERT_TRUE(power);
  ASSERT_TRUE(window::destroy_window(h));
  take_seen();
  testing::lock();
  testing::display(DisplayState::off);
  EXPECT_TRUE(take_seen().empty());
  EXPECT_EQ(unregister_power_setting_notification(*power).error().code, ERROR_INVALID_HANDLE);
}

TEST_F(Session, EndSessionAsksEveryTopLevelWindowInOrderThenTellsTheOutcome) {
  const Hwnd a = create();
  const Hwnd b = create();
  const Hwnd c = create();
  (void)create(window::kMessageParent);  // not asked
  std::vector<Hwnd> order;
  window::enum_windows([&order](Hwnd h) {
    order.push_back(h);
    return true;
  });
  ASSERT_EQ(order.size(), 3u);

  struct Case {
    const char* what;
    std::map<uint64_t, Answer> answers;  // by window; the others end
    uint32_t flags;
    testing::WhenHeld when_held;
    bool ended;
  };
  const Case cases[] = {
      {"all end", {}, ENDSESSION_LOGOFF, testing::WhenHeld::cancel, true},
      {"one holds with a reason", {{b.value, Answer::hold_with_reason}}, 0, testing::WhenHeld::cancel, false},
      {"two hold, one without a reason",
       {{a.value, Answer::hold}, {c.value, Answer::hold_with_reason}},
       ENDSESSION_CLOSEAPP,
       testing::WhenHeld::cancel,
       false},
      {"held, ended anyway", {{a.value, Answer::hold_with_reason}}, ENDSESSION_CRITICAL,
       testing::WhenHeld::end_anyway, true},
  };
  for (const Case& k : cases) {
    for (Hwnd h : {a, b, c}) ASSERT_TRUE(shutdown_block_reason_destroy(h));
    g_session_answers = k.answers;
    std::vector<testing::Holder> holders;
    std::vector<Seen> expected;
    const auto lparam = static_cast<LParam>(k.flags);
    for (Hwnd h : order) {
      expected.push_back(Seen{h, window::WM_QUERYENDSESSION, 0, lparam, std::nullopt});
      const auto answer = k.answers.find(h.value);
      if (answer == k.answers.end()) continue;
      const bool with_reason = answer->second == Answer::hold_with_reason;
      holders.push_back({h, with_reason ? std::optional<std::u16string>(kHoldReason) : std::nullopt});
    }
    for (Hwnd h : order) expected.push_back(Seen{h, window::WM_ENDSESSION, k.ended ? 1u : 0u, lparam, std::nullopt});

    const testing::EndSessionResult result = testing::end_session(k.flags, k.when_held);
    EXPECT_EQ(result.ended, k.ended) << k.what;
    EXPECT_EQ(result.holders, holders) << k.what;
    EXPECT_EQ(take_seen(), expected) << k.what;
  }
}

TEST_F(Session, AReleasedBlockReasonIsNoLongerReported) {
  const Hwnd h = create();
  g_session_answers[h.value] = Answer::hold_with_reason;
  EXPECT_EQ(testing::end_session(0).holders, (std::vector<testing::Holder>{{h, std::u16string(kHoldReason)}}));
  // The hold ends (the application settled): the reason goes, and a window
  // that holds again without one is reported without a text.
  ASSERT_TRUE(shutdown_block_reason_destroy(h));
  g_session_answers[h.value] = Answer::hold;
  EXPECT_EQ(testing::end_session(0).holders, (std::vector<testing::Holder>{{h, std::nullopt}}));
  // A reason set again replaces the old text.
  ASSERT_TRUE(shutdown_block_reason_create(h, u"one"));
  ASSERT_TRUE(shutdown_block_reason_create(h, u"two"));
  EXPECT_EQ(testing::end_session(0).holders, (std::vector<testing::Holder>{{h, std::u16string(u"two")}}));
}

TEST_F(Session, BlockReasonsBelongToTheWindowsThread) {
  const Hwnd h = create();
  std::future<std::pair<uint32_t, uint32_t>> other = std::async(std::launch::async, [h] {
    return std::pair{shutdown_block_reason_create(h, u"x").error().code,
                     shutdown_block_reason_destroy(h).error().code};
  });
  const auto [create_code, destroy_code] = other.get();
  EXPECT_EQ(create_code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(destroy_code, ERROR_ACCESS_DENIED);
}

// A window whose thread runs its own message loop: the injector on the
// test's thread waits for that thread's answers.
TEST_F(Session, MessagesReachAnotherThreadsWindowSynchronously) {
  std::promise<Hwnd> made;
  std::thread ui([&made] {
    const Hwnd h = create();
    g_session_answers[h.value] = Answer::hold_with_reason;
    EXPECT_TRUE(register_session_notification(h, 0));
    made.set_value(h);
    window::Msg msg;
    while (window::get_message(msg, Hwnd{}, 0, 0) > 0) {
      if (msg.message == window::WM_APP) {
        window::destroy_window(h);
        window::post_quit_message(0);
      }
      window::dispatch_message(msg);
    }
  });
  const Hwnd h = made.get_future().get();
  testing::lock();
  // The send returned only once the other thread's procedure had run.
  EXPECT_EQ(take_seen(), (std::vector<Seen>{{h, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1, std::nullopt}}));
  const testing::EndSessionResult result = testing::end_session(0);
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(result.holders, (std::vector<testing::Holder>{{h, std::u16string(kHoldReason)}}));
  ASSERT_TRUE(window::post_message(h, window::WM_APP, 0, 0));
  ui.join();
}

}  // namespace
}  // namespace os::session
