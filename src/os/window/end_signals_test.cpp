#include "os/window/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using test_support::WindowFixture;

class EndSignalsTest : public WindowFixture {
 protected:
  void TearDown() override {
    // The rest of the test program ends at a signal as programs do.
    for (const int signal : {SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
    WindowFixture::TearDown();
  }

  // Sends the signal to the process, as a terminal or a service manager
  // does, and answers the first message it brings this thread: the
  // messages before it (the paints of a new window) are dispatched.
  Msg after_signal(int signal) {
    EXPECT_EQ(::kill(::getpid(), signal), 0);
    Msg msg{};
    for (int i = 0; i < 100; ++i) {
      if (get_message(msg, {}, 0, 0) == 0) return msg;
      if (msg.message == WM_SYSCOMMAND) return msg;
      dispatch_message(msg);
    }
    ADD_FAILURE() << "the signal brought no close";
    return msg;
  }
};

// The signal reaches the thread that caught it, while it waits for its
// next message, as the close of the first window it made without an owner
// (a message-only window is none, an owned one is passed over, a hidden
// one counts); before it has such a window, as the quit of its loop.
TEST_F(EndSignalsTest, ASignalClosesTheFirstWindowWithoutAnOwnerElseQuitsTheLoop) {
  catch_end_signals();
  auto dispatcher = create_window(CreateParams{0, test_support::kClass, u"", 0, 0, 0, 0, 0, kMessageParent});
  ASSERT_TRUE(dispatcher);

  const Msg quit = after_signal(SIGTERM);
  EXPECT_EQ(quit.message, WM_QUIT);
  EXPECT_EQ(quit.wparam, 0);

  const Hwnd hidden_main = create(WS_OVERLAPPEDWINDOW);
  const Hwnd owned = create(WS_POPUP, hidden_main);
  const Hwnd second = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(hidden_main && owned && second);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const Msg close = after_signal(signal);
    EXPECT_EQ(close.message, WM_SYSCOMMAND);
    EXPECT_EQ(close.hwnd, hidden_main);
    EXPECT_EQ(close.wparam, SC_CLOSE);
  }
  ASSERT_TRUE(destroy_window(hidden_main));
  const Msg close = after_signal(SIGTERM);
  EXPECT_EQ(close.message, WM_SYSCOMMAND);
  EXPECT_EQ(close.hwnd, second);
}

}  // namespace
}  // namespace os::window
