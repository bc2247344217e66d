#include "qel_core/events/quit_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel_core/events/event_test_support.h"
#include "qel_core/events/platform_route.h"
#include "qel_core/executor/quit_hooks.h"
#include "qel_core/state/app_launches.h"
#include "testing/capturing_logger.h"

namespace qel_core::events {
namespace {

namespace ev = records;
namespace qh = executor::quit_hooks;
using records::EventKind;

struct AppEvents : testing::EventFixture, ::testing::Test {
  qel_testing::CapturingLogger logger;
  std::vector<std::string> ran;
  std::vector<qh::Registration<qh::EventHook>> registrations;

  void hook(const std::shared_ptr<qh::EventList>& list, std::string name, bool fails = false) {
    registrations.push_back(qh::add(list, qh::EventHook([this, name, fails] {
      ran.push_back(name);
      if (fails) throw std::runtime_error(name + " is gone");
    })));
  }
  qh::QuitHooks& hooks() { return *core.executor->quit_hooks; }
  std::size_t logged(const std::string& line) const {
    return static_cast<std::size_t>(std::count(logger.lines.begin(), logger.lines.end(), line));
  }
};

// The platform's quit request runs every quit-request hook once, in order,
// a failing one logged; the records they queued run right after; the
// event goes no further. Window event 5 on another node is not one.
TEST_F(AppEvents, AQuitRequestRunsEveryQuitRequestHookAndStopsThere) {
  listen(records::kRootNode, records::to_byte(EventKind::Window));
  hook(hooks().quit_request, "first", true);
  hook(hooks().quit_request, "second");
  registrations.push_back(qh::add(hooks().quit_request, qh::EventHook([this] {
    executor::TaskRecord record;
    record.kind = records::TaskKind::PruneHostCalls;
    core.executor->enqueue_and_notify(std::move(record));
  })));
  (void)send(records::kRootNode, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kSessionEnding});
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(logged("ERROR js: a quit request listener failed: first is gone"), 1u);
  EXPECT_EQ(core.executor->queued(), 0u) << "the hooks' records ran with the event";
  EXPECT_TRUE(script.of(EventKind::Window, records::kRootNode).empty());
  create(2);
  insert(records::kRootNode, 2);
  (void)send(2, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kSessionEnding});
  EXPECT_EQ(ran.size(), 2u);
}

// The main window's close runs the last-window hooks once; a main window
// that does not close on a press keeps them waiting.
TEST_F(AppEvents, TheMainWindowsCloseRunsTheLastWindowHooksOnce) {
  listen(records::kRootNode, records::to_byte(EventKind::Window));
  hook(hooks().last_window_closed, "last");
  core.windows.at(records::kRootNode).sent.close_on_press = 0;
  (void)send(records::kRootNode, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kCloseRequested});
  EXPECT_TRUE(ran.empty());
  core.windows.at(records::kRootNode).sent.close_on_press = 1;
  (void)send(records::kRootNode, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kCloseRequested});
  (void)send(records::kRootNode, EventKind::Window, ev::WindowEvent{ev::WindowEvent::kCloseRequested});
  EXPECT_EQ(ran, std::vector<std::string>{"last"});
  EXPECT_EQ(script.of(EventKind::Window, records::kRootNode).size(), 3u) << "the script hears every close request";
}

std::string launch_text(const std::string& n) { return R"({"args": ["--n", ")" + n + R"("], "cwd": "/home"})"; }

// 17 launches while nobody waits leave the newest 16; a request takes the
// oldest at once; a request that waits takes the next launch.
TEST_F(AppEvents, SecondInstanceLaunchesQueueSixteenForTheNextRequest) {
  for (int i = 1; i <= 17; ++i) {
    (void)send(records::kRootNode, EventKind::SecondInstance, ev::TextPayload{launch_text(std::to_string(i))});
  }
  // Malformed launches are dropped.
  (void)send(records::kRootNode, EventKind::SecondInstance, ev::TextPayload{R"({"args": [1], "cwd": "/"})"});
  (void)send(records::kRootNode, EventKind::SecondInstance, ev::TextPayload{"not json"});
  ASSERT_EQ(core.app_launches.launches.size(), 16u);
  auto reply = executor::make_reply<executor::SecondLaunch>();
  state::app_launches::request_next_launch(core.app_launches, reply);
  ASSERT_TRUE(reply->value);
  EXPECT_EQ(*reply->value, (executor::SecondLaunch{{"--n", "2"}, "/home"}));
  core.app_launches.launches.clear();
  auto waiting = executor::make_reply<executor::SecondLaunch>();
  state::app_launches::request_next_launch(core.app_launches, waiting);
  EXPECT_FALSE(waiting->value);
  (void)send(records::kRootNode, EventKind::SecondInstance, ev::TextPayload{launch_text("18")});
  ASSERT_TRUE(waiting->value);
  EXPECT_EQ(waiting->value->args[1], "18");
  EXPECT_TRUE(core.app_launches.launches.empty());
  EXPECT_TRUE(script.of(EventKind::SecondInstance, records::kRootNode).empty());
}

struct NamedListener final : components::EventHandler {
  explicit NamedListener(std::string n) : name(std::move(n)) {}
  void call(const records::EventPayload&) override {}
  std::string name;
};

TEST_F(AppEvents, BackListenersAreCalledLastRegisteredFirst) {
  std::vector<components::EventHandlerRef> list;
  for (const char* name : {"a", "b", "c"}) list.push_back(qel_util::Rc<NamedListener>::make(name));
  std::vector<std::string> order;
  for (const components::EventHandlerRef& handler : snapshot_back_listeners(list)) {
    order.push_back(static_cast<const NamedListener*>(handler.get())->name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(JsonWholeNumber, OnlyNonNegativeIntegralNumbersBelowTwoToThe64) {
  using qel_util::json::JsonNumber;
  struct Case {
    qel_util::JsonValue value;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {qel_util::JsonValue(JsonNumber::from_u64(3)), 3},
      {qel_util::JsonValue(JsonNumber::from_f64(3.0)), 3},
      {qel_util::JsonValue(JsonNumber::from_u64(std::numeric_limits<std::uint64_t>::max())),
       std::numeric_limits<std::uint64_t>::max()},
      {qel_util::JsonValue(JsonNumber::from_f64(18446744073709549568.0)), 18446744073709549568ull},
      {qel_util::JsonValue(JsonNumber::from_f64(18446744073709551616.0)), std::nullopt},
      {qel_util::JsonValue(JsonNumber::from_f64(3.5)), std::nullopt},
      {qel_util::JsonValue(JsonNumber::from_i64(-1)), std::nullopt},
      {qel_util::JsonValue(JsonNumber::from_f64(-0.5)), std::nullopt},
      {qel_util::JsonValue(JsonNumber::from_f64(std::numeric_limits<double>::quiet_NaN())), std::nullopt},
      {qel_util::JsonValue(JsonNumber::from_f64(std::numeric_limits<double>::infinity())), std::nullopt},
      {qel_util::JsonValue("3"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qel_util::json::to_string(c.value));
    EXPECT_EQ(state::app_launches::json_whole_number(c.value), c.id);
  }
}

}  // namespace
}  // namespace qel_core::events
