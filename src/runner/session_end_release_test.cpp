// A held session end that the application lets go, through the runner in
// this process (headless, ended by the close switch). The script asks to
// hold the system's quit requests and listens for them; after the first
// frame the test ends the session, which the main window holds with its
// block reason while the script is asked. The listener removes itself, so
// nobody decides about quitting any more, and repaints the page: the hold
// and its block reason end after the update that said so. The window
// closes a few still frames later, so a loaded machine that draws the
// listener's repaint before it serves the release still closes after it.
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "os/session/testing.h"
#include "os/window/hooks.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/window/messages.h"
#include "runner/testing/in_process.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace w = os::window;

constexpr std::string_view kScript = R"(
import { mount, signal } from "qel";
import { Application } from "qel/desktop";
import { element, spread } from "qel:rt";

const finished = signal(false);
Application.setQuitRequestOptions({ system: true });
const stop = Application.on("quitRequest", () => {
  console.log("asked to finish");
  stop();
  finished.set(true);
});
mount(() => {
  const page = element("view");
  spread(page, {
    get class() {
      return "w-full h-full " + (finished() ? "bg-emerald-500" : "bg-slate-100");
    },
  });
  return page;
});
)";

struct Seen {
  // What the session's end found: whether it ended, and the reason held.
  bool ended = true;
  std::optional<std::u16string> reason_while_held;
  // The reason the main window holds as its close arrives.
  std::optional<std::u16string> reason_at_close;
};

std::mutex seen_mutex;
Seen seen;
bool session_ended = false;

w::LResult watch(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && (wparam & w::PM_REMOVE) != 0) {
    const auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd);
    // The first frame has been asked for: the run loop is ready and the
    // script's wishes about quitting have reached the window.
    if (!session_ended && data && data->main && msg->message == qel_platform_windows::window::MSG_TICK) {
      session_ended = true;
      const os::session::testing::EndSessionResult result = os::session::testing::end_session(0);
      std::lock_guard lock(seen_mutex);
      seen.ended = result.ended;
      if (!result.holders.empty()) seen.reason_while_held = result.holders[0].reason;
    }
  }
  if (const w::Msg* close = testing_support::main_window_close(code, wparam, lparam)) {
    std::lock_guard lock(seen_mutex);
    seen.reason_at_close = os::session::testing::block_reason(close->hwnd);
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(SessionEndReleaseRun, ALastQuitRequestListenerLeavingEndsTheHeldSessionEnd) {
  session_ended = false;
  seen = Seen{};
  qel_engine::testing::TempDir scratch;
  testing_support::TestApp app(kScript, "Finishing");
  ASSERT_TRUE(app.compiled());
  ASSERT_EQ(testing_support::run_in_process(app.dir(), scratch.path(), watch, {{"QEL_STILL_FRAME_MS", "50"}}, 6), 0);
  os::session::testing::reset_for_testing();
  std::lock_guard lock(seen_mutex);
  ASSERT_TRUE(session_ended) << "the session's end was never started";
  EXPECT_FALSE(seen.ended) << "the main window holds the session's end";
  EXPECT_EQ(seen.reason_while_held, std::u16string(u"Finishing before it quits"));
  EXPECT_EQ(seen.reason_at_close, std::nullopt) << "the hold ended once nobody decided";
}

}  // namespace
}  // namespace runner
