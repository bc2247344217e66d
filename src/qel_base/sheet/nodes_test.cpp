/*
 * Checks the sheet's node arithmetic with plain numbers, by applying the animated-value requests
 * to a local graph. A test builds a state with plain or detent nodes, puts numbers into the inputs
 * and reads the results back from the graph. Building and putting both drain the executor, so a
 * reading reflects what was just set. The geometry test lets the effect do the setting instead and
 * counts the requests it makes.
 */
#include "qel_base/sheet/nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/sheet/sheet.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/owners.h"
#include "qel_core/animation/graph.h"
#include "qel_core/executor/animated.h"
#include "qel_core/services/request_rows.h"

namespace qel_base::sheet {
namespace {

namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;
namespace graph = qel_core::animation::graph;

// A Sheet's state and nodes, with the animated-value requests applied to a
// graph of the UI thread's kind as they are made, so that the nodes'
// outputs are read as the views would get them.
class SheetNodesTest : public testing::ControlFixture {
 protected:
  // The base SetUp comes first because the runner is installed on its executor. Records that are
  // not animation requests are dropped here.
  void SetUp() override {
    ControlFixture::SetUp();
    executor_->set_request_runner([this](ex::TaskRecord record) {
      const auto* request = std::get_if<ex::AnimationRequest>(&record.payload);
      if (!request) return;
      if (request->kind == ex::AnimationRequest::kSet) ++sets_;
      if (std::optional<qel_core::messages::AnimationOp> op = qel_core::services::value_command_op(*request)) {
        graph::apply_op(graph_, *op);
      }
    });
    amb::AmbientEnvironment environment;
    environment.window_size = {800, 800};
    environment.safe_area.top = 40;
    ASSERT_TRUE(amb::set_environment(rt_, environment));
  }
  void TearDown() override {
    made_.clear();
    ControlFixture::TearDown();
  }
  // State, nodes and effect are made under an owner the fixture keeps, because the geometry test
  // later changes layout and props under the same one.
  void build(std::vector<std::pair<std::string, std::string>> props, bool detents) {
    registry::TableComponent& c = make("qel_base::sheet::Sheet");
    for (const auto& [name, json] : props) set(c, name, json);
    component_ = &c;
    owner_ = testing::kept_owner();
    testing::under(owner_, [&] {
      state_ = new_sheet_state(inputs_of(c), 7);
      const SlideNodes slide = slide_nodes(state_);
      nodes_ = detents ? detent_nodes(state_, slide, &geometry_) : plain_nodes(state_, slide);
    });
    // Hands over the requests that create the nodes; before this the graph has nothing to read.
    run_requests();
  }
  // Runs the ready tasks and hands the requests they queued to the graph
  // (not a whole turn: no deferred calls).
  void run_requests() {
    // Ready effects go first because they can queue value requests; in the other order those would
    // wait for the next call.
    executor_->run_ready();
    executor_->run_queued_records();
  }
  void put(r::ReactiveHandle value, float x) {
    ex::set_value(value, x);
    run_requests();
  }
  // The handle must be that of an animated value, since its record is dereferenced at once.
  float out(r::ReactiveHandle node) {
    return graph::value_of(graph_, (*ex::try_read_animated(node))->id).as_number();
  }

  graph::AnimationGraph graph_;
  // Set requests seen since SetUp. Tests compare two readings of it, as building and putting also
  // add to it.
  int sets_ = 0;
  registry::TableComponent* component_ = nullptr;
  r::OptionalHandle owner_;
  SheetState state_;
  PanelNodes nodes_;
  GeometryValues geometry_;
};

TEST_F(SheetNodesTest, TheDetentPanelFollowsItsOffsetWithinTheGeometry) {
  build({{"detents", R"(["medium", "large"])"}}, true);
  put(state_.slide.presence, 1);
  put(state_.panel_extent, 760);
  // The limit is put by hand. The effect leaves it alone, as it sets values only when its own
  // inputs change the geometry.
  put(geometry_.drag_limit, 150);
  struct Case {
    float offset, want;
  };
  // Above the open position the panel moves along the rubber band; below
  // it, no further than the drag limit.
  for (const Case& c : {Case{-100, -24.9f}, Case{-1000, -41.9f}, Case{-600, -41.9f}, Case{0, 0}, Case{100, 100},
                        Case{200, 150}}) {
    SCOPED_TRACE(c.offset);
    // -600 and -1000 give the same result, so the band is flat that far up; 200 is cut to the
    // limit of 150.
    put(state_.slide.offset, c.offset);
    EXPECT_NEAR(out(nodes_.translation), c.want, 1e-3);
  }
  // Hidden, the panel sits its extent away whatever its offset.
  put(state_.slide.presence, 0);
  // (1 - 0) x 760, while the offset's term is multiplied by presence 0.
  EXPECT_NEAR(out(nodes_.translation), 760, 1e-3);
}

TEST_F(SheetNodesTest, TheBackdropFadesBelowTheSmallestDetentOnlyWhenASwipeMayClose) {
  build({{"detents", R"(["medium", "large"])"}}, true);
  put(state_.slide.presence, 1);
  put(geometry_.drag_limit, 760);
  put(geometry_.lowest_offset, 360);
  put(geometry_.lowest_height, 400);
  // (560 - 360) / 400 = 0.5 of the way out, which swipe factor 0 cancels at first.
  put(state_.slide.offset, 560);
  EXPECT_NEAR(out(nodes_.backdrop), 1.0f, 1e-4) << "swipe factor 0";
  put(state_.swipe_factor, 1);
  EXPECT_NEAR(out(nodes_.backdrop), 0.5f, 1e-4) << "half way from the lowest detent to the edge";
  // (300 - 360) / 400 is negative and clamps to 0, so nothing is taken from the opacity.
  put(state_.slide.offset, 300);
  EXPECT_NEAR(out(nodes_.backdrop), 1.0f, 1e-4);
}

TEST_F(SheetNodesTest, TheFooterStaysAtTheWindowsEdgeAboveTheSmallestDetent) {
  build({{"detents", R"(["medium", "large"])"}}, true);
  put(state_.slide.presence, 1);
  put(geometry_.keyboard_offset, 360);
  // 200 / 360 x 360, negated: the footer rises by what the panel has sunk. At 500 the share clamps
  // to 1, which leaves -360.
  put(state_.slide.offset, 200);
  EXPECT_NEAR(out(*nodes_.footer), -200, 1e-3);
  put(state_.slide.offset, 500);
  EXPECT_NEAR(out(*nodes_.footer), -360, 1e-3) << "past the smallest detent it goes down with the panel";
}

TEST_F(SheetNodesTest, TheGeometryEffectSetsTheValuesOnlyWhenTheGeometryChanged) {
  build({{"detents", R"(["medium", "large"])"}, {"closeOnSwipe", "true"}}, true);
  EXPECT_EQ(*geometry_.geometry, (SheetGeometry{1, 0, 1, 0})) << "not measured yet";
  // Reports a panel 400 wide and 760 high. The smallest detent is 400 high, so it rests at offset
  // 760 - 400 = 360.
  testing::under(owner_, [&] { panel_layout(state_, 400, 760); });
  run_requests();
  EXPECT_EQ(*geometry_.geometry, (SheetGeometry{760, 360, 400, 360}));
  EXPECT_NEAR(out(geometry_.drag_limit), 760, 1e-4);
  EXPECT_NEAR(out(geometry_.lowest_offset), 360, 1e-4);
  const int before = sets_;
  amb::AmbientEnvironment environment = *amb::environment();
  environment.keyboard_height = 20;
  // The inset of 34 is larger than the keyboard's 20, so the effect finds the same geometry and
  // sets nothing.
  environment.safe_area.bottom = 34;
  ASSERT_TRUE(amb::set_environment(rt_, environment));
  run_requests();
  EXPECT_EQ(sets_, before) << "a keyboard within the safe area changes no field";
  testing::under(owner_, [&] { set(*component_, "closeOnSwipe", "false"); });
  run_requests();
  // Without swipe closing, the drag limit drops from 760 to the smallest detent's offset. The
  // effect sets all four values together once the geometry differs.
  EXPECT_NEAR(out(geometry_.drag_limit), 360, 1e-4);
  EXPECT_EQ(sets_, before + 4 + 1) << "all four values, and the swipe factor";
}

TEST_F(SheetNodesTest, ThePlainPanelHoldsADragWithinItsExtentWhenASwipeMayClose) {
  build({}, false);
  put(state_.slide.presence, 1);
  put(state_.panel_extent, 500);
  put(state_.slide.offset, 700);
  EXPECT_NEAR(out(nodes_.translation), 700, 1e-3) << "swipe factor 0: the offset as it is";
  EXPECT_NEAR(out(nodes_.backdrop), 1, 1e-4);
  put(state_.swipe_factor, 1);
  EXPECT_NEAR(out(nodes_.translation), 500, 1e-3);
  EXPECT_NEAR(out(nodes_.backdrop), 0, 1e-4);
  // Inside the extent the correction is 0.5 x 500 - 250 = 0, and the backdrop loses the half
  // dragged.
  put(state_.slide.offset, 250);
  EXPECT_NEAR(out(nodes_.translation), 250, 1e-3);
  EXPECT_NEAR(out(nodes_.backdrop), 0.5f, 1e-4);
  // Sliding: hidden, the panel is its off-screen translation away.
  put(state_.slide.offset, 0);
  put(state_.slide.offscreen_dy, 500);
  // The hidden share is 0.75, and 0.75 x 500 = 375.
  put(state_.slide.presence, 0.25f);
  EXPECT_NEAR(out(nodes_.translation), 375, 1e-3);
  EXPECT_NEAR(out(nodes_.slide_x), 0, 1e-4);
}

}  // namespace
}  // namespace qel_base::sheet
