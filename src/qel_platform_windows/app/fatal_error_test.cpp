/*
 * Calls show_fatal_error once and checks both of its effects: the error line in the captured log
 * and the one message box, with its caption, text and icon.
 */
#include "qel_platform_windows/app/fatal_error.h"

#include <gtest/gtest.h>

#include "os/dialog/dialog_values.h"
#include "os/dialog/message_box.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::app {
namespace {

TEST(FatalError, IsLoggedThenShownCaptionedQelWithTheErrorIcon) {
  // A box recorded by an earlier test would otherwise appear in the list compared below.
  os::dialog::reset_for_testing();
  qel_testing::CapturingLogger log;
  show_fatal_error("Cannot start the UI thread: no threads");
  EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR qel_platform_windows::app: Cannot start the UI thread: no threads"});
  EXPECT_EQ(os::dialog::shown_for_testing(),
            (std::vector<os::dialog::ShownBox>{{"qel", "Cannot start the UI thread: no threads", os::dialog::MB_ICONERROR}}));
  os::dialog::reset_for_testing();
}

}  // namespace
}  // namespace qel_platform_windows::app
