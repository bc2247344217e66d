/*
 * Checks the bar at two levels. The geometry, idle delay and motion plan are pure functions
 * compared with worked numbers. The rest builds real bars over node 40 under a manual clock:
 * layout, touch and mouse events are fired into the built elements, scroll reports go in through
 * the bar's own watch, and the requests that come out are collected as task records. The tests
 * then read the live style bindings for what the bar looks like and drain the records for what it
 * asked. A test therefore builds first, then lays out and reports, and lets the executor run
 * before it looks at the records.
 */
#include "qel_base/scrollbar/scrollbar.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "qel_base/terminal/parts.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/manual_clock.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/messages/op_record.h"

namespace qel_base::scrollbar {
namespace {

namespace amb = qel_core::ambient;
namespace c = qel_core::components;
namespace ex = qel_core::executor;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;
namespace st = qel_core::style;
using m::Axis;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The horizontal axis is 100 in 100, so it has nothing to scroll, and a bar that reads the wrong
// axis gives a visibly different thumb.
Metrics vertical(float offset, float content, float viewport) {
  return Metrics{true, ex::ScrollMetrics{0, offset, 100, content, 100, viewport, 1}};
}

TEST(ScrollbarGeometry, ThumbLengthAndOffsetFollowTheVisibleShare) {
  struct Case {
    const char* name;
    float track;
    Metrics metrics;
    float min;
    float length, travel, offset;
  };
  // The first row: the share is 100 * 100 / 1000 = 10, raised to the minimum 48; that leaves 52 of
  // travel, and 450 of the range 900 is half of it, 26. The second needs no minimum: 200 * 100 /
  // 400 = 50. In the third the range is 300, so an offset of 900 puts the thumb at the end of its
  // travel, 150.
  const Case cases[] = {
      {"the minimum holds", 100, vertical(450, 1000, 100), 48, 48, 52, 26},
      {"proportional", 200, vertical(0, 400, 100), 48, 50, 150, 0},
      {"offset past the range clamps", 200, vertical(900, 400, 100), 48, 50, 150, 150},
      {"content no larger than the viewport", 100, vertical(0, 80, 100), 48, 100, 0, 0},
      {"content of 0 points counts as 1", 200, vertical(0, 0, 100), 48, 200, 0, 0},
      {"a track shorter than the minimum", 30, vertical(10, 1000, 100), 48, 30, 0, 0},
      {"no metrics yet", 120, Metrics{}, 48, 120, 0, 0},
      {"a NaN viewport counts as no metrics", 120, vertical(10, 1000, kNaN), 48, 120, 0, 0},
      {"a NaN minimum gives the track", 120, vertical(10, 1000, 100), kNaN, 120, 0, 0},
      {"an infinite minimum gives the track", 120, vertical(10, 1000, 100), std::numeric_limits<float>::infinity(),
       120, 0, 0},
  };
  for (const Case& k : cases) {
    const Geometry g = Geometry::of(k.track, k.metrics, k.min, Axis::Vertical);
    EXPECT_FLOAT_EQ(g.thumb_length(), k.length) << k.name;
    EXPECT_FLOAT_EQ(g.travel(), k.travel) << k.name;
    EXPECT_FLOAT_EQ(g.thumb_offset(), k.offset) << k.name;
  }
  const Geometry nan_track = Geometry::of(kNaN, vertical(10, 1000, 100), 48, Axis::Vertical);
  EXPECT_FALSE(nan_track.scrollable());
  EXPECT_EQ(nan_track.scroll_offset_for(10), 0.0f) << "nothing scrolls";
}

TEST(ScrollbarGeometry, ThumbOffsetsMapBackToScrollOffsetsOnTheBarsAxis) {
  // The axes carry different numbers on purpose: horizontally 450 of a range of 900, vertically 7
  // with content and viewport both 50. Only the horizontal figures give a thumb at 26.
  const Metrics across{true, ex::ScrollMetrics{450, 7, 1000, 50, 100, 50, 1}};
  const Geometry g = Geometry::of(100, across, 48, Axis::Horizontal);
  EXPECT_FLOAT_EQ(g.thumb_offset(), 26);
  EXPECT_FLOAT_EQ(g.scroll_offset_for(26), 450);
  EXPECT_FLOAT_EQ(g.scroll_offset_for(-5), 0);
  EXPECT_FLOAT_EQ(g.scroll_offset_for(500), 900) << "past the travel: the range";
  // Content 101 in a viewport of 100 leaves a range of exactly 1, which the strict comparison in
  // scrollable() refuses; 102 leaves 2.
  EXPECT_FALSE(Geometry::of(100, vertical(0, 101, 100), 48, Axis::Vertical).scrollable()) << "one point is not enough";
  EXPECT_TRUE(Geometry::of(100, vertical(0, 102, 100), 48, Axis::Vertical).scrollable());
}

TEST(ScrollbarIdle, LongIdleTimesNeverHide) {
  struct Case {
    double idle;
    std::optional<rec::Duration> delay;
  };
  // A duration is seconds and nanoseconds, so a fraction of a millisecond survives: 1500.5 ms is 1
  // s and 500,500,000 ns. The largest time that still hides is 2147483647 ms, or 2147483 s and 647
  // ms; one more gives no delay.
  const Case cases[] = {
      {2000, rec::Duration{2, 0}},
      {1500.5, rec::Duration{1, 500'500'000}},
      {-5, rec::Duration{}},
      {std::nan(""), rec::Duration{}},
      {2147483647.0, rec::Duration{2147483, 647'000'000}},
      {2147483648.0, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(idle_delay(k.idle), k.delay) << k.idle;
}

// Instants are offsets from a fixed base of 100 s; the plans depend on the differences between
// them.
rec::Instant at_ms(uint64_t ms) { return rec::add(rec::Instant{100, 0}, rec::Duration::from_millis(ms)); }

TEST(ScrollbarMotion, AnimationsStartFromWhereTheRunningOnesAre) {
  // The state of a bar just made: fade, slide and target are all 0, as if a hide had ended.
  const MotionState created{at_ms(0), 0, 0, 0, 0, 0};
  // No duration: at once, whatever the entrance.
  MotionPlan plan = plan_motion(created, true, 0, 1, at_ms(5));
  EXPECT_TRUE(plan.at_once);
  EXPECT_EQ(plan.next.fade, 1.0f);
  EXPECT_EQ(plan.next.slide, 1.0f);

  // "fade": the track jumps in, only the fade runs; hiding takes the full
  // exit time.
  plan = plan_motion(created, true, 200, 0, at_ms(10));
  EXPECT_FALSE(plan.at_once);
  EXPECT_TRUE(plan.jump_slide);
  EXPECT_EQ(plan.slide_from, 1.0f);
  EXPECT_FLOAT_EQ(plan.duration, 200);
  // The hide comes 100 ms into the 200 ms show, so the linear fade stands at 0.5. The slide was
  // put at 1 by the jump and has its whole way to go, hence the unshortened 400 ms.
  MotionPlan hide = plan_motion(plan.next, false, 400, 0, at_ms(110));
  EXPECT_FALSE(hide.jump_slide);
  EXPECT_FLOAT_EQ(hide.duration, 400);
  EXPECT_FLOAT_EQ(hide.next.fade, 0.5f) << "linear fade halfway";

  // "slideAndFade" hidden 100 ms into a 200 ms show: slide at 0.875.
  plan = plan_motion(created, true, 200, 1, at_ms(10));
  EXPECT_FALSE(plan.jump_slide);
  hide = plan_motion(plan.next, false, 400, 1, at_ms(110));
  // The slide eases out cubically: halfway through, 1 - (1 - 0.5)^3 = 0.875. The hide has only
  // that part of the way to cover, so it takes 400 * 0.875 = 350 ms.
  EXPECT_FLOAT_EQ(hide.next.slide, 0.875f);
  EXPECT_FLOAT_EQ(hide.duration, 350);
  // A second hide 10 ms into the first has the same target, so the plan leaves the running
  // animation alone instead of restarting it.
  EXPECT_TRUE(plan_motion(hide.next, false, 400, 1, at_ms(120)).nothing) << "already going there";
}

// A Scrollbar made by its row over node 40, with a manual clock, the
// core's side played through the executor's records and watches.
class ScrollbarView : public testing::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    time_.install();
    // Requests are kept instead of being carried out, so nothing answers a scroll or an animation;
    // a test plays the answer itself with report().
    executor_->set_request_runner([this](ex::TaskRecord record) { records_.push_back(std::move(record)); });
  }
  // Undoes SetUp in reverse: made_ is emptied while the manual clock is still installed, and the
  // clock is restored before the base fixture goes down.
  void TearDown() override {
    made_.clear();
    time_.restore();
    ControlFixture::TearDown();
  }
  // The scroll target is passed as a typed value, the other props as JSON text. Props must be
  // given here when the build depends on them, as the axis does.
  registry::TableComponent& make_bar(std::initializer_list<std::pair<std::string_view, std::string_view>> props = {}) {
    registry::TableComponent& bar = make(kTypeName);
    auto target = bar.update_prop("scroll", r::make_value<m::ScrollTarget>(m::ScrollTarget{m::ScrollTarget::Form::Node, 40, 0}));
    EXPECT_TRUE(target);
    for (const auto& [name, json] : props) set(bar, name, json);
    return bar;
  }
  // A bar without a view fails the test here and yields an empty builder, so the optional is not
  // dereferenced while empty.
  c::ElementBuilder build(registry::TableComponent& bar) {
    std::optional<c::ElementBuilder> root = bar.view();
    EXPECT_TRUE(root);
    return root ? std::move(*root) : c::ElementBuilder{};
  }
  // The elements nest as root, track, slot, thumb. The slot carries the thumb's length and place
  // (Height and Top), while the thumb is the node a press is matched against. at() throws when a
  // level is missing.
  static const c::ElementBuilder& track_of(const c::ElementBuilder& root) { return root.children.at(0); }
  static const c::ElementBuilder& slot_of(const c::ElementBuilder& root) { return track_of(root).children.at(0); }
  static const c::ElementBuilder& thumb_of(const c::ElementBuilder& root) { return slot_of(root).children.at(0); }
  static void lay_out(const c::ElementBuilder& element, rec::RectF frame) {
    fire(element, rec::EventKind::Layout, rec::FieldList{{{qel_core::commands::kLayoutField, frame}}});
  }
  // The core's report of node 40's scroll state.
  void report(float offset, float content = 1000, float viewport = 100) {
    report_metrics(ex::ScrollMetrics{0, offset, 100, content, 100, viewport, 1});
  }
  // Reports go to the watch registered last, so where a test makes several bars it is the newest
  // one that hears them. The target check makes sure that the watch follows node 40.
  void report_metrics(const ex::ScrollMetrics& metrics) {
    const ex::WatchRegistry& registry = *executor_->watches;
    ASSERT_FALSE(registry.scroll_watches.empty());
    const ex::ScrollWatch& watch = registry.scroll_watches.back();
    EXPECT_EQ((*watch.target)(), std::optional<rec::NodeId>(40));
    (*watch.changed)(metrics);
  }
  // Moving the clock alone runs nothing; the executor must run afterwards for a hide task whose
  // deadline has passed to act before the test looks.
  void advance_ms(uint64_t ms) {
    time_.advance_ms(ms);
    executor_->run_ready();
  }
  // The scroll offsets asked of node 40 since the last call.
  std::vector<float> scrolls() {
    // Commands still queued must run first to reach records_. The exchange then empties it, so
    // records of other kinds, animations included, are dropped by this call as well.
    executor_->run_ready();
    std::vector<float> out;
    for (const ex::TaskRecord& record : std::exchange(records_, {})) {
      const auto* command = std::get_if<ex::ElementCommand>(&record.payload);
      if (!command) continue;
      const auto* view = r::value_as<m::ViewCommand>(command->payload);
      if (!view || view->kind != m::ViewCommandKind::ScrollTo) continue;
      EXPECT_EQ(record.id, 40u);
      EXPECT_EQ(command->tag, 14u);
      const auto& scroll = std::get<m::ScrollCommand>(view->data);
      EXPECT_FALSE(scroll.animated);
      // Only the vertical offset is kept, so this helper suits vertical bars.
      out.push_back(scroll.y);
    }
    return out;
  }
  static std::string text_of_declaration(const st::StyleEntries& entries, st::PropertyId property,
                                         const std::vector<std::string_view>& options) {
    // Stored values are compared with what each option would be stored as, so no text has to be
    // read back. The first declaration of the property decides: "?" means it matches none of the
    // options, "absent" that the property is not declared.
    for (const st::StyleValue& value : entries) {
      const auto* d = std::get_if<st::DeclarationEntry>(&value);
      if (!d || d->property != property) continue;
      for (std::string_view option : options) {
        if (std::get<st::DeclarationEntry>(terminal::declaration(property, option)).value == d->value)
          return std::string(option);
      }
      return "?";
    }
    return "absent";
  }
  // The bar's pointer events: "auto" on the desktop while shown.
  static std::string bar_events(const c::ElementBuilder& root) {
    // The binding is evaluated on each call, so a root built once can be asked again after a
    // report, a touch or a clock step without building anew.
    auto entries = root.style.binding->entries();
    EXPECT_TRUE(entries);
    return text_of_declaration(*entries, st::PropertyId::PointerEvents, {"auto", "box-none", "none"});
  }
  // Not usable in the mode "hover", where a hidden bar over an overflowing view reads "auto" too.
  static bool shown(const c::ElementBuilder& root) { return bar_events(root) == "auto"; }
  // Gives false both for another value and for a property that is not declared; the first
  // declaration of it decides.
  static bool declares(const c::ElementBuilder& element, st::PropertyId property, double value) {
    auto entries = element.style.binding->entries();
    EXPECT_TRUE(entries);
    const auto want = std::get<st::DeclarationEntry>(terminal::declaration(property, value));
    for (const st::StyleValue& v : *entries)
      if (const auto* d = std::get_if<st::DeclarationEntry>(&v); d && d->property == property) return d->value == want.value;
    return false;
  }
  // The event is fired at the root and names the node hit in `target`. `page_y` is what a drag
  // measures its movement by; `location_y` is the place inside the target, used when a press lands
  // beside the thumb.
  void touch(const c::ElementBuilder& root, qel_core::input::Phase phase, rec::NodeId target, float page_y,
             float location_y) {
    auto record = std::make_shared<qel_core::input::TouchEvent>();
    qel_core::input::TouchPoint point;
    point.changed = 1;
    point.target = target;
    point.page_y = page_y;
    point.location_y = location_y;
    record->points.push_back(point);
    record->detail.phase = phase;
    fire(root, rec::EventKind::Touch, rec::TouchPayload{record, 0});
  }
  // A laid-out bar: track 100 long at the bar's origin, node ids 51 (the
  // track) and 52 (the thumb), first report at offset 0.
  c::ElementBuilder laid_out(registry::TableComponent& bar) {
    c::ElementBuilder root = build(bar);
    *c::node_handle_cell(track_of(root).props.extras->node_handle) = 51;
    *c::node_handle_cell(thumb_of(root).props.extras->node_handle) = 52;
    // The two frames serve different ends: the bar's width gives the slide its thickness, the
    // track's height gives the thumb its geometry.
    lay_out(root, {0, 0, 8, 100});
    lay_out(track_of(root), {0, 0, 8, 100});
    // This uses up the first report, which does not reveal the bar, so in the default mode a test
    // goes on from a hidden bar and its next scrolled report shows it.
    report(0);
    return root;
  }

  void change_reduce_motion(bool on) {
    // An environment is set as a whole, so the desktop idiom is stated with the flag; under the
    // terminal idiom the bar would display nothing.
    amb::AmbientEnvironment environment;
    environment.os = amb::PlatformOs::Windows;
    environment.idiom = amb::Idiom::Desktop;
    environment.cell_size = std::pair{9.0f, 18.0f};
    environment.reduce_motion = on;
    ASSERT_TRUE(amb::set_environment(rt_, environment));
  }

  testing::ManualTime time_;
  // Requests in the order they were made, since scrolls(), motions() or a clear last emptied it.
  std::vector<ex::TaskRecord> records_;
};

TEST_F(ScrollbarView, TheThumbFollowsTheReportsAndTheFirstNeverReveals) {
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = laid_out(bar);
  EXPECT_TRUE(declares(slot_of(root), st::PropertyId::Height, 48));
  EXPECT_FALSE(shown(root)) << "the first report";
  report(450);
  EXPECT_TRUE(declares(slot_of(root), st::PropertyId::Top, 26));
  EXPECT_TRUE(shown(root));
  EXPECT_TRUE(scrolls().empty()) << "following is not scrolling";
}

TEST_F(ScrollbarView, HidesIdleAfterTheLastReportWithOneTask) {
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = laid_out(bar);
  // Time counts from here: the second report at 1500 ms moves the deadline from 2000 to 3500. The
  // task wakes at 2000, finds the later deadline and sleeps again, so one task is still there and
  // the bar hides at exactly 3500.
  report(10);
  EXPECT_TRUE(shown(root));
  advance_ms(1500);
  report(20);
  advance_ms(500);
  EXPECT_TRUE(shown(root)) << "2000 ms after the first report, 500 after the second";
  EXPECT_EQ(executor_->task_count(), 1u) << "the task sleeps on";
  advance_ms(1499);
  EXPECT_TRUE(shown(root));
  advance_ms(1);
  EXPECT_FALSE(shown(root)) << "3500 ms";
  EXPECT_EQ(executor_->task_count(), 0u);
}

TEST_F(ScrollbarView, AnInfiniteIdleKeepsTheBar) {
  registry::TableComponent& bar = make_bar();
  // Passed as a typed value because JSON has no way to write infinity.
  auto idle = bar.update_prop("motion", r::make_value<m::ScrollbarMotion>(m::ScrollbarMotion
                                            {std::numeric_limits<double>::infinity(), 0, 0, 0, 0}));
  ASSERT_TRUE(idle);
  c::ElementBuilder root = laid_out(bar);
  report(10);
  advance_ms(100000);
  EXPECT_TRUE(shown(root));
  EXPECT_EQ(executor_->task_count(), 0u) << "no hide task";
}

TEST_F(ScrollbarView, DraggingTheThumbScrollsWithinTheRange) {
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = laid_out(bar);
  using qel_core::input::Phase;
  touch(root, Phase::Start, 52, 300, 4);
  EXPECT_TRUE(scrolls().empty()) << "a press on the thumb does not jump";
  EXPECT_TRUE(shown(root)) << "dragging shows the bar";
  // 26 points down the page from the press at 300: 26 / 52 * 900 = 450. The location is given as 0
  // to show that the drag goes by the page position.
  touch(root, Phase::Move, 52, 326, 0);
  EXPECT_EQ(scrolls(), std::vector<float>{450});
  report(300);
  EXPECT_TRUE(declares(slot_of(root), st::PropertyId::Top, 26)) << "a report does not move a dragged thumb";
  // 200 points down would pass the travel of 52, so the thumb stops there and asks for 900. The
  // drag measures from its start, not from the last move, which is why returning to 326 gives 450
  // again with no drift from the overshoot.
  touch(root, Phase::Move, 52, 500, 0);
  EXPECT_EQ(scrolls(), std::vector<float>{900}) << "stops at the range";
  touch(root, Phase::Move, 52, 326, 0);
  EXPECT_EQ(scrolls(), std::vector<float>{450}) << "and comes back exactly";
  // The thumb stays at 26 and still has the minimum length, so its travel is still 52, but the
  // range is now 1900: 26 / 52 * 1900 = 950. The bar sends this scroll without another move.
  report(450, 2000);
  EXPECT_EQ(scrolls(), std::vector<float>{950}) << "a new content size: the content follows the thumb";
  touch(root, Phase::End, 52, 326, 0);
  EXPECT_TRUE(shown(root));
  // The idle time runs from the end of the drag, not from the last report.
  advance_ms(2000);
  EXPECT_FALSE(shown(root)) << "hidden idle after the drag ended";
}

TEST_F(ScrollbarView, APressBesideTheThumbCentresIt) {
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = laid_out(bar);
  using qel_core::input::Phase;
  // Puts the thumb at the far end, 52 to 100, so that presses at 5 and then at 60 are not already
  // centred.
  report(900);
  touch(root, Phase::Start, 51, 205, 5);
  EXPECT_EQ(scrolls(), std::vector<float>{0}) << "5 points in: max(0, 5 - 24)";
  touch(root, Phase::End, 51, 205, 5);
  // 60 - 24 puts the thumb's start at 36 of 52, about 623 of the range 900. The End before it
  // closes the first drag, so this Start is a press of its own.
  touch(root, Phase::Start, 51, 260, 60);
  const std::vector<float> centred = scrolls();
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_NEAR(centred[0], 36 * 900.0f / 52, 1e-3) << "its middle under the pointer";
}

TEST_F(ScrollbarView, AShortTrackNeitherDragsNorPresses) {
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = build(bar);
  // With 30 points of track the minimum of 48 cannot hold: the thumb fills the track and the
  // travel is 0, so every thumb place maps to offset 0. The nodes were given no ids here, hence
  // target 0 below.
  lay_out(track_of(root), {0, 0, 8, 30});
  report(0);
  EXPECT_TRUE(declares(slot_of(root), st::PropertyId::Height, 30));
  using qel_core::input::Phase;
  touch(root, Phase::Start, 0, 300, 20);
  touch(root, Phase::Move, 0, 330, 20);
  EXPECT_EQ(scrolls(), std::vector<float>{0}) << "the press asks offset 0, the move nothing";
}

TEST_F(ScrollbarView, ModesDecideWhenTheBarShowsAndTakesThePointer) {
  {
    registry::TableComponent& bar = make_bar({{"mode", "\"always\""}});
    c::ElementBuilder root = laid_out(bar);
    EXPECT_TRUE(shown(root)) << "always, over an overflowing view";
    // Content 90 in a viewport of 100 does not overflow, which overrules even the mode "always".
    report(0, 90);
    EXPECT_EQ(bar_events(root), "none") << "always, over a short one";
  }
  {
    registry::TableComponent& bar = make_bar({{"mode", "\"hover\""}});
    c::ElementBuilder root = laid_out(bar);
    EXPECT_EQ(bar_events(root), "auto") << "hidden, but taking the pointer";
    EXPECT_EQ(text_of_declaration(*track_of(root).style.binding->entries(), st::PropertyId::PointerEvents,
                                  {"box-none", "none"}),
              "box-none");
  }
  {
    registry::TableComponent& bar = make_bar();
    c::ElementBuilder root = laid_out(bar);
    EXPECT_EQ(bar_events(root), "none") << "scrolling, hidden";
    fire(root, rec::EventKind::MouseEnter);
    EXPECT_TRUE(shown(root)) << "hovered";
    // Leaving counts as a reveal and starts a new idle time, so the bar goes 2000 ms after the
    // pointer does.
    fire(root, rec::EventKind::MouseLeave);
    EXPECT_TRUE(shown(root)) << "leaving reveals again";
    advance_ms(2000);
    EXPECT_FALSE(shown(root));
  }
}

// The show and hide animations the bar starts on the UI thread, as
// "target duration curve" lines (timing animations), and the values it
// sets at once as "= value".
std::vector<std::string> motions(std::vector<ex::TaskRecord>& records) {
  std::vector<std::string> out;
  // Takes the records away, so each call tells only what happened since the one before; kinds
  // other than starts and sets are dropped.
  for (const ex::TaskRecord& record : std::exchange(records, {})) {
    if (const auto* start = std::get_if<ex::AnimationStart>(&record.payload)) {
      const auto& e = start->spec.easing;
      const std::string curve = e.kind == qel_core::animation::Kind::Linear ? "linear"
                                : e.mode == uint8_t(qel_core::animation::CurveMode::In) ? "cubic-in"
                                                                                         : "cubic-out";
      out.push_back(fmt::format("{} {} {}", start->spec.target.at(0), start->spec.parameters.at(0), curve));
    } else if (const auto* set = std::get_if<ex::AnimationRequest>(&record.payload);
               set && set->kind == ex::AnimationRequest::kSet) {
      out.push_back(fmt::format("= {}", set->value));
    }
  }
  return out;
}

TEST_F(ScrollbarView, FadesInLinearlyAndOutWithACubicEaseIn) {
  registry::TableComponent& bar = make_bar({{"motion", R"({"enter": 200, "exit": 400})"}});
  c::ElementBuilder root = laid_out(bar);
  executor_->run_ready();
  EXPECT_EQ(motions(records_), (std::vector<std::string>{"= 0", "= 0", "= 8"}))
      << "hidden at once when made; then the bar's layout gives its thickness";
  report(10);
  executor_->run_ready();
  // With the entrance "fade" the slide is first set to 1 and then animated from 1 to 1, so a curve
  // is listed for it although the track stays put.
  EXPECT_EQ(motions(records_), (std::vector<std::string>{"= 1", "1 200 linear", "1 200 cubic-out"}))
      << "the fade entrance puts the track in place at once";
  advance_ms(2000);
  // Both run the full 400 ms because the slide starts from 1; advance_ms has already let the
  // executor run.
  EXPECT_EQ(motions(records_), (std::vector<std::string>{"0 400 cubic-in", "0 400 cubic-in"}));

  change_reduce_motion(true);
  executor_->run_ready();
  // The bar is hidden at this point, so fade and slide are both set to 0 again rather than
  // animated.
  EXPECT_EQ(motions(records_), (std::vector<std::string>{"= 0", "= 0"})) << "the change itself applies at once";
  report(20);
  executor_->run_ready();
  EXPECT_EQ(motions(records_), (std::vector<std::string>{"= 1", "= 1"})) << "reduced motion: at once";
}

// The animation graph's requests by the node they make.
std::map<uint32_t, ex::AnimationRequest> graph_nodes(const std::vector<ex::TaskRecord>& records) {
  std::map<uint32_t, ex::AnimationRequest> out;
  for (const ex::TaskRecord& record : records) {
    // emplace keeps the first request for an id, the one that makes the node; a later set of the
    // same node does not replace it. The records are left in place because the caller reads them
    // again.
    if (const auto* request = std::get_if<ex::AnimationRequest>(&record.payload)) out.emplace(request->id, *request);
  }
  return out;
}

// The track stands out of the bar by slide 0 -> 1 mapped onto 1 -> 0, times
// the thickness the bar's layout gives across its axis, and the slide is
// the value the entrance "slideAndFade" animates.
TEST_F(ScrollbarView, TheTrackSlidesAcrossTheAxisByTheBarsThickness) {
  struct Case {
    const char* axis;
    rec::RectF bar;
    st::StepKind step;
    float thickness;
    // A report before and one after a scroll along the axis.
    ex::ScrollMetrics rest, scrolled;
  };
  const Case cases[] = {
      {"\"vertical\"", {0, 0, 8, 100}, st::StepKind::TranslateX, 8, {0, 0, 100, 1000, 100, 100, 1},
       {0, 10, 100, 1000, 100, 100, 1}},
      {"\"horizontal\"", {0, 0, 100, 6}, st::StepKind::TranslateY, 6, {0, 0, 1000, 100, 100, 100, 1},
       {10, 0, 1000, 100, 100, 100, 1}},
  };
  for (const Case& k : cases) {
    registry::TableComponent& bar =
        make_bar({{"axis", k.axis}, {"motion", R"({"enter": 200, "entrance": "slideAndFade"})"}});
    c::ElementBuilder root = build(bar);
    std::optional<st::TransformStep> step;
    // The transform is read from the fixed entries, not the binding: its single step holds the id
    // of an animated node, and that node supplies the translation.
    for (const st::StyleValue& v : track_of(root).style.entries) {
      if (const auto* list = std::get_if<st::TransformListEntry>(&v); list && list->steps.size() == 1) step = list->steps[0];
    }
    ASSERT_TRUE(step && step->handle) << k.axis;
    EXPECT_EQ(step->kind, k.step) << k.axis;
    lay_out(root, k.bar);
    executor_->run_ready();
    const std::map<uint32_t, ex::AnimationRequest> nodes = graph_nodes(records_);
    ASSERT_TRUE(nodes.contains(*step->handle)) << k.axis;
    // From here the graph is walked backwards from the translation: a product of the inverted
    // slide and the thickness. At slide 0.25 with thickness 8 it gives 0.75 * 8 = 6 points out of
    // the bar.
    const ex::AnimationRequest& product = nodes.at(*step->handle);
    EXPECT_EQ(product.kind, ex::AnimationRequest::kArithmetic);
    EXPECT_EQ(product.op, 3) << "multiply";
    ASSERT_TRUE(nodes.contains(product.nodes[0]));
    const ex::AnimationRequest& out = nodes.at(product.nodes[0]);
    EXPECT_EQ(out.kind, ex::AnimationRequest::kInterpolate);
    EXPECT_EQ(out.input_range, (std::vector<float>{0, 1}));
    EXPECT_EQ(out.output_range, (std::vector<float>{1, 0}));
    const uint32_t slide = out.nodes[0], thickness = product.nodes[1];
    std::vector<float> thickness_set;
    for (const ex::TaskRecord& record : records_) {
      const auto* set = std::get_if<ex::AnimationRequest>(&record.payload);
      if (set && set->kind == ex::AnimationRequest::kSet && set->id == thickness) thickness_set.push_back(set->value);
    }
    // Comparing the whole list also shows that the thickness was set just once.
    EXPECT_EQ(thickness_set, std::vector<float>{k.thickness}) << k.axis;
    lay_out(track_of(root), {0, 0, 100, 100});
    // The first report does not reveal, so the one at rest goes before the records are cleared;
    // the scrolled one after it starts the show.
    report_metrics(k.rest);
    records_.clear();
    report_metrics(k.scrolled);
    executor_->run_ready();
    std::optional<uint32_t> slid;
    for (const ex::TaskRecord& record : std::exchange(records_, {})) {
      const auto* start = std::get_if<ex::AnimationStart>(&record.payload);
      // The fade runs linearly and the slide does not, so the curve tells which of the two starts
      // belongs to the slide.
      if (start && start->spec.easing.kind != qel_core::animation::Kind::Linear) slid = start->value_id;
    }
    EXPECT_EQ(slid, std::optional<uint32_t>(slide)) << k.axis << ": the shown bar slides the track in";
  }
}

TEST_F(ScrollbarView, TheAxisIsTheOneItWasBuiltWith) {
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = laid_out(bar);
  set(bar, "axis", "\"horizontal\"");
  // A bar that had turned horizontal would see 100 in 100 in this report, with nothing to scroll,
  // and would not move its thumb.
  report(450);
  EXPECT_TRUE(declares(slot_of(root), st::PropertyId::Top, 26)) << "still vertical";
}

TEST_F(ScrollbarView, DrawsNothingInTheTerminal) {
  use_idiom(amb::Idiom::Terminal);
  registry::TableComponent& bar = make_bar();
  c::ElementBuilder root = build(bar);
  EXPECT_TRUE(root.children.empty());
  EXPECT_EQ(text_of_declaration(root.style.entries, st::PropertyId::Display, {"none", "flex"}), "none");
  // Without a watch the bar hears no scroll state, so it has nothing to reveal or hide either.
  EXPECT_TRUE(executor_->watches->scroll_watches.empty());
}

TEST_F(ScrollbarView, RefusesBadProps) {
  registry::TableComponent& bar = make(kTypeName);
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"axis", "\"diagonal\"", "`axis`: expected one of \"vertical\" | \"horizontal\", got \"diagonal\""},
      {"minThumbLength", "\"big\"", "`minThumbLength`: expected a number, got \"big\""},
      {"scroll", "5", "`scroll`: expected a node, got 5"},
      {"mode", "\"sometimes\"", "`mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got \"sometimes\""},
      {"size", "1", "unknown prop `size`"},
  };
  // One bar takes every case in turn, without being built: the refusal comes from setting the
  // prop, and its whole text is compared.
  for (const Case& k : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(k.json);
    auto done = bar.set_named_prop(k.name, &value);
    ASSERT_FALSE(done) << k.name;
    EXPECT_EQ(done.error(), k.error);
  }
}

}  // namespace
}  // namespace qel_base::scrollbar
