// Selecting across the text views of a selectable container with the mouse,
// through the window's pointer road: drags, words, Shift, the drag
// threshold, and the auto-scroll of the scroll view around the container.
// Texts are laid out by hand: glyphs 10 DIPs wide, one line 20 DIPs high.
#include "qel_platform_windows/selectable_view/container_selection.h"

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "os/clock/source.h"
#include "qel_core/text/text_system.h"
#include "os/clipboard/testing.h"
#include "qel_platform_windows/clipboard/reading.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/surface/selected_nodes.h"
#include "qel_platform_windows/surface/surface.h"
#include "os/testing/fault.h"
#include "os/window/timers.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/text_lines.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/scroll_state.h"
#include "testing/allocation_counter.h"

namespace qel_platform_windows::selectable_view {
namespace {

using input::PointerPhase;
namespace rec = qel_core::records;
using Range = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// A root (400 x 300) holding a scroll view (400 x 200, content 1000 high)
// whose content is a selectable container with three one-line texts:
// "hello world" at y 10, "second line" at y 40 and "far below" at y 400,
// each 10 DIPs in.
class ContainerSelectionTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    os::clock::install(clock);
    surface = surface_with_window();
    surface->root_view->frame = {0, 0, 400, 300};
    scroller = add(*surface->root_view, 2, {0, 0, 400, 200}, view::ViewKind::Scroll);
    scroller->scroll = std::make_unique<view::ScrollState>();
    scroller->scroll->content_size = {400, 1000};
    container = add(*scroller, 3, {0, 0, 400, 1000});
    container->side.edit().semantics.edit().selectable = 1;
    first = text(4, "hello world", 10);
    second = text(5, "second line", 40);
    far = text(6, "far below", 400);
  }
  void TearDown() override {
    end_selection_gesture();
    set_selection_owner(nullptr);
    surface->pointer.trackers.borrow_mut()->clear();
    surface.reset();
    timer::reset_for_testing();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }

  view::ViewRef add(view::View& parent, std::uint32_t id, view::RectF frame,
                    view::ViewKind kind = view::ViewKind::Plain) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    view::insert_child(parent, *v, nullptr);
    return v;
  }
  view::ViewRef text(std::uint32_t id, std::string s, float y) {
    view::ViewRef v = add(*container, id, {10, y, 300, 20}, view::ViewKind::Text);
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = s;
    params->selectable = true;
    auto lines = testing::one_line_of_glyphs(static_cast<std::uint32_t>(s.size()));
    v->text = view::TextContent{.params = params, .layout = lines, .box = {0, 0, 300, 20}};
    v->text->selection.emplace();
    return v;
  }

  void mouse(PointerPhase phase, float x, float y, std::uint32_t clicks = 1, bool shift = false) {
    const double t = std::chrono::duration<double>(clock->now() - surface->origin).count();
    const std::uint8_t held = phase == PointerPhase::Up ? 0 : 1;
    input::dispatch_pointer_event(
        *surface, input::PointerInput{.time = t, .x = x, .y = y, .clicks = clicks, .button = input::kLeftButton,
                                      .buttons = held, .phase = phase,
                                      .modifiers = {static_cast<std::uint8_t>(shift ? 1 : 0), 0, 0, 0}});
  }
  void wait_ms(int ms) {
    clock->advance(std::chrono::milliseconds(ms));
    for (int i = 0; i < 5; ++i) run_loop::pump_waiting();
  }
  static Range shown(const view::View& v) {
    if (!v.text->selection || !v.text->selection->active) return std::nullopt;
    return v.text->selection->range;
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + std::chrono::hours(1));
  surface::SurfaceRef surface;
  view::ViewRef scroller, container, first, second, far;
};

using R = std::pair<std::uint32_t, std::uint32_t>;

// Glyph n of a text spans x 10 + 10n .. 20 + 10n in the window; its first
// half puts the caret before it.
TEST_F(ContainerSelectionTest, PressesAndDragsSelectAcrossTheTexts) {
  struct Step {
    PointerPhase phase;
    float x, y;
    std::uint32_t clicks = 1;
    bool shift = false;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Range first, second, far;
  };
  const Case cases[] = {
      {"a drag from the first text into the second selects in both",
       {{PointerPhase::Down, 12, 15}, {PointerPhase::Move, 62, 45}},
       R{0, 11}, R{0, 5}, std::nullopt},
      {"back into the first text the second loses its part",
       {{PointerPhase::Down, 12, 15}, {PointerPhase::Move, 62, 45}, {PointerPhase::Move, 52, 15}},
       R{0, 4}, std::nullopt, std::nullopt},
      {"upwards from the second text the anchor stays",
       {{PointerPhase::Down, 62, 45}, {PointerPhase::Move, 52, 15}},
       R{4, 11}, R{0, 5}, std::nullopt},
      {"3 DIPs is no drag", {{PointerPhase::Down, 12, 15}, {PointerPhase::Move, 15, 15}}, std::nullopt,
       std::nullopt, std::nullopt},
      {"between the texts the end of the nearer one above",
       {{PointerPhase::Down, 12, 15}, {PointerPhase::Move, 62, 62}},
       R{0, 11}, R{0, 11}, std::nullopt},
      {"a double press selects the word and a drag keeps it whole",
       {{PointerPhase::Down, 112, 45, 2}, {PointerPhase::Move, 12, 15, 2}},
       R{0, 11}, R{0, 11}, std::nullopt},
      {"a double press on a text's last letter takes its last word",
       {{PointerPhase::Down, 118, 45, 2}}, std::nullopt, R{7, 11}, std::nullopt},
      {"a triple press selects the whole text", {{PointerPhase::Down, 52, 15, 3}}, R{0, 11}, std::nullopt,
       std::nullopt},
      {"Shift moves the far end of the selection",
       {{PointerPhase::Down, 12, 15},
        {PointerPhase::Move, 62, 15},
        {PointerPhase::Up, 62, 15},
        {PointerPhase::Down, 62, 45, 1, true}},
       R{0, 11}, R{0, 5}, std::nullopt},
      {"a new press collapses the selection",
       {{PointerPhase::Down, 12, 15}, {PointerPhase::Move, 62, 45}, {PointerPhase::Up, 62, 45},
        {PointerPhase::Down, 32, 15}},
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& s : c.steps) mouse(s.phase, s.x, s.y, s.clicks, s.shift);
    EXPECT_EQ(shown(*first), c.first);
    EXPECT_EQ(shown(*second), c.second);
    EXPECT_EQ(shown(*far), c.far);
    mouse(PointerPhase::Up, 0, 250);
    end_selection_gesture();
  }
}

// After a batch the selection follows its texts by their views: a text
// put before them leaves it on them (a Shift press extends from the same
// anchor), another surface's batch leaves it alone, and a text holding an
// end that went away clears it.
TEST_F(ContainerSelectionTest, ABatchKeepsTheSelectionOnItsTextsOrClearsItWhenOneGoes) {
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 62, 45);
  mouse(PointerPhase::Up, 62, 45);
  ASSERT_EQ(shown(*second), (R{0, 5}));
  view::ViewRef before = text(7, "new", 70);
  view::insert_child(*container, *before, first.get());
  refresh_selection_after_batch(surface->key);
  EXPECT_EQ(shown(*first), (R{0, 11}));
  EXPECT_EQ(shown(*second), (R{0, 5}));
  EXPECT_EQ(shown(*before), std::nullopt);
  mouse(PointerPhase::Down, 112, 45, 1, true);
  mouse(PointerPhase::Up, 112, 45);
  EXPECT_EQ(shown(*first), (R{0, 11})) << "the anchor stayed in the first text";
  EXPECT_EQ(shown(*second), (R{0, 10}));
  EXPECT_EQ(shown(*before), std::nullopt);

  view::remove_from_parent(*second);
  refresh_selection_after_batch(surface->key + 1);
  EXPECT_EQ(shown(*first), (R{0, 11})) << "another surface's batch";
  refresh_selection_after_batch(surface->key);
  EXPECT_EQ(shown(*first), std::nullopt);
  EXPECT_EQ(shown(*second), std::nullopt);
}

// A container that is no longer selectable ends the gesture with its
// highlights.
TEST_F(ContainerSelectionTest, ABatchEndsTheGestureOfAContainerNoLongerSelectable) {
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 62, 15);
  mouse(PointerPhase::Up, 62, 15);
  ASSERT_EQ(shown(*first), (R{0, 5}));
  container->side.edit().semantics.edit().selectable = 0;
  refresh_selection_after_batch(surface->key);
  EXPECT_EQ(shown(*first), std::nullopt);
  EXPECT_FALSE(take_selection_gesture());
}

// A selection in the container ends a selection held by one text view.
TEST_F(ContainerSelectionTest, AContainerPressClearsASingleTextsSelection) {
  view::ViewRef outside = add(*surface->root_view, 7, {0, 250, 300, 20}, view::ViewKind::Text);
  outside->text = view::TextContent{};
  outside->text->selection.emplace();
  set_selection(*outside, R{0, 3});
  mouse(PointerPhase::Down, 12, 15);
  EXPECT_FALSE(outside->text->selection->active);
  EXPECT_FALSE(selection_owner());
}

// A press ends a selection it lands outside of, whatever it lands on: a
// text view's selection, and the container's gesture with its highlights.
// A press inside keeps them.
TEST_F(ContainerSelectionTest, APressOutsideASelectionEndsIt) {
  view::ViewRef outside = add(*surface->root_view, 7, {0, 250, 300, 20}, view::ViewKind::Text);
  outside->text = view::TextContent{};
  outside->text->selection.emplace();
  container->frame.height = 100;
  {
    SCOPED_TRACE("a text view's selection");
    set_selection(*outside, R{0, 3});
    mouse(PointerPhase::Down, 250, 260);
    mouse(PointerPhase::Up, 250, 260);
    EXPECT_EQ(shown(*outside), (Range{R{0, 3}}));
    mouse(PointerPhase::Down, 350, 280);
    mouse(PointerPhase::Up, 350, 280);
    EXPECT_EQ(shown(*outside), std::nullopt);
    EXPECT_FALSE(selection_owner());
  }
  {
    SCOPED_TRACE("the container's gesture");
    mouse(PointerPhase::Down, 32, 15, 2);
    mouse(PointerPhase::Up, 32, 15, 2);
    ASSERT_EQ(shown(*first), (Range{R{0, 5}}));
    mouse(PointerPhase::Down, 350, 150);
    mouse(PointerPhase::Up, 350, 150);
    EXPECT_EQ(shown(*first), std::nullopt);
    EXPECT_FALSE(take_selection_gesture());
  }
}

TEST_F(ContainerSelectionTest, TheAutoScrollSpeedGrowsPastTheEdgeBand) {
  struct Case {
    const char* name;
    float x, y;
    float vx, vy;
  };
  const Case cases[] = {
      {"inside the band-free middle", 200, 100, 0, 0},
      {"10 DIPs inside the bottom edge", 200, 190, 0, 12 + 52 * 6.0f / 96},
      {"200 DIPs below the bottom", 200, 400, 0, 64},
      {"at the band's inner edge at the top", 200, 16, 0, 0},
      {"just inside the top band", 200, 15, 0, -(12 + 52 * 1.0f / 96)},
      {"left of the view", -50, 100, -(12 + 52 * 66.0f / 96), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [vx, vy] = autoscroll_speed(*scroller, c.x, c.y);
    EXPECT_FLOAT_EQ(vx, c.vx);
    EXPECT_FLOAT_EQ(vy, c.vy);
  }
}

// Held past the bottom edge, the drag scrolls the view each tick and the
// selection follows the text that comes under the pointer; the release
// stops it, and so does the end of the content.
TEST_F(ContainerSelectionTest, ADragPastTheBottomEdgeScrollsAndTheSelectionFollows) {
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 52, 195);
  EXPECT_EQ(scroller->scroll->offset[1], 0) << "no scroll before the first tick";
  EXPECT_EQ(shown(*far), std::nullopt);
  wait_ms(16);
  const float step = 12 + 52 * 11.0f / 96;
  EXPECT_FLOAT_EQ(scroller->scroll->offset[1], step);
  for (int i = 0; i < 14; ++i) wait_ms(16);
  const float scrolled = scroller->scroll->offset[1];
  EXPECT_GT(scrolled, 205) << "the third text came up under the pointer";
  EXPECT_EQ(shown(*first), (R{0, 11}));
  EXPECT_EQ(shown(*second), (R{0, 11}));
  EXPECT_EQ(shown(*far), (R{0, 9}));

  mouse(PointerPhase::Up, 52, 195);
  for (int i = 0; i < 3; ++i) wait_ms(16);
  EXPECT_EQ(scroller->scroll->offset[1], scrolled) << "the release stops it";

  // Far past the bottom the speed is 64 a tick; the content ends at 800.
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 52, 300);
  for (int i = 0; i < 30; ++i) wait_ms(16);
  EXPECT_EQ(scroller->scroll->offset[1], 800) << "clamped to the end of the content";
}

// A drag step reuses what the thread keeps: once its storage has grown,
// moves that change the selection (its end texts staying the same, so
// the engine hears nothing new), and moves that do not, allocate nothing
// without a handler; with one, an unchanged report allocates nothing
// either.
TEST_F(ContainerSelectionTest, DragStepsAllocateNothingOnceTheirStorageHasGrown) {
  const auto step = [&](float x, float y) {
    (void)container_pointer_event(*surface, *container, nullptr, 1, x, y, 1, false);
  };
  const auto allocations_of = [&](auto&& moves) {
    const long before = qel_testing::thread_allocations();
    moves();
    return qel_testing::thread_allocations() - before;
  };
  const auto back_and_forth = [&] {
    for (int i = 0; i < 4; ++i) {
      step(62, 45);
      step(32, 45);
    }
  };
  for (const bool listens : {false, true}) {
    SCOPED_TRACE(listens ? "with a handler" : "without a handler");
    container->side.edit().event_flags = {};
    if (listens) container->side.edit().event_flags.low |= testing::handler_bit(rec::EventKind::SelectionChange);
    // Away from the scroll view's edges: no auto-scroll timer is armed.
    (void)container_pointer_event(*surface, *container, nullptr, 0, 12, 25, 1, false);
    back_and_forth();
    if (!listens) {
      EXPECT_EQ(allocations_of(back_and_forth), 0) << "moves that change the selection";
    }
    EXPECT_EQ(allocations_of([&] { step(33, 45); }), 0) << "a move that changes nothing";
    EXPECT_EQ(shown(*first), (R{0, 11}));
    EXPECT_EQ(shown(*second), (R{0, 2}));
    (void)container_pointer_event(*surface, *container, nullptr, 2, 33, 45, 1, false);
  }
}

// The selection reports the container's script hears (onSelectionChange)
// and the end nodes the engine hears, from the thread's engine end.
class SelectionReportsTest : public ContainerSelectionTest {
 protected:
  void SetUp() override {
    ContainerSelectionTest::SetUp();
    engine.emplace(*surface);
    listen(*container);
  }
  void TearDown() override {
    engine.reset();
    ContainerSelectionTest::TearDown();
  }
  static void listen(view::View& v) { v.side.edit().event_flags.low |= testing::handler_bit(rec::EventKind::SelectionChange); }

  struct Heard {
    rec::NodeId node;
    std::string text;
    double start;
    bool dragging;
    bool has_nodes;
    friend bool operator==(const Heard&, const Heard&) = default;
  };
  std::vector<Heard> heard() {
    std::vector<Heard> out;
    for (const rec::ElementEvent& e : engine->element_events()) {
      if (e.kind != rec::EventKind::SelectionChange) continue;
      const auto& f = std::get<rec::FieldList>(e.payload);
      out.push_back({e.target, *f.find<std::string>("text"), *f.find<double>("start"), *f.find<bool>("dragging"),
                     f.find<double>("anchorNode") != nullptr});
    }
    return out;
  }

  std::optional<testing::EngineEnd> engine;
};

TEST_F(SelectionReportsTest, TheScriptHearsEachChangeOnceAndTheReleaseEndsDragging) {
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 15, 15);
  EXPECT_EQ(heard(), std::vector<Heard>{}) << "a collapsed selection and a move within 3 DIPs say nothing";
  EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{4}}));
  mouse(PointerPhase::Move, 62, 45);
  const Heard dragging{3, "hello world\n\nsecon", 0, true, true};
  EXPECT_EQ(heard(), std::vector<Heard>{dragging});
  EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{4, 5}}));
  mouse(PointerPhase::Move, 63, 45);
  EXPECT_EQ(heard(), std::vector<Heard>{}) << "nothing changed";
  mouse(PointerPhase::Up, 63, 45);
  EXPECT_EQ(heard(), (std::vector<Heard>{{3, "hello world\n\nsecon", 0, false, true}}));
  // From the second text on: the start counts the first, its line feeds
  // and the blank line.
  mouse(PointerPhase::Down, 22, 45);
  mouse(PointerPhase::Move, 52, 45);
  mouse(PointerPhase::Up, 52, 45);
  EXPECT_EQ(heard(), (std::vector<Heard>{{3, "", 0, false, false}, {3, "eco", 14, true, true}, {3, "eco", 14, false, true}}));
}

TEST_F(SelectionReportsTest, WithoutAHandlerNothingIsSentButTheHighlightsShow) {
  container->side.edit().event_flags = {};
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 62, 45);
  mouse(PointerPhase::Up, 62, 45);
  EXPECT_EQ(heard(), std::vector<Heard>{});
  EXPECT_EQ(shown(*first), (R{0, 11}));
  EXPECT_EQ(shown(*second), (R{0, 5}));
}

// A press in another container ends the old gesture: its script hears an
// empty selection, the engine that no end nodes remain.
TEST_F(SelectionReportsTest, APressInAnotherContainerTellsTheOldOneItsSelectionIsEmpty) {
  view::ViewRef other = add(*surface->root_view, 20, {0, 220, 400, 60});
  other->side.edit().semantics.edit().selectable = 1;
  listen(*other);
  view::ViewRef note = add(*other, 21, {10, 10, 300, 20}, view::ViewKind::Text);
  note->text = first->text;
  mouse(PointerPhase::Down, 12, 15, 2);
  mouse(PointerPhase::Up, 12, 15, 2);
  ASSERT_EQ(heard(), (std::vector<Heard>{{3, "hello", 0, true, true}, {3, "hello", 0, false, true}}));
  (void)engine->node_lists();
  mouse(PointerPhase::Down, 12, 235);
  EXPECT_EQ(heard(), (std::vector<Heard>{{3, "", 0, false, false}}));
  EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{}, {21}}));
  EXPECT_EQ(shown(*first), std::nullopt);
}

// Select all covers every piece as one report. Asked again once the
// container has no pieces left, the selection it still had goes: the
// highlights, the end nodes and the script's selection. Asked in another,
// empty container, the old gesture ends and so does a text's own selection.
TEST_F(SelectionReportsTest, SelectAllCoversEveryPieceAndWithoutPiecesLeavesNoSelection) {
  (void)engine->node_lists();
  select_all(surface->key, *container);
  EXPECT_EQ(shown(*first), (R{0, 11}));
  EXPECT_EQ(shown(*second), (R{0, 11}));
  EXPECT_EQ(shown(*far), (R{0, 9}));
  EXPECT_EQ(heard(), (std::vector<Heard>{{3, "hello world\n\nsecond line\n\nfar below", 0, false, true}}));
  EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{4, 6}}));
  select_all(surface->key, *container);
  EXPECT_EQ(heard(), std::vector<Heard>{}) << "the same selection again says nothing";
  EXPECT_EQ(engine->node_lists(), std::vector<std::vector<rec::NodeId>>{});
  {
    SCOPED_TRACE("the container's texts are gone");
    for (const view::ViewRef& v : {first, second, far}) view::remove_from_parent(*v);
    select_all(surface->key, *container);
    EXPECT_EQ(shown(*first), std::nullopt);
    EXPECT_EQ(shown(*far), std::nullopt);
    EXPECT_EQ(heard(), (std::vector<Heard>{{3, "", 0, false, false}}));
    EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{}}));
  }
  for (const view::ViewRef& v : {first, second, far}) view::insert_child(*container, *v, nullptr);
  view::ViewRef empty = add(*surface->root_view, 20, {0, 220, 400, 60});
  empty->side.edit().semantics.edit().selectable = 1;
  listen(*empty);
  {
    SCOPED_TRACE("another container without texts ends the gesture");
    select_all(surface->key, *container);
    ASSERT_EQ(shown(*far), (R{0, 9}));
    (void)heard();
    (void)engine->node_lists();
    select_all(surface->key, *empty);
    EXPECT_EQ(shown(*first), std::nullopt);
    EXPECT_EQ(shown(*far), std::nullopt);
    EXPECT_EQ(heard(), (std::vector<Heard>{{3, "", 0, false, false}}));
    EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{}}));
  }
  {
    SCOPED_TRACE("and a text's own selection");
    view::ViewRef outside = add(*surface->root_view, 7, {0, 290, 300, 10}, view::ViewKind::Text);
    outside->text = view::TextContent{};
    outside->text->selection.emplace();
    set_selection(*outside, R{0, 3});
    select_all(surface->key, *empty);
    EXPECT_EQ(shown(*outside), std::nullopt);
    EXPECT_FALSE(selection_owner());
    EXPECT_EQ(heard(), std::vector<Heard>{});
  }
}

// Only ids that fit in 32 bits are node ids; a report for a window with no
// surface goes nowhere.
TEST_F(SelectionReportsTest, ASelectedNodesReportLeavesOutIdsOf32BitsAndMore) {
  (void)engine->node_lists();
  const std::vector<std::uint64_t> ids = {7, std::uint64_t{1} << 32, 0xFFFFFFFFu, ~std::uint64_t{0}, 9};
  surface::report_selected_nodes(surface->key, ids);
  surface::report_selected_nodes(surface->key + 1000, ids);
  EXPECT_EQ(engine->node_lists(), (std::vector<std::vector<rec::NodeId>>{{7, 0xFFFFFFFFu, 9}}));
}

// Copying a dragged selection puts its text and, for its linked and bold
// words, an HTML fragment on the clipboard; the selection stays, and a copy
// for another container copies nothing.
TEST_F(SelectionReportsTest, ACopyPutsTheSelectedTextAndItsHtmlOnTheClipboard) {
  os::clipboard::testing::reset_for_testing();
  auto params = std::make_shared<qel_core::text::TextParams>(*first->text->params);
  qel_core::text::TextRunStyle bold;
  bold.weight = 700;
  params->styled.runs = {{{}, 0, 6}, {bold, 6, 11}};
  params->styled.links = {{0, 5, std::make_shared<const std::string>("https://a.example/?q=\"x\"")}};
  first->text->params = params;
  mouse(PointerPhase::Down, 12, 15);
  mouse(PointerPhase::Move, 62, 45);
  mouse(PointerPhase::Up, 62, 45);
  EXPECT_FALSE(copy_selection(surface->key, *scroller));
  EXPECT_FALSE(clipboard::read_text());
  EXPECT_TRUE(copy_selection(surface->key, *container));
  EXPECT_EQ(clipboard::read_text(), "hello world\n\nsecon");
  EXPECT_EQ(clipboard::read_html(),
            "<meta charset=\"utf-8\"><p><a href=\"https://a.example/?q=&quot;x&quot;\">hello</a> <b>world</b></p>"
            "<p>secon</p>");
  EXPECT_EQ(shown(*first), (R{0, 11}));
  EXPECT_EQ(shown(*second), (R{0, 5}));
  // Plain text alone: no HTML.
  first->text->params = std::make_shared<qel_core::text::TextParams>(*second->text->params);
  EXPECT_TRUE(copy_selection(surface->key, *container));
  EXPECT_FALSE(clipboard::read_html());
  EXPECT_EQ(clipboard::read_text(), "second line\n\nsecon");
  os::clipboard::testing::reset_for_testing();
}

// Pressable text keeps its press; its drag selects only past 10 DIPs.
TEST_F(SelectionReportsTest, APressOnPressableTextIsNotClaimedAndItsDragNeedsTenDips) {
  first->side.edit().event_flags.low |= testing::handler_bit(rec::EventKind::Press);
  EXPECT_FALSE(container_pointer_event(*surface, *container, first.get(), 0, 12, 15, 1, false));
  EXPECT_FALSE(container_pointer_event(*surface, *container, first.get(), 1, 22, 15, 1, false)) << "10 DIPs";
  EXPECT_EQ(shown(*first), std::nullopt);
  EXPECT_TRUE(container_pointer_event(*surface, *container, first.get(), 1, 23, 15, 1, false));
  EXPECT_EQ(shown(*first), (R{0, 1}));
  EXPECT_TRUE(container_pointer_event(*surface, *container, first.get(), 2, 23, 15, 1, false)) << "it dragged";
}

// A press on the right half of a link's last letter is on the link: the
// cluster under the point decides, not the caret nearest to it (which lies
// after the link), so a short drag from there is still the link's.
TEST_F(SelectionReportsTest, APressOnTheRightHalfOfALinksLastLetterIsOnTheLink) {
  auto params = std::make_shared<qel_core::text::TextParams>(*first->text->params);
  qel_core::text::TextSpan link;
  const std::uint16_t press = 1;  // a Press handler
  std::memcpy(link.identity, &press, sizeof press);
  link.start = 6;  // "world": glyphs 6..10, the last one at x 110..120
  link.end = 11;
  params->styled.spans.push_back(link);
  first->text->params = params;
  EXPECT_FALSE(container_pointer_event(*surface, *container, first.get(), 0, 117, 15, 1, false));
  EXPECT_FALSE(container_pointer_event(*surface, *container, first.get(), 1, 123, 15, 1, false))
      << "6 DIPs from a link press are not a drag yet";
  EXPECT_EQ(shown(*first), std::nullopt);
}

// After a double press a drag to the left extends word by word and keeps
// the first word whole: the anchor moves to its end.
TEST_F(SelectionReportsTest, ADoublePressDraggedLeftExtendsWordByWord) {
  mouse(PointerPhase::Down, 112, 45, 2);
  EXPECT_EQ(shown(*second), (R{7, 11}));
  mouse(PointerPhase::Move, 32, 45, 2);
  EXPECT_EQ(shown(*second), (R{0, 11}));
  mouse(PointerPhase::Move, 72, 15, 2);
  EXPECT_EQ(shown(*first), (R{6, 11}));
  std::optional<SelectionGesture> g = take_selection_gesture();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->anchor, (SelectionPoint{1, 11}));
  EXPECT_EQ(g->focus, (SelectionPoint{0, 6}));
  put_selection_gesture(std::move(*g));
}

// A timer that cannot be set leaves the gesture unarmed: the next move
// arms it and the view scrolls.
TEST_F(SelectionReportsTest, AnAutoScrollTimerThatFailsIsArmedAgainByTheNextMove) {
  mouse(PointerPhase::Down, 12, 15);
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  mouse(PointerPhase::Move, 52, 190);
  wait_ms(16);
  EXPECT_EQ(scroller->scroll->offset[1], 0);
  mouse(PointerPhase::Move, 52, 191);
  wait_ms(16);
  EXPECT_FLOAT_EQ(scroller->scroll->offset[1], 12 + 52 * 7.0f / 96) << "9 DIPs inside the bottom edge";
}

}  // namespace
}  // namespace qel_platform_windows::selectable_view
