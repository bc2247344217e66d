// Stacks, presented layers and back requests against a window's view tree,
// with the surface's time given by the test.
#include "qel_platform_windows/navigation/navigation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/render/colour_host.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::navigation {
namespace {

using qel_core::records::EventKind;
using view::ViewKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace vu = qel_core::records;

// One window of 400 x 300 whose views the mount code builds.
class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() { root = mount::make_window_root(state, tables, 1, window.hook()); }

  void apply(std::vector<vu::ViewUpdate> updates) { mount::apply_batch(state, tables, updates); }

  view::View& make(NodeId id, ViewKind kind, view::RectF frame, NodeId parent) {
    apply({vu::CreateView{id, kind}, vu::SetFrame{frame, id}, vu::InsertView{std::nullopt, parent, id}});
    return *state.views.at(id);
  }
  view::View& v(NodeId id) { return *state.views.at(id); }

  // A fresh window for the next case of a table.
  void reset_window() {
    tables = {};
    state = {};
    out = {};
    root = mount::make_window_root(state, tables, 1, window.hook());
  }

  // The pass after a batch at `now` seconds.
  void pass(double now) { process_pending(tables, *root, now, out); }
  bool back(double now) { return go_back(tables, *root, now, out); }
  // One step of the page changes at `now`: whether changes still run.
  bool frame(double now) { return step_transitions(tables, now, out).status == 2; }
  // Steps from `now` on (the first starts what was queued) until no change
  // runs.
  void settle(double now) {
    for (int i = 0; i < 8 && frame(now); ++i) now += 10;
    ASSERT_THAT(tables.navigation.pending, IsEmpty());
  }

  // "onDismiss 5" and so on, in order, without the pages' onInsets (see
  // `header_reports`); taken.
  std::vector<std::string> events() {
    std::vector<std::string> lines;
    for (const OutgoingEvent& e : out.events) {
      if (e.kind == EventKind::Insets) continue;
      std::string line = fmt::format("{} {}", qel_core::records::canonical_name(e.kind), e.node);
      if (const auto* fields = std::get_if<vu::FieldList>(&e.payload)) {
        if (const auto* reason = fields->find<std::string>("reason")) line += " " + *reason;
      }
      lines.push_back(line);
    }
    out.events.clear();
    return lines;
  }

  // A stack (10) of 400 x 300 under the root with screens 11, 12 ... one
  // per id given, reconciled at time 0 so that the last is the top.
  void stack_of(const std::vector<NodeId>& screens) {
    make(10, ViewKind::NavigationStack, {0, 0, 400, 300}, 1);
    for (NodeId s : screens) make(s, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
    pass(0);
    settle(10);
    (void)events();
    out.frames.clear();
  }

  // The layer settings the engine sends for a modal, with its animation and
  // the window it is to be presented in.
  void layer_settings(NodeId id, std::uint8_t animation, NodeId target_window = 1) {
    auto settings = std::make_shared<qel_core::tree::LayerSettings>();
    settings->modal_animation = animation;
    settings->target_window = target_window;
    apply({vu::SetLayerSettings{id, std::move(settings)}});
  }

  // New header options for a screen, its header transparent or not.
  void header_options(NodeId screen, bool transparent) {
    auto options = std::make_shared<qel_core::tree::HeaderOptions>();
    options->bytes[5] = transparent ? 1 : 0;
    apply({vu::SetSharedTransition{screen, std::move(options)}});
  }

  // "48 11 400x300 10,0,0,0" for each screen layout reported, "onInsets 11
  // 10,0,0,0" for each onInsets, in order; taken by a pass.
  std::vector<std::string> header_reports(double now) {
    pass(now);
    std::vector<std::string> lines;
    for (const ScreenFrame& f : out.frames) {
      lines.push_back(fmt::format("48 {} {}x{} {},{},{},{}", f.screen, f.width, f.height, f.insets[0], f.insets[1],
                                  f.insets[2], f.insets[3]));
    }
    out.frames.clear();
    for (const OutgoingEvent& e : out.events) {
      if (e.kind != EventKind::Insets) continue;
      const auto& fields = std::get<vu::FieldList>(e.payload);
      std::string line = fmt::format("onInsets {}", e.node);
      for (const char* side : {"top", "right", "bottom", "left"}) {
        const double* value = fields.find<double>(side);
        line += fmt::format("{}{}", side[0] == 't' ? " " : ",", value ? *value : -1);
      }
      lines.push_back(line);
    }
    out.events.clear();
    return lines;
  }

  // The views a layer gave the focus back to, as requests to the keyboard
  // focus (served once the view tree is free); the requests are taken.
  std::vector<vu::NodeId> focus_returns() {
    std::vector<vu::NodeId> out;
    for (const auto& request : std::exchange(tables.focus_requests, {})) {
      if (request.kind == mount::WindowTables::FocusRequest::Kind::Return) out.push_back(request.view->node_id);
    }
    return out;
  }

  // A modal (40 unless said) of 400 x 300 without animation, presented over
  // the window.
  void present_still_layer(NodeId id = 40) {
    apply({vu::CreateView{id, ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, id}});
    layer_settings(id, kLayerNone);
    apply({vu::InsertView{std::nullopt, 1, id}});
  }
  // The same over a focused view (5).
  void present_still_layer_over_focus() {
    make(5, ViewKind::Plain, {0, 0, 100, 100}, 1);
    tables.focused_views[1] = view::ViewRef(&v(5));
    present_still_layer();
  }

  view::testing::TestWindow window{1};
  mount::MountState state;
  mount::WindowTables tables;
  view::ViewRef root;
  NavigationOutput out;
};

TEST_F(NavigationTest, APushSlidesTheNewTopPageInAndHidesThePageBelowAtTheEnd) {
  struct Case {
    const char* what;
    bool reduce_motion;
    double seconds;
    float translate_midway;  // x of the new page halfway through the time
    float below_midway;      // x of the page below then
    float opacity_midway;
  } cases[] = {
      // Half the time is seven eighths of the way.
      {"a slide of 300 ms", false, 0.3, 50, -105, 1},
      {"reduce motion: a fade of 200 ms", true, 0.2, 0, 0, 0.875f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    stack_of({11});
    tables.navigation.reduce_motion = c.reduce_motion;
    make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
    EXPECT_TRUE(v(12).suppressed) << "a page that is not the top never shows before the pass";
    pass(1.0);
    EXPECT_FALSE(v(12).suppressed);
    EXPECT_FALSE(v(11).suppressed) << "the page below shows during the change";
    EXPECT_TRUE(frame(1.0)) << "the first step starts the change";
    EXPECT_TRUE(frame(1.0 + c.seconds / 2));
    EXPECT_NEAR(v(12).side->translate[0], c.translate_midway, 1e-3);
    EXPECT_NEAR(v(11).side->translate[0], c.below_midway, 1e-3);
    EXPECT_NEAR(v(12).side->transition_opacity, c.opacity_midway, 1e-3);
    EXPECT_TRUE(frame(1.0 + c.seconds * 0.99));
    EXPECT_FALSE(frame(1.0 + c.seconds));
    EXPECT_EQ(v(12).side->translate, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(v(12).side->transition_opacity, 1.0f);
    EXPECT_EQ(v(11).side->translate, (std::array<float, 2>{0, 0}));
    EXPECT_FALSE(v(12).suppressed);
    EXPECT_TRUE(v(11).suppressed);
    EXPECT_THAT(tables.navigation.stacks.at(10).pages, ElementsAre(11, 12));
    EXPECT_THAT(events(), IsEmpty()) << "a push tells the script nothing";
  }
}

TEST_F(NavigationTest, TwoPushesInOneFrameAnimateFromTheOldTopToTheFinalTopOnly) {
  stack_of({11});
  make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  make(13, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  pass(1.0);
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  const PageChange& change = tables.navigation.pending.front();
  EXPECT_EQ(change.outgoing.get(), &v(11));
  EXPECT_EQ(change.incoming.get(), &v(13));
  EXPECT_TRUE(v(12).suppressed) << "the middle page is inert without a transition";
  EXPECT_FLOAT_EQ(v(13).side->translate[0], 400) << "posed at its start";
  EXPECT_EQ(v(12).side->translate, (std::array<float, 2>{0, 0}));
}

TEST_F(NavigationTest, AStackWithoutWidthChangesItsTopAtOnce) {
  make(10, ViewKind::NavigationStack, {0, 0, 0, 0}, 1);
  make(11, ViewKind::NavigationScreen, {0, 0, 0, 0}, 10);
  pass(0);
  make(12, ViewKind::NavigationScreen, {0, 0, 0, 0}, 10);
  pass(1.0);
  EXPECT_THAT(tables.navigation.pending, IsEmpty());
  EXPECT_TRUE(v(11).suppressed);
  EXPECT_FALSE(v(12).suppressed);
}

// A page whose transition names a source element moves in from the
// source's place in the page it covers (half the time is seven eighths of
// the way), with the covered page still; going back it returns there. A
// source the other page does not hold leaves the standard slide.
TEST_F(NavigationTest, APageWithASourceMovesFromTheSourcesPlaceAndBackThere) {
  struct Case {
    const char* what;
    NodeId source;
    PageChange::Motion motion;
    std::array<float, 2> pushed_midway;  // the new page halfway in
    std::array<float, 2> popped_midway;  // the same page halfway back
  };
  using M = PageChange::Motion;
  const Case cases[] = {
      // 21 lies at (10, 20) in 20, which lies at (30, 40) in page 11.
      {"a source in the page below", 21, M::FromSource, {5, 7.5}, {35, 52.5}},
      {"a source the page below does not hold", 99, M::Slide, {50, 0}, {350, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    stack_of({11});
    make(20, ViewKind::Plain, {30, 40, 200, 100}, 11);
    make(21, ViewKind::Plain, {10, 20, 50, 50}, 20);
    apply({vu::CreateView{12, ViewKind::NavigationScreen}, vu::SetFrame{{0, 0, 400, 300}, 12}});
    auto options = std::make_shared<qel_core::tree::HeaderOptions>();
    options->source = c.source;
    apply({vu::SetSharedTransition{12, std::move(options)}});
    apply({vu::InsertView{std::nullopt, 10, 12}});
    pass(1.0);
    ASSERT_EQ(tables.navigation.pending.size(), 1u);
    EXPECT_EQ(tables.navigation.pending[0].motion, c.motion);
    EXPECT_TRUE(frame(1.0));
    EXPECT_TRUE(frame(1.15));
    EXPECT_NEAR(v(12).side->translate[0], c.pushed_midway[0], 1e-3);
    EXPECT_NEAR(v(12).side->translate[1], c.pushed_midway[1], 1e-3);
    if (c.motion == M::FromSource) EXPECT_EQ(v(11).side->translate, (std::array<float, 2>{0, 0})) << "the page below stays";
    settle(1.3);
    EXPECT_EQ(v(12).side->translate, (std::array<float, 2>{0, 0}));
    EXPECT_TRUE(back(2.0));
    EXPECT_TRUE(frame(2.0));
    EXPECT_TRUE(frame(2.15));
    EXPECT_NEAR(v(12).side->translate[0], c.popped_midway[0], 1e-3);
    EXPECT_NEAR(v(12).side->translate[1], c.popped_midway[1], 1e-3);
    settle(2.3);
  }
}

TEST_F(NavigationTest, BackPopsTheTopPageWhichSlidesOffAndIsToldAtTheEnd) {
  stack_of({11, 12});
  ASSERT_TRUE(v(11).suppressed);
  EXPECT_TRUE(back(1.0));
  EXPECT_FALSE(v(11).suppressed) << "the revealed page shows at once";
  EXPECT_THAT(events(), IsEmpty()) << "the popped page hears of it when its slide ends";
  EXPECT_TRUE(frame(1.0));
  EXPECT_TRUE(frame(1.15));
  EXPECT_NEAR(v(12).side->translate[0], 350, 1e-3);
  EXPECT_NEAR(v(11).side->translate[0], -15, 1e-3) << "the revealed page drifts back into place";
  EXPECT_FALSE(frame(1.3));
  EXPECT_EQ(v(11).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_THAT(events(), ElementsAre("onDismiss 12"));
  EXPECT_TRUE(v(12).suppressed);
  EXPECT_EQ(v(12).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_THAT(tables.navigation.stacks.at(10).pages, ElementsAre(11));
  // The script removes the page afterwards: the stack stays on page 11
  // without another transition.
  apply({vu::RemoveView{12}});
  pass(2.0);
  EXPECT_THAT(tables.navigation.pending, IsEmpty());
  EXPECT_THAT(tables.navigation.stacks.at(10).pages, ElementsAre(11));
}

// A slide moves the page it covers or uncovers by 30 % of the stack's width
// and dims it through a black layer between the two pages, 12 % at full
// cover; a pop is the push run backwards. Frames at 0, 0.875 (half the
// time) and all of the way.
TEST_F(NavigationTest, ASlideMovesThePageBelowAThirdAsFarAndDimsIt) {
  struct Pose {
    float t;
    float upper_x;  // the arriving page (push) or the leaving one (pop)
    float lower_x;
    std::uint8_t dimming;
  };
  struct Case {
    const char* what;
    bool push;
    std::vector<Pose> poses;
  } cases[] = {
      {"a push", true, {{0, 400, 0, 0}, {0.875f, 50, -105, 27}, {1, 0, -120, 31}}},
      {"a pop", false, {{0, 0, -120, 31}, {0.875f, 350, -15, 4}, {1, 400, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    if (c.push) {
      stack_of({11});
      make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
      pass(1.0);
    } else {
      stack_of({11, 12});
      ASSERT_TRUE(back(1.0));
    }
    ASSERT_EQ(tables.navigation.pending.size(), 1u);
    const PageChange& change = tables.navigation.pending.front();
    const view::ViewRef layer = change.dimming.view();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->node_id, view::kUnowned);
    EXPECT_EQ(layer->frame, (view::RectF{0, 0, 400, 300}));
    const auto& children = v(10).children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].get(), &v(11)) << "the lower page";
    EXPECT_EQ(children[1].get(), layer.get()) << "the dimming layer right under the page above";
    EXPECT_EQ(children[2].get(), &v(12));
    ASSERT_EQ(layer->side->hosted.size(), 1u);
    const auto& colour = static_cast<const render::ColourHost&>(*layer->side->hosted[0].content);
    for (const Pose& p : c.poses) {
      SCOPED_TRACE(p.t);
      apply_transition_frame(change, p.t);
      EXPECT_NEAR(v(12).side->translate[0], p.upper_x, 1e-3);
      EXPECT_NEAR(v(11).side->translate[0], p.lower_x, 1e-3);
      EXPECT_EQ(v(12).side->translate[1], 0.0f);
      EXPECT_EQ(v(11).side->translate[1], 0.0f);
      EXPECT_EQ(colour.colour(), std::uint32_t{p.dimming}) << "black at that alpha";
    }
    settle(2.0);
    EXPECT_EQ(layer->parent(), nullptr) << "the layer leaves with its change";
    EXPECT_EQ(v(10).children().size(), 2u);
  }
}

// A push queued at 1.0 whose first step comes late (a slow first frame,
// at 2.0) starts there, so none of its time is lost; the frames follow the
// eased curve from that start, and each step asks to be called again by the
// change's end and a millisecond.
TEST_F(NavigationTest, AStepStartsAChangeAtItsFirstCallAndPosesItAtTheEasedProgress) {
  stack_of({11});
  make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  tables.navigation.driver_registered = true;
  pass(1.0);
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  EXPECT_FALSE(tables.navigation.pending[0].started);
  const view::ViewRef layer = tables.navigation.pending[0].dimming.view();
  ASSERT_TRUE(layer);
  const auto& dimming = static_cast<const render::ColourHost&>(*layer->side->hosted[0].content);
  struct Step {
    double now;
    float upper_x, lower_x;
    std::uint32_t dimming;
  } steps[] = {
      {2.0, 400, 0, 0},                 // started: the frame of its start
      {2.15, 50, -105, 27},             // half the time: 0.875 of the way
      {2.0 + 0.3 * 0.99, 0, -120, 31},  // all but nothing of the way: 30 % of the width, dimmed 31
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    const StepAnswer answer = step_transitions(tables, step.now, out);
    EXPECT_EQ(answer.status, 2);
    EXPECT_NEAR(answer.deadline, 2.301, 1e-9);
    ASSERT_EQ(tables.navigation.pending.size(), 1u);
    EXPECT_TRUE(tables.navigation.pending[0].started);
    EXPECT_EQ(tables.navigation.pending[0].start, 2.0);
    EXPECT_NEAR(v(12).side->translate[0], step.upper_x, 1e-3);
    EXPECT_NEAR(v(11).side->translate[0], step.lower_x, 1e-3);
    EXPECT_EQ(dimming.colour(), step.dimming);
  }
  const StepAnswer last = step_transitions(tables, 2.3, out);
  EXPECT_EQ(last.status, 0);
  EXPECT_FALSE(tables.navigation.driver_registered) << "the callback may go";
  EXPECT_THAT(tables.navigation.pending, IsEmpty());
  EXPECT_EQ(v(11).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_TRUE(v(11).suppressed);
  EXPECT_EQ(layer->parent(), nullptr);
}

TEST(PageChangeCurve, EasesOutCubicallyWithinTheRange) {
  const std::pair<float, float> cases[] = {{0, 0}, {0.5f, 0.875f}, {1, 1}, {-1, 0}, {2, 1}, {0.25f, 0.578125f}};
  for (const auto& [p, eased] : cases) EXPECT_FLOAT_EQ(eased_progress(p), eased) << p;
}

TEST(PageChangeLength, CountsWholeMicrosecondsAndAtLeastAMillisecond) {
  struct Case {
    TransitionLength length;
    double ms;
  } cases[] = {
      {{0, 0}, 1}, {{0, 400'000}, 1}, {{0, 300'000'999}, 300}, {{1, 500'000'000}, 1500}, {{0, 2'500'600}, 2.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(length_ms(c.length), c.ms) << c.length.seconds << " s " << c.length.nanoseconds << " ns";
  }
  const std::pair<double, TransitionLength> from_seconds[] = {
      {0.3, {0, 300'000'000}}, {2.25, {2, 250'000'000}}, {0, {0, 0}}, {-1, {0, 0}}, {std::nan(""), {0, 0}}};
  for (const auto& [seconds, length] : from_seconds) {
    const TransitionLength got = length_of_seconds(seconds);
    EXPECT_EQ(got.seconds, length.seconds) << seconds;
    EXPECT_EQ(got.nanoseconds, length.nanoseconds) << seconds;
  }
}

// Two changes in flight ask for the earlier end; a change shorter than a
// millisecond runs for one.
TEST_F(NavigationTest, TheStepAsksForTheEarliestEndOfTheChangesInFlight) {
  stack_of({11});
  make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  pass(1.0);
  EXPECT_NEAR(step_transitions(tables, 1.0, out).deadline, 1.301, 1e-9) << "the push alone";
  // A quick layer of 200 ms, presented 50 ms later, ends first.
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, 40}});
  layer_settings(40, kLayerQuick);
  apply({vu::InsertView{std::nullopt, 1, 40}});
  pass(1.05);
  ASSERT_EQ(tables.navigation.pending.size(), 2u);
  StepAnswer answer = step_transitions(tables, 1.05, out);
  EXPECT_EQ(answer.status, 2);
  EXPECT_NEAR(answer.deadline, 1.251, 1e-9);
  answer = step_transitions(tables, 1.251, out);
  EXPECT_THAT(events(), ElementsAre("onShow 40"));
  EXPECT_NEAR(answer.deadline, 1.301, 1e-9) << "the push is left";
  EXPECT_EQ(step_transitions(tables, 1.301, out).status, 0);

  // 400 us count as 1 ms.
  apply({vu::RemoveView{12}});
  pass(2.0);
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  tables.navigation.pending[0].length = {0, 400'000};
  answer = step_transitions(tables, 2.0, out);
  EXPECT_NEAR(answer.deadline, 2.002, 1e-9);
  EXPECT_EQ(step_transitions(tables, 2.0005, out).status, 2) << "half the millisecond";
  EXPECT_EQ(step_transitions(tables, 2.001, out).status, 0);
}

// A change drawn by a view of its own: the pages stay where the change put
// them while each step has that view drawn again, and the view leaves the
// stack when the change ends.
TEST_F(NavigationTest, AChangeWithItsOwnViewRepaintsThatViewAndMovesNoPage) {
  stack_of({11});
  make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  pass(1.0);
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  view::ViewRef drawn = view::new_view(view::kUnowned, ViewKind::Plain);
  drawn->frame = {0, 0, 400, 300};
  view::insert_child(v(10), *drawn, nullptr);
  tables.navigation.pending[0].transition = view::AttachedView(drawn, 0);
  const std::array<float, 2> upper = v(12).side->translate, lower = v(11).side->translate;
  for (double now : {1.0, 1.1, 1.2}) {
    SCOPED_TRACE(now);
    const std::uint64_t before = view::current_change_stamp();
    EXPECT_EQ(step_transitions(tables, now, out).status, 2);
    EXPECT_GT(drawn->content_epoch, before) << "drawn again";
    EXPECT_EQ(v(12).side->translate, upper);
    EXPECT_EQ(v(11).side->translate, lower);
  }
  EXPECT_EQ(step_transitions(tables, 1.3, out).status, 0);
  EXPECT_EQ(drawn->parent(), nullptr);
  EXPECT_EQ(v(12).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_TRUE(v(11).suppressed);
}

// A change whose pages do not both stand in the stack has nothing to dim.
TEST_F(NavigationTest, ASlideWithoutAPageBelowHasNoDimmingLayer) {
  stack_of({11, 12});
  apply({vu::RemoveView{11}});
  ASSERT_TRUE(back(1.0));
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  EXPECT_FALSE(tables.navigation.pending.front().dimming.view());
}

TEST_F(NavigationTest, APoppedPageThatStaysMountedDoesNotComeBackOnTop) {
  stack_of({11, 12});
  back(1.0);
  settle(2.0);
  (void)events();
  // The script has not removed page 12 yet when it pushes page 13.
  make(13, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  pass(3.0);
  EXPECT_THAT(tables.navigation.stacks.at(10).pages, ElementsAre(11, 13));
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  EXPECT_EQ(tables.navigation.pending.front().outgoing.get(), &v(11));
  EXPECT_TRUE(v(12).suppressed);
  // Inserted again, it is pushed anew.
  apply({vu::InsertView{std::nullopt, 10, 12}});
  pass(4.0);
  EXPECT_THAT(tables.navigation.stacks.at(10).pages, ElementsAre(11, 13, 12));
}

TEST_F(NavigationTest, ASecondBackDuringAPopCompletesTheFirstAtOnce) {
  stack_of({11, 12, 13});
  back(1.0);
  EXPECT_TRUE(frame(1.0));
  EXPECT_TRUE(frame(1.1));
  back(1.12);
  EXPECT_THAT(events(), ElementsAre("onDismiss 13")) << "the first pop ended when the second began";
  EXPECT_TRUE(v(13).suppressed);
  EXPECT_EQ(v(13).side->translate, (std::array<float, 2>{0, 0}));
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  EXPECT_EQ(tables.navigation.pending.front().outgoing.get(), &v(12));
  settle(2.0);
  EXPECT_THAT(events(), ElementsAre("onDismiss 12"));
  EXPECT_FALSE(v(11).suppressed);
}

TEST_F(NavigationTest, BackRequestsFindTheirTaker) {
  struct Case {
    const char* what;
    std::vector<NodeId> screens;  // empty: no stack at all
    bool top_listens;             // the top page listens to onBackRequest
    bool root_listens;            // node 1 listens to onBackPress
    bool handled;
    std::vector<std::string> events;
    std::size_t pages_after;
    bool from_script = false;  // the script's back-press handler declined it
  } cases[] = {
      {"a blocking page is told and keeps its place", {11, 12}, true, false, true, {"onBackRequest 12"}, 2},
      {"a single blocking page is told too", {11}, true, false, true, {"onBackRequest 11"}, 1},
      {"a single page is passed over to the root", {11}, false, true, true, {"onBackPress 1"}, 1},
      {"the root's listener comes before a stack", {11, 12}, false, true, true, {"onBackPress 1"}, 2},
      {"no stack: the root's listener", {}, false, true, true, {"onBackPress 1"}, 0},
      {"nothing takes it", {11}, false, false, false, {}, 1},
      // The root's own handler sent it: it pops the stack instead of
      // coming back to the root, or nothing takes it.
      {"declined by the root: the stack pops", {11, 12}, false, true, true, {"onDismiss 12"}, 1, true},
      {"declined by the root, no stack", {}, false, true, false, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    if (!c.screens.empty()) stack_of(c.screens);
    if (c.top_listens) {
      v(c.screens.back()).side.edit().event_flags.low |= std::uint64_t{1} << static_cast<int>(EventKind::BackRequest);
    }
    if (c.root_listens) root->side.edit().event_flags.low |= std::uint64_t{1} << static_cast<int>(EventKind::BackPress);
    EXPECT_EQ(go_back(tables, *root, 1.0, out, c.from_script), c.handled);
    // A pop runs its page change to the end.
    if (!tables.navigation.pending.empty()) settle(1.0);
    EXPECT_EQ(events(), c.events);
    EXPECT_THAT(tables.navigation.pending, IsEmpty());
    if (!c.screens.empty()) {
      EXPECT_EQ(tables.navigation.stacks.at(10).pages.size(), c.pages_after);
    }
  }
}

// The walk over the stacks yields those a back request may go to: laid out
// down from the root, displayed, inside the scope, with something to do.
TEST_F(NavigationTest, TheBackCandidatesAreTheStacksLaidOutShownAndInScope) {
  struct Case {
    const char* what;
    view::RectF container;       // of the stack's parent, 5
    view::RectF stack;           // of the stack, 10
    bool hidden = false;         // the container hidden
    NodeId scope = 0;            // none: the window
    bool single_page = false;    // the stack has page 11 only
    bool top_listens = false;    // its top listens to onBackRequest
    bool yields = true;
  } cases[] = {
      {"laid out and shown", {0, 0, 400, 300}, {0, 0, 400, 300}},
      {"a container without width", {0, 0, 0, 300}, {0, 0, 400, 300}, false, 0, false, false, false},
      {"a stack without height", {0, 0, 400, 300}, {0, 0, 400, 0}, false, 0, false, false, false},
      {"a hidden container", {0, 0, 400, 300}, {0, 0, 400, 300}, true, 0, false, false, false},
      {"inside the scope", {0, 0, 400, 300}, {0, 0, 400, 300}, false, 5},
      {"outside the scope", {0, 0, 400, 300}, {0, 0, 400, 300}, false, 6, false, false, false},
      {"one page: nothing to pop", {0, 0, 400, 300}, {0, 0, 400, 300}, false, 0, true, false, false},
      {"one page that listens", {0, 0, 400, 300}, {0, 0, 400, 300}, false, 0, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    make(5, ViewKind::Plain, c.container, 1);
    make(6, ViewKind::Plain, {0, 0, 400, 300}, 1);
    make(10, ViewKind::NavigationStack, c.stack, 5);
    make(11, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
    if (!c.single_page) make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
    pass(0);
    settle(10);
    if (c.hidden) v(5).paint_props.edit().hidden = true;
    if (c.top_listens) v(11).side.edit().event_flags.low |= std::uint64_t{1} << static_cast<int>(EventKind::BackRequest);
    BackCandidates walk = back_candidates(tables.navigation, c.scope != 0 ? &v(c.scope) : nullptr);
    StackEntry* first = next_back_candidate(walk);
    if (c.yields) {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->id, 10u);
    } else {
      EXPECT_EQ(first, nullptr);
    }
    EXPECT_EQ(next_back_candidate(walk), nullptr) << "each stack once";
    EXPECT_EQ(next_back_candidate(walk), nullptr) << "a finished walk stays finished";
  }
}

TEST_F(NavigationTest, AHiddenStackDoesNotTakeBack) {
  stack_of({11, 12});
  v(10).paint_props.edit().hidden = true;
  EXPECT_FALSE(back(1.0));
}

TEST_F(NavigationTest, TheInnermostStackPops) {
  stack_of({11, 12});
  make(30, ViewKind::NavigationStack, {0, 0, 400, 200}, 12);
  make(31, ViewKind::NavigationScreen, {0, 0, 400, 200}, 30);
  make(32, ViewKind::NavigationScreen, {0, 0, 400, 200}, 30);
  pass(1.0);
  settle(2.0);
  EXPECT_TRUE(back(3.0));
  settle(4.0);
  EXPECT_THAT(events(), ElementsAre("onDismiss 32"));
  EXPECT_THAT(tables.navigation.stacks.at(10).pages, ElementsAre(11, 12));
}

TEST_F(NavigationTest, APopOfARemovedPageSlidesAPlaceholderOut) {
  stack_of({11, 12});
  apply({vu::RemoveView{12}});
  pass(1.0);
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  const PageChange& change = tables.navigation.pending.front();
  ASSERT_TRUE(change.outgoing) << "the removed page's picture stands in for it";
  view::View& stand_in = *change.outgoing;
  EXPECT_EQ(stand_in.node_id, view::kUnowned);
  EXPECT_EQ(stand_in.parent(), &v(10));
  EXPECT_EQ(stand_in.frame, (view::RectF{0, 0, 400, 300}));
  EXPECT_EQ(stand_in.side->hosted.size(), 1u);
  EXPECT_TRUE(change.back);
  frame(1.0);
  frame(1.15);
  EXPECT_NEAR(stand_in.side->translate[0], 350, 1e-3);
  view::ViewRef held(&stand_in);
  EXPECT_FALSE(frame(1.3));
  EXPECT_EQ(held->parent(), nullptr) << "the stand-in leaves with its change";
  EXPECT_FALSE(v(11).suppressed);
  EXPECT_THAT(events(), IsEmpty()) << "the script removed the page itself";
}

// A page that a running change moves, whose content leaves the tree
// halfway, is frozen: its picture moves in its place until the change
// ends, and the page itself rests hidden meanwhile.
TEST_F(NavigationTest, APageLosingContentDuringItsChangeMovesOnAsItsPicture) {
  struct Case {
    const char* what;
    bool push;
  };
  for (const Case& c : {Case{"a pop", false}, Case{"a push", true}}) {
    SCOPED_TRACE(c.what);
    reset_window();
    stack_of({11, 12});
    if (c.push) {
      make(13, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
      pass(1.0);
    } else {
      ASSERT_TRUE(back(1.0));
    }
    const NodeId moving = c.push ? 13 : 12;
    make(20, ViewKind::Plain, {10, 10, 100, 100}, moving);
    ASSERT_EQ(tables.navigation.pending.size(), 1u);
    frame(1.0);
    frame(1.1);
    const std::array<float, 2> halfway = v(moving).side->translate;
    apply({vu::RemoveView{20}});
    PageChange& change = tables.navigation.pending.front();
    const view::ViewRef stand_in = c.push ? change.incoming : change.outgoing;
    ASSERT_TRUE(stand_in);
    EXPECT_EQ(stand_in->node_id, view::kUnowned);
    EXPECT_EQ(stand_in->parent(), &v(10));
    EXPECT_EQ(stand_in->side->hosted.size(), 1u);
    EXPECT_EQ(stand_in->side->translate, halfway) << "the picture takes over where the page stood";
    EXPECT_TRUE(v(moving).suppressed);
    frame(1.2);
    EXPECT_NE(stand_in->side->translate, halfway) << "the picture goes on moving";
    EXPECT_EQ(v(moving).side->translate, (std::array<float, 2>{0, 0}));
    EXPECT_FALSE(frame(1.4));
    EXPECT_EQ(stand_in->parent(), nullptr) << "the picture leaves with its change";
    EXPECT_EQ(v(moving).suppressed, !c.push) << "the top page shows at the end";
    const std::vector<std::string> told = events();
    if (c.push) {
      EXPECT_THAT(told, IsEmpty());
    } else {
      EXPECT_THAT(told, ElementsAre("onDismiss 12"));
    }
  }
}

// --- Presented layers ---

TEST_F(NavigationTest, ALayerIsPresentedOverTheWindowAsItsModeSays) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    bool reduce_motion;
    double seconds;  // 0: shown at once
    float opacity_midway;
    float rise_midway;
  } cases[] = {
      {"none: onShow in the presenting pass", kLayerNone, false, 0, 1, 0},
      {"quick: a fade of 200 ms", kLayerQuick, false, 0.2, 0.875f, 0},
      {"default: a rise of 300 ms", kLayerDefault, false, 0.3, 1, 37.5f},
      {"default with reduce motion: a fade of 200 ms", kLayerDefault, true, 0.2, 0.875f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    tables.navigation.reduce_motion = c.reduce_motion;
    make(5, ViewKind::Plain, {0, 0, 400, 300}, 1);
    apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, 40}});
    layer_settings(40, c.mode);
    apply({vu::InsertView{std::nullopt, 5, 40}});
    EXPECT_EQ(v(40).parent(), root.get()) << "presented over the window, not under its parent";
    pass(1.0);
    if (c.seconds == 0) {
      EXPECT_THAT(events(), ElementsAre("onShow 40"));
      EXPECT_THAT(tables.navigation.pending, IsEmpty());
      EXPECT_EQ(v(40).side->transition_opacity, 1.0f);
      continue;
    }
    EXPECT_THAT(events(), IsEmpty());
    frame(1.0);
    frame(1.0 + c.seconds / 2);
    EXPECT_NEAR(v(40).side->transition_opacity, c.opacity_midway, 1e-3);
    EXPECT_NEAR(v(40).side->translate[1], c.rise_midway, 1e-3);
    EXPECT_FALSE(frame(1.0 + c.seconds));
    EXPECT_THAT(events(), ElementsAre("onShow 40"));
    EXPECT_EQ(v(40).side->transition_opacity, 1.0f);
    EXPECT_EQ(v(40).side->translate, (std::array<float, 2>{0, 0}));
  }
}

TEST_F(NavigationTest, PresentingALayerTwiceKeepsTheFirstEntryAndItsSavedFocus) {
  make(5, ViewKind::Plain, {0, 0, 100, 100}, 1);
  tables.focused_views[1] = view::ViewRef(&v(5));
  apply({vu::CreateView{40, ViewKind::Modal}, vu::InsertView{std::nullopt, 1, 40}});
  EXPECT_THAT(tables.focused_views, IsEmpty()) << "the layer takes the window's focus away";
  ASSERT_EQ(tables.focus_requests.size(), 1u);
  EXPECT_EQ(tables.focus_requests[0].view.get(), &v(5));
  EXPECT_EQ(tables.focus_requests[0].kind, mount::WindowTables::FocusRequest::Kind::LeftWindow)
      << "the view hears Blur once the tree is free";
  apply({vu::InsertView{std::nullopt, 5, 40}});
  EXPECT_EQ(tables.navigation.layers.at(40).return_focus_view.get(), &v(5));
  EXPECT_THAT(tables.navigation.presented, ElementsAre(40));
  EXPECT_THAT(tables.navigation.newly_presented, ElementsAre(40));
}

TEST_F(NavigationTest, BackClosesALayerWithoutAStackAndItsFocusComesBack) {
  present_still_layer_over_focus();
  pass(1.0);
  (void)events();
  EXPECT_TRUE(back(2.0));
  EXPECT_THAT(events(), ElementsAre("onRequestClose 40 cancel", "onDismiss 40"));
  EXPECT_EQ(v(40).parent(), nullptr);
  EXPECT_THAT(focus_returns(), ElementsAre(5));
  EXPECT_THAT(tables.navigation.presented, IsEmpty());
  // The script removes the modal then: its unmount only clears the mark and
  // sends nothing more.
  apply({vu::RemoveView{40}});
  pass(3.0);
  EXPECT_THAT(events(), IsEmpty());
  EXPECT_FALSE(tables.navigation.layers.at(40).dismissing);
  EXPECT_FALSE(back(4.0)) << "the layer is gone";
}

TEST_F(NavigationTest, BackInALayerPopsItsStackFirst) {
  present_still_layer();
  make(10, ViewKind::NavigationStack, {0, 0, 400, 300}, 40);
  make(11, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  pass(1.0);
  settle(2.0);
  (void)events();
  EXPECT_TRUE(back(3.0));
  settle(4.0);
  EXPECT_THAT(events(), ElementsAre("onDismiss 12"));
  EXPECT_THAT(tables.navigation.presented, ElementsAre(40));
}

TEST_F(NavigationTest, RemovingALayerTellsTheScriptAndGivesTheFocusBack) {
  present_still_layer_over_focus();
  pass(1.0);
  (void)events();
  apply({vu::RemoveView{40}});
  pass(2.0);
  EXPECT_THAT(events(), ElementsAre("onDismiss 40"));
  EXPECT_EQ(v(40).parent(), nullptr);
  EXPECT_THAT(focus_returns(), ElementsAre(5));
}

// A layer removed while it still rises is shown at once (onShow) and then
// leaves; its presentation never ends after the layer has gone.
TEST_F(NavigationTest, ALayerRemovedWhileItRisesIsShownAndThenDismissed) {
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, 40}});
  layer_settings(40, kLayerDefault);
  apply({vu::InsertView{std::nullopt, 1, 40}});
  pass(1);
  EXPECT_TRUE(frame(1.1));
  EXPECT_THAT(events(), IsEmpty());
  apply({vu::RemoveView{40}});
  pass(1.15);
  EXPECT_THAT(events(), ElementsAre("onShow 40"));
  for (const PageChange& change : tables.navigation.pending) {
    EXPECT_NE(change.kind, PageChange::Kind::Present) << "no presentation left running";
  }
  EXPECT_EQ(v(40).side->translate, (std::array<float, 2>{0, 0})) << "the view is left at rest";
  settle(2);
  EXPECT_THAT(events(), ElementsAre("onDismiss 40"));
}

TEST_F(NavigationTest, AFocusViewThatLeftTheWindowIsNotFocusedAgain) {
  present_still_layer_over_focus();
  apply({vu::RemoveView{5}});
  apply({vu::RemoveView{40}});
  EXPECT_THAT(tables.focused_views, IsEmpty());
  EXPECT_THAT(focus_returns(), IsEmpty());
}

// Focus goes back only inside the innermost layer still shown in the
// window: a view covered by another layer takes none, one inside it does.
TEST_F(NavigationTest, FocusReturnsOnlyInsideTheLayerStillShown) {
  present_still_layer_over_focus();
  present_still_layer(41);
  pass(1);
  apply({vu::RemoveView{40}});
  pass(2);
  EXPECT_THAT(focus_returns(), IsEmpty()) << "view 5 lies under layer 41";

  // A layer (42) presented over a view inside 41 gives its focus back there.
  make(43, ViewKind::Plain, {0, 0, 100, 100}, 41);
  tables.focused_views[1] = view::ViewRef(&v(43));
  present_still_layer(42);
  pass(3);
  apply({vu::RemoveView{42}});
  pass(4);
  EXPECT_THAT(focus_returns(), ElementsAre(43));
}

TEST_F(NavigationTest, PresentedLayersStayOnTopOfTheWindowInTheirOrder) {
  apply({vu::CreateView{40, ViewKind::Modal}, vu::InsertView{std::nullopt, 1, 40}});
  apply({vu::CreateView{41, ViewKind::Modal}, vu::InsertView{std::nullopt, 1, 41}});
  make(5, ViewKind::Plain, {0, 0, 100, 100}, 1);
  pass(1.0);
  std::vector<NodeId> ids;
  for (const auto& c : root->children()) ids.push_back(c->node_id);
  EXPECT_THAT(ids, ElementsAre(5, 40, 41));
}

}  // namespace
}  // namespace qel_platform_windows::navigation

namespace qel_platform_windows::navigation {
namespace {

// --- Screen headers ---

TEST_F(NavigationTest, AStacksPagesAreLaidOutOnceForEachSizeAndInsets) {
  tables.navigation.safe_area = {10, 2, 3, 4};
  make(10, ViewKind::NavigationStack, {0, 0, 400, 300}, 1);
  make(11, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  EXPECT_THAT(header_reports(0), ElementsAre("48 11 400x300 10,2,3,4", "onInsets 11 10,2,3,4"));

  // A second page: only the new one is reported, the first keeps its layout.
  make(12, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  EXPECT_THAT(header_reports(0), ElementsAre("48 12 400x300 10,2,3,4", "onInsets 12 10,2,3,4"));
  settle(10);

  // A later pass with another stack size reports the size alone; other
  // insets are told too.
  apply({vu::SetFrame{{0, 0, 500, 300}, 10}, vu::RemoveView{12}});
  EXPECT_THAT(header_reports(11), ElementsAre("48 11 500x300 10,2,3,4"));
  tables.navigation.safe_area = {0, 0, 0, 0};
  make(13, ViewKind::NavigationScreen, {0, 0, 500, 300}, 10);
  EXPECT_THAT(header_reports(12), ElementsAre("48 11 500x300 0,0,0,0", "48 13 500x300 0,0,0,0",
                                              "onInsets 11 0,0,0,0", "onInsets 13 0,0,0,0"));
}

TEST_F(NavigationTest, APageThatLeftItsStackLosesItsHeader) {
  stack_of({11, 12});
  ASSERT_TRUE(tables.navigation.headers.contains(12));
  apply({vu::RemoveView{12}});
  pass(11);
  EXPECT_FALSE(tables.navigation.headers.contains(12));
  EXPECT_TRUE(tables.navigation.headers.contains(11));
  apply({vu::ReleaseView{11}});
  EXPECT_TRUE(tables.navigation.headers.contains(11)) << "kept for the pass";
  pass(12);
  EXPECT_FALSE(tables.navigation.headers.contains(11)) << "a released screen's header goes at the pass";
}

// The transition of a page change is the arriving page's for a push and the
// leaving page's going back (a back request, or the script taking the top
// page away and releasing it in one batch): its `animation` option, 0 the
// standard slide (a fade with reduce motion), 1 a quick fade, 2 none.
TEST_F(NavigationTest, APageChangeTakesTheTransitionItsPageAsksFor) {
  enum class How { Push, BackRequest, RemovedAndReleased };
  struct Case {
    const char* what;
    How how;
    std::uint8_t mode;
    bool reduce_motion;
    bool animates;
    PageChange::Motion motion;
    double seconds;
  };
  using M = PageChange::Motion;
  const Case cases[] = {
      {"push, standard", How::Push, 0, false, true, M::Slide, 0.3},
      {"push, standard with reduce motion", How::Push, 0, true, true, M::Fade, 0.2},
      {"push, quick", How::Push, 1, false, true, M::Fade, 0.2},
      {"push, none", How::Push, 2, false, false, M::Slide, 0},
      {"back request, quick", How::BackRequest, 1, false, true, M::Fade, 0.2},
      {"back request, none", How::BackRequest, 2, false, false, M::Slide, 0},
      {"removed and released, quick", How::RemovedAndReleased, 1, false, true, M::Fade, 0.2},
      {"removed and released, none", How::RemovedAndReleased, 2, false, false, M::Slide, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    stack_of(c.how == How::Push ? std::vector<NodeId>{11} : std::vector<NodeId>{11, 12});
    tables.navigation.reduce_motion = c.reduce_motion;
    if (c.how == How::Push) apply({vu::CreateView{12, ViewKind::NavigationScreen}, vu::SetFrame{{0, 0, 400, 300}, 12}});
    auto options = std::make_shared<qel_core::tree::HeaderOptions>();
    options->bytes[19] = c.mode;
    apply({vu::SetSharedTransition{12, std::move(options)}});
    switch (c.how) {
      case How::Push:
        apply({vu::InsertView{std::nullopt, 10, 12}});
        pass(1);
        break;
      case How::BackRequest:
        EXPECT_TRUE(back(1));
        break;
      case How::RemovedAndReleased:
        apply({vu::RemoveView{12}, vu::ReleaseView{12}});
        pass(1);
        break;
    }
    if (!c.animates) {
      EXPECT_THAT(tables.navigation.pending, IsEmpty());
      EXPECT_EQ(v(11).suppressed, c.how == How::Push);
      continue;
    }
    ASSERT_EQ(tables.navigation.pending.size(), 1u);
    EXPECT_EQ(tables.navigation.pending[0].motion, c.motion);
    EXPECT_DOUBLE_EQ(length_ms(tables.navigation.pending[0].length), c.seconds * 1000);
  }
}

TEST_F(NavigationTest, AStackWithoutWidthLaysNoPageOut) {
  make(10, ViewKind::NavigationStack, {0, 0, 0, 300}, 1);
  make(11, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
  EXPECT_THAT(header_reports(0), IsEmpty());
  ASSERT_TRUE(tables.navigation.headers.contains(11));
  EXPECT_FALSE(tables.navigation.headers.at(11).layout.laid_out);
  // Laid out at the first pass that finds it a width.
  apply({vu::SetFrame{{0, 0, 400, 300}, 10}, vu::CreateView{12, ViewKind::NavigationScreen},
         vu::InsertView{std::nullopt, 10, 12}});
  EXPECT_THAT(header_reports(1), ElementsAre("48 11 400x300 0,0,0,0", "48 12 400x300 0,0,0,0",
                                             "onInsets 11 0,0,0,0", "onInsets 12 0,0,0,0"));
}

TEST_F(NavigationTest, HeaderOptionsLayAScreenInAStackOutAgainWhenTheyChangeItsInsets) {
  tables.navigation.safe_area = {10, 0, 0, 0};
  stack_of({11});
  ASSERT_TRUE(tables.navigation.headers.at(11).layout.laid_out);

  // The pass laid the page out already: the same insets report nothing.
  header_options(11, false);
  EXPECT_NE(tables.navigation.headers.at(11).options, nullptr);
  EXPECT_THAT(header_reports(1), IsEmpty());

  // A transparent header lies over the content: the top inset goes.
  header_options(11, true);
  EXPECT_THAT(header_reports(2), ElementsAre("48 11 400x300 0,0,0,0", "onInsets 11 0,0,0,0"));
  header_options(11, true);
  EXPECT_THAT(header_reports(3), IsEmpty()) << "the same options twice are told once";
  header_options(11, false);
  EXPECT_THAT(header_reports(4), ElementsAre("48 11 400x300 10,0,0,0", "onInsets 11 10,0,0,0"));
}

TEST_F(NavigationTest, HeaderOptionsOutsideALaidOutStackAreOnlyStored) {
  struct Case {
    const char* what;
    ViewKind parent_kind;
    float parent_width;
  } cases[] = {
      {"a screen under a plain view", ViewKind::Plain, 400},
      {"a screen in a stack without width", ViewKind::NavigationStack, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_window();
    make(10, c.parent_kind, {0, 0, c.parent_width, 300}, 1);
    make(11, ViewKind::NavigationScreen, {0, 0, 400, 300}, 10);
    header_options(11, true);
    ASSERT_TRUE(tables.navigation.headers.contains(11));
    EXPECT_NE(tables.navigation.headers.at(11).options, nullptr);
    EXPECT_THAT(header_reports(0), IsEmpty());
    EXPECT_FALSE(tables.navigation.headers.at(11).layout.laid_out);
  }
}

TEST_F(NavigationTest, AStackResizedWithoutAPageChangeLaysItsPagesOutAgain) {
  stack_of({11, 12});
  apply({vu::SetFrame{{0, 0, 500, 320}, 10}});
  EXPECT_THAT(header_reports(1), ElementsAre("48 11 500x320 0,0,0,0", "48 12 500x320 0,0,0,0"));
  EXPECT_THAT(tables.navigation.pending, IsEmpty()) << "no page change starts";
  EXPECT_FALSE(v(12).suppressed);
  EXPECT_TRUE(v(11).suppressed);
  EXPECT_THAT(header_reports(2), IsEmpty());
}

// --- Layer options ---

TEST_F(NavigationTest, LayerOptionsBeforeThePresentationDecideIt) {
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, 40}});
  auto settings = std::make_shared<qel_core::tree::LayerSettings>();
  settings->modal_animation = kLayerNone;
  settings->sheet.assign(13, 0);
  settings->sheet[1] = 2;
  apply({vu::SetLayerSettings{40, settings}});
  ASSERT_TRUE(tables.navigation.layers.contains(40));
  EXPECT_EQ(tables.navigation.layers.at(40).options, settings);
  EXPECT_EQ(tables.navigation.layers.at(40).view, nullptr) << "not presented by its options";

  apply({vu::InsertView{std::nullopt, 1, 40}});
  pass(0);
  EXPECT_THAT(events(), ElementsAre("onShow 40")) << "mode none: shown in the presenting pass";
}

TEST_F(NavigationTest, LayerOptionsOfAWindowElementChangeNothing) {
  mount::make_window_root(state, tables, 7, nullptr);
  layer_settings(7, kLayerQuick);
  EXPECT_FALSE(tables.navigation.layers.contains(7));
}

TEST_F(NavigationTest, AWindowElementsViewIsNoLayer) {
  // The view of an open window's element (a modal) is that window's root.
  apply({vu::CreateView{7, ViewKind::Modal}});
  tables.window_roots.push_back(7);
  apply({vu::InsertView{std::nullopt, 1, 7}});
  EXPECT_FALSE(tables.navigation.layers.contains(7));
  EXPECT_THAT(tables.navigation.presented, IsEmpty());
  EXPECT_EQ(v(7).parent(), nullptr);
}

// A layer presented while another leaves goes below the leaving one's
// picture, which stays on top until it is gone.
TEST_F(NavigationTest, ALeavingLayersPictureStaysOverALayerPresentedMeanwhile) {
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, 40}});
  layer_settings(40, kLayerQuick);
  apply({vu::InsertView{std::nullopt, 1, 40}});
  pass(1);
  settle(2);
  (void)events();
  apply({vu::RemoveView{40}});
  present_still_layer(41);
  pass(3);
  ASSERT_EQ(tables.navigation.pending.size(), 1u);
  const view::ViewRef picture = tables.navigation.pending[0].outgoing;
  ASSERT_NE(picture, nullptr);
  ASSERT_GE(root->children().size(), 2u);
  EXPECT_EQ(root->children().back().get(), picture.get());
  EXPECT_EQ(root->children()[root->children().size() - 2].get(), &v(41));
  settle(4);
  EXPECT_EQ(root->children().back().get(), &v(41)) << "the picture is gone at the end";
}

// --- Layers in further windows ---

// The main window and a further window (7) whose root holds a view (8).
class LayerWindowTest : public NavigationTest {
 protected:
  LayerWindowTest() {
    second_root = mount::make_window_root(state, tables, 7, second_window.hook());
    second_root->frame = {0, 0, 300, 200};
    make(8, ViewKind::Plain, {0, 0, 100, 100}, 7);
  }
  std::vector<NodeId> children_of(const view::View& parent) {
    std::vector<NodeId> ids;
    for (const auto& c : parent.children()) ids.push_back(c->node_id);
    return ids;
  }

  view::testing::TestWindow second_window{7};
  view::ViewRef second_root;
};

TEST_F(LayerWindowTest, ALayerIsPresentedInItsOpenTargetWindowAndStaysOnTopThere) {
  make(5, ViewKind::Plain, {0, 0, 100, 100}, 1);
  tables.focused_views[1] = view::ViewRef(&v(5));
  tables.focused_views[7] = view::ViewRef(&v(8));
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 300, 200}, 40}});
  layer_settings(40, kLayerNone, 7);
  apply({vu::InsertView{std::nullopt, 8, 40}});
  EXPECT_EQ(v(40).parent(), second_root.get());
  EXPECT_EQ(tables.navigation.layers.at(40).host.get(), second_root.get());
  EXPECT_FALSE(tables.focused_views.contains(7)) << "its window's focus is saved";
  EXPECT_EQ(tables.focused_views.at(1).get(), &v(5)) << "the main window keeps its focus";

  make(9, ViewKind::Plain, {0, 0, 10, 10}, 7);
  pass(1);
  EXPECT_THAT(children_of(*second_root), ElementsAre(8, 9, 40));
  EXPECT_THAT(events(), ElementsAre("onShow 40"));

  apply({vu::RemoveView{40}});
  pass(2);
  EXPECT_THAT(events(), ElementsAre("onDismiss 40"));
  EXPECT_THAT(focus_returns(), ElementsAre(8)) << "the focus comes back in its window";
  EXPECT_EQ(tables.navigation.layers.at(40).host, nullptr);
}

TEST_F(LayerWindowTest, AModalInsertedInsideAnOpenWindowIsPresentedThereWithoutSettings) {
  apply({vu::CreateView{42, ViewKind::Modal}, vu::InsertView{std::nullopt, 8, 42}});
  EXPECT_EQ(v(42).parent(), second_root.get());
  // Settings naming another window that is not open leave it where its
  // parent is.
  apply({vu::CreateView{43, ViewKind::Modal}});
  layer_settings(43, kLayerNone, 30);
  apply({vu::InsertView{std::nullopt, 8, 43}});
  EXPECT_EQ(v(43).parent(), second_root.get());
  // A modal of the main window stays there.
  apply({vu::CreateView{44, ViewKind::Modal}, vu::InsertView{std::nullopt, 1, 44}});
  EXPECT_EQ(v(44).parent(), root.get());
  EXPECT_EQ(tables.navigation.layers.at(44).host, nullptr);
}

TEST_F(LayerWindowTest, ALayerFollowsItsParentIntoAnOpenWindowAtThePass) {
  // The engine inserts the modal before its parent (21) joins the window.
  apply({vu::CreateView{21, ViewKind::Plain}, vu::CreateView{40, ViewKind::Modal}});
  apply({vu::InsertView{std::nullopt, 21, 40}});
  EXPECT_EQ(v(40).parent(), root.get());
  apply({vu::InsertView{std::nullopt, 7, 21}});
  pass(1);
  EXPECT_EQ(v(40).parent(), second_root.get());
  EXPECT_EQ(tables.navigation.layers.at(40).host.get(), second_root.get());
  EXPECT_THAT(children_of(*second_root), ElementsAre(8, 21, 40));

  // Its window closing leaves it where it is.
  std::erase(tables.window_roots, 7);
  pass(2);
  EXPECT_EQ(v(40).parent(), second_root.get());
}

TEST_F(LayerWindowTest, ALayerWhoseWindowIsNotOpenWaitsInTheMainWindowUntilItOpens) {
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 300, 200}, 40}});
  layer_settings(40, kLayerNone, 20);
  apply({vu::InsertView{std::nullopt, 1, 40}});
  EXPECT_EQ(v(40).parent(), root.get());
  EXPECT_EQ(tables.navigation.layers.at(40).host, nullptr);

  // The window element (20) is presented as a layer until its window opens,
  // rising in.
  apply({vu::CreateView{20, ViewKind::Modal}, vu::SetFrame{{0, 0, 300, 200}, 20},
         vu::InsertView{std::nullopt, 1, 20}});
  ASSERT_TRUE(tables.navigation.layers.contains(20));
  // A modal (41) without settings, inside the window element's page (21).
  make(21, ViewKind::Plain, {0, 0, 300, 200}, 20);
  apply({vu::CreateView{41, ViewKind::Modal}, vu::InsertView{std::nullopt, 21, 41}});
  EXPECT_EQ(v(41).parent(), root.get());
  pass(1);
  (void)frame(1);
  (void)frame(1.1);
  ASSERT_THAT(tables.navigation.pending, ::testing::SizeIs(2)) << "20 and 41 rise";
  view::remove_from_parent(v(20));
  tables.window_roots.push_back(20);
  window_opened(tables, v(20));
  EXPECT_FALSE(tables.navigation.layers.contains(20)) << "a window's root is no layer";
  ASSERT_THAT(tables.navigation.pending, ::testing::SizeIs(1)) << "the window's root rises no more";
  EXPECT_EQ(tables.navigation.pending[0].target, 41u);
  EXPECT_EQ(v(20).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(v(20).side->transition_opacity, 1.0f);
  EXPECT_THAT(tables.navigation.presented, ElementsAre(40, 41));
  EXPECT_EQ(tables.navigation.layers.at(40).host.get(), &v(20));
  EXPECT_EQ(tables.navigation.layers.at(41).host.get(), &v(20));
  EXPECT_THAT(children_of(v(20)), ElementsAre(21, 40, 41)) << "both over the window's page, in their order";
  EXPECT_THAT(children_of(*root), IsEmpty());
}

// New options of a presented layer naming another window move it there at
// once, on top of that window; options naming the main window bring it back.
TEST_F(LayerWindowTest, ALayerWhoseTargetWindowChangesMovesToItsNewWindow) {
  present_still_layer();
  pass(1);
  ASSERT_EQ(v(40).parent(), root.get());
  layer_settings(40, kLayerNone, 7);
  EXPECT_EQ(v(40).parent(), second_root.get());
  EXPECT_EQ(tables.navigation.layers.at(40).host.get(), second_root.get());
  make(9, ViewKind::Plain, {0, 0, 10, 10}, 7);
  pass(2);
  EXPECT_THAT(children_of(*second_root), ElementsAre(8, 9, 40)) << "it stays over the window's views";
  EXPECT_EQ(v(40).parent(), second_root.get()) << "the pass leaves it in its target window";

  layer_settings(40, kLayerNone, 1);
  EXPECT_EQ(v(40).parent(), root.get());
  EXPECT_EQ(tables.navigation.layers.at(40).host, nullptr);

  // A window that is not open changes nothing; nor do options of a layer
  // that is not presented.
  layer_settings(40, kLayerNone, 30);
  EXPECT_EQ(v(40).parent(), root.get());
  apply({vu::CreateView{41, ViewKind::Modal}});
  layer_settings(41, kLayerNone, 7);
  EXPECT_EQ(v(41).parent(), nullptr);
  EXPECT_THAT(events(), ElementsAre("onShow 40")) << "moving shows it no second time";
}

TEST_F(LayerWindowTest, AnAnimatedLayerLeavesThroughItsPictureInItsOwnWindow) {
  apply({vu::CreateView{40, ViewKind::Modal}, vu::SetFrame{{0, 0, 300, 200}, 40}});
  layer_settings(40, kLayerQuick, 7);
  apply({vu::InsertView{std::nullopt, 8, 40}});
  pass(1);
  settle(2);
  (void)events();
  apply({vu::RemoveView{40}});
  pass(3);
  ASSERT_THAT(tables.navigation.pending, ::testing::SizeIs(1));
  const PageChange& exit = tables.navigation.pending[0];
  ASSERT_NE(exit.outgoing, nullptr);
  EXPECT_EQ(exit.outgoing->parent(), second_root.get()) << "the picture fades where the layer was";
  EXPECT_THAT(root->children(), IsEmpty());
  settle(4);
  EXPECT_THAT(events(), ElementsAre("onDismiss 40"));
}

}  // namespace
}  // namespace qel_platform_windows::navigation
