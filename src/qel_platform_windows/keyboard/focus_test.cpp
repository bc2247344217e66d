// The keyboard focus of views over a surface with its main window: what
// the engine's end of the link hears (element events and the views' state
// reports), where scroll views head, and what automation is told.
#include "qel_platform_windows/keyboard/focus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/window/window_values.h"
#include "qel_core/text/text_system.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/automation_events.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/context_menu.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::keyboard {
namespace {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;
using vu::EventKind;

using testing::handler_bit;
constexpr std::uint64_t kButton = handler_bit(EventKind::Press) | handler_bit(EventKind::Focus) | handler_bit(EventKind::Blur);

// What the engine heard, in order: element events as (node, kind) and the
// views' state reports as (node, flags).
struct Heard {
  std::vector<std::pair<vu::NodeId, EventKind>> events;
  std::vector<std::pair<vu::NodeId, std::uint16_t>> states;
  friend bool operator==(const Heard&, const Heard&) = default;
};

// Element automation stands for a view with: the nearest view that
// handles Press, itself included.
class RecordingAutomation final : public surface::AutomationEvents {
 public:
  view::View* element_of(view::View& view) override {
    for (view::View* v = &view; v != nullptr; v = v->parent()) {
      if (v->side->event_flags.has(EventKind::Press)) return v;
    }
    return nullptr;
  }
  void raise_focus_changed(std::uint64_t surface_key, view::View& element) override {
    focus_raised.emplace_back(surface_key, element.node_id);
  }
  void raise_view_changes(surface::Surface&, std::span<const view::ViewRef>, bool) override {}
  std::vector<std::pair<std::uint64_t, vu::NodeId>> focus_raised;
};

class KeyboardFocus : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(link_engine(*surface));
  }
  void TearDown() override {
    surface::set_automation_events(nullptr);
    os::accessibility::testing::set_clients_listening(false);
    surface->frame_callbacks.borrow_mut()->clear();
    surface.reset();
    UiFixture::TearDown();
  }

  view::ViewRef add(view::View& parent, vu::NodeId id, view::RectF frame, std::uint64_t handlers,
                    view::ViewKind kind = view::ViewKind::Plain) {
    return testing::add_view(*surface, parent, id, frame, handlers, kind);
  }
  view::ViewRef add_field(view::View& parent, vu::NodeId id) {
    view::ViewRef field = add(parent, id, {0, 200, 200, 40}, kButton, view::ViewKind::Input);
    field->text_field = std::make_unique<text_input::TextField>();
    return field;
  }
  view::ViewRef add_list(view::View& parent, vu::NodeId id, view::RectF frame, float content_height) {
    view::ViewRef list = add(parent, id, frame, 0, view::ViewKind::Scroll);
    list->scroll->content_size = {frame.width, content_height};
    return list;
  }

  Heard heard() {
    Heard out;
    while (auto e = engine->try_recv()) {
      if (auto* m = std::get_if<ee::ElementEventMessage>(&e->payload)) {
        out.events.emplace_back(m->event.target, m->event.kind);
      } else if (auto* s = std::get_if<ee::InteractionState>(&e->payload)) {
        out.states.emplace_back(s->target, s->state);
      }
    }
    return out;
  }

  // Outlives the surface, whose views may still repaint as they go.
  view::testing::TestWindow second_window{7};
  surface::SurfaceRef surface;
  std::optional<qel_util::Receiver<ee::EngineEvent>> engine;
};

TEST_F(KeyboardFocus, FocusMovesBetweenViewsOfAWindowAndRefocusingSendsNothing) {
  view::ViewRef a = add(*surface->root_view, 2, {0, 0, 100, 40}, kButton);
  view::ViewRef b = add(*surface->root_view, 3, {0, 50, 100, 40}, kButton);
  focus_view(*surface, *a, false);
  EXPECT_EQ(heard(), (Heard{{{2, EventKind::Focus}}, {{2, 4}}}));
  focus_view(*surface, *a, false);
  EXPECT_EQ(heard(), Heard{}) << "the focused view is focused again";
  focus_view(*surface, *b, false);
  EXPECT_EQ(heard(), (Heard{{{2, EventKind::Blur}, {3, EventKind::Focus}}, {{2, 0}, {3, 4}}}));
  EXPECT_EQ(focused_view(*surface, 1), b);
  EXPECT_EQ(a->state_flags & view::kStateFocused, 0);
}

// A view that takes the focus takes it from the field of its own window
// first; a field in another window keeps it.
TEST_F(KeyboardFocus, AButtonTakesTheFocusFromAFieldOfItsWindowOnly) {
  view::ViewRef field = add_field(*surface->root_view, 5);
  view::ViewRef button = add(*surface->root_view, 2, {0, 0, 100, 40}, kButton);
  text_input::move_focus(*surface, field.get());
  (void)heard();
  focus_view(*surface, *button, false);
  EXPECT_EQ(heard().events, (std::vector<std::pair<vu::NodeId, EventKind>>{{5, EventKind::Blur}, {2, EventKind::Focus}}));
  EXPECT_FALSE(surface->window_tables.borrow()->focused_field);

  // A second window (root 7) with its own field.
  view::ViewRef root7 = mount::make_window_root(*surface->mount_table.borrow_mut(), *surface->window_tables.borrow_mut(),
                                                7, second_window.hook());
  root7->frame = {0, 0, 300, 300};
  view::ViewRef far_field = add_field(*root7, 8);
  text_input::move_focus(*surface, far_field.get());
  view::ViewRef other_button = add(*surface->root_view, 3, {0, 50, 100, 40}, kButton);
  (void)heard();
  focus_view(*surface, *other_button, false);
  EXPECT_EQ(heard().events, (std::vector<std::pair<vu::NodeId, EventKind>>{{2, EventKind::Blur}, {3, EventKind::Focus}}));
  EXPECT_EQ(surface->window_tables.borrow()->focused_field, far_field);
  // The field that takes the focus in window 7 leaves window 1's view alone.
  EXPECT_EQ(focused_view(*surface, 1), other_button);
}

TEST_F(KeyboardFocus, WhatCanTakeTheFocus) {
  view::ViewRef parent = add(*surface->root_view, 2, {0, 0, 300, 200}, 0);
  view::ViewRef v = add(*parent, 3, {0, 0, 100, 40}, handler_bit(EventKind::Press));
  ASSERT_TRUE(can_take_focus(*v));
  struct Case {
    const char* name;
    void (*change)(view::View& v, view::View& parent);
  };
  const Case cases[] = {
      {"focusable false over the Press handler", [](view::View& v, view::View&) { v.side.edit().semantics.edit().focusable = 0; }},
      {"unset without a Press handler", [](view::View& v, view::View&) { v.side.edit().event_flags = {}; }},
      {"disabled though focusable",
       [](view::View& v, view::View&) {
         v.side.edit().semantics.edit().focusable = 1;
         v.side.edit().semantics.edit().disabled = true;
       }},
      {"zero-sized", [](view::View& v, view::View&) { v.frame.height = 0; }},
      {"a hidden parent", [](view::View&, view::View& p) { p.paint_props.edit().hidden = true; }},
      {"a suppressed parent", [](view::View&, view::View& p) { p.suppressed = true; }},
      {"a parent without pointer events",
       [](view::View&, view::View& p) { p.paint_props.edit().pointer_events = view::kPointerNone; }},
      {"leaving with an exit animation",
       [](view::View& v, view::View&) {
         v.side.edit().animator = std::make_unique<view::ViewAnimator>();
         v.side->animator->exiting = true;
       }},
      {"an input view", [](view::View& v, view::View&) { v.kind = view::ViewKind::Input; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::ViewRef p = add(*surface->root_view, 10, {0, 0, 300, 200}, 0);
    view::ViewRef child = add(*p, 11, {0, 0, 100, 40}, handler_bit(EventKind::Press));
    c.change(*child, *p);
    EXPECT_FALSE(can_take_focus(*child));
    view::remove_from_parent(*p);
  }
  v->side.edit().event_flags = {};
  v->side.edit().semantics.edit().focusable = 1;
  EXPECT_TRUE(can_take_focus(*v)) << "focusable true needs no handler";
  view::remove_from_parent(*parent);
  EXPECT_FALSE(can_take_focus(*v)) << "out of every window";
}

// A focused view that can no longer take the focus is dropped, with its
// Blur, the next time its window's focus is read.
TEST_F(KeyboardFocus, AStaleFocusedViewIsDroppedWithBlurWhenRead) {
  const std::pair<const char*, void (*)(view::View&)> cases[] = {
      {"disabled", [](view::View& v) { v.side.edit().semantics.edit().disabled = true; }},
      {"hidden", [](view::View& v) { v.paint_props.edit().hidden = true; }},
      {"zero-sized", [](view::View& v) { v.frame.width = 0; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    view::ViewRef v = add(*surface->root_view, 2, {0, 0, 100, 40}, kButton);
    focus_view(*surface, *v, false);
    (void)heard();
    change(*v);
    EXPECT_FALSE(focused_view(*surface, 1));
    EXPECT_EQ(heard(), (Heard{{{2, EventKind::Blur}}, {{2, 0}}}));
    EXPECT_FALSE(focused_view(*surface, 1)) << "dropped once";
    EXPECT_EQ(heard(), Heard{});
    view::remove_from_parent(*v);
  }
}

// The script's focus and blur, and the batch that disables the focused
// view, through the surface's application of a frame's updates.
TEST_F(KeyboardFocus, TheScriptsFocusAndBlurAndADisablingBatchReachTheView) {
  const auto command = [](vu::NodeId node, ee::ViewCommandKind kind) {
    return vu::Command{node, vu::ViewCommand{ee::to_byte(kind), {}}};
  };
  const std::vector<vu::ViewUpdate> mount{
      vu::CreateView{2, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 2},
      vu::CreateView{3, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 3},
      vu::SetFrame{{0, 0, 100, 40}, 2},       vu::SetFrame{{0, 50, 100, 40}, 3},
      vu::SetEventMask{2, kButton, 0},        vu::SetEventMask{3, handler_bit(EventKind::Focus), 0},
      command(3, ee::ViewCommandKind::Focus), command(2, ee::ViewCommandKind::Focus)};
  (void)surface::apply_view_updates(*surface, mount);
  EXPECT_EQ(heard(), (Heard{{{2, EventKind::Focus}}, {{2, 4}}})) << "view 3 takes no focus";

  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{command(3, ee::ViewCommandKind::Blur)});
  EXPECT_EQ(heard(), Heard{}) << "a blur of a view without the focus";
  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{command(2, ee::ViewCommandKind::Blur)});
  EXPECT_EQ(heard(), (Heard{{{2, EventKind::Blur}}, {{2, 0}}}));

  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{command(2, ee::ViewCommandKind::Focus)});
  (void)heard();
  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{vu::SetSemantics{2, true, 2, {}}});
  EXPECT_EQ(heard(), (Heard{{{2, EventKind::Blur}}, {{2, 0}}})) << "the batch that disabled it drops it";
  EXPECT_FALSE(surface->window_tables.borrow()->focused_views.contains(1));
}

// A focused view that leaves its window loses its focused bit and hears
// Blur once the batch is applied; put back, it is not focused.
TEST_F(KeyboardFocus, AFocusedViewThatLeavesItsWindowHearsBlur) {
  const std::vector<vu::ViewUpdate> mount{
      vu::CreateView{2, vu::ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 2}, vu::SetFrame{{0, 0, 100, 40}, 2},
      vu::SetEventMask{2, kButton, 0},
      vu::Command{2, vu::ViewCommand{ee::to_byte(ee::ViewCommandKind::Focus), {}}}};
  (void)surface::apply_view_updates(*surface, mount);
  ASSERT_EQ(heard(), (Heard{{{2, EventKind::Focus}}, {{2, 4}}}));
  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{vu::RemoveView{2}});
  EXPECT_EQ(heard(), (Heard{{{2, EventKind::Blur}}, {{2, 0}}}));
  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{vu::InsertView{std::nullopt, 1, 2}});
  EXPECT_EQ(heard(), Heard{});
  EXPECT_FALSE(focused_view(*surface, 1));
}

// Where a 300-high vertical list heads to show a view at `top` ..
// `top + height` of its content, scrolled to `offset`: the view ends 16
// inside the edge it was beyond.
TEST_F(KeyboardFocus, ScrollIntoViewLeavesAMarginAndMovesNoMoreThanNeeded) {
  struct Case {
    const char* name;
    float offset, top, height;
    std::optional<float> target;  // none: no scroll
  };
  const Case cases[] = {
      {"below the end: it ends at 284", 0, 290, 40, 46},
      {"above the start: it starts at 16", 100, 60, 40, 44},
      {"inside the margins", 0, 100, 40, std::nullopt},
      {"taller than the viewport and overlapping it", 0, 100, 500, std::nullopt},
      {"a change of 0.3 is not made", 0, 244.3f, 40, std::nullopt},
      {"the range's end bounds the move", 0, 960, 40, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::ViewRef list = add_list(*surface->root_view, 2, {0, 0, 400, 300}, 1000);
    list->scroll->offset = {0, c.offset};
    view::ViewRef item = add(*list, 3, {0, c.top, 400, c.height}, kButton);
    scroll_into_view(*surface, *item);
    const auto* animation = std::get_if<view::ScrollAnimationPhase>(&list->scroll->phase_data);
    if (c.target) {
      ASSERT_NE(animation, nullptr);
      EXPECT_FLOAT_EQ(animation->to[1], *c.target);
      EXPECT_EQ(animation->duration, 300);
      EXPECT_TRUE(animation->scroll_end);
      EXPECT_FALSE(animation->momentum_end);
    } else {
      EXPECT_EQ(animation, nullptr);
      EXPECT_EQ(list->scroll->offset[1], c.offset);
    }
    surface->frame_callbacks.borrow_mut()->clear();
    view::remove_from_parent(*list);
  }
}

// Nested lists: the inner one moves first, and the outer one sees the view
// where the inner one's move leaves it; a dragged list is left alone.
TEST_F(KeyboardFocus, ScrollIntoViewMovesInnerListsFirst) {
  view::ViewRef outer = add_list(*surface->root_view, 2, {0, 0, 400, 300}, 2000);
  view::ViewRef inner = add_list(*outer, 3, {0, 200, 400, 200}, 1000);
  view::ViewRef item = add(*inner, 4, {0, 250, 400, 40}, kButton);
  scroll_into_view(*surface, *item);
  const auto* inner_move = std::get_if<view::ScrollAnimationPhase>(&inner->scroll->phase_data);
  const auto* outer_move = std::get_if<view::ScrollAnimationPhase>(&outer->scroll->phase_data);
  ASSERT_NE(inner_move, nullptr);
  ASSERT_NE(outer_move, nullptr);
  EXPECT_FLOAT_EQ(inner_move->to[1], 106);  // 250 .. 290 ends at 184 of 200
  EXPECT_FLOAT_EQ(outer_move->to[1], 100);  // 344 .. 384 ends at 284 of 300

  inner->scroll->phase_data = view::DragPhase{};
  outer->scroll->phase_data = view::IdlePhase{};
  scroll_into_view(*surface, *item);
  EXPECT_TRUE(std::holds_alternative<view::DragPhase>(inner->scroll->phase_data));
  ASSERT_TRUE(std::holds_alternative<view::ScrollAnimationPhase>(outer->scroll->phase_data));
  EXPECT_FLOAT_EQ(std::get<view::ScrollAnimationPhase>(outer->scroll->phase_data).to[1], 206)
      << "450 .. 490 ends at 284";
}

// Keyboard focus is announced on the element that stands for the view
// while a client listens, and ends an accessibility-only focus.
TEST_F(KeyboardFocus, FocusIsAnnouncedOnTheElementWhileAClientListens) {
  RecordingAutomation automation;
  surface::set_automation_events(&automation);
  view::ViewRef button = add(*surface->root_view, 2, {0, 0, 100, 40}, kButton);
  view::ViewRef inside = add(*button, 3, {0, 0, 50, 20}, 0);
  view::ViewRef other = add(*surface->root_view, 4, {0, 50, 100, 40}, kButton);
  focus_view(*surface, *button, false);
  EXPECT_TRUE(automation.focus_raised.empty()) << "nobody listens";

  os::accessibility::testing::set_clients_listening(true);
  focus_view(*surface, *other, false);
  announce_focus(*surface, *inside);
  EXPECT_EQ(automation.focus_raised,
            (std::vector<std::pair<std::uint64_t, vu::NodeId>>{{surface->key, 4}, {surface->key, 2}}));

  automation.focus_raised.clear();
  set_accessibility_focus(*surface, *inside);
  EXPECT_EQ(surface->accessibility_focus, 2u);
  EXPECT_EQ(automation.focus_raised, (std::vector<std::pair<std::uint64_t, vu::NodeId>>{{surface->key, 2}}));
  EXPECT_EQ(heard().events, (std::vector<std::pair<vu::NodeId, EventKind>>{
                                {2, EventKind::Focus}, {2, EventKind::Blur}, {4, EventKind::Focus}}))
      << "accessibility-only focus tells the script nothing";
  focus_view(*surface, *button, false);
  EXPECT_EQ(surface->accessibility_focus, std::nullopt) << "keyboard focus replaces it";
}

// A context menu opened from the keyboard goes to the nearest view that
// handles it, at its bottom-left corner (bottom-right right to left); an
// input view or a selectable text on the way opens nothing.
TEST_F(KeyboardFocus, AContextMenuGoesToTheNearestHandlerAtItsBottomCorner) {
  view::ViewRef card = add(*surface->root_view, 2, {20, 30, 100, 50}, kButton | handler_bit(EventKind::ContextMenu));
  view::ViewRef inner = add(*card, 3, {10, 10, 40, 20}, 0);
  const auto menus = [&] {
    std::vector<std::pair<vu::NodeId, vu::Point>> out;
    while (auto e = engine->try_recv()) {
      const auto* m = std::get_if<ee::ElementEventMessage>(&e->payload);
      if (m == nullptr || m->event.kind != EventKind::ContextMenu) continue;
      const auto* point = std::get_if<vu::Point>(&m->event.payload);
      if (point != nullptr) out.emplace_back(m->event.target, *point);
    }
    return out;
  };
  EXPECT_TRUE(show_context_menu(*surface, *inner));
  surface->environment.rtl = true;
  EXPECT_TRUE(show_context_menu(*surface, *inner));
  surface->environment.rtl = false;
  const auto got = menus();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 2u);
  EXPECT_EQ(got[0].second.position, (vu::PointF{0, 50}));
  EXPECT_EQ(got[0].second.page_position, (vu::PointF{20, 80}));
  EXPECT_EQ(got[0].second.pointer_type, vu::kNoPointerType);
  EXPECT_EQ(got[1].second.position, (vu::PointF{100, 50}));
  EXPECT_EQ(got[1].second.page_position, (vu::PointF{120, 80}));

  view::ViewRef field = add(*card, 4, {0, 0, 50, 20}, 0, view::ViewKind::Input);
  view::ViewRef text = add(*card, 5, {0, 25, 50, 20}, 0, view::ViewKind::Text);
  auto params = std::make_shared<qel_core::text::TextParams>();
  params->selectable = true;
  text->text = view::TextContent{.params = params};
  view::ViewRef lone = add(*surface->root_view, 6, {200, 0, 50, 50}, 0);
  EXPECT_FALSE(show_context_menu(*surface, *field));
  EXPECT_FALSE(show_context_menu(*surface, *text));
  EXPECT_FALSE(show_context_menu(*surface, *lone));
  EXPECT_TRUE(menus().empty());

  // The menu key opens the main window's focused view's menu.
  focus_view(*surface, *card, false);
  EXPECT_TRUE(text_input::on_menu_key(*surface, 1));
  EXPECT_EQ(menus().size(), 1u);
  remove_focused_view(*surface, 1);
  EXPECT_FALSE(text_input::on_menu_key(*surface, 1)) << "no focused view";
}

// Inside a context-menu scope (a container whose texts select as one) the
// handler takes the menu across a selectable text, and the outermost scope
// is kept as the pending target; without a handler inside the scope, or
// with a field on the way, the walk ends with no menu.
TEST_F(KeyboardFocus, AContextMenuScopeLetsItsHandlerTakeMenusOfItsTexts) {
  const auto selectable_text = [&](view::View& parent, vu::NodeId id) {
    view::ViewRef text = add(parent, id, {0, 0, 50, 20}, 0, view::ViewKind::Text);
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->selectable = true;
    text->text = view::TextContent{.params = params};
    return text;
  };
  const std::uint64_t kMenu = handler_bit(EventKind::ContextMenu);
  // 2 (scope) > 3 (handles, scope) > 4 > 5 (selectable text); 2 > 6 (field) >
  // 7 (text); 8 (handles) > 9 (scope) > 10 (selectable text).
  view::ViewRef outer = add(*surface->root_view, 2, {0, 0, 200, 200}, 0);
  outer->side.edit().semantics.edit().selectable = 1;
  view::ViewRef handler = add(*outer, 3, {0, 0, 200, 100}, kMenu);
  handler->side.edit().semantics.edit().selectable = 1;
  view::ViewRef plain = add(*handler, 4, {0, 0, 100, 50}, 0);
  view::ViewRef text = selectable_text(*plain, 5);
  view::ViewRef field = add(*outer, 6, {0, 100, 100, 40}, 0, view::ViewKind::Input);
  view::ViewRef in_field = selectable_text(*field, 7);
  view::ViewRef above = add(*surface->root_view, 8, {200, 0, 100, 100}, kMenu);
  view::ViewRef scope_below = add(*above, 9, {0, 0, 100, 100}, 0);
  scope_below->side.edit().semantics.edit().selectable = 1;
  view::ViewRef text_below = selectable_text(*scope_below, 10);

  struct Case {
    view::View* view;
    view::View* scope;
    vu::NodeId taker;  // 0: no menu
  };
  const Case cases[] = {
      {text.get(), outer.get(), 3},         // the scope is the outermost one
      {plain.get(), outer.get(), 3},        // no text on the way
      {in_field.get(), nullptr, 0},         // a field ends the walk
      {text_below.get(), nullptr, 0},       // the handler lies outside the scope
      {scope_below.get(), nullptr, 0},      // so does the scope itself
  };
  for (const Case& c : cases) {
    surface->pending_target.replace(view::ViewRef(surface->root_view));
    EXPECT_EQ(context_menu_scope(*c.view), c.scope) << c.view->node_id;
    const bool taken = show_context_menu(*surface, *c.view);
    EXPECT_EQ(taken, c.taker != 0) << c.view->node_id;
    const Heard got = heard();
    if (c.taker != 0) {
      EXPECT_EQ(got.events, (std::vector<std::pair<vu::NodeId, EventKind>>{{c.taker, EventKind::ContextMenu}}));
    } else {
      EXPECT_TRUE(got.events.empty()) << c.view->node_id;
    }
    EXPECT_EQ(surface->pending_target.take().get(), c.taker != 0 ? c.scope : nullptr)
        << "the earlier target is released, the scope kept: " << c.view->node_id;
  }
}

// A layer presented over the focused view takes the focus away with Blur and
// the state report, and gives it back with Focus when it goes.
TEST_F(KeyboardFocus, ALayerTakesTheFocusAwayAndGivesItBackWithTheirEvents) {
  view::ViewRef button = add(*surface->root_view, 5, {0, 0, 100, 40}, kButton);
  focus_view(*surface, *button, false);
  (void)heard();
  std::vector<vu::ViewUpdate> present{vu::CreateView{40, vu::ViewKind::Modal}, vu::SetFrame{{0, 0, 400, 300}, 40},
                                      vu::InsertView{std::nullopt, 1, 40}};
  EXPECT_TRUE(surface::apply_view_updates(*surface, present));
  EXPECT_EQ(heard(), (Heard{{{5, EventKind::Blur}}, {{5, 0}}}));
  EXPECT_FALSE(focused_view(*surface, 1));
  std::vector<vu::ViewUpdate> remove{vu::RemoveView{40}};
  EXPECT_TRUE(surface::apply_view_updates(*surface, remove));
  const Heard back = heard();
  EXPECT_EQ(back.states, (std::vector<std::pair<vu::NodeId, std::uint16_t>>{{5, 4}}));
  EXPECT_NE(std::ranges::find(back.events, std::pair{vu::NodeId{5}, EventKind::Focus}), back.events.end());
  EXPECT_EQ(focused_view(*surface, 1), button);
}

}  // namespace
}  // namespace qel_platform_windows::keyboard
