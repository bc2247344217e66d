// A commit whose layout freed a wide row's item storage gives the heap's
// free pages back once its list is handed over; a narrow row's commit, and
// a turn that lays nothing out, leave the heap alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/env/process_figures.h"
#include "qel_core/messages/engine_event.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

// Counts the hand-overs of view updates.
class HandOverSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    if (!updates.empty()) ++hand_overs;
  }
  void submit_node_events(std::vector<qel_core::tree::NodeEvent>) override {}
  void run_on_ui(UiClosure) override {}
  void notify_host() override {}
  int hand_overs = 0;
};

// A wrapping row of `count` 8 x 8 views, each with a style of its own, as
// the start of a large page makes it.
std::string wide_row_page(int count, std::string_view width = "1200") {
  return fmt::format(R"(
    import {{ element, append, prop }} from 'qel:rt';
    const row = element('view');
    prop(row, 'style', {{ display: 'flex', flexDirection: 'row', flexWrap: 'wrap', width: {}, height: 800 }});
    for (let i = 0; i < {}; i++) {{
      const cell = element('view');
      prop(cell, 'style', {{ width: 8, height: 8, margin: 1 }});
      append(row, cell);
    }}
    append(root, row);
  )",
                     width, count);
}

TEST(WideLayoutTurn, TheCommitThatFreedAWideRowsItemsGivesTheHeapBackAfterItsHandOver) {
  struct Case {
    int views;
    uint32_t give_backs;  // at the start's commit
  };
  // 10,000 items hold about 1.3 MB; 2,000 stay in the room the next lists
  // take again.
  for (const Case& c : {Case{10'000, 1}, Case{2'000, 0}}) {
    SCOPED_TRACE(c.views);
    auto sink = std::make_shared<HandOverSink>();
    testing::ScriptEngine engine;
    const uint32_t before = os::env::compact_count_for_testing();
    engine.start_with(wide_row_page(c.views), sink);
    ASSERT_TRUE(engine.state);
    EXPECT_GE(sink->hand_overs, 1) << "the start hands its views over";
    EXPECT_EQ(os::env::compact_count_for_testing() - before, c.give_backs);
    // A turn with nothing to lay out gives nothing back.
    run_turn(*engine.state);
    EXPECT_EQ(os::env::compact_count_for_testing() - before, c.give_backs);
    engine.stop();
  }
}

// A window resized every frame lays a wide row out, and frees its items,
// every frame: the heap is given back at most once a second of the engine's
// clock, and a release later than that is given back again. A narrow row's
// frames, however many, give nothing back.
TEST(WideLayoutTurn, AResizeStormGivesTheHeapBackAtMostOncePerInterval) {
  using namespace std::chrono_literals;
  struct Case {
    int views;
    uint32_t in_storm;  // at most
    uint32_t after;     // at the resize after the interval
  };
  for (const Case& c : {Case{10'000, 1, 1}, Case{2'000, 0, 0}}) {
    SCOPED_TRACE(c.views);
    auto sink = std::make_shared<HandOverSink>();
    testing::ScriptEngine engine;
    engine.start_with(wide_row_page(c.views, "'100%'"), sink);
    ASSERT_TRUE(engine.state);
    auto resize = [&](float width) {
      ASSERT_TRUE(dispatch_event(*engine.state, qel_core::messages::RootSize{{width, 800}}, engine.record->receiver));
      run_turn(*engine.state);
    };
    const auto begin = engine.state->clock->now();
    const uint32_t before = os::env::compact_count_for_testing();
    const int hand_overs = sink->hand_overs;
    for (int frame = 1; frame <= 30; ++frame) {
      engine.state->clock->set(begin + frame * 16ms);
      resize(frame % 2 ? 1600.0f : 1200.0f);
    }
    EXPECT_GE(sink->hand_overs - hand_overs, 30) << "each resize lays the row out again";
    EXPECT_LE(os::env::compact_count_for_testing() - before, c.in_storm);
    engine.state->clock->set(begin + 3s);
    const uint32_t later = os::env::compact_count_for_testing();
    resize(1400.0f);
    EXPECT_EQ(os::env::compact_count_for_testing() - later, c.after) << "the resize after the interval";
    engine.stop();
  }
}

}  // namespace
}  // namespace qel_engine::engine
