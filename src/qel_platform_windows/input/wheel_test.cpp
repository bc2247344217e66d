// The wheel road through a window's view tree: wheel records go through
// `wheel_input` as the window procedure hands them over; the scroll views'
// phases and the engine's end of the link show what happened.
#include "qel_platform_windows/input/wheel.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/clock/source.h"
#include "os/testing/fault.h"
#include "os/window/metrics.h"
#include "os/window/timers.h"
#include "os/window/window_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/native/component.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/text_input/field_scroll.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/appliers.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::input {
namespace {

namespace vu = qel_core::records;
using vu::EventKind;

using testing::handler_bit;

// Wheel (78) sits in the high word of a view's handler set.
constexpr std::uint64_t kWheelHigh = std::uint64_t{1} << (static_cast<unsigned>(EventKind::Wheel) - 64);
// One notch of a wheel with three system lines: 3 x 16 DIPs.
constexpr float kNotch = 48;

// A window whose root (400 x 300) holds the views a test adds, on a manual
// clock, with the engine's end of the link kept.
class Wheel : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    os::clock::install(clock);
    surface = surface_with_window();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(*surface);
  }
  void TearDown() override {
    surface->frame_callbacks.borrow_mut()->clear();
    surface.reset();
    reset_field_services();
    timer::reset_for_testing();
    os::testing::clear_faults();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }

  view::ViewRef add(view::View& parent, vu::NodeId id, view::RectF frame, std::uint64_t handlers = 0,
                    view::ViewKind kind = view::ViewKind::Plain) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    v->side.edit().event_flags.low = handlers;
    view::insert_child(parent, *v, nullptr);
    return v;
  }
  // A scroll view over content of `content` DIPs along its axis.
  view::ViewRef scroller(view::View& parent, vu::NodeId id, view::RectF frame, float content, bool horizontal = false,
                         std::uint64_t handlers = 0) {
    view::ViewRef v = add(parent, id, frame, handlers, view::ViewKind::Scroll);
    v->scroll = std::make_unique<view::ScrollState>();
    v->scroll->horizontal = horizontal;
    v->scroll->content_size = horizontal ? view::Vec2{content, frame.height} : view::Vec2{frame.width, content};
    return v;
  }

  // A multi-line field (2) of 200 x 40 at (10, 10) holding 30 lines, its
  // caret at the end, so its text is scrolled to the bottom.
  view::ViewRef multiline_field() {
    view::ViewRef v = add(*surface->root_view, 2, {10, 10, 200, 40}, 0, view::ViewKind::Input);
    text_input::create_field(*v, surface->key);
    if (!v->text_field->pair) return v;
    auto props = std::make_shared<qel_core::tree::InputProps>();
    props->record.multiline = 1;
    text_input::set_props(*v, props);
    text_input::update_client_rect(*v->text_field, 200, 40);
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line\n";
    (void)text_input::set_value(*v, lines, 1);
    return v;
  }

  double now_s() const { return std::chrono::duration<double>(clock->now() - surface->origin).count(); }
  void wait_ms(int ms) {
    clock->advance(std::chrono::milliseconds(ms));
    for (int i = 0; i < 5; ++i) run_loop::pump_waiting();
  }
  // A wheel record now at (x, y); modifiers shift, control, alt, meta.
  void wheel(float x, float y, float dx, float dy, bool precise = false, std::array<std::uint8_t, 4> mods = {}) {
    wheel_input(*surface, WheelInput{.time = now_s(), .x = x, .y = y, .dx = dx, .dy = dy, .modifiers = mods,
                                     .precise = static_cast<std::uint8_t>(precise ? 1 : 0)});
  }

  using Heard = vu::ElementEvent;
  std::vector<Heard> heard() { return engine->element_events(); }
  using Kinds = std::vector<std::pair<vu::NodeId, EventKind>>;
  Kinds kinds() {
    Kinds out;
    for (const Heard& h : heard()) out.emplace_back(h.target, h.kind);
    return out;
  }

  // Where a notched wheel animates the view to, or none.
  // Where a running animation or wheel curve heads.
  static std::optional<float> heading(const view::View& v, std::size_t axis = 1) {
    if (const auto* a = std::get_if<view::ScrollAnimationPhase>(&v.scroll->phase_data)) return a->to[axis];
    const auto* w = std::get_if<view::WheelPhase>(&v.scroll->phase_data);
    if (w == nullptr || w->curve_duration <= 0) return std::nullopt;
    return w->target[axis];
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + std::chrono::hours(1));
  surface::SurfaceRef surface;
  std::optional<testing::EngineEnd> engine;
};

// The system's lines per notch, read once per thread: none is one line,
// page scrolling and anything above 20 are 20.
TEST(WheelLines, TheSystemSettingIsKeptWithinOneToTwenty) {
  os::window::SystemParameter saved;
  ASSERT_TRUE(os::window::system_parameters(os::window::SPI_GETWHEELSCROLLLINES, saved));
  struct Case {
    std::uint32_t setting;
    std::uint32_t lines;
  };
  for (const Case c : {Case{0, 1}, Case{3, 3}, Case{20, 20}, Case{100, 20}, Case{os::window::WHEEL_PAGESCROLL, 20}}) {
    os::window::SystemParameter p;
    p.value = c.setting;
    ASSERT_TRUE(os::window::system_parameters(os::window::SPI_SETWHEELSCROLLLINES, p));
    reset_wheel_lines_for_testing();
    EXPECT_EQ(wheel_scroll_lines(), c.lines) << c.setting;
    // Cached: a later change is not read until the cache is reset.
    p.value = 7;
    ASSERT_TRUE(os::window::system_parameters(os::window::SPI_SETWHEELSCROLLLINES, p));
    EXPECT_EQ(wheel_scroll_lines(), c.lines) << c.setting;
  }
  ASSERT_TRUE(os::window::system_parameters(os::window::SPI_SETWHEELSCROLLLINES, saved));
  reset_wheel_lines_for_testing();
}

TEST_F(Wheel, NotchesWithinTheLatchKeepTheirViewAndALaterOneFindsTheViewUnderThePointer) {
  // A page with a nested list in its lower half.
  view::ViewRef page = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
  view::ViewRef nested = scroller(*page, 4, {0, 150, 200, 100}, 1000);
  wheel(50, 50, 0, kNotch);
  ASSERT_EQ(heading(*page), kNotch);
  // 150 ms later over the nested list: the turn stays with the page.
  wait_ms(150);
  wheel(50, 200, 0, kNotch);
  EXPECT_EQ(heading(*page), 2 * kNotch);
  EXPECT_EQ(heading(*nested), std::nullopt);
  // 250 ms after that the list under the pointer takes the wheel.
  wait_ms(250);
  wheel(50, 200, 0, kNotch);
  EXPECT_EQ(heading(*nested), kNotch);
}

TEST_F(Wheel, TheWheelFindsTheInnermostViewThatCanMoveItsWay) {
  struct Case {
    const char* what;
    float dx, dy;
    float list_offset;  // where the horizontal list stands
    bool page_moves, list_moves;
  };
  const Case cases[] = {
      {"a vertical wheel over a horizontal list scrolls the page", 0, kNotch, 0, true, false},
      {"a horizontal wheel scrolls the list", kNotch, 0, 0, false, true},
      {"a list at its end takes no horizontal wheel, nor does its vertical page", kNotch, 0, 800, false, false},
      {"a page at its start does not take a notch away from the user", 0, -kNotch, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef page = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
    view::ViewRef list = scroller(*page, 4, {0, 0, 200, 100}, 1000, true);
    list->scroll->offset = {c.list_offset, 0};
    wheel(50, 50, c.dx, c.dy);
    EXPECT_EQ(heading(*page).has_value(), c.page_moves);
    EXPECT_EQ(heading(*list, 0).has_value(), c.list_moves);
    view::remove_from_parent(*page);
    surface->wheel = {};
  }
}

TEST_F(Wheel, ALineOfTheViewsOwnHeightReplacesTheSystemsSixteenDips) {
  struct Case {
    float line_height;
    float moved;
  };
  for (const Case c : {Case{40, 120}, Case{0, 48}}) {
    view::ViewRef list = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
    list->scroll->config.wheel_line_height = c.line_height;
    wheel(50, 50, 0, kNotch);
    EXPECT_EQ(heading(*list), c.moved) << c.line_height;
    view::remove_from_parent(*list);
    surface->wheel = {};
  }
}

TEST_F(Wheel, ASmoothWheelAnimatesUnlessTheViewSnaps) {
  struct Case {
    const char* what;
    std::uint8_t smooth, paging;
    bool animates;
  };
  const Case cases[] = {
      {"smooth", 1, 0, true},
      {"smooth but paging", 1, 1, false},
      {"paging", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef list = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
    vu::ScrollConfig config;
    config.smooth_wheel = c.smooth;
    config.paging = c.paging;
    view::set_scroll_config(*list, config);
    wheel(50, 50, 0, kNotch);
    EXPECT_EQ(heading(*list), c.animates ? std::optional<float>(kNotch) : std::nullopt);
    if (!c.animates) {
      EXPECT_FLOAT_EQ(list->scroll->offset[1], kNotch) << "moved at once";
    }
    view::remove_from_parent(*list);
    surface->wheel = {};
  }
}

TEST_F(Wheel, QuickNotchesAddUpTowardsOneTarget) {
  view::ViewRef list = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
  for (int i = 0; i < 3; ++i) {
    wheel(50, 50, 0, kNotch);
    wait_ms(20);
  }
  EXPECT_EQ(heading(*list), 3 * kNotch) << "each notch goes on from where the animation heads";
}

TEST_F(Wheel, AWheelHandlerHearsTheTurnInLinesOrPoints) {
  add(*surface->root_view, 2, {0, 0, 100, 100})->side.edit().event_flags.high = kWheelHigh;
  struct Case {
    const char* what;
    float dx, dy;
    bool precise;
    std::array<std::uint8_t, 4> mods;
    std::uint32_t lines;
    vu::PointF delta;
  };
  const Case cases[] = {
      {"one notch away from the user", 0, -kNotch, false, {}, 1, {0, -3}},
      {"a touchpad in DIPs", 3.5f, -7.25f, true, {}, 0, {3.5f, -7.25f}},
      {"Shift keeps the vertical delta in the event", 0, kNotch, false, {1, 0, 0, 0}, 1, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    surface->wheel = {};
    wheel(30, 40, c.dx, c.dy, c.precise, c.mods);
    const std::vector<Heard> h = heard();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].target, 2u);
    EXPECT_EQ(h[0].kind, EventKind::Wheel);
    const auto* p = std::get_if<vu::WheelPayload>(&h[0].payload);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lines, c.lines);
    EXPECT_EQ(p->delta, c.delta);
    EXPECT_EQ(p->position, (vu::PointF{30, 40}));
    EXPECT_EQ(p->page_position, (vu::PointF{30, 40}));
    EXPECT_EQ(p->modifiers.shift, c.mods[0] != 0);
  }
}

TEST_F(Wheel, AHandlerOutsideScrollViewsOwnsTheTurnOneInsideShares) {
  // The handler's view beside a scroll view, and one inside another.
  add(*surface->root_view, 2, {0, 0, 100, 100})->side.edit().event_flags.high = kWheelHigh;
  view::ViewRef beside = scroller(*surface->root_view, 3, {100, 0, 100, 300}, 3000);
  view::ViewRef list = scroller(*surface->root_view, 5, {200, 0, 200, 300}, 3000);
  add(*list, 6, {0, 0, 100, 100})->side.edit().event_flags.high = kWheelHigh;

  wheel(30, 40, 0, kNotch);
  wait_ms(100);
  // The pointer moved onto the scroll view: the notch still goes to node 2.
  wheel(150, 40, 0, kNotch);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::Wheel}, {2, EventKind::Wheel}}));
  EXPECT_EQ(heading(*beside), std::nullopt) << "nothing scrolls while the handler owns the turn";

  wait_ms(300);
  wheel(250, 40, 0, kNotch);
  EXPECT_EQ(kinds(), (Kinds{{6, EventKind::Wheel}}));
  EXPECT_EQ(heading(*list), kNotch) << "the scroll view around the handler scrolls as well";
}

TEST_F(Wheel, AHandlerOwnsOnlyATurnAlongTheAxisItLaysOutOn) {
  constexpr vu::LayoutAxis kRow{.tag = 0, .a = 0};
  constexpr vu::LayoutAxis kColumn{.tag = 0, .a = 2};
  struct Case {
    const char* what;
    vu::LayoutAxis axis;
    float dx, dy;
    bool control;
    bool owns;
  };
  const Case cases[] = {
      {"a column under a vertical wheel", kColumn, 0, kNotch, false, true},
      {"a row under a horizontal wheel", kRow, kNotch, 0, false, true},
      {"a row under a vertical wheel", kRow, 0, kNotch, false, false},
      {"a column under a horizontal wheel", kColumn, kNotch, 0, false, false},
      {"a row under a vertical wheel with Control", kRow, 0, kNotch, true, true},
      {"no layout", vu::LayoutAxis{}, kNotch, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef first = add(*surface->root_view, 2, {0, 0, 100, 100});
    view::ViewRef second = add(*surface->root_view, 3, {100, 0, 100, 100});
    for (view::View* v : {first.get(), second.get()}) {
      v->side.edit().event_flags.high = kWheelHigh;
      v->paint_props.edit().layout_axis = c.axis;
    }
    const std::array<std::uint8_t, 4> mods{0, static_cast<std::uint8_t>(c.control ? 1 : 0), 0, 0};
    wheel(30, 30, c.dx, c.dy, false, mods);
    wait_ms(50);
    // The pointer moved onto the second view: an owned turn stays with the
    // first.
    wheel(130, 30, c.dx, c.dy, false, mods);
    EXPECT_EQ(kinds(), (Kinds{{2, EventKind::Wheel}, {c.owns ? 2u : 3u, EventKind::Wheel}}));
    view::remove_from_parent(*first);
    view::remove_from_parent(*second);
    surface->wheel = {};
  }
}

TEST(LayoutAxis, TheFlexDirectionDecidesThenTheGridFlowThenTheHints) {
  struct Case {
    vu::LayoutAxis record;
    std::uint8_t axis;
  };
  const Case cases[] = {
      {{}, kAxisNone},
      {{.tag = 2, .a = 0}, kAxisNone},
      {{.tag = 0, .a = 0}, kAxisHorizontal},
      {{.tag = 0, .a = 1}, kAxisHorizontal},
      {{.tag = 0, .a = 2}, kAxisVertical},
      {{.tag = 1, .a = 3}, kAxisVertical},
      {{.tag = 0, .b = 1}, kAxisHorizontal},
      {{.tag = 0, .b = 2}, kAxisVertical},
      {{.tag = 0, .p = 1}, kAxisVertical},
      {{.tag = 0, .p = 1, .r = 1}, kAxisNone},
      {{.tag = 0, .q = 2, .r = 1}, kAxisHorizontal},
      {{.tag = 0, .q = 3, .r = 1}, kAxisNone},
      {{.tag = 0, .q = 1}, kAxisVertical},
      {{.tag = 0}, kAxisNone},
      {{.tag = 1}, kAxisHorizontal},
      {{.tag = 1, .q = 1}, kAxisNone},
      {{.tag = 1, .p = 1}, kAxisNone},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(layout_axis(cases[i].record), cases[i].axis) << "case " << i;
  }
}

TEST_F(Wheel, ATouchpadGestureIsOneDragOfItsScrollView) {
  const std::uint64_t drag = handler_bit(EventKind::ScrollDragStart) | handler_bit(EventKind::ScrollDragEnd);
  view::ViewRef list = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000, false, drag);
  for (int i = 0; i < 4; ++i) {
    wheel(50, 50, 0, 10, true);
    wait_ms(40);
  }
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::ScrollDragStart}}));
  EXPECT_FLOAT_EQ(list->scroll->offset[1], 40) << "a precise device scrolls at once";
  // 150 ms after the last event (40 of them passed) the drag ends.
  wait_ms(100);
  EXPECT_EQ(kinds(), Kinds{});
  wait_ms(20);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::ScrollDragEnd}}));
  EXPECT_FALSE(surface->wheel.sequence.has_value());
  EXPECT_FALSE(surface->wheel.sequence_timer_armed);
}

TEST_F(Wheel, ASequenceWithoutItsTimerEndsAtTheNextEventAfterItsIdleTime) {
  qel_testing::CapturingLogger log;
  const std::uint64_t drag = handler_bit(EventKind::ScrollDragStart) | handler_bit(EventKind::ScrollDragEnd);
  scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000, false, drag);
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  wheel(50, 50, 0, 10, true);
  EXPECT_NE(std::ranges::find(log.lines, "WARN qel::input: SetTimer failed"), log.lines.end());
  EXPECT_FALSE(surface->wheel.sequence_timer_armed);
  wait_ms(100);
  wheel(50, 50, 0, 10, true);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::ScrollDragStart}})) << "still the same gesture";
  wait_ms(200);
  wheel(50, 50, 0, 10, true);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::ScrollDragEnd}, {3, EventKind::ScrollDragStart}}));
  wait_ms(200);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::ScrollDragEnd}})) << "the new sequence has its timer";
}

TEST_F(Wheel, ControlWithTheWheelPinchesTheViewThatTakesPinches) {
  const std::uint64_t pinch = handler_bit(EventKind::PinchStart) | handler_bit(EventKind::PinchEnd) |
                              handler_bit(EventKind::RotationStart) | handler_bit(EventKind::RotationEnd);
  add(*surface->root_view, 2, {0, 0, 100, 100}, pinch);
  const auto scale_of = [](const Heard& h) {
    const auto* f = std::get_if<vu::FieldList>(&h.payload);
    const double* s = f != nullptr ? f->find<double>("scale") : nullptr;
    return s != nullptr ? *s : -1.0;
  };
  const std::array<std::uint8_t, 4> control{0, 1, 0, 0};
  wheel(30, 30, 0, -kNotch, false, control);
  std::vector<Heard> h = heard();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].kind, EventKind::PinchStart);
  EXPECT_DOUBLE_EQ(scale_of(h[0]), 1);
  wait_ms(100);
  wheel(30, 30, 0, -kNotch, false, control);
  wait_ms(299);
  EXPECT_TRUE(heard().empty()) << "the first notch's timer does not end the zoom";
  wait_ms(2);
  h = heard();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].kind, EventKind::PinchEnd);
  EXPECT_NEAR(scale_of(h[0]), 1.21, 1e-5);

  // A zoom whose end timer cannot be set ends with its notch.
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  wheel(30, 30, 0, -kNotch, false, control);
  h = heard();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].kind, EventKind::PinchEnd);
  EXPECT_NEAR(scale_of(h[1]), 1.1, 1e-5);
  EXPECT_FALSE(surface->wheel.zoom.has_value());
}

TEST_F(Wheel, ControlWithNothingToZoomScrolls) {
  view::ViewRef list = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
  wheel(50, 50, 0, kNotch, false, {0, 1, 0, 0});
  EXPECT_EQ(heading(*list), kNotch);
}

TEST_F(Wheel, AMultiLineFieldScrollsByWholePixelsWithinItsText) {
  view::ViewRef v = multiline_field();
  ASSERT_TRUE(v->text_field->pair);
  const auto position = [&] { return text_field_scroll_state(*v->text_field)->position; };
  const std::int32_t largest = text_field_scroll_state(*v->text_field)->largest;
  ASSERT_GT(largest, 40);
  // The new value's caret at its end scrolled the field down.
  EXPECT_EQ(position(), largest);
  wheel(50, 20, 0, -100000);
  EXPECT_EQ(position(), 0);
  wheel(50, 20, 0, 10.4f);
  EXPECT_EQ(position(), 10) << "rounded to a whole pixel";
  wheel(50, 20, 0, 100000);
  EXPECT_EQ(position(), largest);
  // A single-line field takes no wheel.
  text_input::set_props(*v, std::make_shared<qel_core::tree::InputProps>());
  surface->wheel = {};
  EXPECT_FALSE(wheel_target_at(*surface, 50, 20, 0, 10));
}

// A multi-line field (2) with its built-in bar laid over its right edge:
// the bar (3, a sibling after the field) and its thumb (4) stand in for
// the field, so a wheel over them scrolls the field's text; a bar whose
// field is gone, or that names no field, takes the wheel for nothing.
TEST_F(Wheel, AWheelOverAFieldsBuiltInBarScrollsTheField) {
  view::ViewRef v = multiline_field();
  ASSERT_TRUE(v->text_field->pair);
  view::ViewRef bar = add(*surface->root_view, 3, {202, 10, 8, 40});
  (void)add(*bar, 4, {0, 20, 8, 20});
  surface->mount_table.borrow_mut()->views.insert_or_assign(2, v);
  const auto position = [&] { return text_field_scroll_state(*v->text_field)->position; };
  const std::int32_t largest = position();
  ASSERT_GT(largest, 40);
  struct Case {
    const char* name;
    std::optional<vu::NodeId> target;
    float y;
    bool scrolls;
  };
  const Case cases[] = {
      {"over the bar's track", 2, 15, true},
      {"over the thumb", 2, 45, true},
      {"a bar naming no view", std::nullopt, 15, false},
      {"a bar naming a view the window does not hold", 9, 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bar->paint_props.edit().scroll_target = c.target;
    text_input::scroll_to(*v, static_cast<float>(largest));
    surface->wheel = {};
    wheel(206, c.y, 0, -kNotch);
    EXPECT_EQ(position() < largest, c.scrolls);
    EXPECT_EQ(wheel_target_at(*surface, 206, c.y, 0, -kNotch) == v, c.scrolls);
  }
}

// A native component's instance that takes every wheel.
class WheelTaker final : public native::NativeInstance {
 public:
  bool wheel(const native::NativeWheel& w) override {
    taken.push_back({w.x, w.y, w.dy});
    return true;
  }
  std::vector<std::array<float, 3>> taken;
};

TEST_F(Wheel, ANativeComponentThatTakesTheWheelKeepsItFromScriptAndScrolling) {
  view::ViewRef list = scroller(*surface->root_view, 3, {0, 0, 200, 300}, 3000);
  list->side.edit().event_flags.high = kWheelHigh;
  view::ViewRef component = add(*list, 7, {20, 20, 100, 100}, 0, view::ViewKind::NativeComponent);
  const native::NativeHostRef host = native::attach_native_host(*surface, *component);
  auto taker = std::make_unique<WheelTaker>();
  WheelTaker* seen = taker.get();
  host->instance.replace(std::move(taker));
  wheel(50, 60, 0, kNotch);
  EXPECT_EQ(seen->taken, (std::vector<std::array<float, 3>>{{30, 40, kNotch}}));
  EXPECT_EQ(kinds(), Kinds{});
  EXPECT_EQ(heading(*list), std::nullopt);
  surface->native_hosts.borrow_mut()->clear();
}

}  // namespace
}  // namespace qel_platform_windows::input
