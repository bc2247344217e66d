// Deferred `each` rows through the engine's turns: with the platform's
// pacing byte set, the rows of an `each` past the first 32 wait as
// placeholder views whose size the core estimates from their rendered
// siblings; once a scroll brings a placeholder near the visible area, the
// cull pass stops its estimate and the script renders its row in the
// placeholder's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/tree/element_tree.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;
using qel_core::records::NodeId;

// `build(count, kind)`: a 200 x 400 element of `kind` (a scroll view by
// default) holding an `each` of `count` rows of 50 points; every render is
// logged as "row <i>".
constexpr const char* kScript = R"(
  import { element, text, append, insert, prop, each } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
  globalThis.build = (count, kind = 'scroll') => {
    const scroll = element(kind);
    prop(scroll, 'style', {width: 200, height: 400});
    const items = Array.from({length: count}, (_, i) => i);
    insert(scroll, each(() => items, (item) => {
      console.log('row ' + item());
      const row = element('view');
      prop(row, 'style', {height: 50});
      return row;
    }));
    insert(root, scroll);
  };
)";

struct DeferredRowsTurn : ::testing::Test, ::qel_engine::testing::ScriptEngine {
  std::shared_ptr<::qel_engine::testing::RecordingSink> sink = std::make_shared<::qel_engine::testing::RecordingSink>();
  void SetUp() override {
    start_with(kScript, sink);
    ASSERT_TRUE(state);
    run_turn(*state);
  }
  void TearDown() override { stop(); }

  bool report(EngineEvent event) { return dispatch_event(*state, std::move(event), record->receiver); }
  void tick() { ASSERT_TRUE(report(ee::FrameTick{})); }
  void build(int count, const std::string& kind = "scroll") {
    run_with_rt("build(" + std::to_string(count) + ", '" + kind + "');");
    for (int i = 0; i < 3; ++i) tick();
  }
  NodeId scroll() { return state->dispatcher->child_ids(1).at(0); }
  // The rows rendered since the last call, by their item.
  std::vector<int> rendered() {
    std::vector<int> out;
    for (const std::string& line : new_js_lines()) {
      if (line.rfind("row ", 0) == 0) out.push_back(std::stoi(line.substr(4)));
    }
    return out;
  }
  const qel_core::tree::ElementNode& child(std::size_t index) {
    const qel_core::tree::ElementTree& tree = state->core_state->tree();
    const qel_core::tree::ElementNode& s = tree.element(*tree.find(scroll()));
    return tree.element(s.children.at(index));
  }
  // The laid-out box of the scroll view's child at `index`: its top and
  // height.
  std::pair<float, float> box(std::size_t index) {
    const qel_core::tree::ElementNode& n = child(index);
    if (!n.layout) return {-1, -1};
    const auto& laid_out = state->core_state->tree().layout_tree().node(*n.layout).layout;
    return {laid_out.y, laid_out.size.height};
  }
  std::size_t child_count() {
    const qel_core::tree::ElementTree& tree = state->core_state->tree();
    return tree.element(*tree.find(scroll())).children.size();
  }
  static std::vector<int> run(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
  }
};

TEST_F(DeferredRowsTurn, PlaceholdersTakeTheirSiblingsSizeAndRenderWhenScrolledNear) {
  ASSERT_TRUE(report(ee::SettingsByte{1}));
  build(40);
  EXPECT_EQ(rendered(), run(0, 32));
  // Rows 32 to 39 are placeholders: plain views whose estimate gave them the
  // rendered rows' size, so the content is as long as 40 rows.
  ASSERT_EQ(child_count(), 40u);
  for (std::size_t i = 32; i < 40; ++i) {
    EXPECT_TRUE(child(i).size_estimated) << i;
    EXPECT_FALSE(child(i).estimate_paused) << i;
    EXPECT_EQ(box(i), std::make_pair(50.0f * static_cast<float>(i), 50.0f)) << i;
  }
  // Far from the visible area nothing more renders.
  tick();
  EXPECT_TRUE(rendered().empty());

  // Scrolled to 1,200, the near band reaches past 2,000: every placeholder
  // stops its estimate, and its row renders, once, in its place.
  ASSERT_TRUE(report(ee::ScrollOffset{{0, 1200}, scroll(), 1}));
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(rendered(), run(32, 40));
  ASSERT_EQ(child_count(), 40u);
  for (std::size_t i = 32; i < 40; ++i) {
    EXPECT_FALSE(child(i).size_estimated) << i;
    EXPECT_EQ(box(i), std::make_pair(50.0f * static_cast<float>(i), 50.0f)) << i;
  }
  tick();
  EXPECT_TRUE(rendered().empty());
}

TEST_F(DeferredRowsTurn, WithoutThePacingByteEveryRowRendersAtOnce) {
  build(40);
  EXPECT_EQ(rendered(), run(0, 40));
  for (std::size_t i = 0; i < 40; ++i) EXPECT_FALSE(child(i).size_estimated) << i;
}

// Outside a scroll view no cull pass would bring the placeholders near:
// their rows render in the turns that follow, once each.
TEST_F(DeferredRowsTurn, OutsideAScrollViewThePlaceholdersRenderAtOnce) {
  ASSERT_TRUE(report(ee::SettingsByte{1}));
  build(40, "view");
  EXPECT_EQ(rendered(), run(0, 40));
  ASSERT_EQ(child_count(), 40u);
  for (std::size_t i = 32; i < 40; ++i) {
    EXPECT_EQ(box(i), std::make_pair(50.0f * static_cast<float>(i), 50.0f)) << i;
  }
  tick();
  EXPECT_TRUE(rendered().empty());
}

}  // namespace
}  // namespace qel_engine::engine
