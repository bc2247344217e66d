/*
 * Tests that a posted release ends the hold whose generation it names, and not before the message
 * loop runs it. The fixture starts a session end that is refused, which leaves the surface
 * holding; each test then posts and pumps.
 */
#include "qel_platform_windows/surface/deferred_callbacks.h"

#include <gtest/gtest.h>

#include "os/session/testing.h"
#include "os/window/testing.h"
#include "qel_platform_windows/quit_request/quit_request.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::surface {
namespace {

class SessionEndReleaseTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    surface->session_end.app_decides_quit = true;
    surface->session_end.hold_request = {1, 0};
    surface->session_end.run_loop_ready = true;
    // The session's end is held with the block reason shown.
    ASSERT_FALSE(os::session::testing::end_session(0).ended);
    ASSERT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
    // Read after the hold has begun, so that it is the generation a release must carry.
    token = surface->session_end.hold_generation;
  }
  void TearDown() override {
    surface.reset();
    os::session::testing::reset_for_testing();
    UiFixture::TearDown();
  }
  SurfaceRef surface;
  uint64_t token = 0;
};

TEST_F(SessionEndReleaseTest, ThePostedReleaseEndsTheHoldItNamesOnceTheLoopRunsIt) {
  ASSERT_TRUE(post_release_session_end_block(*surface, token));
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding) << "not before the loop runs it";
  os::window::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kIdle);
}

TEST_F(SessionEndReleaseTest, AnOlderHoldsTokenOrAGoneSurfaceChangesNothing) {
  // The comparison is for equality, so token - 1 leaves the current hold in place.
  ASSERT_TRUE(post_release_session_end_block(*surface, token - 1));
  os::window::testing::pump_until_idle();
  EXPECT_EQ(surface->session_end.hold_state, SessionEnd::kHolding);
  const uint64_t key = surface->key;
  ASSERT_TRUE(post_release_session_end_block(*surface, token));
  (void)quit_request::end_hold(*surface);
  // The reference goes while the closure is still queued; at the pump its key finds no surface and
  // it returns.
  surface.reset();
  os::window::testing::pump_until_idle();
  EXPECT_FALSE(surface_for_window(key));
}

}  // namespace
}  // namespace qel_platform_windows::surface
