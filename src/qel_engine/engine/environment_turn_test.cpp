// Environment records through the engine's turns: the script's environment
// values follow each record the core applies, a record that only moves the
// window waits 150 ms of the engine's clock, and the record that arrived
// before the script ran is the one its bundle reads.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;
namespace ambient = qel_core::ambient;
using namespace std::chrono_literals;

constexpr const char* kReader = R"(
  import { effect, fontScale, windowSize, colorScheme } from 'qel';
  console.log('first ' + fontScale());
  effect(() => {
    const size = windowSize();
    console.log(`scale ${fontScale()} size ${size ? size.width + 'x' + size.height : 'none'} ${colorScheme()}`);
  });
)";

ambient::AmbientEnvironment record_at(float x, float font_scale) {
  ambient::AmbientEnvironment e;
  ambient::WindowState w;
  w.bounds = {x, 0, 800, 600};
  w.content_bounds = {x, 30, 800, 570};
  w.placement = {x, 0, 800, 600};
  w.visible = true;
  e.window = w;
  e.window_size = {800, 570};
  e.font_scale = font_scale;
  return e;
}

class EnvironmentTurns : public ::testing::Test {
 protected:
  // Starts the engine with `early` already waiting in its channel, as the
  // surface sends its record before the engine thread runs.
  void start(std::optional<ambient::AmbientEnvironment> early) {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    if (early) (void)tx.send(ee::EnvironmentProvider{std::make_shared<const ambient::AmbientEnvironment>(*early)});
    engine.record.emplace(EngineStart{testing::script_setup(kReader), sink, std::move(tx), std::move(rx)});
    engine.state = engine::start(*engine.record);
    ASSERT_TRUE(engine.state);
    clock.emplace(engine.state->clock);
  }
  void TearDown() override {
    clock.reset();
    engine.stop();
  }
  void report(const ambient::AmbientEnvironment& e) {
    ASSERT_TRUE(dispatch_event(*engine.state, ee::EnvironmentRecord{ee::box_environment(e)}, engine.record->receiver));
  }
  void advance(std::chrono::nanoseconds by) {
    ASSERT_TRUE(advance_clock(*engine.state, by, engine.record->receiver, false));
  }
  float applied_x() const { return engine.state->core_state->environment.window->bounds.x; }
  // The script's lines since the last call.
  std::vector<std::string> lines() { return engine.new_js_lines(); }

  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  testing::ScriptEngine engine;
  std::optional<ThreadClockScope> clock;
};

TEST_F(EnvironmentTurns, TheScriptReadsEachAppliedRecordAndAMovingWindowWaits) {
  start(std::nullopt);
  EXPECT_EQ(lines(), (std::vector<std::string>{"first undefined", "scale undefined size none undefined"}));

  report(record_at(0, 1.5f));
  EXPECT_EQ(lines(), (std::vector<std::string>{"scale 1.5 size 800x570 light"})) << "one batch, one rerun";

  // The window moves and the text scale changes: the scale applies at once,
  // the window's rectangles wait for the engine's clock.
  const Instant reported_at = engine.state->clock->now();
  report(record_at(50, 2));
  EXPECT_EQ(lines(), (std::vector<std::string>{"scale 2 size 800x570 light"}));
  EXPECT_EQ(applied_x(), 0);
  EXPECT_EQ(next_wakeup(*engine.state), reported_at + 150ms) << "the engine wakes when the record is due";
  advance(149ms);
  EXPECT_EQ(applied_x(), 0);
  advance(1ms);
  EXPECT_EQ(applied_x(), 50);
  EXPECT_EQ(lines(), std::vector<std::string>{}) << "the script's values did not change";

  // A text scale that is not a number applies as 1.
  report(record_at(50, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(lines(), (std::vector<std::string>{"scale 1 size 800x570 light"}));
}

TEST_F(EnvironmentTurns, TheBundleReadsTheRecordThatCameBeforeIt) {
  ambient::AmbientEnvironment early = record_at(0, 1.25f);
  early.color_scheme = true;
  start(early);
  EXPECT_EQ(lines(), (std::vector<std::string>{"first 1.25", "scale 1.25 size 800x570 dark"}));
}

}  // namespace
}  // namespace qel_engine::engine
