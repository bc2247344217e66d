/*
 * Runs the sink against a real window and checks both halves of the hand-over: how many messages
 * the sends post, and what the drain does with the events. The tests send and drain on one thread,
 * so the moment of each drain is chosen by the test. The fixture connects the sink to the
 * surface's channel; queued() counts posted messages and deliver() runs the drain.
 */
#include "qel_platform_windows/surface/sink.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/dwm.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_core/tree/node_events.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::surface {
namespace {

using window::MSG_SURFACE_EVENTS;

class SinkTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    sink = std::make_unique<PlatformSink>(connect_surface_events(*surface));
    surface->error_hook = [this](std::string_view text) { errors.emplace_back(text); };
  }
  void TearDown() override {
    sink.reset();
    surface.reset();
    UiFixture::TearDown();
  }

  // Counting takes the messages off the queue but leaves pending_post true, so further sends post
  // nothing until a drain has cleared it.
  int queued() { return take_queued(hwnd, MSG_SURFACE_EVENTS); }
  // The posted message as the loop would dispatch it: taken off the queue,
  // then handed to the window procedure.
  void deliver() {
    (void)take_queued(hwnd, MSG_SURFACE_EVENTS);
    // The window procedure runs before this returns, so the effects of the drain can be checked
    // right after it. It drains even when no message was queued.
    os::window::send_message(hwnd, MSG_SURFACE_EVENTS, 0, 0);
  }

  SurfaceRef surface;
  os::window::Hwnd hwnd;
  std::unique_ptr<PlatformSink> sink;
  std::vector<std::string> errors;
};

TEST_F(SinkTest, TenEventsPostOneMessageAndTheDrainTakesThemInOrder) {
  std::vector<int> order;
  // The first send turns the flag from false to true and posts; the other nine find it true and
  // only push their events.
  for (int i = 0; i < 10; ++i) sink->run_on_ui([&order, i] { order.push_back(i); });
  EXPECT_EQ(queued(), 1);
  EXPECT_TRUE(order.empty());

  deliver();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The drain cleared the flag: the next event posts again.
  sink->request_frame();
  EXPECT_EQ(queued(), 1);
}

TEST_F(SinkTest, AfterAFailedPostTheNextSendPostsAgain) {
  // The failed post puts the flag back to false, so the second send finds it false and posts. Both
  // events are in the channel by then, and one drain takes them.
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA);
  sink->request_frame();
  EXPECT_EQ(queued(), 0);
  sink->request_frame();
  EXPECT_EQ(queued(), 1);
  deliver();
  EXPECT_TRUE(surface->frame_requested);
}

TEST_F(SinkTest, WithoutAWindowNothingIsPostedAndTheFlagIsCleared) {
  surface->window_cell->set({});
  sink->request_frame();
  // The window returns only after the send, so a post that was wrongly held back would not be
  // hidden.
  surface->window_cell->set(hwnd);
  EXPECT_EQ(queued(), 0);
  sink->notify_host();
  EXPECT_EQ(queued(), 1);
}

TEST_F(SinkTest, AnEventSentDuringTheDrainPostsOneMoreMessage) {
  sink->run_on_ui([this] {
    // The drain cleared the flag before it ran this callable, so the first request posts and the
    // second finds the flag set.
    sink->request_frame();
    sink->request_frame();
  });
  deliver();
  // Events sent while a drain runs are left for the next one.
  EXPECT_FALSE(surface->frame_requested);
  EXPECT_EQ(queued(), 1);
  deliver();
  EXPECT_TRUE(surface->frame_requested);
}

TEST_F(SinkTest, ADrainAskedForDuringADrainRunsOnceMoreThroughOnePost) {
  bool nested_ran = false;
  sink->run_on_ui([&] {
    sink->run_on_ui([&] { nested_ran = true; });
    // A nested message loop retrieves the message that the send posted.
    run_loop::pump_waiting();
    // The nested loop delivered the message while the outer drain was still running, and that must
    // not start a second drain inside it.
    EXPECT_FALSE(nested_ran);
  });
  deliver();
  EXPECT_FALSE(nested_ran);
  // The nested loop used up the message posted by the send. Without a new post from the outer
  // drain the inner callable would be stranded in the channel.
  EXPECT_EQ(queued(), 1);
  deliver();
  EXPECT_TRUE(nested_ran);
  EXPECT_EQ(queued(), 0);
}

TEST_F(SinkTest, RunOnUiRunsWithTheSurfaceCurrent) {
  Surface* seen = nullptr;
  sink->run_on_ui([&] { seen = current_surface(); });
  deliver();
  EXPECT_EQ(seen, surface.get());
  // The surface is current only while the drain runs, so code outside it gets null.
  EXPECT_EQ(current_surface(), nullptr);
}

TEST_F(SinkTest, ViewUpdatesAreSentEvenEmptyButNotWithAnExtent) {
  sink->submit_view_ops_with_extent({}, true, 10.0f);
  EXPECT_EQ(queued(), 0);
  sink->submit_view_ops({});
  EXPECT_EQ(queued(), 1);
  // Reads the channel directly instead of delivering, because an empty update list would leave no
  // visible trace after a drain.
  auto receiver = surface->event_receiver.borrow_mut();
  auto event = (*receiver)->try_recv();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind(), qel_engine::surface_event::SurfaceEventKind::ViewUpdates);
  // One event in all: the empty call with an extent returned before it sent anything.
  EXPECT_FALSE((*receiver)->try_recv().has_value());
}

TEST_F(SinkTest, ErrorTextsReachTheErrorHook) {
  using qel_engine::error::ScriptError;
  struct Case {
    const char* name;
    ScriptError error;
    std::string text;
  };
  // The stack, when there is one, follows the message after a line feed.
  const std::vector<Case> cases = {
      {"message only", ScriptError{.message = "Error: bad", .stack = std::nullopt}, "Error: bad"},
      {"with a stack", ScriptError{.message = "Error: bad", .stack = "    at f (a.js:1)"},
       "Error: bad\n    at f (a.js:1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    sink->show_error(c.error);
    deliver();
    EXPECT_EQ(errors, std::vector<std::string>{c.text});
  }
  // The text holds a three-byte UTF-8 character, to show that raw bytes reach the hook unchanged.
  const std::string bytes = "raw \xE2\x9C\x93";
  errors.clear();
  sink->report_error_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  deliver();
  EXPECT_EQ(errors, std::vector<std::string>{bytes});
}

TEST_F(SinkTest, AfterTheReceiverIsGoneACallableIsDestroyedUnrun) {
  // Dropping the receiver disconnects the channel, so the send hands the event back and the sink
  // destroys it.
  surface->event_receiver.replace(std::nullopt);
  auto token = std::make_shared<int>(0);
  bool ran = false;
  sink->run_on_ui([token, &ran] { ran = true; });
  // The callable held a second reference to the token; a count of 1 proves that it is gone as soon
  // as run_on_ui returns.
  EXPECT_EQ(token.use_count(), 1);
  deliver();
  EXPECT_FALSE(ran);
}

TEST_F(SinkTest, ResizeDoneClearsTheWaitForTheResizedFrame) {
  surface->waiting_for_resized_frame = true;
  sink->window_resize_done(7, 100, 50);
  deliver();
  EXPECT_FALSE(surface->waiting_for_resized_frame);
}

// The root's appearance shades the title bar: dark and light as asked, the
// system's scheme for 0; the other node events change nothing here.
TEST_F(SinkTest, TheRootsAppearanceShadesTheTitleBar) {
  // Reads the dark mode attribute back from the window, so that the title bar itself is checked
  // and not just the surface's own flag. The value is four bytes wide, and 0 or 1 shows in the
  // first.
  auto shade = [&] {
    std::array<uint8_t, 4> value{};
    EXPECT_TRUE(os::window::dwm::get_attribute(hwnd, os::window::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE, value).has_value());
    return value[0];
  };
  auto send = [&](uint32_t kind, uint64_t word) {
    sink->submit_node_events({qel_core::tree::NodeEvent{.kind = kind, .node = 1, .word = word}});
    deliver();
  };
  // The system scheme is dark here, so that an appearance of 0 has to give 1 in the last step.
  surface->environment.color_scheme = true;
  struct Step {
    uint32_t kind;
    uint64_t word;
    uint8_t dark;
  };
  // The steps build on each other: 2 turns dark on, 1 turns it off, the direction event with word
  // 1 leaves it off, and 0 follows the system scheme back to dark.
  const Step steps[] = {
      {qel_core::tree::kNodeEventAppearance, 2, 1},
      {qel_core::tree::kNodeEventAppearance, 1, 0},
      {qel_core::tree::kNodeEventDirection, 1, 0},
      {qel_core::tree::kNodeEventAppearance, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.kind << " " << step.word);
    send(step.kind, step.word);
    EXPECT_EQ(surface->dark, step.dark);
    EXPECT_EQ(shade(), step.dark);
  }
  // An empty list sends nothing.
  sink->submit_node_events({});
  EXPECT_EQ(queued(), 0);
}

}  // namespace
}  // namespace qel_platform_windows::surface
