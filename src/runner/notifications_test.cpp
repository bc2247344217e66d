// Toast notifications end to end: an application run in this process
// (headless) shows a notification from its script; the notification
// centre of the OS layer records the toast document, a press of that toast
// reaches the script's "press" listener, which answers with a second
// notification naming the id it was given. The run is closed from the UI
// thread's message hook once the answer shows (or after a bound).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/notify/testing.h"
#include "os/utf.h"
#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/notifications.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "runner/testing/in_process.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace w = os::window;
namespace notify = os::notify::testing;

constexpr std::string_view kScript = R"(import { mount, Notifications } from "qel";
import { element } from "qel:rt";
Notifications.on("press", (event) => {
  Notifications.show({ id: "answer", title: "pressed " + event.id });
});
Notifications.show({ id: "greeting", title: "Mail & more <new>", body: "You have mail" });
mount(() => element("view"));
)";

std::atomic<bool> g_pressed{false};
std::chrono::steady_clock::time_point g_started;

bool shown_with_tag(std::u16string_view tag) {
  for (const notify::Record& r : notify::records()) {
    if (r.kind == notify::RecordKind::shown && r.tag == tag) return true;
  }
  return false;
}

// On the UI thread, at each message it takes: presses the greeting once it
// shows, and closes the main window once the answer shows.
w::LResult press_and_close(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && msg != nullptr && msg->hwnd) {
    const auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd);
    if (data && data->main) {
      if (!g_pressed && shown_with_tag(u"greeting")) g_pressed = notify::activate_for_testing(u"greeting");
      const bool bound_passed = std::chrono::steady_clock::now() - g_started > std::chrono::seconds(20);
      if ((shown_with_tag(u"answer") || bound_passed) && msg->message != w::WM_CLOSE && !data->close_pending) {
        (void)w::post_message(msg->hwnd, w::WM_CLOSE, 0, 0);
      }
    }
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(NotificationsRun, AScriptsToastIsRecordedAndItsPressReachesTheScript) {
  testing_support::TestApp app(kScript);
  ASSERT_TRUE(app.compiled());
  qel_engine::testing::TempDir scratch;
  notify::reset_for_testing();
  g_pressed = false;
  g_started = std::chrono::steady_clock::now();
  ASSERT_EQ(testing_support::run_in_process(app.dir(), scratch.path(), press_and_close, {}, 100000), 0);
  EXPECT_TRUE(g_pressed);
  std::vector<notify::Record> shown;
  for (const notify::Record& r : notify::records()) {
    if (r.kind == notify::RecordKind::shown) shown.push_back(r);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].app_id, u"dev.qel.scenario");
  EXPECT_EQ(shown[0].group, u"qel");
  EXPECT_EQ(shown[0].document,
            u"<toast launch=\"6772656574696e67\"><visual><binding template=\"ToastGeneric\">"
            u"<text>Mail &amp; more &lt;new&gt;</text><text>You have mail</text></binding></visual></toast>");
  EXPECT_NE(shown[1].document.find(u"<text>pressed greeting</text>"), std::u16string::npos)
      << os::utf8_lossy(shown[1].document);
  notify::reset_for_testing();
}

}  // namespace
}  // namespace runner
