#include "qel_platform_windows/surface/frame_updates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/tick.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::surface {
namespace {

namespace g = qel_platform_windows::graph;
using qel_core::engine_event::EngineEvent;
using qel_core::engine_event::EngineEventTag;

// Records what the component was told.
class Recorder final : public NativeComponent {
 public:
  explicit Recorder(std::vector<std::string>& calls) : calls_(calls) {}
  void set_number_prop(std::string_view name, double value) override {
    calls_.push_back(fmt::format("{}={}", name, value));
  }
  void set_color_prop(std::string_view name, std::uint32_t argb) override {
    calls_.push_back(fmt::format("{}=#{:08X}", name, argb));
  }

 private:
  std::vector<std::string>& calls_;
};

class FrameUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = std::make_shared<Surface>();
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface->engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
  }
  void add_component(g::NodeId node) {
    auto host = std::make_shared<NativeHost>();
    host->instance.replace(std::make_unique<Recorder>(calls));
    surface->native_hosts.borrow_mut()->insert_or_assign(node, host);
  }
  g::AnimationGraph& graph() { return *surface->graph.borrow_mut(); }
  std::vector<EngineEvent> sent() {
    std::vector<EngineEvent> out;
    while (auto e = engine->try_recv()) out.push_back(std::move(*e));
    return out;
  }

  std::shared_ptr<Surface> surface;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
  std::vector<std::string> calls;
};

TEST_F(FrameUpdatesTest, NativePropsAreSentWhenTheirValueChanges) {
  add_component(7);
  {
    g::AnimationGraph& gr = graph();
    g::set_value(gr, 1, g::pack_number(0.5f));
    g::set_value(gr, 2, g::pack_colour(0xFF0000FFu));
    g::bind_native_prop(gr, 7, "opacity", 1);
    g::bind_native_prop(gr, 7, "tint", 2);
    g::bind_native_prop(gr, 7, "unknown", 99);
  }
  run_frame_updates(*surface);
  // Opaque red arrives with its alpha first; an unknown value reads as 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"opacity=0.5", "tint=#FFFF0000", "unknown=0"}));
  calls.clear();
  // The same value again: no call.
  g::set_value(graph(), 1, g::pack_number(0.5f));
  run_frame_updates(*surface);
  EXPECT_TRUE(calls.empty());
  g::set_value(graph(), 1, g::pack_number(0.75f));
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"opacity=0.75"}));
}

TEST_F(FrameUpdatesTest, AComponentMadeLaterGetsTheCurrentValue) {
  g::set_value(graph(), 1, g::pack_number(3));
  g::bind_native_prop(graph(), 7, "size", 1);
  run_frame_updates(*surface);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(graph().native_targets.count(7), 1u) << "kept for the next call";
  // The host exists, its instance not yet.
  surface->native_hosts.borrow_mut()->insert_or_assign(7, std::make_shared<NativeHost>());
  run_frame_updates(*surface);
  EXPECT_TRUE(calls.empty());
  add_component(7);
  run_frame_updates(*surface);
  EXPECT_EQ(calls, (std::vector<std::string>{"size=3"}));
  EXPECT_TRUE(graph().native_targets.empty());
}

TEST_F(FrameUpdatesTest, CompletionsGoToTheEngineOnlyWhenThereAreSome) {
  run_frame_updates(*surface);
  EXPECT_TRUE(sent().empty());
  g::drive(graph(), {.value_id = 1, .from = g::pack_number(0), .to = g::pack_number(1), .start = 0, .duration = 0.5,
                     .callback_id = 11});
  g::drive(graph(), {.value_id = 2, .from = g::pack_number(0), .to = g::pack_number(1), .start = 0, .duration = 5,
                     .callback_id = 12});
  g::step(graph(), 1.0);
  run_frame_updates(*surface);
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  const auto& results = std::get<qel_core::engine_event::FrameResultList>(events[0].payload).results;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].has_value);
  EXPECT_EQ(results[0].value, 1);
  EXPECT_EQ(results[0].animation_id, 11u);
  EXPECT_TRUE(results[0].finished);
  EXPECT_FALSE(g::is_idle(graph()));
  // Without an engine link they are dropped.
  surface->engine_handle.replace(std::nullopt);
  g::step(graph(), 10.0);
  run_frame_updates(*surface);
  EXPECT_TRUE(graph().completions.empty());
}

TEST_F(FrameUpdatesTest, AFirstFrameThatComesLateStartsOneFrameIn) {
  struct Case {
    const char* name;
    bool from_ticker;
    std::optional<float> frame_rate;
    double late;
    double want;  // the value after the first frame (1 per second)
  };
  const Case cases[] = {
      {"200 ms late from the ticker", true, std::nullopt, 0.2, 1.0 / 60},
      {"within the allowed 50 ms", true, std::nullopt, 0.04, 0.04},
      {"a 10 Hz driver allows two of its frames", true, 10.0f, 0.15, 0.15},
      {"the wake timer does not re-base", false, std::nullopt, 0.2, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double now = surface_now(*surface);
    g::drive(graph(), {.value_id = 1, .from = g::pack_number(0), .to = g::pack_number(10), .start = now - c.late,
                       .duration = 10, .frame_rate = c.frame_rate});
    on_frame_tick(*surface, c.from_ticker);
    const float value = g::number_of(graph().values[graph().value_slots.at(1)].current);
    EXPECT_NEAR(value, c.want, 0.01);
  }
}

TEST_F(FrameUpdatesTest, WithStatisticsOnTheLineComesOnceASecond) {
  auto perf = std::make_shared<qel_engine::perf::PerfStats>();
  surface->frame_stats.replace(perf);
  EXPECT_TRUE(has_pending_frames(*surface)) << "statistics keep the ticker running";
  qel_testing::CapturingLogger logger;
  on_frame_tick(*surface, true);  // the first summary only starts the clock
  surface->frame_series.borrow_mut()->last_summary = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  on_frame_tick(*surface, true);
  on_frame_tick(*surface, true);
  std::vector<std::string> lines;
  for (const auto& line : logger.lines) {
    if (line.starts_with("INFO qel::fps: fps ")) lines.push_back(line);
  }
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(perf->summarize().process_memory.has_value());
  surface->frame_stats.replace(nullptr);
}

TEST(StatisticsLine, WritesEverySeriesAndFigure) {
  using std::chrono::microseconds;
  StatisticsFigures f;
  f.fps = 59.6f;
  f.refresh_rate = 60;
  f.frame = {microseconds(1500), microseconds(1250), microseconds(3000), microseconds(4000)};
  f.over = 0.25f;
  f.commits = 3;
  f.items = 12.4f;
  f.engine = 7.6f;
  f.memory = 123'456'789;
  f.drawn = 0.5f;
  f.whole = 2;
  EXPECT_EQ(statistics_line(f),
            "fps 60/60 frame 1.50/1.25/3.00/4.00 gap 0.00/0.00/0.00/0.00 over 25% tick 0.00/0.00/0.00/0.00 "
            "drain 0.00/0.00/0.00/0.00 paint 0.00/0.00/0.00/0.00 present 0.00/0.00/0.00/0.00 canvas "
            "0.00/0.00/0.00/0.00 commits 3 js 0.00/0.00/0.00/0.00 core 0.00/0.00/0.00/0.00 items 12 engine 8% cpu - "
            "mem 123.5 MB drawn 50% whole 2");
}

}  // namespace
}  // namespace qel_platform_windows::surface
