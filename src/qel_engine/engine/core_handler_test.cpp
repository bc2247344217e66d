#include "qel_engine/engine/core_handler.h"

#include <gtest/gtest.h>

#include "qel_core/frame/watch.h"
#include "qel_util/log.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::engine_event;
namespace ev = qel_core::element_event;
using qel_core::event_kind::EventKind;

struct QuietSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
};

// The engine started on the test thread with its own core and a manual
// clock, and no bundle: messages go through the engine's dispatch.
struct CoreHandlerTest : ::testing::Test {
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;

  void start_engine(qel_core::core::CoreSettings settings = {}) {
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    setup.clock = std::make_shared<qel_util::ManualClock>();
    setup.core_settings = settings;
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), std::make_shared<QuietSink>(), std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
  }
  bool dispatch(EngineEvent event) { return dispatch_event(*state, std::move(event), record->receiver); }
  qel_core::core::CoreState& core() { return *state->core_state; }
  void TearDown() override {
    if (state) drop_engine_state(std::move(state), record->receiver);
  }
};

TEST_F(CoreHandlerTest, TheEngineMakesTheCoreAtStartAndTheCountersComeFromIt) {
  start_engine();
  ASSERT_NE(state->core_state, nullptr);
  ee::CoreCounters seen{};
  EXPECT_TRUE(dispatch(ee::CountersQuery{[&](const ee::CoreCounters& c) { seen = c; }}));
  // The root is counted, with its layout node.
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(seen[1], 1u);
  EXPECT_EQ(state->core->node_counts(), (std::pair<uint64_t, uint64_t>{1, 1}));
}

TEST_F(CoreHandlerTest, StopEndsTheEngineAndMovesReachTheCoreCoalesced) {
  start_engine();
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::Mouse{}, 7, EventKind::MouseMove}));
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::Mouse{}, 7, EventKind::MouseMove}));
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::Mouse{}, 9, EventKind::MouseMove}));
  EXPECT_EQ(core().coalesced_moves.size(), 2u);
  EXPECT_EQ(core().element_event_count, 3u);
  EXPECT_FALSE(dispatch(ee::Stop{}));
}

TEST_F(CoreHandlerTest, ThePerformanceTraceLogsEachElementEvent) {
  qel_testing::CapturingLogger log;
  start_engine({.perf_trace = true});
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::NoPayload{}, 7, EventKind::PressDown}));
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "INFO qel::perf: event PressDown on view 7"),
            log.lines.end());
}

TEST_F(CoreHandlerTest, TheQuitListenerSettingReachesTheSharedFlag) {
  start_engine();
  record->quit_listeners->store(true);
  core().quit_listeners.listeners.clear();
  core().quit_listeners_published = true;
  (void)qel_core::frame::watch_step(core());
  EXPECT_FALSE(record->quit_listeners->load());
  EXPECT_TRUE(core().quit_on_request);
}

// The op batch ends with the watch step: the commit's batch carries the
// mounting and the frames of what the commands built, and a second commit
// with nothing new sends nothing.
TEST_F(CoreHandlerTest, TheCommitHandsOutTheWatchStepsViewUpdates) {
  start_engine();
  namespace op = qel_core::op_record;
  state->ops.push_back({op::CreateElement{3, 0}});
  state->ops.push_back({op::InsertChild{0, qel_core::node_id::kNoNode, 1, 3}});
  std::optional<std::vector<ViewUpdate>> out = commit(*state);
  ASSERT_TRUE(out);
  std::vector<qel_core::view_update::ViewUpdateTag> tags;
  for (const ViewUpdate& u : *out) tags.push_back(u.tag());
  using T = qel_core::view_update::ViewUpdateTag;
  EXPECT_EQ(tags, (std::vector<T>{T::CreateView, T::InsertView, T::SetTransform, T::SetPaint, T::SetFrame}));
  EXPECT_EQ(state->produced_frames, 1u);
  EXPECT_FALSE(commit(*state));
}

}  // namespace
}  // namespace qel_engine::engine
