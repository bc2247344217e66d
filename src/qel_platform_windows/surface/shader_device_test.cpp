/*
 * Drives a shader device request through the link's states, not asked, pending and settled, and
 * checks what the engine and the window see on the way. The first tests use a bare surface and
 * poll it by hand or through a drain; where a test must choose the answer or the moment of
 * publishing, it puts its own channel and flag into the link. The later tests give the surface a
 * real window and inject posting faults to follow the wake. In both groups asking does not settle
 * the link: a poll has to take the published answer first.
 */
#include "qel_platform_windows/surface/shader_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_core/tree/prop_records.h"
#include "os/testing/fault.h"
#include "os/window/queue.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;

// A surface without a window: shader_device has nothing to wake here, so the link stays pending
// until a test polls or drains.
class ShaderDeviceTest : public ::testing::Test {
 protected:
  ShaderDeviceTest() {
    // The test keeps the receiving end, so that whatever the surface sends its engine can be read
    // back through sent().
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface.engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
  }
  // The tags the engine was sent since the last call.
  std::vector<EngineEventTag> sent() {
    std::vector<EngineEventTag> tags;
    while (auto e = engine->try_recv()) tags.push_back(e->tag());
    return tags;
  }
  bool settled() { return std::holds_alternative<ShaderDeviceLink::Settled>(surface.device_link.borrow()->state); }

  Surface surface;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
};

TEST_F(ShaderDeviceTest, NoDeviceIsToldToTheEngineExactlyOnce) {
  // The call has already published the answer when it returns, but it answers none without looking
  // at the link again.
  EXPECT_EQ(shader_device(surface), nullptr);
  EXPECT_FALSE(settled()) << "the answer waits for a poll";
  poll_shader_device(surface);
  EXPECT_TRUE(settled());
  EXPECT_EQ(sent(), std::vector<EngineEventTag>{EngineEventTag::EnvironmentChanged});
  // The link is no longer pending, so this poll and the one below return before the send to the
  // engine. The call between them answers from the settled link and starts no new request.
  poll_shader_device(surface);
  EXPECT_EQ(shader_device(surface), nullptr) << "settled without a device";
  poll_shader_device(surface);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShaderDeviceTest, APollBeforeTheAnswerIsPublishedChangesNothing) {
  auto [tx, rx] = qel_util::channel<std::uint8_t>();
  auto published = std::make_shared<std::atomic<bool>>(false);
  // The link and the test share the flag, and the test keeps the sender, so the answer stays
  // unpublished until the test decides.
  surface.device_link.borrow_mut()->state = ShaderDeviceLink::Pending{std::move(rx), published};
  // With the flag false the poll returns before it reads the channel. Without that check the empty
  // channel would end in invariant_stop.
  poll_shader_device(surface);
  EXPECT_FALSE(settled());
  EXPECT_TRUE(sent().empty());
  publish_shader_device(published, tx, kNoShaderDevice);
  poll_shader_device(surface);
  EXPECT_TRUE(settled());
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ShaderDeviceTest, ADeviceSettlesTheLinkWithItsKindAndTellsTheEngineNothing) {
  auto [tx, rx] = qel_util::channel<std::uint8_t>();
  auto published = std::make_shared<std::atomic<bool>>(false);
  surface.device_link.borrow_mut()->state = ShaderDeviceLink::Pending{std::move(rx), published};
  // Kind 1 is not kNoShaderDevice (2), so the poll stores a record holding 1 instead of a null
  // pointer.
  publish_shader_device(published, tx, 1);
  poll_shader_device(surface);
  const SharedShaderDevice device = shader_device(surface);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(*device, 1);
  // Shared pointers compare by address, so this asks for the very same record, not merely for an
  // equal kind.
  EXPECT_EQ(shader_device(surface), device) << "the same record until the link changes";
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShaderDeviceTest, TheFirstShaderOfABatchAsksAndTheNextDrainAnswers) {
  {
    // Both borrows end with this block. A mount table still borrowed mutably would make the poll
    // put its work off to a timer instead of settling the link.
    auto state = surface.mount_table.borrow_mut();
    auto tables = surface.window_tables.borrow_mut();
    surface.root_view = mount::make_window_root(*state, *tables, 1, {});
  }
  auto shader = std::make_shared<const qel_core::tree::BoundShader>();
  // No view is made for node 5 here; the update in the batch is enough to start the request.
  std::vector<qel_core::records::ViewUpdate> batch{qel_core::records::SetShader{5, shader}};
  apply_view_updates(surface, batch);
  EXPECT_FALSE(settled());
  // The drain polls the link itself, so no window message is needed for the answer to be taken.
  drain_surface_events(surface);
  EXPECT_TRUE(settled());
  EXPECT_EQ(sent(), std::vector<EngineEventTag>{EngineEventTag::EnvironmentChanged});
  // The same shader again meets a settled link: nothing is asked and the engine is not told a
  // second time.
  apply_view_updates(surface, batch);
  drain_surface_events(surface);
  EXPECT_TRUE(sent().empty());
}

// A page's transition shader asks for the device as a shader does; options
// without one ask nothing. Each batch finds the settled device in the
// window tables, where page changes look for it.
TEST_F(ShaderDeviceTest, APagesTransitionShaderAsksAndEachBatchKeepsTheSettledDevice) {
  {
    auto state = surface.mount_table.borrow_mut();
    auto tables = surface.window_tables.borrow_mut();
    surface.root_view = mount::make_window_root(*state, *tables, 1, {});
  }
  // Builds a batch of one transition update for node 5, with or without a shader in its options.
  auto options = [](bool shader) {
    auto o = std::make_shared<qel_core::tree::HeaderOptions>();
    if (shader) o->transition.shader = std::make_shared<const qel_core::tree::BoundShader>();
    return std::vector<qel_core::records::ViewUpdate>{qel_core::records::SetSharedTransition{5, o}};
  };
  apply_view_updates(surface, options(false));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(surface.device_link.borrow()->state)) << "no shader: no ask";
  apply_view_updates(surface, options(true));
  EXPECT_FALSE(std::holds_alternative<std::monostate>(surface.device_link.borrow()->state));
  EXPECT_EQ(surface.window_tables.borrow()->shader_device, nullptr) << "not settled yet";

  // A device settles the link (this platform has none; the test gives one).
  auto [tx, rx] = qel_util::channel<std::uint8_t>();
  auto published = std::make_shared<std::atomic<bool>>(false);
  // Overwrites the request that the batch made. Its receiver goes with it, so the "no device"
  // answer already published there is not the one polled below.
  surface.device_link.borrow_mut()->state = ShaderDeviceLink::Pending{std::move(rx), published};
  publish_shader_device(published, tx, 1);
  poll_shader_device(surface);
  // The poll settles the link only; the copy in the window tables is refreshed when a batch is
  // applied.
  EXPECT_EQ(surface.window_tables.borrow()->shader_device, nullptr) << "until the next batch";
  // The batch carries no shader, which shows that the copy is refreshed whether or not the batch
  // asks for a device.
  apply_view_updates(surface, options(false));
  const SharedShaderDevice kept = surface.window_tables.borrow()->shader_device;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept, shader_device(surface));
}

// The request wakes a real window: the posted message, the sent one when
// the queue is full, and the link when neither arrives.
class ShaderDeviceWindowTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Timers left over from elsewhere would spoil the counts of pending timers below.
    timer::reset_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
  }
  void TearDown() override {
    // A fault that a failed test left unused would otherwise hit the next post made by another
    // test.
    os::testing::clear_faults();
    surface.reset();
    timer::reset_for_testing();
    UiFixture::TearDown();
  }
  // True for a pending link as well as for a settled one.
  bool asked() { return !std::holds_alternative<std::monostate>(surface->device_link.borrow()->state); }

  SurfaceRef surface;
  os::window::Hwnd hwnd;
};

TEST_F(ShaderDeviceWindowTest, TwoCallsBeforeTheWindowAnswersPostOnce) {
  EXPECT_EQ(shader_device(*surface), nullptr);
  // This call finds the link pending and returns before the wake, so just one message is queued.
  EXPECT_EQ(shader_device(*surface), nullptr);
  EXPECT_EQ(take_queued(hwnd, window::MSG_WAKE_SURFACE), 1);
}

TEST_F(ShaderDeviceWindowTest, AFullQueueSendsTheWakeWithWParamOne) {
  // The quota code is the one posting error after which the wake is sent instead of posted.
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_EQ(shader_device(*surface), nullptr);
  // A sent message goes to the window procedure without passing through the queue of posted
  // messages.
  EXPECT_EQ(take_queued(hwnd, window::MSG_WAKE_SURFACE), 0);
  // wParam 1 is the wake that runs the frame work from a timer.
  EXPECT_EQ(timer::pending_for_testing(), 1u);
  EXPECT_TRUE(asked());
}

TEST_F(ShaderDeviceWindowTest, AnotherPostingFailureKeepsTheRequestWithoutALog) {
  qel_testing::CapturingLogger logger;
  // With a code other than the quota one the wake counts as delivered, so the link is left pending
  // for a later drain.
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(shader_device(*surface), nullptr);
  EXPECT_TRUE(asked());
  EXPECT_EQ(timer::pending_for_testing(), 0u) << "nothing is sent instead";
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(ShaderDeviceWindowTest, WhenNeitherWakeArrivesTheNextCallAsksAgain) {
  struct Case {
    std::uint32_t code;
    std::string line;
  };
  // A real error code is turned into an HRESULT for the log text; code 0 has no message of its own
  // and falls back to kNotifyFailedWithoutCode.
  const Case cases[] = {
      {os::ERROR_INVALID_WINDOW_HANDLE,
       "DEBUG qel_platform_windows::window: shader: cannot notify the window of its device: " +
           os::system_message(os::hresult_from_win32(os::ERROR_INVALID_WINDOW_HANDLE))},
      {0, "DEBUG qel_platform_windows::window: shader: cannot notify the window of its device: " +
              os::system_message(os::HResult{kNotifyFailedWithoutCode})},
  };
  for (const Case& c : cases) {
    // The round before leaves the link pending. Without this reset the call would return early and
    // leave both faults unused.
    surface->device_link.borrow_mut()->state = std::monostate{};
    qel_testing::CapturingLogger logger;
    // The first call uses up both faults, one on the post and one on the send, so the second
    // call's post goes through.
    os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA);
    os::testing::fail_next(os::window::kFaultSendNotifyMessage, 1, c.code);
    EXPECT_EQ(shader_device(*surface), nullptr);
    EXPECT_EQ(logger.lines, std::vector<std::string>{c.line});
    EXPECT_FALSE(asked()) << "the failed request is forgotten";
    EXPECT_EQ(shader_device(*surface), nullptr);
    EXPECT_TRUE(asked());
    EXPECT_EQ(take_queued(hwnd, window::MSG_WAKE_SURFACE), 1) << "the second call posts";
  }
}

}  // namespace
}  // namespace qel_platform_windows::surface
