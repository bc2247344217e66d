/*
 * Checks the surface reset on both of its paths: at once when the view tree and window tables are
 * free, and through a posted closure when one of them is borrowed. The deferred tests hold a
 * borrow in an inner block, ask for the reset, then let the borrow go and pump the message loop to
 * run the closure.
 */
#include "qel_platform_windows/surface/reset.h"

#include <gtest/gtest.h>

#include "os/window/testing.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::surface {
namespace {

class SurfaceResetTest : public testing::UiFixture {
 protected:
  void TearDown() override {
    surface.reset();
    UiFixture::TearDown();
  }

  // A child view of the root, mounted as node 2.
  void mount_child() {
    view::ViewRef child = view::new_view(2, view::ViewKind::Plain);
    view::insert_child(*surface->root_view, *child, nullptr);
    surface->mount_table.borrow_mut()->views.emplace(2, child);
  }

  SurfaceRef surface;
};

TEST_F(SurfaceResetTest, TheApplicationLeavesAndTheEmptyRootStays) {
  surface = surface_with_window();
  testing::EngineEnd engine(*surface);
  mount_child();
  surface->frame_requested = true;
  // Dropping the callback is what is expected; running it fails the test.
  surface->deferred_callbacks.push_back([] { FAIL() << "a deferred callback ran"; });
  reset_app_state(*surface);
  EXPECT_FALSE(*surface->engine_handle.borrow());
  EXPECT_TRUE(surface->root_view->children().empty());
  // Copied so that the borrow ends with this statement; a table still borrowed would make the
  // second reset defer.
  const auto views = surface->mount_table.borrow()->views;
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views.at(qel_core::records::kRootNode), surface->root_view);
  EXPECT_FALSE(surface->frame_requested);
  EXPECT_TRUE(surface->deferred_callbacks.empty());
  // A second reset finds everything empty.
  reset_app_state(*surface);
  EXPECT_EQ(surface->mount_table.borrow()->views.size(), 1u);
}

TEST_F(SurfaceResetTest, AResetAskedDuringADrainIsPostedOnceAndRunsOnce) {
  surface = surface_with_window();
  {
    testing::EngineEnd engine(*surface);
    mount_child();
    // While this borrow lives both calls defer, and the second finds the flag set and posts
    // nothing.
    auto in_use = surface->mount_table.borrow_mut();
    reset_app_state(*surface);
    reset_app_state(*surface);
    EXPECT_TRUE(surface->reset_deferred);
    EXPECT_TRUE(*surface->engine_handle.borrow());
  }
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);
  EXPECT_FALSE(surface->reset_deferred);
  EXPECT_FALSE(*surface->engine_handle.borrow());
  EXPECT_TRUE(surface->root_view->children().empty());
  EXPECT_EQ(os::window::testing::pump_until_idle(), 0u);
}

TEST_F(SurfaceResetTest, ADeferredResetWhoseSurfaceIsGoneDoesNothing) {
  surface = surface_with_window();
  {
    // A borrow of the window tables alone is enough to defer the reset.
    auto in_use = surface->window_tables.borrow_mut();
    reset_app_state(*surface);
  }
  surface.reset();
  // The closure still runs, but it holds only the key, which no longer leads to a surface.
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);
}

}  // namespace
}  // namespace qel_platform_windows::surface
