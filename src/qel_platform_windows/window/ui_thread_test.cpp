#include "qel_platform_windows/window/ui_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/dragdrop/dragdrop.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/hooks.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::window {
namespace {

class UiThreadTest : public testing::UiFixture {};

TEST_F(UiThreadTest, ASecondSetUpDoesNothing) {
  init_ui_thread();
  const os::window::Hwnd dispatcher = dispatcher_window();
  ASSERT_TRUE(dispatcher);
  init_ui_thread();
  EXPECT_EQ(dispatcher_window(), dispatcher);
  EXPECT_TRUE(ui_thread_set_up());
}

TEST_F(UiThreadTest, AFailedHookIsLoggedAndTheDispatcherIsStillMade) {
  qel_testing::CapturingLogger logger;
  os::testing::fail_next(os::window::kFaultSetWindowsHook, 1, os::ERROR_NOT_ENOUGH_MEMORY);
  init_ui_thread();
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel::window: the key pretranslation hook was not installed: " +
                                     os::system_message(os::Win32Error{os::ERROR_NOT_ENOUGH_MEMORY})});
  EXPECT_TRUE(dispatcher_window());
}

TEST_F(UiThreadTest, ADispatcherThatCannotBeMadeLeavesANullHandleSilently) {
  qel_testing::CapturingLogger logger;
  os::testing::fail_next(os::window::kFaultCreateWindow, 1, os::ERROR_NOT_ENOUGH_MEMORY);
  init_ui_thread();
  EXPECT_FALSE(dispatcher_window());
  EXPECT_TRUE(logger.lines.empty());
  // The set-up is not tried again.
  init_ui_thread();
  EXPECT_FALSE(dispatcher_window());
}

TEST_F(UiThreadTest, ClassesRegisteredBeforeDoNotStopTheSetUp) {
  init_ui_thread();
  reset_ui_thread_for_testing();  // the classes stay registered
  init_ui_thread();
  EXPECT_TRUE(dispatcher_window());
}

class NullDropTarget final : public os::dragdrop::DropTarget {
 public:
  os::HResult drag_enter(os::dragdrop::DataObject&, uint32_t, os::window::Point, uint32_t*) override { return os::S_OK; }
  os::HResult drag_over(uint32_t, os::window::Point, uint32_t*) override { return os::S_OK; }
  os::HResult drag_leave() override { return os::S_OK; }
  os::HResult drop(os::dragdrop::DataObject&, uint32_t, os::window::Point, uint32_t*) override { return os::S_OK; }
};

TEST_F(UiThreadTest, TheSetUpLetsTheThreadRegisterDropTargets) {
  init_ui_thread();
  const os::window::Hwnd hwnd = dispatcher_window();
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(os::dragdrop::register_drag_drop(hwnd, os::make_ref<NullDropTarget>()), os::S_OK);
  EXPECT_EQ(os::dragdrop::revoke_drag_drop(hwnd), os::S_OK);
  reset_ui_thread_for_testing();
  EXPECT_EQ(os::dragdrop::register_drag_drop(hwnd, os::make_ref<NullDropTarget>()), os::E_OUTOFMEMORY)
      << "forgetting the set-up undoes the flag";
}

}  // namespace
}  // namespace qel_platform_windows::window
