/*
 * Sends reports of the UI side to a core and checks what they leave in its records, queues and
 * flags. Most tests use the fixture's send, which returns true even for a report about an unknown
 * node, and then read the element's records, the queued node requests or the CoreState flags. A
 * step() in between runs a frame where a test needs mounting, layout or queues worked off. The
 * derived fixtures add a list, a text input or a leaf with a reported size to the scroll view that
 * Reports puts in the root. Time comes from a manual clock, so velocities can be compared exactly.
 */
#include "qel_core/events/reports/view_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/events/event_test_support.h"
#include "qel_core/frame/requests/dispatch.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::events::reports {
namespace {

namespace ee = messages;
using testing::EventFixture;

constexpr std::uint8_t kInputKind = 6;
constexpr records::NodeId kView = 3;

// A core whose clock is a manual one for as long as it lives, with a
// scroll view (3) in the root.
struct Reports : ::testing::Test, EventFixture {
  std::shared_ptr<records::ManualClock> clock = std::make_shared<records::ManualClock>(records::to_steady({100, 0}));
  // Declared after `clock` because members are initialised in declaration order and the setting
  // takes the clock. The thread keeps the manual clock until the destructor puts the old setting
  // back, so other tests on this thread are not affected.
  records::ClockSetting previous = records::set_thread_clock({true, clock});
  Reports() {
    create(kView, messages::element_kind::kScroll);
    insert(1, kView);
  }
  ~Reports() override { records::set_thread_clock(std::move(previous)); }

  tree::ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  // Dereferences the record unchecked, so `id` must name an element that has a scroll view record.
  tree::ScrollViewRecord& scroll(records::NodeId id = kView) { return *node(id).scroll_view(); }
  // Reports a vertical offset; x stays 0. A failing ASSERT_TRUE returns from this helper only, and
  // the calling test goes on.
  void scroll_to(float y, std::uint32_t sequence, records::NodeId id = kView) {
    ASSERT_TRUE(send(ee::ScrollOffset{{0, y}, id, sequence}));
  }
  std::vector<std::uint32_t> step_sequences() {
    std::vector<std::uint32_t> out;
    for (const tree::ScrollViewRecord::ScrollStep& s : scroll().scroll_steps) out.push_back(s.sequence);
    return out;
  }
  void advance_ms(int ms) { clock->advance(std::chrono::milliseconds(ms)); }
};

// --- Scroll reports -----------------------------------------------------------

TEST_F(Reports, AScrollReportDropsTheStepsItsSequenceCoversAndKeepsLaterOnes) {
  // Steps 1 to 8 wait. The report with sequence 7 erases those with a sequence up to 7 and leaves
  // step 8.
  for (std::uint32_t s = 1; s <= 8; ++s) scroll().scroll_steps.push_back({s, true, false, 10.0f * s});
  scroll_to(70, 7);
  EXPECT_EQ(step_sequences(), (std::vector<std::uint32_t>{8}));
  EXPECT_EQ(tree::reported_offset(scroll()), (std::pair<float, float>{0, 70}));
  // An older report confirms nothing more.
  scroll_to(60, 5);
  // Step 8 is above sequence 5 and stays, although the older report's offset of 60 is still taken.
  EXPECT_EQ(step_sequences(), (std::vector<std::uint32_t>{8}));
  scroll_to(80, 8);
  EXPECT_TRUE(scroll().scroll_steps.empty());
}

// Whether a report ends the programmatic scroll depends on how their
// sequences compare; a confirmed scroll is no move of the view's own.
TEST_F(Reports, AScrollReportConfirmsTheProgrammaticScrollItCovers) {
  struct Case {
    std::uint32_t pending;
    std::uint32_t reported;
    bool confirmed;
  };
  for (const Case& c : {Case{7, 7, true}, Case{6, 7, true}, Case{8, 7, false}}) {
    SCOPED_TRACE(fmt::format("pending {} reported {}", c.pending, c.reported));
    // Gives each case the same starting offset, so the report of 300 below is a move of 200.
    // Sequence 0 is under every pending one and confirms nothing.
    scroll_to(100, 0);
    scroll().programmatic = {1, c.pending, 0, 300};
    scroll_to(300, c.reported);
    EXPECT_EQ(scroll().programmatic.state, c.confirmed ? 0u : 1u);
    // A confirmed scroll leaves a delta of 0 although the offset went from 100 to 300; pending 8
    // against reported 7 is not confirmed and keeps 300 - 100 = 200.
    EXPECT_EQ(scroll().last_delta_y, c.confirmed ? 0.0f : 200.0f);
    EXPECT_EQ(scroll().reported_y, 300);
  }
}

TEST_F(Reports, AMoveWakesFollowersAndACullingViewAsksForAFrame) {
  // The first report for a view counts as a change whatever its offset. Sending it here lets the
  // repeat of 10 below count as no move.
  scroll_to(10, 0);
  (void)step();
  core.follow_dirty = false;
  core.frame_needed = false;
  scroll().cull_registered = false;
  // The handler sets `follow_dirty` only while the follow list has entries; it does not look at
  // what they follow.
  core.dispatcher.follow_mut().list.push_back(key(kView));
  // The same offset again moves nothing.
  scroll_to(10, 0);
  EXPECT_FALSE(core.follow_dirty);
  EXPECT_FALSE(core.frame_needed);
  scroll_to(40, 0);
  EXPECT_TRUE(core.follow_dirty);
  EXPECT_FALSE(core.frame_needed);
  // A view the cull pass visits needs the frame for any report.
  scroll().cull_registered = true;
  // The offset is 40 already, so nothing moved. The frame is asked for because the cull check does
  // not depend on a change.
  scroll_to(40, 0);
  EXPECT_TRUE(core.frame_needed);
}

TEST_F(Reports, AScrollReportMarksTheListsTheViewWindows) {
  create(5, messages::element_kind::kList);
  insert(kView, 5);
  // Cleared so that the mark checked at the end can only come from the scroll report.
  core.dispatcher.lists().at(key(5))->dirty = false;
  scroll().nested_lists.push_back(key(5));
  scroll_to(25, 0);
  EXPECT_TRUE(core.dispatcher.lists().at(key(5))->dirty);
}

TEST_F(Reports, TheScrolledViewsVelocityIsMeasuredOnTheClock) {
  scroll_to(0, 0);
  // One sample gives no velocity yet; it takes a second one at a later time.
  EXPECT_FALSE(core.scroll_velocity.velocity(kView));
  advance_ms(100);
  scroll_to(50, 0);
  // 50 units in 100 ms are 500 units per second.
  EXPECT_EQ(core.scroll_velocity.velocity(kView), (state::ScrollVelocity{0, 500}));
  // A second report in the same instant waits: the next later one
  // measures from the sample that counted.
  scroll_to(70, 0);
  EXPECT_EQ(core.scroll_velocity.velocity(kView), (state::ScrollVelocity{0, 500}));
  advance_ms(50);
  scroll_to(60, 0);
  // Measured from the sample at 50, not from the 70 that came without time passing: (60 - 50) in
  // 50 ms is 200 per second. From 70 it would be -200.
  EXPECT_EQ(core.scroll_velocity.velocity(kView), (state::ScrollVelocity{0, 200}));
  // A view that is gone leaves the tracker when another view first scrolls.
  remove(1, kView);
  release(kView);
  (void)step();
  create(4, messages::element_kind::kScroll);
  insert(1, 4);
  scroll_to(5, 0, 4);
  // View 4 is new to the tracker, which makes the handler drop the entries of views that are no
  // longer live. View 3 goes and only view 4 is left.
  EXPECT_EQ(core.scroll_velocity.size(), 1u);
}

TEST_F(Reports, ScrollReportsForUnknownNodesAndPlainViewsChangeNothing) {
  create(4);
  insert(1, 4);
  scroll_to(7, 0, 4);
  scroll_to(7, 0, 99);
  // The plain view is found but has no scroll record, and the report does not create one. Node 99
  // stops earlier, at the lookup.
  EXPECT_FALSE(node(4).scroll_view());
  EXPECT_EQ(core.scroll_velocity.size(), 0u);
}

// --- End reports ------------------------------------------------------------------

struct EndReports : Reports {
  static constexpr records::NodeId kList = 5;
  EndReports() {
    create(kList, messages::element_kind::kList);
    insert(1, kList);
  }
  commands::ListState& list() { return *core.dispatcher.list_state(kList); }
  void end(std::uint32_t state) { ASSERT_TRUE(send(ee::ViewValue{kList, state, 0})); }
  // The kinds in queue order for all nodes, so a comparison also checks where a request stands.
  std::vector<std::uint32_t> kinds() const {
    std::vector<std::uint32_t> out;
    for (const tree::NodeRequest& r : core.dispatcher.node_requests()) out.push_back(r.kind);
    return out;
  }
};

TEST_F(EndReports, ReachingTheEndAfterLeavingItQueuesOneAnimatedScrollToEnd) {
  // A list that never left its end asks for nothing.
  end(ee::ViewValue::kStateAtEnd);
  // With no recorded request, nothing queued and `end_state` still 0, the handler returns early.
  EXPECT_TRUE(core.dispatcher.node_requests().empty());
  end(0);
  // This state is what lets the next end report pass that early return.
  EXPECT_EQ(list().end_state, 2u);
  end(ee::ViewValue::kStateAtEnd);
  end(ee::ViewValue::kStateAtEnd);
  // The first end report records position 0. The second finds one request queued and 0 == 1 - 1,
  // so its request is still the last one waiting and no other is added.
  ASSERT_EQ(kinds(), (std::vector<std::uint32_t>{tree::kRequestScrollToEnd}));
  EXPECT_EQ(core.dispatcher.node_requests()[0].animated, 1);
  EXPECT_EQ(core.dispatcher.node_requests()[0].node, kList);
  // A request of another kind queued meanwhile: the end is reached anew.
  core.dispatcher.node_requests().push_back({.node = kList, .kind = tree::kRequestScrollTo});
  end(ee::ViewValue::kStateAtEnd);
  // Two requests are queued now and the recorded position 0 is not the last, 1, so a new request
  // goes in at position 2.
  EXPECT_EQ(kinds(),
            (std::vector<std::uint32_t>{tree::kRequestScrollToEnd, tree::kRequestScrollTo, tree::kRequestScrollToEnd}));
}

TEST_F(EndReports, LeavingTheEndWithdrawsOnlyTheRequestsTheEndsQueued) {
  end(0);
  core.dispatcher.node_requests().push_back({.node = 9, .kind = tree::kRequestScrollTo});
  end(ee::ViewValue::kStateAtEnd);
  core.dispatcher.node_requests().push_back({.node = kList, .kind = tree::kRequestZoomTo});
  end(ee::ViewValue::kStateAtEnd);
  ASSERT_EQ(kinds(), (std::vector<std::uint32_t>{tree::kRequestScrollTo, tree::kRequestScrollToEnd,
                                                 tree::kRequestZoomTo, tree::kRequestScrollToEnd}));
  // Positions count only this list's requests, so the one for node 9 is skipped: the ends recorded
  // 0 and 2, the ZoomTo is 1. They are removed from the back, 2 before 0, because erasing 0 first
  // would shift the later ones.
  end(1);
  EXPECT_EQ(kinds(), (std::vector<std::uint32_t>{tree::kRequestScrollTo, tree::kRequestZoomTo}));
  EXPECT_TRUE(list().end_requests.empty());
}

// Once the frame has sent the queued requests, the positions the end
// reports recorded are gone with them: leaving the end later withdraws
// nothing the script queued since.
TEST_F(EndReports, LeavingTheEndAfterTheRequestsWereSentWithdrawsNothing) {
  end(0);
  end(ee::ViewValue::kStateAtEnd);
  ASSERT_EQ(kinds(), (std::vector<std::uint32_t>{tree::kRequestScrollToEnd}));
  frame::requests::dispatch_node_requests(core);
  // This is now the list's request at position 0. If the position recorded for the sent request
  // were still there, leaving the end would erase this one instead.
  core.dispatcher.node_requests().push_back({.node = kList, .kind = tree::kRequestZoomTo});
  end(0);
  EXPECT_EQ(kinds(), (std::vector<std::uint32_t>{tree::kRequestZoomTo}));
}

TEST_F(EndReports, AListItsAncestorScrollsAndAPlainScrollViewReachNoEnd) {
  list().scroller_mode = 1;
  end(0);
  end(ee::ViewValue::kStateAtEnd);
  ASSERT_TRUE(send(ee::ViewValue{kView, 0, 0}));
  ASSERT_TRUE(send(ee::ViewValue{kView, ee::ViewValue::kStateAtEnd, 0}));
  EXPECT_TRUE(core.dispatcher.node_requests().empty());
  // end(0) would have set 2 on a list that scrolls itself; here the handler returns before it
  // touches the state.
  EXPECT_EQ(list().end_state, 0u);
}

// --- Visible nodes and pacing --------------------------------------------------------

TEST_F(Reports, TheVisibleNodesReplaceTheLastReportAndNoneEmptiesThem) {
  ASSERT_TRUE(send(ee::NodeList{std::vector<records::NodeId>{4, 9, 2}}));
  // One id after three shows that the list is replaced and not appended to.
  ASSERT_TRUE(send(ee::NodeList{std::vector<records::NodeId>{7}}));
  EXPECT_EQ(core.reported_ids, (std::vector<records::NodeId>{7}));
  ASSERT_TRUE(send(ee::NodeList{std::nullopt}));
  EXPECT_TRUE(core.reported_ids.empty());
}

// Keeps the pacing bytes it is handed, in order; the other callbacks do nothing.
struct PacingDelivery final : state::ScriptDelivery {
  std::vector<std::uint8_t> flags;
  void deliver(records::ElementEvent) override {}
  void run_frame_callbacks() override {}
  void update_displays(const ambient::DisplayList&) override {}
  void run_touch_dispatch(records::NodeId, records::EventKind, const records::EventPayload&) override {}
  void set_pacing_flag(std::uint8_t value) override { flags.push_back(value); }
};

TEST_F(Reports, APacingChangeAsksForAFrameOnlyWhileViewsCull) {
  PacingDelivery host;
  struct Case {
    std::uint8_t byte;
    std::uint32_t cull_roots;
    bool pace_by_distance;
    bool frame_needed;
  };
  // The rows share one core and build on each other. The first repeats the value in force, so a
  // cull root alone asks for no frame; the second changes it with no cull roots. The last two
  // change it while views cull, one in each direction.
  const Case cases[] = {{1, 1, true, false}, {0, 0, false, false}, {1, 2, true, true}, {0, 1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("byte {} cull roots {}", c.byte, c.cull_roots));
    core.frame_needed = false;
    core.cull_roots = c.cull_roots;
    EXPECT_TRUE(handle_event(&host, core, ee::SettingsByte{c.byte}));
    EXPECT_EQ(core.pace_by_distance, c.pace_by_distance);
    EXPECT_EQ(core.frame_needed, c.frame_needed);
  }
  // The script hears every report, changed or not.
  EXPECT_EQ(host.flags, (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

// --- Text inputs ---------------------------------------------------------------------

struct InputReports : Reports {
  static constexpr records::NodeId kInput = 11;
  // Created but not inserted, so the input stays unmounted until a test inserts it and runs a
  // frame.
  InputReports() { create(kInput, kInputKind); }
  tree::InputRecord& input() { return *node(kInput).input(); }
  void value(std::optional<std::string> text) { ASSERT_TRUE(send(ee::TextInputValue{std::move(text), kInput})); }
};

TEST_F(InputReports, AnUnmountedInputIsQueuedOnceAndRefreshedWhenItMounts) {
  value("a");
  value("ab");
  value("abc");
  // Three values give one entry, because `text_queued` is set by the first. The text itself is
  // overwritten each time, so the last value is the one shown on mounting.
  EXPECT_EQ(core.text_input_queue, (std::vector<std::uint32_t>{key(kInput)}));
  EXPECT_TRUE(input().text_pending);
  EXPECT_EQ(input().text, "abc");
  // Mounted by the next frame, the input leaves the queue.
  insert(1, kInput);
  (void)step();
  ASSERT_TRUE(node(kInput).mounted);
  EXPECT_TRUE(core.text_input_queue.empty());
  EXPECT_FALSE(input().text_pending);
  EXPECT_FALSE(input().text_queued);
  // Mounted, a new value refreshes its text block at once.
  value("abcd");
  EXPECT_TRUE(core.text_input_queue.empty());
  EXPECT_NE(node(kInput).dirty & tree::dirty::kTextBlockState, 0u);
}

TEST_F(InputReports, NoTextAndTheEmptyTextAreDifferentValues) {
  // Mounted first, because an unmounted input would be queued and its dirty bits left alone.
  insert(1, kInput);
  (void)step();
  struct Case {
    std::optional<std::string> text;
    bool refreshed;
  };
  // The input starts with an empty text that is present, so "" changes nothing. No text and ""
  // both leave an empty string behind; only `text_absent` tells them apart, which is why "" after
  // none refreshes again.
  const Case cases[] = {{"", false}, {std::nullopt, true}, {std::nullopt, false}, {"", true}, {"x", true},
                        {"x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? "\"" + *c.text + "\"" : std::string("none"));
    // Cleared for each row, so a bit left by the row before cannot pass for a refresh.
    node(kInput).dirty = 0;
    value(c.text);
    EXPECT_EQ((node(kInput).dirty & tree::dirty::kTextBlockState) != 0, c.refreshed);
  }
}

TEST_F(InputReports, AnInputQueuedAndThenReleasedLeavesTheQueue) {
  value("gone");
  release(kInput);
  (void)step();
  // The release does not have to clean the queue: the frame's pass over it drops a key whose
  // element is gone.
  EXPECT_TRUE(core.text_input_queue.empty());
}

TEST_F(InputReports, TheInputsScrollMetricsAreStoredForTheScrollWatches) {
  ASSERT_TRUE(send(ee::TextFieldMetrics{kInput, {3, 40}, {200, 500}, {200, 100}}));
  EXPECT_TRUE(input().scroll_metrics_known);
  // Stored in the order scroll offset, content size, viewport size, two floats each.
  EXPECT_EQ(input().scroll_metrics, (std::array<float, 6>{3, 40, 200, 500, 200, 100}));
  // A view without an input record takes none.
  ASSERT_TRUE(send(ee::TextFieldMetrics{kView, {1, 1}, {1, 1}, {1, 1}}));
  EXPECT_FALSE(node(kView).input());
}

TEST_F(Reports, AScrollValueIsTheViewsZoomScale) {
  ASSERT_TRUE(send(ee::ScrollValue{kView, 2.5f}));
  EXPECT_EQ(scroll().zoom_scale, 2.5f);
  ASSERT_TRUE(send(ee::ScrollValue{99, 3}));
}

// Hit testing divides by the zoom: a report that is no usable scale keeps
// the one in force.
TEST_F(Reports, AZoomOfZeroOrNoNumberKeepsTheZoom) {
  ASSERT_TRUE(send(ee::ScrollValue{kView, 2.5f}));
  // Each value fails one of two checks: zeros and negatives are not above 0, while NaN and
  // infinity are not finite. NaN <= 0 is false and infinity is above 0, so the sign check alone
  // would let both through.
  const float cases[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
  for (float value : cases) {
    ASSERT_TRUE(send(ee::ScrollValue{kView, value}));
    EXPECT_EQ(scroll().zoom_scale, 2.5f) << value;
  }
  // A scale below 1 is valid, and the rejected reports do not stop a later good one.
  ASSERT_TRUE(send(ee::ScrollValue{kView, 0.5f}));
  EXPECT_EQ(scroll().zoom_scale, 0.5f);
}

// --- Measured sizes ------------------------------------------------------------------

struct MeasuredSizes : Reports {
  static constexpr records::NodeId kLeaf = 6;
  MeasuredSizes() {
    // Without flex-start the column would stretch the leaf across the root, and its frame would
    // not show the reported width.
    style(1, {{"flexDirection", style::StyleInput::str("column")}, {"alignItems", style::StyleInput::str("flex-start")}});
    create(kLeaf);
    insert(1, kLeaf);
    auto measure = std::make_unique<layout::MeasureContext>();
    // The handler casts the record to ReportedSize on the strength of this kind, so kind and
    // record type must be set as a pair.
    measure->kind = layout::kReportedSizeMeasure;
    measure->record = std::make_unique<layout::ReportedSize>();
    core.tree().layout_tree().node_mut(*node(kLeaf).layout).set_measure(std::move(measure));
    (void)step();
  }
  void measured(float w, float h, records::NodeId id = kLeaf) { ASSERT_TRUE(send(ee::MeasuredSize{{w, h}, id})); }
};

TEST_F(MeasuredSizes, TheReportedSizeIsLaidOutInTheNextFrameAndRepeatsChangeNothing) {
  measured(120, 45);
  EXPECT_TRUE(core.layout_needed);
  EXPECT_EQ(only(step(), "SetFrame 6"), (std::vector<std::string>{"SetFrame 6 0 0 120 45"}));
  measured(120, 45);
  // The frame cleared the flag, and a size equal to the stored one returns before the leaf is
  // marked dirty.
  EXPECT_FALSE(core.layout_needed);
  EXPECT_TRUE(only(step(), "SetFrame 6").empty());
}

TEST_F(MeasuredSizes, ALeafMeasuredByTheCoreIgnoresTheReport) {
  core.layout_needed = false;
  // The scroll view's layout node has no UI-side measure.
  measured(120, 45, kView);
  measured(120, 45, 99);
  EXPECT_FALSE(core.layout_needed);
}

}  // namespace
}  // namespace qel_core::events::reports
