// Window reports through the core's message handling and the frame update:
// resize bursts and their end, window sizes and insets, inset values, the
// overlay area of a point anchor, held interaction states, relayouts.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/events/reports/window_reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "qel_core/events/event_test_support.h"
#include "qel_core/overlay/bounds.h"
#include "qel_core/style/utility/compiler.h"

namespace qel_core::events::reports {
namespace {

namespace ee = messages;
namespace vu = records;
using records::NodeId;
using style::StyleInput;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kWindowNaN = std::numeric_limits<float>::quiet_NaN();

records::Instant at_ms(std::uint64_t ms) { return records::add({1000, 0}, records::Duration::from_millis(ms)); }
ReportClock system_at(std::uint64_t ms) { return {at_ms(ms), false}; }

struct WindowReports : ::testing::Test, events::testing::EventFixture {
  std::uint16_t state_of(NodeId id) { return core.tree().element(key(id)).class_state.state_flags; }
  // The frame's updates of one tag.
  template <class T>
  std::vector<T> queued() {
    std::vector<T> out;
    for (const vu::ViewUpdate& u : core.view_updates()) {
      if (const T* p = u.get_if<T>()) out.push_back(*p);
    }
    return out;
  }
};

// A second resize within the burst starts a live resize with a new layout
// generation; later resizes keep it; it ends only once 120 ms pass without
// one.
TEST_F(WindowReports, ABurstOfResizesIsOneLiveResize) {
  core.layout_epoch = 41;
  window_resized(core, system_at(0), {700, 500});
  EXPECT_EQ(core.live_resize, 0u) << "one resize is no burst";
  window_resized(core, system_at(50), {710, 500});
  EXPECT_EQ(core.live_resize, 1u);
  EXPECT_EQ(core.resize_generation, 42u);
  window_resized(core, system_at(150), {720, 500});
  EXPECT_EQ(core.resize_generation, 42u) << "the running live resize keeps its generation";
  EXPECT_EQ(core.resize_deadline, at_ms(270));

  EXPECT_FALSE(end_expired_holds(core, at_ms(269)));
  EXPECT_EQ(core.live_resize, 1u);
  EXPECT_EQ(next_hold_deadline(core), at_ms(270));
  EXPECT_TRUE(end_expired_holds(core, at_ms(270)));
  EXPECT_EQ(core.live_resize, 0u);
  EXPECT_FALSE(core.resize_deadline);
  EXPECT_FALSE(next_hold_deadline(core));

  // After the end, a resize long after the last starts nothing.
  window_resized(core, system_at(1000), {730, 500});
  EXPECT_EQ(core.live_resize, 0u);
}

// A live resize leaves laid-out text at its old width; its end lays the
// text out again at the width the resize ended with.
TEST_F(WindowReports, TheEndOfALiveResizeLaysItsStaleTextOutAgain) {
  paragraph(3, 5, "aaaa bbbb cccc dddd eeee");
  insert(1, 3);
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 800 18"}));
  window_resized(core, system_at(0), {800, 600});
  window_resized(core, system_at(10), {100, 600});
  ASSERT_EQ(core.live_resize, 1u);
  EXPECT_EQ(only(step(), "SetTextLayout"), Lines{}) << "the text waits while the window is being resized";
  EXPECT_TRUE(end_expired_holds(core, at_ms(130)));
  // Seven points a character: three words on the first line.
  const Lines after = only(step(), "SetTextLayout");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].starts_with("SetTextLayout 3 lines 2 box 0 0 100")) << after[0];
}

// During a live resize only text within one window size of the window is
// laid out again, one resize pass after it was held back; a text far below
// waits until it comes near, is then laid out once, and the end of the
// resize does not lay it out again.
TEST_F(WindowReports, ALiveResizeLaysOutOnlyTextNearTheWindowAndARevealedTextOnce) {
  paragraph(3, 5, "aaaa bbbb cccc dddd eeee");
  insert(1, 3);
  create(7);
  style(7, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(1500)}, {"flexShrink", StyleInput::num(0)}});
  insert(1, 7);
  paragraph(8, 9, "aaaa bbbb cccc dddd eeee");
  insert(1, 8);
  ASSERT_EQ(only(step(), "SetTextLayout").size(), 2u);
  auto texts = [&] {
    Lines ids;
    for (const std::string& line : only(step(), "SetTextLayout")) ids.push_back(line.substr(0, 15));
    return ids;
  };
  window_resized(core, system_at(0), {800, 600});
  window_resized(core, system_at(10), {100, 600});
  ASSERT_EQ(core.live_resize, 1u);
  EXPECT_EQ(texts(), Lines{}) << "both wait in the first resize pass";
  const std::uint32_t epoch = core.layout_epoch;
  window_resized(core, system_at(20), {120, 600});
  EXPECT_EQ(texts(), Lines{"SetTextLayout 3"}) << "the text far below keeps waiting";
  EXPECT_EQ(core.layout_epoch, epoch + 1) << "each resize pass is an epoch of its own";
  EXPECT_EQ(core.resize_generation, core.layout_epoch);

  // The spacer shrinks: the far text comes near and is laid out in the next
  // pass, once.
  style(7, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(100)}, {"flexShrink", StyleInput::num(0)}});
  window_resized(core, system_at(30), {130, 600});
  EXPECT_EQ(texts(), Lines{});
  window_resized(core, system_at(40), {140, 600});
  EXPECT_EQ(texts(), (Lines{"SetTextLayout 3", "SetTextLayout 8"}));
  core.tree().layout_tree().mark_dirty(*core.tree().element(key(1)).layout);
  core.layout_needed = true;
  EXPECT_EQ(texts(), Lines{});
  EXPECT_TRUE(end_expired_holds(core, at_ms(160)));
  EXPECT_EQ(texts(), Lines{}) << "nothing was left waiting";
  EXPECT_TRUE(core.revealed.empty());
}

// The resize passes skip their walk for held-back text while none waits:
// a burst whose texts were all laid out at its end leaves none waiting, and
// in the next burst a text held back far below is still found once it
// comes near; a held-back text removed before it was laid out does not
// keep the next one from being found either.
TEST_F(WindowReports, TextHeldBackInALaterBurstIsStillLaidOutWhenItComesNear) {
  create(7);
  style(7, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(1500)}, {"flexShrink", StyleInput::num(0)}});
  insert(1, 7);
  paragraph(8, 9, "aaaa bbbb cccc dddd eeee");
  insert(1, 8);
  paragraph(10, 11, "aaaa bbbb cccc dddd eeee");
  insert(1, 10);
  ASSERT_EQ(only(step(), "SetTextLayout").size(), 2u);
  auto texts = [&] {
    Lines ids;
    for (const std::string& line : only(step(), "SetTextLayout")) ids.push_back(line.substr(0, 16));
    return ids;
  };
  // A first burst: both texts wait, then its end lays them out.
  window_resized(core, system_at(0), {800, 600});
  window_resized(core, system_at(10), {100, 600});
  EXPECT_EQ(texts(), Lines{});
  EXPECT_TRUE(end_expired_holds(core, at_ms(130)));
  EXPECT_EQ(texts(), (Lines{"SetTextLayout 8 ", "SetTextLayout 10"}));
  EXPECT_EQ(core.held_back_texts, 0u) << "nothing waits after the burst";

  // A second burst: both wait again; one is removed while it waits.
  window_resized(core, system_at(1000), {800, 600});
  window_resized(core, system_at(1010), {110, 600});
  EXPECT_EQ(texts(), Lines{});
  remove(1, 10);
  window_resized(core, system_at(1020), {120, 600});
  EXPECT_EQ(texts(), Lines{}) << "the text far below keeps waiting";
  // The spacer shrinks: the far text comes near and is laid out.
  style(7, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(100)}, {"flexShrink", StyleInput::num(0)}});
  window_resized(core, system_at(1030), {130, 600});
  EXPECT_EQ(texts(), Lines{});
  window_resized(core, system_at(1040), {140, 600});
  EXPECT_EQ(texts(), Lines{"SetTextLayout 8 "});
}

TEST_F(WindowReports, TheLayoutEpochSkipsZeroWhenItWraps) {
  core.layout_epoch = std::numeric_limits<std::uint32_t>::max();
  note_resize(core, system_at(0));
  note_resize(core, system_at(10));
  EXPECT_EQ(core.resize_generation, 1u);
  EXPECT_EQ(core.layout_epoch, 1u);
}

// Through the message handling under a manual thread clock: the deadline
// follows the clock, but a driven clock never starts a live resize.
TEST_F(WindowReports, AManualClockMovesTheDeadlineButStartsNoLiveResize) {
  auto clock = std::make_shared<records::ManualClock>();
  const records::ClockSetting previous = records::set_thread_clock({true, clock});
  ASSERT_TRUE(send(ee::RootSize{{640, 480}}));
  clock->advance(50ms);
  ASSERT_TRUE(send(ee::RootSize{{650, 480}}));
  const records::Instant second = records::monotonic_now();
  EXPECT_EQ(core.live_resize, 0u);
  EXPECT_EQ(core.resize_deadline, records::add(second, kResizeBurst));
  clock->advance(120ms);
  (void)end_expired_holds(core, records::monotonic_now());
  EXPECT_FALSE(core.resize_deadline) << "the passed deadline is cleared";
  records::set_thread_clock(previous);
}

// The root is laid out at a new size (the window is the root's own frame:
// what the UI thread gets is the frame of the element that fills it); the
// same size again only moves the deadline and the reported size.
TEST_F(WindowReports, ANewSizeLaysTheRootOutAndTheSameSizeSendsNothing) {
  create(5);
  style(5, {{"width", StyleInput::str("100%")}, {"height", StyleInput::str("100%")}});
  insert(1, 5);
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 0 0 800 600"}));
  ASSERT_TRUE(send(ee::RootSize{{300, 200}}));
  EXPECT_TRUE(core.anchors_requested);
  EXPECT_TRUE(core.layout_needed);
  EXPECT_FLOAT_EQ(core.environment.window_size.width, 300);
  EXPECT_EQ(core.tree().class_context().viewport_width, 300) << "classes read the new viewport";
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 0 0 300 200"}));

  core.anchors_requested = false;
  ASSERT_TRUE(send(ee::RootSize{{300, 200}}));
  EXPECT_FALSE(core.anchors_requested);
  EXPECT_FALSE(core.layout_needed);
  EXPECT_EQ(core.reported_window_size, (std::array<float, 2>{300, 200}));
  EXPECT_EQ(step(), Lines{});

  // NaN never equals the stored size.
  window_resized(core, system_at(0), {kWindowNaN, 200});
  EXPECT_TRUE(core.layout_needed);
  EXPECT_TRUE(std::isnan(core.window_size[0]));
}

// A secondary window's size and insets are kept for its root, its env()
// insets follow, and its size entry is updated in place; a report that
// repeats them asks for nothing.
TEST_F(WindowReports, WindowSizeReportsKeepEachWindowsSizeAndInsets) {
  create(7, messages::element_kind::kModal);
  insert(1, 7);
  core.windows[7] = {};
  lay_out();
  ASSERT_TRUE(send(ee::ViewFrame{7, {10, 0, 20, 0}, {300, 200}}));
  EXPECT_TRUE(core.layout_needed);
  EXPECT_EQ(core.root_states.at(7).size, (std::array<float, 2>{300, 200}));
  EXPECT_EQ(core.components.inset_overrides.at(7), (std::array<float, 4>{10, 0, 20, 0}));
  core.layout_needed = false;
  ASSERT_TRUE(send(ee::ViewFrame{7, {10, 0, 20, 0}, {300, 200}}));
  EXPECT_FALSE(core.layout_needed) << "nothing changed";
  ASSERT_TRUE(send(ee::ViewFrame{7, {10, 0, 20, 0}, {320, 200}}));
  EXPECT_TRUE(core.layout_needed);
  ASSERT_TRUE(send(ee::ViewFrame{9, {}, {50, 60}}));
  EXPECT_FALSE(core.root_states.contains(9)) << "an unknown window keeps no root state";
  EXPECT_EQ(core.window_sizes, (std::vector<state::CoreState::WindowSize>{{7, 320, 200}}))
      << "nor a size entry, which no close would take";

  // The main window's insets are what env() gives outside other windows.
  ASSERT_TRUE(send(ee::ViewFrame{1, {44, 0, 34, 0}, {390, 844}}));
  EXPECT_EQ(core.components.window_insets, (std::array<float, 4>{44, 0, 34, 0}));
  EXPECT_EQ(core.window_sizes.size(), 1u) << "the main window has no entry among the secondary ones";
}

// A further window's report also sets the rectangle its overlays stay in:
// the client area less the insets.
TEST_F(WindowReports, AWindowReportSetsTheBoundsItsOverlaysStayIn) {
  create(7, messages::element_kind::kModal);
  insert(1, 7);
  core.windows[7] = {};
  lay_out();
  ASSERT_TRUE(send(ee::ViewFrame{7, {10, 4, 20, 6}, {300, 200}}));
  const tree::BoundsEntry* entry = overlay::bounds_entry(core, 7);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, tree::kBoundsRect);
  EXPECT_EQ(entry->rect, (std::array<float, 4>{6, 10, 290, 170}));
  ASSERT_TRUE(send(ee::ViewFrame{7, {300, 0, 0, 0}, {300, 200}}));
  EXPECT_EQ(overlay::bounds_entry(core, 7)->rect, (std::array<float, 4>{0, 300, 300, 0})) << "never negative";
  ASSERT_TRUE(send(ee::ViewFrame{9, {}, {50, 60}}));
  EXPECT_EQ(overlay::bounds_entry(core, 9), nullptr) << "an unknown window has no bounds";

  tree::OverlayRecord record;
  record.option9_seen = true;
  record.option9 = 0;
  ASSERT_TRUE(send(ee::ViewFrame{7, {10, 4, 20, 6}, {300, 200}}));
  EXPECT_EQ(overlay::available_bounds(core, record, 7), (overlay::Rect{6, 10, 290, 170}));
  // The main window's bounds stay its size less its insets, and give way
  // to the keyboard.
  ASSERT_TRUE(send(ee::ViewFrame{1, {44, 0, 34, 0}, {390, 844}}));
  EXPECT_EQ(overlay::bounds_entry(core, 1), nullptr);
}

// The inset value counts only with the flag set and a value that is zero
// or positive and finite.
TEST_F(WindowReports, AnInsetValueCountsWhenFlaggedFiniteAndNotNegative) {
  struct Case {
    const char* name;
    std::uint32_t flag;
    float value;
    std::optional<float> kept;
  };
  const Case cases[] = {
      {"zero", 1, 0, 0.0f},
      {"positive", 1, 12.5f, 12.5f},
      {"flag clear", 0, 12.5f, std::nullopt},
      {"negative", 1, -1, std::nullopt},
      {"infinite", 1, kInf, std::nullopt},
      {"NaN", 1, kWindowNaN, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.root_states.erase(1);
    core.root_states[1].inset_value = 99.0f;
    core.layout_needed = false;
    ASSERT_TRUE(send(ee::NodeValue{c.flag, c.value, 1}));
    EXPECT_EQ(core.root_states.at(1).inset_value, c.kept);
    EXPECT_TRUE(core.layout_needed);
    core.layout_needed = false;
    ASSERT_TRUE(send(ee::NodeValue{c.flag, c.value, 1}));
    EXPECT_FALSE(core.layout_needed) << "the same value again";
  }
  create(5);
  insert(1, 5);
  ASSERT_TRUE(send(ee::NodeValue{1, 3, 5}));
  EXPECT_FALSE(core.root_states.contains(5)) << "an element that is no window root";
}

// A held report keeps the pressed bit until its hold passes; the other
// bits apply at once.
TEST_F(WindowReports, AHeldStateKeepsThePressedBitUntilItsHoldPasses) {
  create(5);
  insert(1, 5);
  lay_out();
  const std::uint16_t focus = style::utility::kStateFocus;
  timed_focus_report(core, system_at(0), {100ms, 5, focus});
  EXPECT_EQ(state_of(5), focus | kHeldStateBit);
  EXPECT_EQ(next_hold_deadline(core), at_ms(100));
  EXPECT_FALSE(end_expired_holds(core, at_ms(99)));
  EXPECT_EQ(state_of(5), focus | kHeldStateBit);
  EXPECT_TRUE(end_expired_holds(core, at_ms(100)));
  EXPECT_EQ(state_of(5), focus);
  EXPECT_TRUE(core.timed_focus.empty());

  // A new report replaces the hold; a plain report drops it.
  timed_focus_report(core, system_at(0), {100ms, 5, 0});
  timed_focus_report(core, system_at(50), {100ms, 5, 0});
  ASSERT_EQ(core.timed_focus.size(), 1u);
  EXPECT_EQ(core.timed_focus[0].deadline, at_ms(150));
  ASSERT_TRUE(send(ee::InteractionState{5, 0}));
  EXPECT_TRUE(core.timed_focus.empty());
  EXPECT_EQ(state_of(5), 0);
}

TEST_F(WindowReports, SomeHeldStatesApplyAtOnce) {
  create(5);
  insert(1, 5);
  lay_out();
  struct Case {
    const char* name;
    std::chrono::nanoseconds hold;
    std::uint16_t state;
    bool manual;
    bool reduce_motion;
  };
  const Case cases[] = {
      {"no hold", 0ns, 0, false, false},
      {"the report keeps the bit itself", 100ms, kHeldStateBit, false, false},
      {"a driven clock", 100ms, 0, true, false},
      {"reduced motion", 100ms, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.environment.reduce_motion = c.reduce_motion;
    timed_focus_report(core, {at_ms(0), c.manual}, {c.hold, 5, c.state});
    EXPECT_EQ(state_of(5), c.state);
    EXPECT_TRUE(core.timed_focus.empty());
  }
  // A hold whose element went away ends without touching a new element.
  core.environment.reduce_motion = false;
  timed_focus_report(core, system_at(0), {100ms, 5, 0});
  remove(1, 5);
  release(5);
  EXPECT_FALSE(end_expired_holds(core, at_ms(100)));
  EXPECT_TRUE(core.timed_focus.empty());
}

// An overlay placed against a reported point: the area report limits the
// room on each side of the point, except where the area meets the window's
// edge (within half a point).
struct OverlayArea : WindowReports {
  void SetUp() override {
    style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
    create(5, messages::element_kind::kOverlay);
    box(6, 100, 80);
    insert(5, 6);
    insert(1, 5);
    lay_out();
    record().external_anchor = 3;
    ASSERT_TRUE(send(ee::ExternalAnchorPoint{3, true, {400, 300}}));
  }
  tree::OverlayRecord& record() { return core.tree().overlays().records.at(key(5)); }
};

TEST_F(OverlayArea, AreaEdgesWithinHalfAPointOfTheWindowLimitNothing) {
  struct Case {
    const char* name;
    ee::PointF origin;
    ee::SizeF size;
    std::array<float, 4> limits;
  };
  // The window is 800 x 600 and the point at (400, 300).
  const Case cases[] = {
      {"inside on every side", {100, 50}, {500, 400}, {300, 250, 200, 150}},
      {"left and top within 0.5", {0.4f, 0.4f}, {500, 400}, {kInf, kInf, 100.4f, 100.4f}},
      {"left and top at 0.5", {0.5f, 0.5f}, {500, 400}, {399.5f, 299.5f, 100.5f, 100.5f}},
      {"right and bottom within 0.5", {100, 50}, {699.6f, 549.6f}, {300, 250, kInf, kInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.layout_needed = false;
    ASSERT_TRUE(send(ee::OverlaySpaceReport{5, c.origin, 1, c.size}));
    ASSERT_TRUE(record().area_limits);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ((*record().area_limits)[i], c.limits[i]) << i;
    EXPECT_TRUE(core.layout_needed);
  }
  ASSERT_TRUE(send(ee::OverlaySpaceReport{5, {}, 0, {}}));
  EXPECT_FALSE(record().area_limits) << "an unknown area limits nothing";
}

// The overlay stays inside the reported area: 100 wide at x 400 it would
// reach 500, but the area ends 50 right of the point.
TEST_F(OverlayArea, ThePlacementKeepsTheOverlayInsideTheArea) {
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 400 300 100 80"}));
  ASSERT_TRUE(send(ee::OverlaySpaceReport{5, {100, 50}, 1, {350, 540}}));
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 350 300 100 80"}));
  // A rectangle anchor takes no area.
  ASSERT_TRUE(send(ee::ExternalAnchor{true, {10, 10, 5, 5}}));
  record().external_anchor = 1;
  record().area_limits.reset();
  ASSERT_TRUE(send(ee::OverlaySpaceReport{5, {100, 50}, 1, {350, 540}}));
  EXPECT_FALSE(record().area_limits);
}

// An overlay placed near the window's bottom keeps clear of the bottom
// inset the window reported.
TEST_F(OverlayArea, AnOverlayNearTheEdgeKeepsClearOfTheReportedInsets) {
  EXPECT_EQ(only(step(), "SetFrame 5"), (Lines{"SetFrame 5 400 300 100 80"}));
  ASSERT_TRUE(send(ee::ViewFrame{1, {0, 0, 250, 0}, {800, 600}}));
  const Lines frames = only(step(), "SetFrame 5");
  ASSERT_EQ(frames.size(), 1u);
  float x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(frames[0].c_str(), "SetFrame 5 %f %f %f %f", &x, &y, &width, &height), 4) << frames[0];
  EXPECT_LE(y + height, 350.0f) << frames[0];
}

// A full relayout sends every scroll view's content size and sticky list
// again, with the place of its content update recorded.
TEST_F(WindowReports, AFullRelayoutSendsContentSizesAndStickyListsAgain) {
  create(2, messages::element_kind::kScroll);
  style(2, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(400)}});
  create(4);
  style(4, {{"height", StyleInput::num(300)}, {"flexShrink", StyleInput::num(0)}});
  create(6);
  style(6, {{"height", StyleInput::num(50)},
            {"flexShrink", StyleInput::num(0)},
            {"position", StyleInput::str("sticky")},
            {"top", StyleInput::num(0)}});
  create(8);
  style(8, {{"height", StyleInput::num(650)}, {"flexShrink", StyleInput::num(0)}});
  for (NodeId id : {4, 6, 8}) insert(2, id);
  insert(1, 2);
  lay_out();
  core.view_updates().clear();
  const std::uint64_t serial = core.frame_serial;
  ASSERT_TRUE(send(ee::TextRefreshWithRemeasure{}));
  EXPECT_TRUE(core.layout_needed);
  const std::vector<vu::SetContentSize> sizes = queued<vu::SetContentSize>();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].node, 2u);
  EXPECT_FLOAT_EQ(sizes[0].height, 1000);
  const std::vector<vu::SetStickyList> lists = queued<vu::SetStickyList>();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].node, 2u);
  ASSERT_EQ(lists[0].entries.size(), 1u);
  EXPECT_EQ(lists[0].entries[0]->header, 6u);
  EXPECT_FLOAT_EQ(lists[0].entries[0]->start, 300);
  const tree::ScrollViewRecord& scroll = *core.tree().element(key(2)).scroll_view();
  EXPECT_TRUE(scroll.queued_mark);
  EXPECT_EQ(scroll.queued_serial, serial);
  EXPECT_EQ(scroll.queued_position, 0u) << "the content size is the frame's first update";
  // Laid out again, the tree keeps its frames.
  EXPECT_EQ(only(step(), "SetFrame"), Lines{});
}

// A palette lays its tokens over the application's, and the root's text
// takes its foreground while it is in force.
TEST_F(WindowReports, APaletteGivesTheRootItsForegroundClass) {
  auto extra = [&] {
    const auto& record = core.tree().element(core.root_key).class_state.record;
    return record ? record->extra_classes : std::vector<std::string>{};
  };
  auto tokens = std::make_shared<tokens::Tokens>();
  ASSERT_TRUE(send(ee::ThemeTokensReport{tokens}));
  EXPECT_EQ(core.theme.override_tokens, tokens);
  EXPECT_EQ(extra(), (std::vector<std::string>{"text-foreground"}));
  ASSERT_TRUE(send(ee::ThemeTokensReport{nullptr}));
  EXPECT_FALSE(core.theme.override_tokens);
  EXPECT_EQ(extra(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qel_core::events::reports
