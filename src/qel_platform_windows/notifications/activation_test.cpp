/*
 * Checks the decoding of launch texts and the two ways a decoded text reaches the handler. The
 * test's own thread plays the UI thread and a short-lived `std::thread` plays the notification
 * service, while the message queue shows whether a closure was posted.
 */
#include "qel_platform_windows/notifications/activation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::notifications {
namespace {

TEST(InvokedArgs, DecodeTwoHexDigitsAByteIntoUtf8) {
  const std::pair<std::u16string, std::optional<std::string>> cases[] = {
      {u"48656c6c6f", "Hello"},
      {u"48656C6C6F", "Hello"},
      {u"c3a9", "\xC3\xA9"},
      // A sign is no digit: each byte is exactly two hexadecimal digits.
      {u"+1", std::nullopt},
      {u"+1+1", std::nullopt},
      {u" 1", std::nullopt},
      {u"4", std::nullopt},
      {u"zz", std::nullopt},
      {u"", std::nullopt},
      // Invalid UTF-8 (a lone lead byte), invalid UTF-16 (a lone surrogate).
      {u"c3", std::nullopt},
      {std::u16string(1, char16_t(0xD800)) + u"1", std::nullopt},
      {u"\u00e941", std::nullopt},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(decode_invoked_args(args), expected);
}

// `init_ui_thread` must run before the dispatcher window is read. The handler captures the fixture
// and appends to `heard`, which stays unlocked because the handler is expected on the test's
// thread alone.
class ActivationTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
    activator.dispatcher = window::dispatcher_window();
    ASSERT_TRUE(activator.dispatcher);
    activator.handler = [this](std::string text) { heard.push_back(std::move(text)); };
  }
  // Takes at most one message and does not wait, so a false answer also shows that nothing was
  // posted.
  static bool dispatch_one() {
    os::window::Msg msg{};
    if (!os::window::peek_message(msg, {}, 0, 0, 1)) return false;
    os::window::dispatch_message(msg);
    return true;
  }
  Activator activator;
  std::vector<std::string> heard;
};

TEST_F(ActivationTest, OnTheUiThreadTheTextIsHandledAtOnceWithoutAMessage) {
  activate(activator, u"48656c6c6f");
  EXPECT_EQ(heard, (std::vector<std::string>{"Hello"}));
  EXPECT_FALSE(dispatch_one());
}

// The join guarantees that the post has been made before the queue is examined, and the closure
// still waits until `dispatch_one` runs it.
TEST_F(ActivationTest, FromAnotherThreadTheTextArrivesAsOneClosure) {
  std::thread service([&] { activation_callback(&activator, u"app", u"48656c6c6f"); });
  service.join();
  EXPECT_TRUE(heard.empty()) << "nothing runs on the service's thread";
  EXPECT_TRUE(dispatch_one());
  EXPECT_EQ(heard, (std::vector<std::string>{"Hello"}));
  EXPECT_FALSE(dispatch_one());
}

// The last call is made on the UI thread itself: a null window discards the text there too,
// because it is tested before the threads are compared.
TEST_F(ActivationTest, BadTextsAndANullWindowAreDiscarded) {
  std::thread service([&] {
    activate(activator, u"+1");
    activate(activator, u"");
    Activator closed{{}, activator.handler};
    activate(closed, u"48656c6c6f");
  });
  service.join();
  EXPECT_FALSE(dispatch_one());
  activate(Activator{{}, activator.handler}, u"48656c6c6f");
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace qel_platform_windows::notifications
