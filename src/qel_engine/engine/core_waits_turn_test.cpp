// What engine-thread tasks wait for from the core, through the engine's
// turns: a frame wait resolves at the next frame tick, and a downloaded
// font is registered with the text engine before its future completes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "qel_core/executor/animated.h"
#include "qel_core/executor/requests.h"
#include "qel_core/executor/task.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace task = qel_core::executor;
using qel_engine::testing::RoutingServer;

// Takes data that starts with "font:"; "font:bad" is refused.
struct FakeRegistrar final : qel_core::state::FontRegistrar {
  std::vector<std::string> registered;
  std::expected<std::string, std::string> read_family_name(std::span<const std::uint8_t> data) override {
    return std::string(data.begin(), data.end());
  }
  std::expected<void, std::string> register_fonts(std::span<const std::uint8_t> data) override {
    const std::string text(data.begin(), data.end());
    if (text == "font:bad") return std::unexpected("font rejected");
    registered.push_back(text);
    return {};
  }
};

class CoreWaitsTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.start_setup(qel_engine::testing::script_setup(qel_engine::testing::kRtBundle), sink_);
    ASSERT_TRUE(engine_.state);
  }
  void TearDown() override { engine_.stop(); }

  void pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      run_turn(*engine_.state);
      if (auto event = engine_.record->receiver.recv_for(5ms)) {
        ASSERT_TRUE(dispatch_event(*engine_.state, std::move(*event), engine_.record->receiver));
      }
    }
    ASSERT_TRUE(done()) << "no outcome in time";
  }

  std::expected<void, task::ServiceError> register_font(std::string url) {
    std::optional<std::expected<void, task::ServiceError>> result;
    engine_.state->executor->insert_task(
        task::kCoreOwnerTag,
        task::make_future([f = task::register_remote_font(std::move(url)), &result](const task::Waker& w) mutable {
          auto r = f.poll(w);
          if (!r) return task::Poll::Pending;
          result = std::move(*r);
          return task::Poll::Ready;
        }));
    pump([&] { return result.has_value(); });
    if (!result) return std::unexpected(task::ServiceError{"no outcome", {}, {}, {}});
    return *result;
  }

  // The animation operations the turns sent to the UI thread, as
  // "sub-kind id", with the request of a drive.
  std::vector<std::string> graph_ops() {
    std::vector<std::string> out;
    for (const auto& batch : sink_->batches) {
      for (const ViewUpdate& u : batch) {
        if (const auto* g = u.get_if<qel_core::records::AnimationGraphOp>()) {
          out.push_back(std::to_string(g->op->sub_kind) + " " + std::to_string(g->op->id) +
                        (g->op->driver ? " request " + std::to_string(g->op->request) : ""));
        }
      }
    }
    return out;
  }

  std::shared_ptr<qel_engine::testing::RecordingSink> sink_ = std::make_shared<qel_engine::testing::RecordingSink>();
  qel_engine::testing::ScriptEngine engine_;
};

TEST_F(CoreWaitsTurn, AFrameWaitResolvesAtTheNextFrameTick) {
  std::optional<qel_core::records::Instant> woke;
  task::TaskCellRef cell;
  engine_.state->executor->insert_task(task::kCoreOwnerTag, task::make_future([&](const task::Waker& waker) {
                                         if (!cell) cell = task::acquire_task_cell();
                                         woke = task::await_frame(*cell, waker);
                                         return woke ? task::Poll::Ready : task::Poll::Pending;
                                       }));
  run_turn(*engine_.state);
  run_turn(*engine_.state);
  EXPECT_FALSE(woke) << "no frame has started";
  EXPECT_EQ(engine_.state->core_state->frame_waiters.size(), 1u);
  ASSERT_TRUE(engine_.state->core->handle_event(engine_.state->host.get(), *engine_.state,
                                                qel_core::messages::EngineEvent(qel_core::messages::FrameTick{})));
  run_turn(*engine_.state);
  EXPECT_TRUE(woke);
  EXPECT_EQ(engine_.state->executor->task_count(), 0u);
}

TEST_F(CoreWaitsTurn, ADownloadedFontIsRegisteredBeforeItsFutureCompletes) {
  auto registrar = std::make_shared<FakeRegistrar>();
  engine_.state->core_state->font_registrar = registrar;
  RoutingServer server([](const RoutingServer::Request& request) {
    if (request.target == "/bad.ttf") return RoutingServer::answer(200, {}, "font:bad");
    return RoutingServer::answer(200, {}, "font:Inter");
  });
  EXPECT_TRUE(register_font(server.url("/inter.ttf")).has_value());
  EXPECT_EQ(registrar->registered, std::vector<std::string>{"font:Inter"});
  const std::expected<void, task::ServiceError> refused = register_font(server.url("/bad.ttf"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "registerFont: font rejected");
}

TEST_F(CoreWaitsTurn, AnAnimatedValueReachesTheUiThreadAndTheGraphsReportEndsItsAnimation) {
  task::ReplyRef<uint8_t> ended;
  {
    qel_core::reactive::RuntimeScope scope(*engine_.state->reactive);
    auto [value, initial] = task::create_value(0.25f);
    (void)initial;
    ended = task::animate(value, {0, {200}, {1}});
  }
  run_turn(*engine_.state);
  EXPECT_EQ(graph_ops(), (std::vector<std::string>{"2 1", "8 1 request 3"}));
  EXPECT_FALSE(ended->value);
  qel_core::messages::FrameResultList results;
  results.results.push_back({true, 1, 3, true});
  ASSERT_TRUE(dispatch_event(*engine_.state, qel_core::messages::EngineEvent(std::move(results)),
                             engine_.record->receiver));
  EXPECT_EQ(ended->value, std::optional<uint8_t>(1));
}

}  // namespace
}  // namespace qel_engine::engine
