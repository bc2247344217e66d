#include "os/window/queue.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "os/sync/waitable.h"
#include "os/window/backend.h"
#include "os/window/timers.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

class Queue : public WindowFixture {};

TEST_F(Queue, RetrievalFollowsThePriorityOrder) {
  // A queue's contents (set up before retrieval) → the order get_message
  // hands them out. 'p' posted, 'i' input, 'q' quit, 'w' paint (the window
  // is shown and so invalid), 't' a due timer.
  struct Case {
    const char* contents;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {"p p", {WM_APP, WM_APP + 1}},
      {"t w i p", {WM_APP, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}},
      {"q p w", {WM_APP, WM_QUIT}},  // quit waits for posted messages, comes before paint
      {"i q t", {WM_MOUSEMOVE, WM_QUIT}},
      {"w t", {WM_PAINT, WM_TIMER}},
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    ASSERT_TRUE(register_class(WindowClass{kClass, 0, recording_proc}).has_value());
    const Hwnd h = create();
    uint32_t next_post = WM_APP;
    for (const char* k = c.contents; *k != 0; ++k) {
      switch (*k) {
        case 'p': ASSERT_TRUE(post_message(h, next_post++, 0, 0).has_value()); break;
        case 'i': ASSERT_TRUE(post_input(Msg{h, WM_MOUSEMOVE}).has_value()); break;
        case 'q': post_quit_message(3); break;
        case 'w': show_window(h, SW_SHOWNA); break;
        case 't': ASSERT_TRUE(set_timer(h, 1, 10, nullptr).has_value()); break;
      }
    }
    manual_->advance(10ms);
    std::vector<uint32_t> got;
    Msg msg;
    while (got.size() < 10 && peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
      got.push_back(msg.message);
      if (msg.message == WM_QUIT) {
        EXPECT_EQ(msg.wparam, 3u);
        break;
      }
      dispatch_message(msg);  // validates the paint
    }
    EXPECT_EQ(got, c.order) << c.contents;
  }
}

TEST_F(Queue, FiltersApplyToPostedPaintAndTimerMessages) {
  const Hwnd a = create(), b = create();
  ASSERT_TRUE(post_message(a, WM_APP, 0, 0).has_value());
  ASSERT_TRUE(post_message(b, WM_APP + 1, 0, 0).has_value());
  ASSERT_TRUE(post_message(a, WM_USER, 0, 0).has_value());
  Msg msg;
  ASSERT_TRUE(peek_message(msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 1);
  ASSERT_TRUE(peek_message(msg, Hwnd{}, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_FALSE(peek_message(msg, b, 0, 0, PM_REMOVE));
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_APP);
  EXPECT_EQ(msg.hwnd, a);
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));  // still there
  EXPECT_EQ(msg.message, WM_APP);
}

TEST_F(Queue, PostFailuresLeaveTheQueueAsItWas) {
  const Hwnd h = create();
  const Hwnd gone = create();
  ASSERT_TRUE(destroy_window(gone).has_value());
  auto invalid = post_message(gone, WM_APP, 0, 0);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().code, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(system_message(invalid.error()), "Invalid window handle.");
  for (uint32_t i = 0; i < kDefaultPostedQuota; ++i) ASSERT_TRUE(post_message(h, WM_APP, i, 0).has_value()) << i;
  auto full = post_message(h, WM_APP, 10'000, 0);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().code, ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_EQ(system_message(full.error()), "Not enough quota is available to process this command.");
  // send_notify_message is not subject to the quota.
  EXPECT_TRUE(send_notify_message(h, WM_APP + 1, 0, 0).has_value());
  Msg msg;
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wparam, 0u);  // first in, first out
  EXPECT_TRUE(post_message(h, WM_APP, 10'001, 0).has_value());  // room again
}

TEST_F(Queue, PostFaultsNarrowToAWindowOrAMessage) {
  const Hwnd a = create(), b = create();
  char subject[24];
  std::snprintf(subject, sizeof subject, "0x%llx", static_cast<unsigned long long>(b.value));
  os::testing::fail_next(kFaultPostMessage, 1, ERROR_INVALID_WINDOW_HANDLE, {subject});
  os::testing::fail_next(kFaultPostMessage, 1, ERROR_NOT_ENOUGH_QUOTA, {std::to_string(WM_APP + 5)});
  EXPECT_TRUE(post_message(a, WM_APP, 0, 0).has_value());
  EXPECT_EQ(post_message(b, WM_APP, 0, 0).error().code, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_TRUE(post_message(b, WM_APP, 0, 0).has_value());
  EXPECT_EQ(post_message(a, WM_APP + 5, 0, 0).error().code, ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_TRUE(post_message(a, WM_APP + 5, 0, 0).has_value());
}

TEST_F(Queue, APostFromAnotherThreadWakesABlockedGetMessage) {
  const Hwnd h = create();
  clock::install(nullptr);  // a real wait: nothing else would wake it
  std::thread poster([h] {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(post_message(h, WM_APP, 7, 0).has_value());
  });
  Msg msg;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_message(msg, Hwnd{}, 0, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(msg.message, WM_APP);
  EXPECT_EQ(msg.wparam, 7u);
  poster.join();
}

TEST_F(Queue, GetMessageAnswersZeroForQuit) {
  post_quit_message(5);
  Msg msg;
  EXPECT_EQ(get_message(msg, Hwnd{}, 0, 0), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wparam, 5u);
  EXPECT_FALSE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));  // retrieved once
}

// A thread that owns a window and runs its message loop until WM_QUIT.
class LoopThread {
 public:
  explicit LoopThread(WndProc proc) {
    std::promise<Hwnd> ready;
    auto made = ready.get_future();
    thread_ = std::thread([&ready, proc] {
      (void)register_class(WindowClass{u"LoopWindow", 0, proc});
      auto h = create_window(CreateParams{0, u"LoopWindow", u"", 0, 0, 0, 0, 0, kMessageParent});
      ready.set_value(h.value_or(Hwnd{}));
      Msg msg;
      while (get_message(msg, Hwnd{}, 0, 0) > 0) dispatch_message(msg);
    });
    hwnd = made.get();
  }
  ~LoopThread() {
    (void)post_message(hwnd, WM_CLOSE_LOOP, 0, 0);
    thread_.join();
  }
  static constexpr uint32_t WM_CLOSE_LOOP = WM_APP + 99;
  Hwnd hwnd;

 private:
  std::thread thread_;
};

std::atomic<int> g_dispatched{0};
std::atomic<bool> g_release{false};

LResult slow_doubling_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == LoopThread::WM_CLOSE_LOOP) {
    post_quit_message(0);
    return 0;
  }
  if (message == WM_APP) {
    while (!g_release) std::this_thread::sleep_for(100us);
    g_dispatched.fetch_add(1);
    return static_cast<LResult>(wparam * 2);
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

TEST_F(Queue, ACrossThreadSendReturnsOnlyAfterTheOwnerDispatchedIt) {
  clock::install(nullptr);
  g_dispatched = 0;
  g_release = false;
  LoopThread owner(slow_doubling_proc);
  auto answer = std::async(std::launch::async, [&] { return send_message(owner.hwnd, WM_APP, 21, 0); });
  EXPECT_EQ(answer.wait_for(30ms), std::future_status::timeout);  // the owner is still inside the procedure
  EXPECT_EQ(g_dispatched.load(), 0);
  g_release = true;
  EXPECT_EQ(answer.get(), 42);
  EXPECT_EQ(g_dispatched.load(), 1);
  // A notify from another thread does not wait.
  g_release = false;
  auto notified = std::async(std::launch::async, [&] { return send_notify_message(owner.hwnd, WM_APP, 1, 0); });
  EXPECT_EQ(notified.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(notified.get().has_value());
  g_release = true;
}

std::atomic<uint64_t> g_back{0};

LResult send_back_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == LoopThread::WM_CLOSE_LOOP) {
    post_quit_message(0);
    return 0;
  }
  // Sends back to the window of the thread that is blocked sending to us.
  if (message == WM_APP) return send_message(Hwnd{g_back.load()}, WM_APP + 1, wparam, 0) + 1;
  return def_window_proc(hwnd, message, wparam, lparam);
}

TEST_F(Queue, ABlockedSenderServesSendsToItsOwnThread) {
  clock::install(nullptr);
  const Hwnd mine = create();
  g_back = mine.value;
  LoopThread owner(send_back_proc);
  g_calls.clear();
  EXPECT_EQ(send_message(owner.hwnd, WM_APP, 5, 0), 1);  // our procedure answered 0 to the nested send
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.back().message, WM_APP + 1u);
  EXPECT_EQ(g_calls.back().wparam, 5u);
}

// What a send_call's function saw: the thread it ran on.
void note_thread(void* context) { *static_cast<uint32_t*>(context) = current_thread_id(); }

TEST_F(Queue, SendCallRunsOnTheOwnersThreadAndNeverReachesTheProcedure) {
  clock::install(nullptr);
  g_dispatched = 0;
  g_release = true;
  uint32_t ran_on = 0;
  Hwnd gone;
  {
    LoopThread owner(slow_doubling_proc);
    gone = owner.hwnd;
    EXPECT_TRUE(send_call(owner.hwnd, note_thread, &ran_on));
    EXPECT_EQ(ran_on, get_window_thread_id(owner.hwnd));
    EXPECT_NE(ran_on, current_thread_id());
    // Sent messages keep their order: the call waits behind a notify.
    EXPECT_TRUE(send_notify_message(owner.hwnd, WM_APP, 1, 0).has_value());
    ran_on = 0;
    EXPECT_TRUE(send_call(owner.hwnd, note_thread, &ran_on));
    EXPECT_EQ(g_dispatched.load(), 1);
  }
  // The owner's thread ended and took its window along.
  ran_on = 0;
  EXPECT_FALSE(send_call(gone, note_thread, &ran_on));
  EXPECT_EQ(ran_on, 0u);
  const Hwnd mine = create();
  g_calls.clear();
  EXPECT_TRUE(send_call(mine, note_thread, &ran_on));
  EXPECT_EQ(ran_on, current_thread_id());
  EXPECT_TRUE(g_calls.empty()) << "a call is not a message for the procedure";
  ASSERT_TRUE(destroy_window(mine).has_value());
  ran_on = 0;
  EXPECT_FALSE(send_call(mine, note_thread, &ran_on));
  EXPECT_FALSE(send_call(Hwnd{}, note_thread, &ran_on));
  EXPECT_EQ(ran_on, 0u);
}

TEST_F(Queue, SameThreadSendCallsTheProcedureAtOnce) {
  const Hwnd h = create();
  g_calls.clear();
  send_message(h, WM_APP + 3, 1, 2);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].message, WM_APP + 3u);
  EXPECT_TRUE(send_notify_message(h, WM_APP + 4, 0, 0).has_value());
  EXPECT_EQ(g_calls.size(), 2u);
  Msg msg;
  EXPECT_FALSE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
}

TEST_F(Queue, MouseMovesCoalesceUnlessAnotherInputStandsBetween) {
  const Hwnd h = create();
  ASSERT_TRUE(post_input(Msg{h, WM_MOUSEMOVE, 0, make_lparam(1, 1)}).has_value());
  ASSERT_TRUE(post_input(Msg{h, WM_MOUSEMOVE, 0, make_lparam(2, 2)}).has_value());
  ASSERT_TRUE(post_input(Msg{h, WM_LBUTTONDOWN, 0, make_lparam(2, 2)}).has_value());
  ASSERT_TRUE(post_input(Msg{h, WM_MOUSEMOVE, 0, make_lparam(3, 3)}).has_value());
  std::vector<std::pair<uint32_t, int>> got;
  Msg msg;
  while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) got.emplace_back(msg.message, low_word(msg.lparam));
  const std::vector<std::pair<uint32_t, int>> expected{{WM_MOUSEMOVE, 2}, {WM_LBUTTONDOWN, 2}, {WM_MOUSEMOVE, 3}};
  EXPECT_EQ(got, expected);
}

TEST_F(Queue, TranslateGivesUsLayoutCharactersAfterWaitingPosts) {
  struct Case {
    std::vector<uint32_t> held;  // keys down before
    uint32_t vk;
    std::u16string chars;
  };
  const Case cases[] = {
      {{}, 'A', u"a"},
      {{VK_SHIFT}, 'A', u"A"},
      {{VK_SHIFT}, '1', u"!"},
      {{}, VK_OEM_2, u"/"},
      {{VK_LSHIFT}, VK_OEM_7, u"\""},
      {{VK_CONTROL}, 'C', u"\x03"},
      {{VK_CONTROL, VK_MENU}, 'Q', u""},
      {{}, VK_RETURN, u"\r"},
      {{}, VK_SHIFT, u""},
  };
  for (const Case& c : cases) {
    testing::reset_for_testing();
    ASSERT_TRUE(register_class(WindowClass{kClass, 0, recording_proc}).has_value());
    const Hwnd w = create();
    Msg msg;
    for (uint32_t k : c.held) ASSERT_TRUE(post_input(Msg{w, WM_KEYDOWN, k}).has_value());
    while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {}
    ASSERT_TRUE(post_input(Msg{w, WM_KEYDOWN, c.vk, 1}).has_value());
    ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
    ASSERT_TRUE(post_message(w, WM_APP, 0, 0).has_value());  // waiting before the character
    EXPECT_TRUE(translate_message(msg));
    std::u16string chars;
    std::vector<uint32_t> order;
    while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
      order.push_back(msg.message);
      if (msg.message == WM_CHAR) chars.push_back(static_cast<char16_t>(msg.wparam));
    }
    EXPECT_EQ(chars, c.chars) << c.vk;
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), WM_APP);
  }
  EXPECT_FALSE(translate_message(Msg{create(), WM_APP}));
}

TEST_F(Queue, KeyStateFollowsRetrievedKeyMessages) {
  const Hwnd h = create();
  Msg msg;
  ASSERT_TRUE(post_input(Msg{h, WM_KEYDOWN, VK_CAPITAL}).has_value());
  ASSERT_TRUE(post_input(Msg{h, WM_KEYUP, VK_CAPITAL}).has_value());
  ASSERT_TRUE(post_input(Msg{h, WM_KEYDOWN, 'X'}).has_value());
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<uint16_t>(get_key_state(VK_CAPITAL)), 0x8001u);  // down and toggled
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(get_key_state(VK_CAPITAL), 1);  // up, still toggled
  EXPECT_EQ(get_key_state('X'), 0);          // not retrieved yet
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_LT(get_key_state('X'), 0);
  translate_message(msg);
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wparam, u'X');  // Caps Lock on
}

TEST_F(Queue, MessageTimesComeFromTheClock) {
  const Hwnd h = create();
  ASSERT_TRUE(post_message(h, WM_APP, 0, 0).has_value());
  manual_->advance(250ms);
  Msg msg;
  ASSERT_TRUE(peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.time, 3'600'000u);  // stamped when posted, an hour after the clock's epoch
  EXPECT_EQ(get_message_time(), 3'600'000u);
}

TEST_F(Queue, PumpUntilIdleDispatchesEverythingDeliverableNow) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(post_message(h, WM_APP, 0, 0).has_value());
  ASSERT_TRUE(set_timer(h, 1, 100, nullptr).has_value());
  g_calls.clear();
  EXPECT_EQ(testing::pump_until_idle(), 2u);  // the post and the paint; the timer is not due
  EXPECT_EQ(messages_of(g_calls), (std::vector<uint32_t>{WM_APP, WM_PAINT, WM_ERASEBKGND}));
  manual_->advance(100ms);
  EXPECT_EQ(testing::pump_until_idle(), 1u);
}

}  // namespace
}  // namespace os::window
