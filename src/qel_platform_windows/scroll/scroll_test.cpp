/*
 * Drives one scroll view on a real surface and compares its state with the messages that reach the
 * engine. Tests set the state directly or send commands, move a manual clock one frame at a time,
 * then look at the offset, the phase and the messages. The helpers that read messages empty the
 * channel, so a test calls them once per step, and often just to discard what its setup sent. Many
 * expected numbers rest on the fixture's sizes: content of 1000 in a viewport of 400 leaves a
 * range of 0 to 600.
 */
#include "qel_platform_windows/scroll/scroll.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/clock/source.h"
#include "qel_core/geometry/scroll_geometry.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/scroll/end_now.h"
#include "qel_platform_windows/scroll/scroll_internal.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::scroll {
namespace {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;
using ee::EngineEvent;
using qel_core::records::EventKind;
using view::ScrollState;
namespace ph = view::phase;

// What the engine heard, in order: position and zoom reports and scroll
// element events.
struct Heard {
  // A zoom report keeps its scale in x. Only offset reports carry a sequence number; it stays 0
  // for the others.
  enum class Kind { Offset, Zoom, Event } kind;
  float x = 0, y = 0;
  std::uint32_t sequence = 0;
  EventKind event = EventKind::Press;
};

// A window's surface with one vertical scroll view (node 2, 100 x 400)
// under its root, on a manual clock; the engine's end of the link is kept.
class ScrollViewTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    // Time stands still from here on unless a test advances the clock, which makes animation
    // values exact.
    os::clock::install(clock);
    surface = surface_with_window();
    // The sending end goes into the surface's engine handle below; the receiving end is what the
    // tests read.
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface->engine_handle.replace(surface::EngineHandle{
        .sender = std::move(tx),
        .wake_flag = nullptr,
        .coalescing = std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
    v = view::new_view(2, view::ViewKind::Scroll);
    v->scroll = std::make_unique<ScrollState>();
    v->frame = {0, 0, 100, 400};
    // Same width as the view, so the horizontal extent is 0 and the vertical one 600.
    s().content_size = {100, 1000};
    // Every event but onScroll, which has tests of its own.
    v->side.edit().event_flags.low = ~(std::uint64_t{1} << static_cast<std::uint32_t>(EventKind::Scroll));
    view::insert_child(*surface->root_view, *v, nullptr);
  }
  void TearDown() override {
    v.reset();
    // A queued frame callback holds a reference to its view, so the list is emptied before the
    // surface is let go.
    surface->frame_callbacks.borrow_mut()->clear();
    surface.reset();
    timer::reset_for_testing();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }

  ScrollState& s() { return *v->scroll; }

  // Moves the clock and runs one frame.
  void frame_after(double ms) {
    // Milliseconds become whole nanoseconds. However long the step, exactly one frame runs, so
    // frame_after(400) shows an animation a single late frame.
    clock->advance(std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6)));
    surface::on_frame_tick(*surface, false);
  }

  std::vector<Heard> heard() {
    std::vector<Heard> out;
    // Reads until the channel is empty. Messages of other types are taken out as well and ignored.
    while (auto e = engine->try_recv()) {
      if (const auto* o = e->get_if<ee::ScrollOffset>()) {
        out.push_back({Heard::Kind::Offset, o->offset.x, o->offset.y, o->sequence});
      } else if (const auto* z = e->get_if<ee::ScrollValue>()) {
        out.push_back({Heard::Kind::Zoom, z->value, 0});
      } else if (const auto* m = e->get_if<ee::ElementEventMessage>()) {
        // Events whose payload is not a plain offset, such as onScroll with its field list, are
        // kept with 0, 0.
        const auto* p = std::get_if<vu::Offset>(&m->event.payload);
        out.push_back({Heard::Kind::Event, p ? p->offset.x : 0, p ? p->offset.y : 0, 0, m->event.kind});
      }
    }
    return out;
  }
  // Built on heard(), so position and zoom reports are discarded too; a test that needs both must
  // call heard() once and sort them itself.
  std::vector<EventKind> events() {
    std::vector<EventKind> out;
    for (const Heard& h : heard()) {
      if (h.kind == Heard::Kind::Event) out.push_back(h.event);
    }
    return out;
  }
  // Discards the events and zoom reports in the same way.
  int offset_reports() {
    int n = 0;
    for (const Heard& h : heard()) n += h.kind == Heard::Kind::Offset;
    return n;
  }

  // Sends the request with a boxed payload, while scroll_to below uses the inline ScrollTo
  // arguments; apply_command handles the two forms in separate branches.
  void command(ee::ViewCommandKind kind, vu::ViewCommand::Boxed payload) {
    vu::ViewCommand c;
    c.code = ee::to_byte(kind);
    c.args = std::move(payload);
    apply_command(*surface, *v, c);
  }
  void scroll_to(float x, float y, bool animated = false) {
    vu::ViewCommand c;
    c.code = ee::to_byte(ee::ViewCommandKind::ScrollTo);
    c.args = vu::ViewCommand::ScrollTo{x, y, static_cast<std::uint8_t>(animated)};
    apply_command(*surface, *v, c);
  }
  // Sets the limits only; the current scale stays, even when it lies outside them.
  void zoomable(float min, float max) {
    s().config.zoom_enabled = 1;
    s().config.min_zoom = min;
    s().config.max_zoom = max;
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::Instant{std::chrono::hours(1)});
  surface::SurfaceRef surface;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
  view::ViewRef v;
};

// --- Offsets and requests ---

// The onScroll payloads sent so far, as "offset y / content height / view
// height / zoom".
std::vector<std::string> scroll_events(qel_util::Receiver<EngineEvent>& engine) {
  std::vector<std::string> out;
  while (auto e = engine.try_recv()) {
    const auto* m = e->get_if<ee::ElementEventMessage>();
    if (m == nullptr || m->event.kind != EventKind::Scroll) continue;
    const auto& fields = std::get<vu::FieldList>(m->event.payload);
    // Exactly four, so a field added to the event fails here until this helper knows it.
    EXPECT_EQ(fields.fields.size(), 4u);
    const auto* offset = fields.find<vu::PointF>(vu::kScrollEventOffset);
    const auto* content = fields.find<vu::SizeF>(vu::kScrollEventContentSize);
    const auto* size = fields.find<vu::SizeF>(vu::kScrollEventSize);
    const auto* zoom = fields.find<double>(vu::kScrollEventZoomScale);
    if (!offset || !content || !size || !zoom) {
      // The failure does not stop the test, so the entry is skipped before the missing field would
      // be dereferenced.
      ADD_FAILURE() << "a field is missing";
      continue;
    }
    out.push_back(fmt::format("{} / {} / {} / {}", offset->y, content->height, size->height, *zoom));
  }
  return out;
}

// A view that listens to onScroll hears each move of its offset once, with
// its sizes and zoom; a report that does not move it sends none, and a view
// that does not listen hears nothing.
TEST_F(ScrollViewTest, AListeningViewHearsEachMoveOfItsOffsetAsOnScroll) {
  // Sets the one bit that SetUp left out.
  v->side.edit().event_flags.low |= std::uint64_t{1} << static_cast<std::uint32_t>(EventKind::Scroll);
  scroll_to(0, 300);
  // The same place again: a position report goes out, but onScroll must not.
  scroll_to(0, 300);
  // 900 is cut to 600, the end of the range, and that is the offset expected in the second entry.
  scroll_to(0, 900);
  EXPECT_EQ(scroll_events(*engine), (std::vector<std::string>{"300 / 1000 / 400 / 1", "600 / 1000 / 400 / 1"}));
  v->side.edit().event_flags.low &= ~(std::uint64_t{1} << static_cast<std::uint32_t>(EventKind::Scroll));
  scroll_to(0, 100);
  EXPECT_TRUE(scroll_events(*engine).empty());
}


TEST_F(ScrollViewTest, ScrollRequestsLandInsideTheRangeAndEachCountsInTheReport) {
  // 1000 - 400 down and 100 - 100 across.
  EXPECT_EQ(extent(*v), (Vec2{0, 600}));
  scroll_to(0, 900);
  EXPECT_EQ(s().offset, (Vec2{0, 600}));
  std::vector<Heard> h = heard();
  ASSERT_EQ(h.size(), 2u) << "the request reports at once, and its jump ends the scroll there";
  EXPECT_EQ(h[0].y, 600);
  EXPECT_EQ(h[0].sequence, 1u);
  EXPECT_EQ(h[1].kind, Heard::Kind::Event);
  EXPECT_EQ(h[1].event, EventKind::ScrollEnd);
  EXPECT_EQ(h[1].y, 600);

  // To the end again: the offset stands, the report still goes with the
  // next sequence number.
  command(ee::ViewCommandKind::ScrollToEnd, std::make_shared<const ee::ScrollCommand>());
  h = heard();
  // At least one, because the end event follows the report and is not looked at here.
  ASSERT_GE(h.size(), 1u);
  EXPECT_EQ(h[0].y, 600);
  EXPECT_EQ(h[0].sequence, 2u);
  // The first jump queued a frame callback. It still runs, but the requests have already sent
  // their reports and cleared the changed flag.
  frame_after(16);
  EXPECT_EQ(offset_reports(), 0) << "nothing is left for the frame";
}

TEST_F(ScrollViewTest, TheLeadingInsetIsPartOfTheOffsetButNotOfTheReport) {
  s().config.insets = {20, 0, 0, 0};
  scroll_to(0, 0);
  // The requested 0 plus the top inset of 20.
  EXPECT_EQ(s().offset, (Vec2{0, 20}));
  std::vector<Heard> h = heard();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].y, 0);
  EXPECT_EQ(h[1].event, EventKind::ScrollEnd);
  EXPECT_EQ(h[1].y, 0) << "onScrollEnd's offset leaves the inset out too";
  // Written directly, past set_offset, to look at the calculation alone: 0 less the inset is -20.
  s().offset = {0, 0};
  EXPECT_EQ(reported_offset(*v), (Vec2{0, -20}));
}

TEST_F(ScrollViewTest, ChangesOfOneFrameGiveOneReportAndAnUnchangedOffsetNone) {
  set_offset(*surface, *v, 0, 10);
  set_offset(*surface, *v, 0, 20);
  // Each call replaces the offset at once; only the report waits.
  set_offset(*surface, *v, 0, 30);
  EXPECT_EQ(offset_reports(), 0) << "a shown view waits for its frame";
  frame_after(16);
  std::vector<Heard> h = heard();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].y, 30);

  // An equal offset returns before anything is marked, so the next frame has nothing to send.
  set_offset(*surface, *v, 0, 30);
  frame_after(16);
  EXPECT_EQ(offset_reports(), 0);

  // A zoom change reports the same offset again, the zoom first.
  zoomable(1, 4);
  s().zoom_scale = 2;
  // The scale was written directly, so the test raises the flag itself; without it the equal
  // offset would be ignored and the new zoom not reported.
  s().force_offset = true;
  set_offset(*surface, *v, 0, 30);
  frame_after(16);
  h = heard();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].kind, Heard::Kind::Zoom);
  EXPECT_EQ(h[0].x, 2);
  EXPECT_EQ(h[1].kind, Heard::Kind::Offset);
}

TEST_F(ScrollViewTest, ADetachedViewReportsAtOnce) {
  // Without a window above it no frame would come for the view, which is why set_offset has to
  // report by itself.
  view::remove_from_parent(*v);
  set_offset(*surface, *v, 0, 50);
  EXPECT_EQ(offset_reports(), 1);
  EXPECT_FALSE(s().tick_queued);
}

TEST_F(ScrollViewTest, NaNNeverEntersTheOffset) {
  set_offset(*surface, *v, 0, 40);
  // Both coordinates keep their values, which makes the call equal to the current offset and so
  // without effect.
  set_offset(*surface, *v, std::nanf(""), std::nanf(""));
  EXPECT_EQ(s().offset, (Vec2{0, 40}));
  // A request differs from set_offset: its NaN meets the clamp, which gives the lower bound, not
  // the current 40.
  scroll_to(0, std::nanf(""));
  EXPECT_EQ(s().offset, (Vec2{0, 0})) << "a NaN target lands at the range's start";
  // The NaN x becomes 0 while y still animates to 300; the one late frame at 400 ms lands it.
  animate_to(*surface, *v, std::nanf(""), 300, 300, false, false);
  frame_after(400);
  EXPECT_FALSE(std::isnan(s().offset[0]) || std::isnan(s().offset[1]));
}

TEST_F(ScrollViewTest, AnAnimatedScrollEasesOutAndEndsWithOnScrollEnd) {
  scroll_to(0, 200, true);
  EXPECT_EQ(s().phase(), ph::kAnimatedScroll);
  // Drops the report that the request sends with its starting offset.
  heard();
  frame_after(150);
  // 1 - (1 - 0.5)^3 of the way.
  EXPECT_NEAR(s().offset[1], 175, 1e-3);
  // Now the full 300 ms have passed, and the offset has to equal the target exactly.
  frame_after(150);
  EXPECT_EQ(s().offset[1], 200);
  EXPECT_EQ(s().phase(), ph::kIdle);
  EXPECT_EQ(events(), std::vector<EventKind>{EventKind::ScrollEnd});
}

TEST_F(ScrollViewTest, AnAnimatedScrollOfLessThanHalfAPixelJumps) {
  set_offset(*surface, *v, 0, 100);
  heard();
  scroll_to(0, 100.3f, true);
  EXPECT_EQ(s().offset[1], 100.3f);
  EXPECT_EQ(s().phase(), ph::kIdle);
  // Exactly one: animate_to ends the jump itself, and scroll_to adds its own end only for requests
  // that are not animated.
  EXPECT_EQ(events(), std::vector<EventKind>{EventKind::ScrollEnd});
}

// Values bound to the view's offset and pull follow each move; at the
// scroll's end a snapping diffClamp that reads the offset glides to its
// nearer bound in 200 ms, one that reads something else stays.
TEST_F(ScrollViewTest, BoundValuesFollowTheOffsetAndPullAndSnapAtTheScrollsEnd) {
  using qel_core::animation::DiffClampOperands;
  using qel_core::animation::Operand;
  namespace core = qel_core::animation::graph;
  const auto apply = [&](vu::ViewUpdate u) { graph::apply_update(*surface->graph.borrow_mut(), u); };
  const auto op = [&](ee::AnimationOp o) { apply(vu::AnimationGraphOp{std::make_shared<const ee::AnimationOp>(o)}); };
  const auto value = [&](std::uint32_t id) { return core::value_of(surface->graph.borrow_mut()->core, id).as_number(); };
  // Nodes 7 and 8 hold the offset and the pull of view 2. Nodes 9 and 10 are snapping clamps from
  // 0 to 50 that read 7 and 8.
  op(ee::AnimationOp(ee::AnimationOp::kValueNode, 7));
  op(ee::AnimationOp(ee::AnimationOp::kValueNode, 8));
  op(ee::AnimationOp(ee::AnimationOp::kDiffClamp, 9, DiffClampOperands{Operand::of(0), Operand::of(50), 7, true}));
  op(ee::AnimationOp(ee::AnimationOp::kDiffClamp, 10, DiffClampOperands{Operand::of(0), Operand::of(50), 8, true}));
  s().config.insets = {20, 0, 0, 0};
  apply(vu::SetScrollSettings{2, 0, 0, 0, 0, 7, 8});

  set_offset(*surface, *v, 0, 50);
  EXPECT_EQ(value(7), 30) << "the offset less the leading inset";
  // follow_offset passes -50 as the pull here, and the bound value is expected to read 0.
  EXPECT_EQ(value(8), 0);
  // -30 less the inset of 20 is -50, while the pull leaves the inset out and is 30.
  set_offset(*surface, *v, 0, -30);
  EXPECT_EQ(value(7), -50);
  EXPECT_EQ(value(8), 30) << "pulled 30 below the start";
  set_offset(*surface, *v, 0, 20);
  set_offset(*surface, *v, 0, 50);
  // This is the first read of node 9: 30 is what node 7 holds now, 50 - 20.
  EXPECT_EQ(value(9), 30);
  (void)value(10);

  // A jump of less than half a pixel ends the scroll at once.
  scroll_to(0, 30.2f, true);
  // The request went to offset 50.2, a move of 0.2. Node 10 reads the pull, not the offset, and so
  // must not be in the list.
  EXPECT_EQ(surface->graph.borrow()->core.snapping, std::vector<std::uint32_t>{9});
  frame_after(16);
  EXPECT_NEAR(value(9), 30.2f, 1e-3) << "the snap's first frame starts it";
  frame_after(100);
  const float halfway = value(9);
  EXPECT_GT(halfway, 40);
  // The value 30.2 is nearer to 50 than to 0, so the glide goes up.
  EXPECT_LT(halfway, 50);
  frame_after(100);
  EXPECT_NEAR(value(9), 50, 1e-3) << "past 200 ms it rests at the nearer bound";
  EXPECT_TRUE(surface->graph.borrow()->core.snapping.empty());
  EXPECT_EQ(value(10), 0);

  // A horizontal view follows its x and is never pulled.
  apply(vu::SetScrollSettings{2, 1, 0, 0, 0, 7, 8});
  // A horizontal view keeps no pull binding even though the settings name node 8.
  EXPECT_FALSE(surface->graph.borrow()->pull_bindings.contains(2));
  s().horizontal = true;
  set_offset(*surface, *v, 40, 0);
  EXPECT_EQ(value(7), 40);
  // Settings without values, then a released view, keep nothing.
  apply(vu::SetScrollSettings{2, 0, 0, 0, 0, std::nullopt, 8});
  // A missing offset value removes that binding alone; the pull binding of the vertical view stays
  // until the view is released.
  EXPECT_FALSE(surface->graph.borrow()->scroll_offset_bindings.contains(2));
  EXPECT_TRUE(surface->graph.borrow()->pull_bindings.contains(2));
  apply(vu::ReleaseView{2});
  EXPECT_FALSE(surface->graph.borrow()->pull_bindings.contains(2));
}

TEST_F(ScrollViewTest, AnIndexScrollOnlyLogs) {
  qel_testing::CapturingLogger logger;
  // Another type than the ScrollCommand the other requests box; the index branch must not read it
  // as one.
  auto payload = std::make_shared<const ee::ScrollIndexCommand>(ee::ScrollIndexCommand{3});
  command(ee::ViewCommandKind::ScrollToIndex, payload);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_TRUE(logger.lines[0].starts_with("DEBUG qel_core::scroll: scroll: ScrollToIndex")) << logger.lines[0];
  EXPECT_TRUE(logger.lines[0].ends_with(" is not supported")) << logger.lines[0];
  EXPECT_EQ(s().offset, (Vec2{0, 0}));
  EXPECT_EQ(offset_reports(), 0);
}

TEST_F(ScrollViewTest, TheRefreshPullWidensTheRange) {
  s().refreshing = true;
  // 56 applies while no refresh offset is configured.
  EXPECT_EQ(scroll_range(*v).min_y, -56);
  s().config.refresh_offset = 80;
  EXPECT_EQ(scroll_range(*v).min_y, -80);
  s().config.refresh_offset = -10;
  // Negating -10 would put the minimum at 10; it is held at 0 instead.
  EXPECT_EQ(scroll_range(*v).min_y, 0) << "a negative height does not break the range";
}

// --- Gestures ---

TEST_F(ScrollViewTest, ADragPastTheTopRubberBandsOnlyWhenTheViewBounces) {
  struct Case {
    bool bounces;
    float want;
  };
  // The two moves below add up to 50. The expected band is 400 * (1 - 1 / (27.5 / 400 + 1)), about
  // 25.7, computed from the whole 50; damping each move separately would give another value.
  for (const Case c : {Case{false, 0}, Case{true, -400 * (1 - 1 / (50 * 0.55f / 400 + 1))}}) {
    SCOPED_TRACE(c.bounces);
    s().bounces = c.bounces;
    s().offset = {0, 0};
    s().phase_data = view::DragPhase{{0, 0}, {0, 0}};
    drag_move(*surface, *v, 0, 30);
    drag_move(*surface, *v, 0, 20);
    EXPECT_NEAR(s().offset[1], c.want, 1e-3);
  }
  // Looks at the last case, the one that bounces, as a plain number to check the formula against.
  EXPECT_NEAR(s().offset[1], -25.7f, 0.05f);
}

TEST_F(ScrollViewTest, AReleaseGlidesByTheClosedFormAndEndsWithBothEvents) {
  // The edge is moved to 4600, far beyond the glide of about 495 pixels.
  s().content_size = {100, 5000};
  release(*surface, *v, 0, 1, 0);
  EXPECT_EQ(s().phase(), ph::kMomentum);
  EXPECT_EQ(events(), std::vector<EventKind>{EventKind::MomentumStart});
  // Frames of uneven length follow the same path.
  for (int i = 0; i < 400 && s().phase() == ph::kMomentum; ++i) frame_after(i % 3 == 0 ? 33 : 16);
  // The loop stops after 400 frames, so a glide that does not end fails here and does not hang. At
  // rate 0.998 the speed falls to 1% after some 2,300 ms, about 106 of these frames.
  EXPECT_EQ(s().phase(), ph::kIdle);
  // The glide stops once the speed falls below 0.01 px/ms: 1% short of
  // the whole distance 1 / ln(1 / 0.998).
  EXPECT_NEAR(s().offset[1], 499.5 * 0.99, 0.5);
  const std::vector<EventKind> e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], EventKind::MomentumEnd);
  EXPECT_EQ(e[1], EventKind::ScrollEnd);
}

TEST_F(ScrollViewTest, MomentumStopsAtTheEdge) {
  // Left alone, the glide would run some 495 pixels to about 995; the edge at 600 cuts it off.
  set_offset(*surface, *v, 0, 500);
  release(*surface, *v, 0, 1, 0);
  for (int i = 0; i < 100 && s().phase() == ph::kMomentum; ++i) frame_after(16);
  EXPECT_EQ(s().phase(), ph::kIdle);
  EXPECT_EQ(s().offset[1], 600);
}

TEST_F(ScrollViewTest, ASlowReleaseStopsAtOnce) {
  set_offset(*surface, *v, 0, 100);
  heard();
  release(*surface, *v, 0, 0.04f, 0);
  EXPECT_EQ(s().phase(), ph::kIdle);
  // No onMomentumStart: 0.04 px/ms is too slow for a glide, so only the end of the scroll is
  // heard.
  EXPECT_EQ(events(), std::vector<EventKind>{EventKind::ScrollEnd});
}

TEST_F(ScrollViewTest, AReleaseWhilePulledBouncesBackWithoutMomentum) {
  s().offset = {0, -30};
  // The velocity points further into the pull and must not be followed.
  release(*surface, *v, 0, -2, 0);
  ASSERT_EQ(s().phase(), ph::kAnimatedScroll);
  // The bounce takes kAnimationMs whatever the distance.
  EXPECT_EQ(std::get<view::ScrollAnimationPhase>(s().phase_data).duration, 300);
  frame_after(300);
  EXPECT_EQ(s().offset[1], 0);
  // With no momentum begun, no momentum end may be sent.
  EXPECT_EQ(events(), std::vector<EventKind>{EventKind::ScrollEnd});
}

TEST_F(ScrollViewTest, ReleasesSnapToTheirPoints) {
  struct Case {
    const char* name;
    float interval;
    bool paging;
    float from, velocity;
    float want;
    double duration;  // 0: a jump
  };
  // The durations in the table agree with 1.5 ms per pixel and a minimum of 300: 260 pixels give
  // 390 and 400 give 600, while 40 and 30 pixels take 300.
  const Case cases[] = {
      {"an interval at rest takes the nearest point", 100, false, 240, 0, 200, 300},
      {"an interval projects the glide", 100, false, 240, 2, 500, 390},
      {"a page forward", 0, true, 400, 0.5f, 800, 600},
      {"a page back", 0, true, 400, -0.5f, 0, 600},
      {"a slow page returns", 0, true, 430, 0.2f, 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().content_size = {100, 1400};  // snap maximum 1,000
    s().config.snap_interval = c.interval;
    s().config.paging = c.paging;
    if (c.paging) {
      // Pages are as high as the view, so from 400 the neighbours are 800 and 0.
      v->frame.height = 400;
      s().content_size = {100, 2400};  // snap maximum 2,000
    }
    s().phase_data = view::IdlePhase{};
    s().offset = {0, c.from};
    heard();
    release(*surface, *v, 0, c.velocity, 0);
    ASSERT_EQ(s().phase(), ph::kAnimatedScroll);
    const auto& a = std::get<view::ScrollAnimationPhase>(s().phase_data);
    EXPECT_EQ(a.to[1], c.want);
    EXPECT_NEAR(a.duration, c.duration, 1e-9);
    // Also for the row at rest: going to a snap point counts as momentum.
    EXPECT_EQ(events(), std::vector<EventKind>{EventKind::MomentumStart});
    // Leaves the view idle for the next row; whatever this sends is dropped by that row's heard().
    settle_scroll(*surface, *v);
  }
}

TEST_F(ScrollViewTest, TheIndicatorRestsThenFadesOnATimerAndFrames) {
  s().indicator_shown = true;
  // Wakes the indicator: full opacity, with the rest counted from this moment.
  set_offset(*surface, *v, 0, 10);
  frame_after(16);
  EXPECT_EQ(s().indicator_opacity, 1);
  EXPECT_TRUE(s().fade_timer_armed) << "the rest costs one timer";
  // No callback is left while the indicator rests, so no frames are asked for during the 700 ms.
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());
  // The timer is due at 700 ms of rest; the fade then runs on frames.
  clock->advance(std::chrono::milliseconds(700 - 16));
  // Timers fire from the message loop, so it is pumped a limited number of times until the timer
  // has run.
  for (int i = 0; i < 10 && s().fade_timer_armed; ++i) {
    run_loop::pump_waiting();
  }
  EXPECT_FALSE(s().fade_timer_armed);
  // The timer itself only asks for a frame step.
  EXPECT_TRUE(s().tick_queued);
  // 150 of the 300 ms fade, so half the opacity is left.
  frame_after(150);
  EXPECT_NEAR(s().indicator_opacity, 0.5f, 1e-3);
  frame_after(150);
  EXPECT_EQ(s().indicator_opacity, 0);
  // Once faded out, the view stops asking for frames.
  EXPECT_FALSE(s().tick_queued);
}

TEST_F(ScrollViewTest, DraggingTheIndicatorMovesTheOffsetAlongTheTrack) {
  s().indicator_shown = true;
  qel_core::geometry::ScrollGeometry g;
  g.content_height = 1000;
  g.content_width = 100;
  // The same geometry call gives the length the thumb can travel, so the test does not depend on
  // the thumb's size.
  const auto thumb = qel_core::geometry::scrollbar_thumb_rect(g, 100, 400);
  ASSERT_TRUE(thumb);
  ASSERT_GT(thumb->free_track, 0);
  s().phase_data = view::IndicatorDragPhase{0};
  // Half the free track stands for half the range, 300 of 600.
  drag_indicator(*surface, *v, 0, thumb->free_track / 2);
  EXPECT_NEAR(s().offset[1], 300, 1e-3);
  drag_indicator(*surface, *v, 0, thumb->free_track * 4);
  EXPECT_EQ(s().offset[1], 600) << "kept inside the range";
}

TEST_F(ScrollViewTest, AWheelAnimationFollowsItsCurveThenLandsAndEnds) {
  const double t0 = now_ms(*surface);
  // The phase is built by hand, so the curve's start, length and target are known exactly.
  view::WheelPhase w;
  w.wheel_travel = -120;
  w.last_wheel = t0;
  w.target = {0, 100};
  w.from = {0, 0};
  w.curve_start = t0;
  w.curve_duration = 100;
  s().phase_data = w;
  // Set first, because schedule_tick leaves the flag to its caller.
  s().tick_queued = true;
  schedule_tick(*surface, *v);
  frame_after(50);
  EXPECT_GT(s().offset[1], 0);
  EXPECT_LT(s().offset[1], 100);
  // 110 ms in, the curve of 100 ms is over, but the gesture is held open for a further notch.
  frame_after(60);
  EXPECT_EQ(s().phase(), ph::kWheel) << "the wheel may still turn for 150 ms";
  heard();
  // 170 ms after the last notch the wait of 150 ms has run out, and only now does the scroll end.
  frame_after(60);
  EXPECT_EQ(s().offset[1], 100);
  EXPECT_EQ(s().phase(), ph::kIdle);
  EXPECT_EQ(events(), std::vector<EventKind>{EventKind::ScrollEnd});
}

// Scrolling by a delta: at once within the range (a refreshing view may
// go up to its refresh height above the top), on the view's own axis.
TEST_F(ScrollViewTest, ScrollingByADeltaClampsToTheRangeOnTheViewsAxis) {
  struct Case {
    const char* what;
    bool horizontal, mirrored, refreshing;
    float dx, dy;
    view::Vec2 from, to;
  };
  // The vertical rows move in 0 to 600, with -56 as the minimum while refreshing. The horizontal
  // rows have content 1000 wide in a view of 100.
  const Case cases[] = {
      {"down within the content", false, false, false, 0, 120, {0, 0}, {0, 120}},
      {"past the content's end", false, false, false, 0, 2000, {0, 100}, {0, 600}},
      {"above the top", false, false, false, 0, -50, {0, 20}, {0, 0}},
      {"a refreshing view above the top", false, false, true, 0, -100, {0, 0}, {0, -56}},
      {"a vertical view ignores dx", false, false, false, 40, 0, {0, 10}, {0, 10}},
      {"a horizontal view moves by dx", true, false, false, 30, 50, {0, 0}, {30, 0}},
      {"a mirrored one the other way", true, true, false, -30, 0, {0, 0}, {30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts idle, so no wheel state from the row before takes part.
    s().phase_data = view::IdlePhase{};
    s().horizontal = c.horizontal;
    s().mirrored = c.mirrored;
    s().refreshing = c.refreshing;
    s().content_size = c.horizontal ? view::Vec2{1000, 400} : view::Vec2{100, 1000};
    set_offset(*surface, *v, c.from[0], c.from[1]);
    scroll_by(*surface, *v, c.dx, c.dy, false);
    EXPECT_EQ(s().offset, c.to);
    // Holds for jumps too, and also for the row where nothing moved.
    EXPECT_EQ(s().phase(), ph::kWheel);
  }
  s().config.enabled = 0;
  scroll_by(*surface, *v, 0, 100, false);
  EXPECT_EQ(s().offset, (view::Vec2{30, 0})) << "scrolling switched off";
}

// An animated step runs a curve to its target; a second step while it runs
// aims the curve at the sum, from where it is, without a jump.
TEST_F(ScrollViewTest, AnAnimatedStepFollowsACurveAndASecondOneReAimsIt) {
  scroll_by(*surface, *v, 0, 100, true);
  EXPECT_EQ(s().offset[1], 0) << "the curve moves at the frames";
  frame_after(50);
  const float between = s().offset[1];
  EXPECT_GT(between, 0);
  EXPECT_LT(between, 100);
  scroll_by(*surface, *v, 0, 100, true);
  // The second step adds to the old target, not to the offset reached so far: 100 + 100. Otherwise
  // quick notches would lose distance.
  EXPECT_EQ(std::get<view::WheelPhase>(s().phase_data).target, (view::Vec2{0, 200}));
  frame_after(1);
  EXPECT_GE(s().offset[1], between) << "on from where it was";
  // One millisecond later the curve may have gone on only a little; a jump towards the new target
  // would exceed this.
  EXPECT_LT(s().offset[1], between + 20);
  // 320 ms of frames, enough for the re-aimed curve to finish.
  for (int i = 0; i < 20; ++i) frame_after(16);
  EXPECT_EQ(s().offset[1], 200);
}

// --- Zoom ---

TEST_F(ScrollViewTest, ZoomToKeepsTheScaleInItsRange) {
  s().content_size = {100, 100};
  // Equal limits mean that the view does not zoom. A request is then logged when the scale is
  // already 1; a scale of 1.5 left from before is reset to 1 without a log entry.
  struct Case {
    float min, max, zoom, request, want;
    bool logs;
  };
  const Case cases[] = {
      {1, 4, 1, 10, 4, false},
      {1, 4, 2, 0.5f, 1, false},
      {1, 4, 2, std::nanf(""), 2, false},
      {1, 1, 1, 3, 1, true},     // does not zoom: only logged
      {1, 1, 1.5f, 3, 1, false}, // does not zoom: reset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A new logger for each row, so the count of captured entries starts at 0.
    qel_testing::CapturingLogger logger;
    zoomable(c.min, c.max);
    s().zoom_scale = c.zoom;
    // The first member is the scale; the request is not animated and names no centre.
    auto payload = std::make_shared<const ee::ScrollCommand>(ee::ScrollCommand{c.request, 0, false, std::nullopt});
    command(ee::ViewCommandKind::ZoomTo, payload);
    EXPECT_EQ(s().zoom_scale, c.want);
    EXPECT_EQ(logger.lines.size(), c.logs ? 1u : 0u);
    if (c.logs) {
      EXPECT_EQ(logger.lines[0], "DEBUG qel_core::scroll: scroll: zoomTo on a scroll view that does not zoom");
    }
  }
}

TEST_F(ScrollViewTest, APinchRubberBandsBeyondTheLimitWhenTheViewBouncesItsZoom) {
  for (const bool bounces : {true, false}) {
    SCOPED_TRACE(bounces);
    zoomable(1, 4);
    s().zoom_scale = 1;
    // The pinch scale is relative to this start, so a scale of 8 asks for zoom 8, twice the
    // maximum of 4.
    s().pinch_start_zoom = 1;
    s().bounces_zoom = bounces;
    pinch(*surface, PinchUpdate{50, 200, v, 8, 0, false, false, true});
    // The part beyond the limit is raised to the power 0.3: 4 * (8 / 4)^0.3 is about 4.92. Without
    // bouncing, the zoom stops at 4.
    EXPECT_NEAR(s().zoom_scale, bounces ? 4 * std::pow(2.0f, 0.3f) : 4, 1e-4);
  }
  EXPECT_NEAR(4 * std::pow(2.0f, 0.3f), 4.92f, 0.01f);
  // A scale that is not finite never enters the state.
  const float before = s().zoom_scale;
  for (const float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
    pinch(*surface, PinchUpdate{50, 200, v, bad, 0, false, false, true});
    // The row before ended at the maximum, and a bad scale must leave it there.
    EXPECT_EQ(s().zoom_scale, before);
  }
}

TEST_F(ScrollViewTest, APinchKeepsTheContentUnderTheFingers) {
  zoomable(1, 4);
  s().content_size = {100, 1000};
  const Vec2 focus{50, 100};
  const Vec2 before = content_point_under(*v, 1, focus);
  s().pinch_start_zoom = 1;
  // From offset 0 the focus lies on content point (50, 100). At zoom 2 that needs offset (50,
  // 100), which is inside the new range, so the clamp does not disturb the check.
  pinch(*surface, PinchUpdate{focus[0], focus[1], v, 2, 0, false, false, true});
  const Vec2 after = content_point_under(*v, s().zoom_scale, focus);
  EXPECT_NEAR(after[0], before[0], 1e-3);
  EXPECT_NEAR(after[1], before[1], 1e-3);
}

TEST_F(ScrollViewTest, AnAnimatedZoomKeepsTheCentresContentPointFixed) {
  zoomable(1, 4);
  s().content_size = {400, 1600};
  set_offset(*surface, *v, 100, 300);
  frame_after(16);
  heard();
  const Vec2 centre{50, 200};
  // The centre's content point is (150, 500). At zoom 2 it needs offset (250, 800), again inside
  // the range.
  const Vec2 fixed = content_point_under(*v, 1, centre);
  auto payload = std::make_shared<const ee::ScrollCommand>(ee::ScrollCommand{2, 0, true, std::nullopt});
  command(ee::ViewCommandKind::ZoomTo, payload);
  ASSERT_EQ(s().phase(), ph::kAnimatedZoom);
  // Six frames of 50 ms cover the 300 ms of the animation; the point has to stay fixed at each
  // frame, not only at the end.
  for (int i = 0; i < 6; ++i) {
    frame_after(50);
    const Vec2 p = content_point_under(*v, s().zoom_scale, centre);
    EXPECT_NEAR(p[0], fixed[0], 1e-2);
    EXPECT_NEAR(p[1], fixed[1], 1e-2);
  }
  EXPECT_EQ(s().zoom_scale, 2);
  EXPECT_EQ(s().phase(), ph::kIdle);
  const std::vector<Heard> h = heard();
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h[0].kind, Heard::Kind::Zoom) << "the zoom goes before the position";
}

// A gesture that loses its pointer ends where it is: a zoom beyond its
// range comes to the limit about the view's centre (its content point
// stays there), otherwise only the offset is brought into the range, where
// a refreshing view may rest in its pull. The view is idle afterwards, and
// the pull left from an ended refresh is let go.
TEST_F(ScrollViewTest, AGestureThatLosesItsPointerEndsInsideTheRanges) {
  struct Case {
    const char* what;
    float min_zoom, max_zoom;  // equal: no zoom
    float zoom;
    Vec2 offset;
    bool refreshing;
    float want_zoom;
    std::optional<Vec2> want_offset;  // none: the centre's content point kept
  } cases[] = {
      {"zoomed to 3 with a maximum of 2", 1, 2, 3, {500, 1000}, false, 2, std::nullopt},
      {"zoomed to 0.5 with a minimum of 1", 1, 2, 0.5f, {100, 100}, false, 1, std::nullopt},
      {"zoomed within the range: the offset limited", 1, 4, 2, {900, -50}, false, 2, Vec2{700, 0}},
      {"refreshing: resting in the pull", 1, 1, 1, {0, -80}, true, 1, Vec2{0, -56}},
      {"not refreshing: pulled back", 1, 1, 1, {0, -80}, false, 1, Vec2{0, 0}},
      {"past the end", 1, 1, 1, {0, 2000}, false, 1, Vec2{0, 1200}},
  };
  // In the first row the centre shows content point (183.3, 400); at the limit of 2 that needs
  // offset (316.7, 600), inside the range. The third row has 2 * 400 - 100 = 700 as its largest x,
  // and the last has 1600 - 400 = 1200 as its largest y.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s().content_size = {400, 1600};
    s().config.zoom_enabled = c.max_zoom > c.min_zoom ? 1 : 0;
    s().config.min_zoom = c.min_zoom;
    s().config.max_zoom = c.max_zoom;
    s().zoom_scale = c.zoom;
    // Matches the row's scale, so a zoom report can come only from the end of the gesture changing
    // it.
    s().reported_zoom = c.zoom;
    s().offset = c.offset;
    s().refreshing = c.refreshing;
    // This and the spinner's start stand for a refresh that was still closing when the gesture
    // lost its pointer.
    s().refresh_closing = true;
    s().spinner_start = 5.0;
    s().phase_data = view::DragPhase{};
    const Vec2 centre{50, 200};
    // Taken before the gesture ends, while the offset and the scale still belong together.
    const Vec2 under = content_point_under(*v, c.zoom, centre);
    (void)heard();
    end_scroll_gesture(*surface, *v);
    EXPECT_EQ(s().phase(), ph::kIdle);
    EXPECT_EQ(s().zoom_scale, c.want_zoom);
    if (c.want_offset) {
      EXPECT_EQ(s().offset, *c.want_offset);
    } else {
      const Vec2 kept = content_point_under(*v, s().zoom_scale, centre);
      EXPECT_NEAR(kept[0], under[0], 1e-3);
      EXPECT_NEAR(kept[1], under[1], 1e-3);
    }
    EXPECT_FALSE(s().refresh_closing);
    EXPECT_EQ(s().spinner_start.has_value(), c.refreshing) << "the spinner turns on only while refreshing";
    // The view is shown, so its reports wait for this frame.
    frame_after(16);
    std::vector<Heard::Kind> reports;
    for (const Heard& r : heard()) {
      // Events are left out; the order of the reports is what matters here.
      if (r.kind != Heard::Kind::Event) reports.push_back(r.kind);
    }
    if (c.want_zoom != c.zoom) {
      EXPECT_EQ(reports, (std::vector{Heard::Kind::Zoom, Heard::Kind::Offset}));
    } else {
      // With the scale unchanged no zoom report may go out.
      EXPECT_EQ(reports, std::vector{Heard::Kind::Offset});
    }
  }
}

// --- The batch's requests ---

TEST_F(ScrollViewTest, TheBatchsScrollRequestsAndApplierAnimationsRunAfterIt) {
  {
    // The borrow ends with this block; apply_batch_work borrows the same tables mutably.
    auto tables = surface->window_tables.borrow_mut();
    vu::ViewCommand c;
    c.code = ee::to_byte(ee::ViewCommandKind::ScrollTo);
    c.args = vu::ViewCommand::ScrollTo{0, 120, 0};
    tables->scroll_commands.push_back({v, c});
  }
  apply_batch_work(*surface);
  EXPECT_EQ(s().offset, (Vec2{0, 120}));

  // Stands for an applier's request: the animation waits in the state, and the entry in the
  // followups leads apply_batch_work to the view.
  s().animation = view::ScrollAnimation{0, 40, 300};
  surface->window_tables.borrow_mut()->scroll_followups.push_back(v);
  apply_batch_work(*surface);
  EXPECT_EQ(s().phase(), ph::kAnimatedScroll);
  // Taken out when it starts, so a later batch does not run it again.
  EXPECT_FALSE(s().animation.has_value());
  frame_after(300);
  EXPECT_EQ(s().offset[1], 40);
}

}  // namespace
}  // namespace qel_platform_windows::scroll
