/*
 * Feeds made-up key records to a surface with one main window and checks which view or action took
 * them. Most tests hang a few views under the root, set focus, capture, scroll or selection state
 * by hand, and send a key through `input::dispatch_key`, so captures and the focused view's press
 * are tried along with the built-in actions. Results are read in two places: the state left on the
 * views and in the surface's tables, and the events that reached the engine end. The selection
 * gesture, selection owner, keyboard state and clipboard are not held by the fixture, so tests
 * that change them depend on what ran before and reset what matters.
 */
#include "qel_platform_windows/keys/key_actions.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "os/window/keyboard.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_value.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/clipboard/reading.h"
#include "qel_platform_windows/clipboard/writing.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/keys/key_capture.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/testing/text_lines.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::keys {
namespace {

namespace w = os::window;
namespace rec = qel_core::records;
namespace msg = qel_core::messages;
using qel_core::input::KeyFilter;

// The key list is filled in for every filter, so `All` and `Text` carry an empty one. A `List`
// capture without strokes is the case of a view that listens to nothing.
std::shared_ptr<const msg::KeyCapture> capture(KeyFilter filter, std::vector<const char*> strokes = {}) {
  msg::KeyCapture c{.code = static_cast<uint8_t>(filter)};
  auto list = std::make_shared<std::vector<qel_core::input::Keystroke>>();
  // The parse result is dereferenced at once, so a name passed here has to be one the parser
  // accepts.
  for (const char* s : strokes) list->push_back(*qel_core::input::parse_keystroke(s, false));
  c.keys = std::move(list);
  return std::make_shared<const msg::KeyCapture>(std::move(c));
}

// Builds the lparam as Windows does for a key-down: repeat count 1 in the low bits, and bit 30
// (the key was already down) for auto-repeat, so a held key has 0x40000001. The modifiers are
// handed over as bits, so a record does not depend on the keyboard state.
KeyRecord key_down(uint32_t vk, uint32_t modifiers = 0, bool repeat = false) {
  return make_key_record(w::WM_KEYDOWN, vk, 1 | (repeat ? 1 << 30 : 0), 0, modifiers);
}

// One surface with its main window, 400 by 600, and an engine end that records what the surface
// tells it. Views live under the root view unless a parent is given, and node ids are chosen by
// the tests.
class KeyActionsTest : public testing::UiFixture {
 protected:
  // The order matters: the base fixture comes first, the field services are reset before a surface
  // exists, and the engine end comes last because it is built on the surface.
  void SetUp() override {
    UiFixture::SetUp();
    reset_field_services();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    surface->root_view->frame = {0, 0, 400, 600};
    // The pointer rests near the top-left corner of the main window.
    surface->pointer.last_pointer = view::Vec2{10, 10};
    engine.emplace(*surface);
  }
  // Undoes the setup from the outside in. The selection gesture and owner are reached without a
  // surface, so they would carry over into the next test; the engine end goes before the surface
  // it was built on.
  void TearDown() override {
    selectable_view::end_selection_gesture();
    selectable_view::set_selection_owner(nullptr);
    views.clear();
    // The focus tables hold references to views of their own, so clearing `views` alone would not
    // let a focused view go.
    surface->window_tables.borrow_mut()->focused_field.reset();
    surface->window_tables.borrow_mut()->focused_views.clear();
    engine.reset();
    surface.reset();
    reset_field_services();
    UiFixture::TearDown();
  }

  // Mounts a view as the actions expect to find it: in the view tree, for walks and hit tests, and
  // in the mount table, for lookups by node id. A null parent means the window's root view. Use a
  // new id for each view of a test, since the table is keyed by it.
  view::View& add_view(rec::NodeId id, view::ViewKind kind, view::View* parent = nullptr, view::RectF frame = {}) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    view::insert_child(parent != nullptr ? *parent : *surface->root_view, *v, nullptr);
    surface->mount_table.borrow_mut()->views.emplace(id, v);
    // This extra reference keeps the returned `View&` valid after a test takes the view out of the
    // tree.
    views.push_back(v);
    return *v;
  }
  // A scroll view over the whole window with content of the given size.
  view::View& add_scroll(rec::NodeId id, float width, float height, float content_w, float content_h,
                         bool horizontal = false) {
    // The view sits at the window's origin, so the resting pointer at (10, 10) is over it. Its
    // scroll range is the content less the frame: 5000 high content in a 600 high view ends at
    // offset 4400.
    view::View& v = add_view(id, view::ViewKind::Scroll, nullptr, {0, 0, width, height});
    v.scroll = std::make_unique<view::ScrollState>();
    v.scroll->content_size = {content_w, content_h};
    v.scroll->horizontal = horizontal;
    return v;
  }
  // Writes the main window's entry directly, without `keyboard::focus_view`, so a view can be
  // focused here without being marked focusable.
  void focus(view::View& v) { surface->window_tables.borrow_mut()->focused_views[rec::kRootNode] = view::ViewRef(&v); }
  // A one-line text view, each glyph 10 wide.
  view::View& add_text(rec::NodeId id, const std::string& text, view::View* parent, float y) {
    // The layout gets one glyph per byte of the string, so text offsets and glyph indexes agree
    // only for ASCII text. The frame is 300 by 20 at `y` within the parent, which the paragraph
    // spacing of the container test builds on.
    view::View& v = add_view(id, view::ViewKind::Text, parent, {0, y, 300, 20});
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = text;
    params->selectable = true;
    v.text = view::TextContent{.params = params,
                               .layout = testing::one_line_of_glyphs(static_cast<uint32_t>(text.size())),
                               .box = {0, 0, 300, 20}};
    // An inactive selection has to exist from the start, because the tests read
    // `selection->active` without first checking that there is one.
    v.text->selection.emplace();
    return v;
  }
  // The event flags are two 64-bit words. Kind 5 would set bit 5 of `low`, kind 70 bit 6 of
  // `high`.
  static void listen(view::View& v, rec::EventKind kind) {
    const auto k = static_cast<uint32_t>(kind);
    (k < 64 ? v.side.edit().event_flags.low : v.side.edit().event_flags.high) |= uint64_t{1} << (k % 64);
  }
  // The targets of the presses told since the last read. The tests build on reading taking the
  // events away: after Space and then Enter, each list holds a single press.
  std::vector<rec::NodeId> presses() {
    std::vector<rec::NodeId> out;
    for (const auto& e : engine->element_events()) {
      if (e.kind == rec::EventKind::Press) out.push_back(e.target);
    }
    return out;
  }
  // Answers whether the key was taken. This is the whole dispatch, so a false can also mean that a
  // capture kept the key from the built-in actions; tests that want one action alone call it
  // directly.
  bool press(const KeyRecord& record, rec::NodeId window = rec::kRootNode) {
    return input::dispatch_key(*surface, window, record);
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  // Optional because it can be built only once the surface exists, and has to be gone before the
  // surface is.
  std::optional<testing::EngineEnd> engine;
  std::vector<view::ViewRef> views;
};

// A page is 0.875 of the viewport, 525 of 600. The same share of 30 would be 26.25, so there the
// step is the 40 of an arrow key instead.
TEST(KeyboardScrollTargetTest, PagesAreMostOfTheViewportAndNeverLessThanALine) {
  struct Case {
    const char* name;
    uint32_t mode;
    float amount, current, min, max, viewport, expected;
  };
  // The results are clamped: a page up from 100 would reach -425 and stops at 0. The minimum may
  // lie below zero, so the start is `min` and not 0, and with a maximum of -20 under a minimum of
  // 0 the range shrinks to the single offset 0.
  const Case cases[] = {
      {"a page down in 600", kScrollPages, 1, 0, 0, 4400, 600, 525},
      {"a page down in 30", kScrollPages, 1, 0, 0, 4400, 30, 40},
      {"a page up stops at the start", kScrollPages, -1, 100, 0, 4400, 600, 0},
      {"a line down", kScrollPixels, 40, 10, 0, 4400, 600, 50},
      {"to the end", kScrollToEnd, 0, 10, 0, 4400, 600, 4400},
      {"to the start above a pulled refresh", kScrollToStart, 0, 10, -56, 4400, 600, -56},
      {"a maximum below the minimum is raised to it", kScrollToEnd, 0, 0, 0, -20, 600, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(keyboard_scroll_target(c.mode, c.amount, c.current, c.min, c.max, c.viewport), c.expected)
        << c.name;
  }
}

// Sends one key to a fresh scroll view per row and compares three things: whether the key was
// taken, the new offset, and the message to the engine.
TEST_F(KeyActionsTest, ScrollKeysMoveTheScrollViewUnderThePointAndTellTheEngine) {
  struct Case {
    const char* name;
    float height;
    float start;
    KeyRecord key;
    bool taken;
    float offset;
    uint32_t mode;
    float amount;
  };
  // From 1000 a page back lands on 1000 - 525 = 475. A key that cannot move the view, such as
  // PageDown at 4400, is not taken, which leaves it free for others. In rows that are not taken,
  // `mode` and `amount` are fillers that no check reads.
  const Case cases[] = {
      {"PageDown in a 600-high view", 600, 0, key_down(w::VK_NEXT), true, 525, kScrollPages, 1},
      {"PageDown in a 30-high view", 30, 0, key_down(w::VK_NEXT), true, 40, kScrollPages, 1},
      {"PageUp", 600, 1000, key_down(w::VK_PRIOR), true, 475, kScrollPages, -1},
      {"Shift+Space goes back a page", 600, 1000, key_down(w::VK_SPACE, kShiftBit), true, 475, kScrollPages, -1},
      {"End even with Ctrl", 600, 0, key_down(w::VK_END, kCtrlBit), true, 4400, kScrollToEnd, 0},
      {"Home", 600, 1000, key_down(w::VK_HOME), true, 0, kScrollToStart, 0},
      {"ArrowDown", 600, 0, key_down(w::VK_DOWN), true, 40, kScrollPixels, 40},
      {"PageDown at the end moves nothing", 600, 4400, key_down(w::VK_NEXT), false, 4400, 0, 0},
      {"Ctrl+PageDown is no scroll key", 600, 0, key_down(w::VK_NEXT, kCtrlBit), false, 0, 0, 0},
      {"Alt+ArrowDown is no scroll key", 600, 0, key_down(w::VK_DOWN, kAltBit), false, 0, 0, 0},
      {"ArrowRight finds no horizontal view", 600, 0, key_down(w::VK_RIGHT), false, 0, 0, 0},
  };
  rec::NodeId id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stepping the id before use gives the first view node 4, and later rows do not collide with
    // entries that stay in the mount table.
    id += 2;
    view::View& scroll = add_scroll(id, 400, c.height, 400, 5000);
    scroll.scroll->offset = {0, c.start};
    EXPECT_EQ(press(c.key), c.taken);
    EXPECT_FLOAT_EQ(scroll.scroll->offset[1], c.offset);
    // Read for each row, also when nothing is expected, so that a message left over from one row
    // cannot be counted in the next.
    const std::vector<msg::ViewValue> told = engine->view_values();
    if (c.taken) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].node, id);
      // The engine hears the kind of step and its amount, not the distance: a PageDown that moves
      // 525 is told as pages and 1.
      EXPECT_EQ(told[0].state, c.mode);
      EXPECT_FLOAT_EQ(told[0].amount, c.amount);
    } else {
      EXPECT_TRUE(told.empty());
    }
    // Without this the view would stay under the pointer and could take the key of the next row.
    view::remove_from_parent(scroll);
  }
}

// In a mirrored list the offset counts from the right edge, so ArrowRight goes back, 200 to 160,
// and two ArrowLeft go forward to 240.
TEST_F(KeyActionsTest, HorizontalKeysScrollTowardsTheStartInARightToLeftList) {
  view::View& list = add_scroll(4, 400, 600, 3000, 600, true);
  list.scroll->mirrored = true;
  list.scroll->offset = {200, 0};
  EXPECT_TRUE(press(key_down(w::VK_RIGHT)));
  EXPECT_FLOAT_EQ(list.scroll->offset[0], 160);
  EXPECT_TRUE(press(key_down(w::VK_LEFT)));
  EXPECT_TRUE(press(key_down(w::VK_LEFT)));
  EXPECT_FLOAT_EQ(list.scroll->offset[0], 240);
  // Vertical keys leave a horizontal list alone.
  EXPECT_FALSE(press(key_down(w::VK_NEXT)));
}

// A window's root view keeps no frame: without the pointer in the window
// the keys start at the centre of its client area.
TEST_F(KeyActionsTest, WithoutThePointerTheKeysStartAtTheWindowsCentre) {
  // With an empty root frame the centre has to come from `window_size`: (200, 300). That point is
  // inside `middle`, which spans 250 to 350, and below `top`, which ends at 100. The pointer is
  // cleared because (10, 10) would pick `top`.
  surface->root_view->frame = {};
  surface->environment.window_size = {400, 600};
  surface->pointer.last_pointer.reset();
  view::View& top = add_scroll(4, 400, 100, 400, 5000);
  view::View& middle = add_view(6, view::ViewKind::Scroll, nullptr, {0, 250, 400, 100});
  middle.scroll = std::make_unique<view::ScrollState>();
  middle.scroll->content_size = {400, 5000};
  EXPECT_TRUE(press(key_down(w::VK_DOWN)));
  EXPECT_FLOAT_EQ(middle.scroll->offset[1], 40);
  EXPECT_FLOAT_EQ(top.scroll->offset[1], 0);
}

// The inner view can scroll 1000 - 300 = 700 and starts there; the outer one can scroll 4400. A
// key goes to the inner view as long as that key would move it, and otherwise passes to the outer
// one.
TEST_F(KeyActionsTest, TheInnermostScrollViewThatCanMoveTakesTheKey) {
  view::View& outer = add_scroll(4, 400, 600, 400, 5000);
  view::View& inner = add_view(6, view::ViewKind::Scroll, &outer, {0, 0, 400, 300});
  inner.scroll = std::make_unique<view::ScrollState>();
  inner.scroll->content_size = {400, 1000};
  inner.scroll->offset = {0, 700};  // at its end
  EXPECT_TRUE(press(key_down(w::VK_UP)));
  EXPECT_FLOAT_EQ(inner.scroll->offset[1], 660);
  // The inner view is 40 short of its end, so it still takes End; the outer view stays at 0.
  EXPECT_TRUE(press(key_down(w::VK_END)));
  EXPECT_FLOAT_EQ(inner.scroll->offset[1], 700);
  // The inner one is at its end: the outer one takes the next key down.
  EXPECT_TRUE(press(key_down(w::VK_DOWN)));
  EXPECT_FLOAT_EQ(inner.scroll->offset[1], 700);
  EXPECT_FLOAT_EQ(outer.scroll->offset[1], 40);
}

// Four views are marked focusable, but the hidden and the disabled one are left out of the order,
// so Tab moves between `a` and `b` alone.
TEST_F(KeyActionsTest, TabMovesTheFocusThroughTheWindowAndWraps) {
  view::View& a = add_view(4, view::ViewKind::Plain, nullptr, {0, 0, 50, 20});
  view::View& hidden = add_view(6, view::ViewKind::Plain, nullptr, {0, 30, 50, 20});
  view::View& b = add_view(8, view::ViewKind::Plain, nullptr, {0, 60, 50, 20});
  view::View& off = add_view(10, view::ViewKind::Plain, nullptr, {0, 90, 50, 20});
  for (view::View* v : {&a, &hidden, &b, &off}) v->side.edit().semantics.edit().focusable = 1;
  hidden.paint_props.edit().hidden = true;
  off.side.edit().semantics.edit().disabled = true;
  // Hands out a bare pointer for comparison. It stays valid because the fixture's `views` holds
  // the view as well.
  const auto focused = [&] { return keyboard::focused_view(*surface, rec::kRootNode).get(); };
  EXPECT_TRUE(press(key_down(w::VK_TAB, kShiftBit)));
  EXPECT_EQ(focused(), &b) << "Shift+Tab with nothing focused takes the last";
  EXPECT_TRUE(press(key_down(w::VK_TAB)));
  EXPECT_EQ(focused(), &a) << "Tab from the last wraps to the first";
  EXPECT_TRUE(press(key_down(w::VK_TAB)));
  EXPECT_EQ(focused(), &b);
  // Ctrl+Tab is not a focus key: it is left untaken and the focus stays where it was.
  EXPECT_FALSE(press(key_down(w::VK_TAB, kCtrlBit)));
  EXPECT_EQ(focused(), &b);
}

// A group's items other than its tab stop take the focus when asked (the
// group's arrow keys, a pointer) but Tab passes them by.
TEST_F(KeyActionsTest, TabPassesByTheItemsOfAGroupThatAreNotItsTabStop) {
  view::View& before = add_view(4, view::ViewKind::Plain, nullptr, {0, 0, 50, 20});
  view::View& stop = add_view(6, view::ViewKind::Plain, nullptr, {0, 30, 50, 20});
  view::View& item = add_view(8, view::ViewKind::Plain, nullptr, {0, 60, 50, 20});
  before.side.edit().semantics.edit().focusable = 1;
  stop.side.edit().semantics.edit().focusable = 1;
  item.side.edit().semantics.edit().focusable = view::kFocusableOffTab;
  const auto focused = [&] { return keyboard::focused_view(*surface, rec::kRootNode).get(); };
  // With nothing focused the first Tab takes `before` and the second takes `stop`.
  EXPECT_TRUE(press(key_down(w::VK_TAB)));
  EXPECT_TRUE(press(key_down(w::VK_TAB)));
  EXPECT_EQ(focused(), &stop);
  EXPECT_TRUE(press(key_down(w::VK_TAB)));
  EXPECT_EQ(focused(), &before) << "the item is passed by, the order wraps";
  EXPECT_TRUE(keyboard::can_take_focus(item)) << "without a Press handler";
  keyboard::focus_view(*surface, item, false);
  EXPECT_EQ(focused(), &item);
}

// A focused text field is kept in `focused_field`, apart from the `focused_views` that Tab and
// `focus` work with, so the checks here read the former.
TEST_F(KeyActionsTest, EscapeInAFocusedFieldBlursItFirst) {
  view::View& field = add_view(4, view::ViewKind::Input, nullptr, {0, 0, 200, 30});
  text_input::create_field(field, surface->key);
  text_input::move_focus(*surface, &field);
  ASSERT_EQ(surface->window_tables.borrow()->focused_field.get(), &field);
  EXPECT_TRUE(press(key_down(w::VK_ESCAPE)));
  EXPECT_FALSE(surface->window_tables.borrow()->focused_field);
  // Nothing to go back to: the second Escape is not taken.
  EXPECT_FALSE(press(key_down(w::VK_ESCAPE)));
  // A held Escape and Ctrl+Escape are no back keys.
  text_input::move_focus(*surface, &field);
  // Calls the action directly to show that it refuses these keys itself. The repeat matters: a
  // held Escape would otherwise blur the field and then go on to go back.
  EXPECT_FALSE(back_keys(*surface, key_down(w::VK_ESCAPE, 0, true)));
  EXPECT_FALSE(back_keys(*surface, key_down(w::VK_ESCAPE, kCtrlBit)));
  EXPECT_EQ(surface->window_tables.borrow()->focused_field.get(), &field);
  text_input::move_focus(*surface, nullptr);
}

// The focus is on the child while the capture is on its scroll view, so each check also needs the
// walk up to the ancestor.
TEST_F(KeyActionsTest, AViewThatCapturesAKeyKeepsItFromTheBuiltInActions) {
  view::View& scroll = add_scroll(4, 400, 600, 400, 5000);
  view::View& child = add_view(6, view::ViewKind::Plain, &scroll, {0, 0, 100, 100});
  focus(child);
  scroll.paint_props.edit().capture_keys = capture(KeyFilter::List, {"pagedown"});
  EXPECT_FALSE(press(key_down(w::VK_NEXT))) << "captured, not scrolled, and no handler consumed it";
  EXPECT_FLOAT_EQ(scroll.scroll->offset[1], 0);
  // Sets the bit by hand in the `high` word, which is why 64 is taken off the kind.
  scroll.side.edit().event_flags.high |= uint64_t{1} << (static_cast<uint32_t>(rec::EventKind::KeyDown) - 64);
  EXPECT_TRUE(press(key_down(w::VK_NEXT))) << "an onKeyDown on the way up consumes it";
  EXPECT_FLOAT_EQ(scroll.scroll->offset[1], 0);
  scroll.side.edit().event_flags = {};
  EXPECT_TRUE(press(key_down(w::VK_DOWN)));
  EXPECT_FLOAT_EQ(scroll.scroll->offset[1], 40) << "a key the list lacks still scrolls";
  // A disabled view captures nothing; "text" captures nothing here.
  scroll.side.edit().semantics.edit().disabled = true;
  // The scroll view still lists PageDown, but it is disabled now, and the walk from the child
  // finds no other view that captures.
  EXPECT_FALSE(captures_key(child, keystroke_of(key_down(w::VK_NEXT))));
  scroll.side.edit().semantics.edit().disabled = false;
  // A `Text` capture separates the two questions: the walk counts as listening to keys, yet
  // PageDown is not captured.
  scroll.paint_props.edit().capture_keys = capture(KeyFilter::Text);
  EXPECT_FALSE(captures_key(child, keystroke_of(key_down(w::VK_NEXT))));
  EXPECT_TRUE(listens_to_keys(child));
  scroll.paint_props.edit().capture_keys = capture(KeyFilter::List);
  EXPECT_FALSE(listens_to_keys(child)) << "an empty list listens to nothing";
}

// A placed overlay's view stands in its window's view; the engine's key
// state of the overlay names its parent, where the walk goes on.
TEST_F(KeyActionsTest, AnOverlaysKeyStateLeadsTheWalkToItsParent) {
  // `parent` and `overlay` are siblings under the root. By parent views alone the walk from
  // `inside` goes 8, 6, root; with the key state of 6 naming 4 it goes 8, 6, 4.
  view::View& parent = add_view(4, view::ViewKind::Plain);
  view::View& overlay = add_view(6, view::ViewKind::Plain);
  view::View& inside = add_view(8, view::ViewKind::Plain, &overlay);
  focus(inside);
  const auto down_targets = [&] {
    std::vector<rec::NodeId> out;
    for (const auto& e : engine->element_events()) {
      if (e.kind == rec::EventKind::KeyDown) out.push_back(e.target);
    }
    return out;
  };
  // Packs the key state as the engine sends it: the handler byte in the low bits and the target's
  // node id in the upper 32. `tell(6, 1, 4)` gives the word 0x0000000400000001 for node 6.
  const auto tell = [&](rec::NodeId node, uint8_t handler, rec::NodeId target) {
    ASSERT_TRUE(key_bindings::apply_key_event(
        surface->key_capture,
        {.kind = qel_core::tree::kNodeEventKeyState, .node = node, .word = handler | (uint64_t{target} << 32)}));
  };
  // The capture lists PageDown only, so the letter A tests listening and PageDown tests capturing.
  parent.paint_props.edit().capture_keys = capture(KeyFilter::List, {"pagedown"});
  listen(parent, rec::EventKind::KeyDown);
  (void)press(key_down('A'));
  EXPECT_TRUE(down_targets().empty()) << "without the key state the walk passes the parent by";

  // The handler byte alone says the scope beyond listens; the redirect
  // reaches the parent's capture and its onKeyDown.
  tell(6, 1, 4);
  (void)press(key_down('A'));
  // The event names the focused view 8 as its target, although the listener is the parent, reached
  // through the redirect.
  EXPECT_EQ(down_targets(), std::vector<rec::NodeId>{8});
  EXPECT_TRUE(press(key_down(w::VK_NEXT))) << "captured by the parent and consumed by its onKeyDown";

  // A state that names no view at hand redirects nothing.
  tell(6, 0, 40);
  // Node 40 was not mounted and the handler byte is 0, so neither the redirect nor the state
  // itself makes the walk listen. The parent still does when asked directly, because its key-down
  // flag is set.
  EXPECT_FALSE(input::with_key_scopes(*surface, [&](const KeyScopes& scopes) { return listens_to_keys(inside, scopes); }));
  EXPECT_TRUE(listens_to_keys(parent));
}

// A window root hands the walk to the element the engine says takes its
// keys, when the window has no focused view of its own.
TEST_F(KeyActionsTest, AWindowRootsKeyStateStartsTheWalkAtItsTarget) {
  // The target is a child of the root, so a walk that goes up from the root cannot meet it. The
  // same question is asked before and after the key state is told.
  view::View& target = add_view(4, view::ViewKind::Plain);
  target.paint_props.edit().capture_keys = capture(KeyFilter::All);
  const KeyRecord a = key_down('A');
  const auto captured = [&] {
    return input::with_key_scopes(
        *surface, [&](const KeyScopes& scopes) { return captures_key(*surface->root_view, keystroke_of(a), scopes); });
  };
  EXPECT_FALSE(captured());
  // The word holds handler byte 1 and target node 4.
  ASSERT_TRUE(key_bindings::apply_key_event(
      surface->key_capture, {.kind = qel_core::tree::kNodeEventKeyState, .node = rec::kRootNode,
                             .word = 1 | (uint64_t{4} << 32)}));
  EXPECT_TRUE(captured());
}

TEST_F(KeyActionsTest, CapturingAllKeepsEscapeFromClosingTheWindow) {
  qel_core::messages::OpenWindowRecord open;
  open.options.id = "w";
  open.options.kind = 1;  // a dialog closes on Escape
  view::ViewRef element = view::new_view(5, view::ViewKind::Modal);
  // Mounted by hand and not through `add_view`, because a modal's view is the root of its own
  // window and must not hang under the main window's root.
  surface->mount_table.borrow_mut()->views.emplace(5, element);
  app_window::handle_request(*surface, 5, element,
                             {.form = msg::kOpenWindowForm,
                              .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
                              .open = std::make_shared<const msg::OpenWindowRecord>(std::move(open))});
  // The window is looked up by the element's node id, 5, which is also the window id that the keys
  // below are sent to.
  app_window::AppWindowRef window = app_window::window_record_by_id(*surface, 5);
  ASSERT_TRUE(window);
  element->paint_props.edit().capture_keys = capture(KeyFilter::All);
  // The key is captured, but the element has no key-down handler to consume it. So the answer is
  // false, and the window must still be showing.
  EXPECT_FALSE(press(key_down(w::VK_ESCAPE), 5));
  EXPECT_FALSE(window->hidden);
  element->paint_props.edit().capture_keys.reset();
  EXPECT_FALSE(escape_closes_window(*surface, 5, key_down(w::VK_ESCAPE, kShiftBit)));
  // Escape hides the window and leaves its record in place, which is why `hidden` can be read
  // afterwards.
  EXPECT_TRUE(press(key_down(w::VK_ESCAPE), 5));
  EXPECT_TRUE(window->hidden);
  // The main window never closes on Escape.
  EXPECT_FALSE(escape_closes_window(*surface, rec::kRootNode, key_down(w::VK_ESCAPE)));
  // The app window belongs to this surface, so it is closed before TearDown lets the surface go.
  app_window::close_all_windows(*surface);
}

// A captured key-down is renamed to one of the window's own messages before translation.
// `TranslateMessage` makes characters from the system's key-down messages, so a renamed one yields
// no character.
TEST_F(KeyActionsTest, KeysAreCapturedBeforeTranslationOnlyForTheirTarget) {
  view::View& target = add_view(4, view::ViewKind::Plain, nullptr, {0, 0, 100, 100});
  focus(target);
  target.paint_props.edit().capture_keys = capture(KeyFilter::List, {"alt+k", "shift+8"});
  struct Case {
    const char* name;
    uint32_t message;
    uint32_t vk;
    std::vector<uint32_t> held;
    uint32_t expected;
  };
  // The keypad's * needs no Shift to match `shift+8`, since a keystroke is named by what the key
  // types. A system key-down and a plain one are renamed to different messages, which keeps them
  // apart later on.
  const Case cases[] = {
      {"a captured Alt+letter", w::WM_SYSKEYDOWN, 'K', {w::VK_MENU}, window::MSG_SYSKEY_DOWN},
      {"keypad * is Shift+8", w::WM_KEYDOWN, w::VK_MULTIPLY, {}, window::MSG_KEY_DOWN},
      {"Shift+8 itself", w::WM_KEYDOWN, '8', {w::VK_SHIFT}, window::MSG_KEY_DOWN},
      {"a key the list lacks", w::WM_KEYDOWN, 'K', {}, w::WM_KEYDOWN},
      {"a key-up is never renamed", w::WM_KEYUP, 'K', {w::VK_MENU}, w::WM_KEYUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 256> state{};
    // 0x80 is the bit that marks a key as held. A key message does not carry Shift or Ctrl, so the
    // modifiers come from this state.
    for (uint32_t vk : c.held) state[vk] = 0x80;
    w::set_keyboard_state(state);
    w::Msg m{.hwnd = hwnd, .message = c.message, .wparam = c.vk, .lparam = 1};
    pretranslate_key_down(m);
    EXPECT_EQ(m.message, c.expected);
    // The key code has to survive the renaming, since the renamed message is all that the window
    // gets.
    EXPECT_EQ(m.wparam, c.vk);
  }
  // Releases the keys again, so that the checks below and later tests do not see Alt as held.
  std::array<uint8_t, 256> none{};
  w::set_keyboard_state(none);
  // The same key to a window of another class passes unchanged.
  window::init_ui_thread();
  w::Msg other{.hwnd = window::dispatcher_window(), .message = w::WM_KEYDOWN, .wparam = w::VK_MULTIPLY, .lparam = 1};
  pretranslate_key_down(other);
  EXPECT_EQ(other.message, w::WM_KEYDOWN);
  // A focused field takes its keys itself: no target, no capture.
  view::View& field = add_view(6, view::ViewKind::Input, nullptr, {0, 0, 100, 30});
  text_input::create_field(field, surface->key);
  surface->window_tables.borrow_mut()->focused_views.clear();
  text_input::move_focus(*surface, &field);
  // Both the earlier target and the root now capture everything. Any walk would find a capture, so
  // an unchanged message shows that no walk was started.
  target.paint_props.edit().capture_keys = capture(KeyFilter::All);
  surface->root_view->paint_props.edit().capture_keys = capture(KeyFilter::All);
  w::Msg typed{.hwnd = hwnd, .message = w::WM_KEYDOWN, .wparam = 'K', .lparam = 1};
  pretranslate_key_down(typed);
  EXPECT_EQ(typed.message, w::WM_KEYDOWN);
  text_input::move_focus(*surface, nullptr);
  surface->root_view->paint_props.edit().capture_keys.reset();
}

// Builds one straight line of 1100 views and puts the capture on the topmost, so whether it is
// found depends only on how far up the walk may go.
TEST_F(KeyActionsTest, TheResponderWalkStopsAfter1024Views) {
  view::View* at = surface->root_view.get();
  std::vector<view::View*> chain;
  for (rec::NodeId id = 4; chain.size() < 1100; id += 2) {
    at = &add_view(id, view::ViewKind::Plain, at);
    chain.push_back(at);
  }
  chain.front()->paint_props.edit().capture_keys = capture(KeyFilter::All);
  const auto stroke = keystroke_of(key_down('A'));
  // The first view is the 1,024th visited from chain[1023] and the 1,025th
  // from chain[1024].
  EXPECT_TRUE(captures_key(*chain[1023], stroke));
  EXPECT_FALSE(captures_key(*chain[1024], stroke));
  // Listening has the same limit as capturing: from here the first view would be the 1,100th
  // visited.
  EXPECT_FALSE(listens_to_keys(*chain[1099]));
}

// Covers a selection within one text view, which is found through the selection owner and not
// through a container's gesture. Ranges run from the first offset up to but not including the
// second: 0 to 5 of "hello world" is "hello".
TEST_F(KeyActionsTest, SelectionKeysActOnTheSelectedTextOfOneView) {
  view::View& text = add_text(4, "hello world", nullptr, 0);
  using Range = std::optional<std::pair<uint32_t, uint32_t>>;
  // A range counts only while the selection is active, so a cleared selection reads as none.
  const auto selected = [&]() -> Range {
    return text.text->selection->active ? text.text->selection->range : std::nullopt;
  };
  selectable_view::set_selection(text, std::pair<uint32_t, uint32_t>{0, 5});
  EXPECT_TRUE(press(key_down('C', kCtrlBit)));
  EXPECT_EQ(clipboard::read_text(), "hello");
  selectable_view::set_selection(text, std::pair<uint32_t, uint32_t>{6, 11});
  EXPECT_TRUE(press(key_down(w::VK_INSERT, kCtrlBit)));
  EXPECT_EQ(clipboard::read_text(), "world");
  // Windows reports AltGr as Ctrl together with Alt, so taking this key could swallow a typed
  // character.
  EXPECT_FALSE(selection_keys(*surface, key_down('A', kCtrlBit | kAltBit))) << "never with Alt";
  EXPECT_TRUE(press(key_down('A', kCtrlBit)));
  EXPECT_EQ(selected(), (Range{{0, 11}}));
  EXPECT_TRUE(press(key_down(w::VK_ESCAPE, kCtrlBit)));
  EXPECT_EQ(selected(), Range{});
  EXPECT_FALSE(selectable_view::selection_owner());
  EXPECT_FALSE(selection_keys(*surface, key_down(w::VK_ESCAPE))) << "nothing selected any more";
  // A selection whose view left the window is no longer the keys' business.
  selectable_view::set_selection(text, std::pair<uint32_t, uint32_t>{0, 5});
  // The text view keeps its active range and stays the owner, but it no longer belongs to the
  // window. Ctrl+A therefore must neither be taken nor widen the range from 0 to 5.
  view::remove_from_parent(text);
  EXPECT_FALSE(selection_keys(*surface, key_down('A', kCtrlBit)));
  EXPECT_EQ(selected(), (Range{{0, 5}}));
}

// Covers a selection across the texts of a selectable container. It is held as a gesture with an
// anchor and a focus point, each made of a piece index and a text offset.
TEST_F(KeyActionsTest, SelectionKeysActOnAContainersGestureOfThisSurface) {
  view::View& container = add_view(4, view::ViewKind::Plain, nullptr, {0, 0, 400, 100});
  container.side.edit().semantics.edit().selectable = 1;
  view::View& first = add_text(6, "hello world", &container, 0);
  // The first text ends at 20 and this one begins at 40. That gap of 20 is what puts a blank line
  // between them in the copied text.
  view::View& second = add_text(8, "second line", &container, 40);
  const auto put = [&](std::optional<selectable_view::SelectionPoint> anchor,
                       std::optional<selectable_view::SelectionPoint> focus, uint64_t key) {
    selectable_view::SelectionGesture g;
    g.container = view::ViewRef(&container);
    g.surface_key = key;
    g.anchor = anchor;
    g.focus = focus;
    // Marks the ranges on the text views while `g` is still whole; it is moved into the shared
    // place below. Any earlier gesture is ended first.
    selectable_view::apply_selection(g, selectable_view::collect_pieces(container));
    selectable_view::end_selection_gesture();
    selectable_view::put_selection_gesture(std::move(g));
  };
  const auto shown = [](view::View& v) { return v.text->selection && v.text->selection->active; };
  // From offset 6 of the first piece to offset 6 of the second: "world" and "second".
  put(selectable_view::SelectionPoint{0, 6}, selectable_view::SelectionPoint{1, 6}, surface->key);
  EXPECT_TRUE(press(key_down('C', kCtrlBit)));
  EXPECT_EQ(clipboard::read_text(), "world\n\nsecond") << "20 DIPs apart: two paragraphs";
  EXPECT_TRUE(press(key_down(w::VK_ESCAPE, kShiftBit))) << "Escape clears with any modifier";
  EXPECT_FALSE(shown(first));
  EXPECT_FALSE(shown(second));
  EXPECT_FALSE(gesture_selection_keys(*surface, key_down(w::VK_ESCAPE))) << "an empty selection";
  EXPECT_FALSE(gesture_selection_keys(*surface, key_down('C', kCtrlBit)));
  // Escape emptied the selection but left the gesture and its container in place, which gives
  // Ctrl+A something to work on.
  EXPECT_TRUE(press(key_down('A', kCtrlBit))) << "select all works from an empty selection";
  EXPECT_TRUE(shown(first));
  EXPECT_TRUE(shown(second));
  // Another surface's gesture is put back untouched.
  put(selectable_view::SelectionPoint{0, 0}, selectable_view::SelectionPoint{0, 5}, surface->key + 1);
  EXPECT_FALSE(gesture_selection_keys(*surface, key_down(w::VK_ESCAPE)));
  // Taking the gesture also removes it from the shared place. It must come out with its own
  // surface key and focus point, as it was put in.
  std::optional<selectable_view::SelectionGesture> kept = selectable_view::take_selection_gesture();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->surface_key, surface->key + 1);
  EXPECT_EQ(kept->focus, (selectable_view::SelectionPoint{0, 5}));
}

// In a focused field Ctrl+C copies the field's own selection; with none,
// the window's selected text.
TEST_F(KeyActionsTest, AFieldWithASelectionKeepsCtrlCForItself) {
  view::View& container = add_view(4, view::ViewKind::Plain, nullptr, {0, 100, 400, 100});
  container.side.edit().semantics.edit().selectable = 1;
  (void)add_text(6, "hello world", &container, 0);
  selectable_view::SelectionGesture g;
  g.container = view::ViewRef(&container);
  g.surface_key = surface->key;
  g.anchor = selectable_view::SelectionPoint{0, 6};
  g.focus = selectable_view::SelectionPoint{0, 11};
  // Put in place without `apply_selection`, so the text view's own range is not set; "world" comes
  // from the gesture's points, 6 to 11.
  selectable_view::put_selection_gesture(std::move(g));
  view::View& field = add_view(8, view::ViewKind::Input, nullptr, {0, 0, 200, 30});
  text_input::create_field(field, surface->key);
  text_input::set_value(field, "abcdef", 0);
  text_input::move_focus(*surface, &field);
  struct Case {
    const char* what;
    std::uint32_t start, end, vk;
    const char* copied;
  };
  // Equal start and end is a bare caret. The rows alternate between both owners of the copy, so a
  // choice that stuck from an earlier row would show.
  const Case cases[] = {
      {"the field's selection", 0, 3, 'C', "abc"},
      {"no selection in the field: the window's", 1, 1, 'C', "world"},
      {"Ctrl+Insert too", 2, 2, w::VK_INSERT, "world"},
      {"a selection again", 2, 5, 'C', "cde"},
  };
  // The field's editing reads Ctrl from the keyboard state.
  std::array<std::uint8_t, 256> keys{};
  keys[w::VK_CONTROL] = 0x80;
  w::set_keyboard_state(keys);
  for (const Case& c : cases) {
    // Overwritten for each row: two rows in a sequence expect "world", and a key that copied
    // nothing would otherwise pass on the old text.
    clipboard::write_text_html("before", std::nullopt);
    text_input::set_selection(field, c.start, c.end);
    // The window's selection may be copied exactly when the field has none of its own.
    EXPECT_TRUE(selectable_view::window_has_copyable_selection(*surface, *field.text_field) == (c.start == c.end))
        << c.what;
    EXPECT_TRUE(press(key_down(c.vk, kCtrlBit))) << c.what;
    EXPECT_EQ(clipboard::read_text(), c.copied) << c.what;
  }
  keys[w::VK_CONTROL] = 0;
  w::set_keyboard_state(keys);
  text_input::move_focus(*surface, nullptr);
}

// The button sits inside a scroll view that would also take Space, so the test shows which of the
// two comes first.
TEST_F(KeyActionsTest, SpaceAndEnterPressTheFocusedPressableView) {
  view::View& scroll = add_scroll(4, 400, 600, 400, 5000);
  view::View& button = add_view(6, view::ViewKind::Plain, &scroll, {0, 0, 100, 40});
  button.side.edit().semantics.edit().focusable = 1;
  listen(button, rec::EventKind::Press);
  focus(button);
  struct Case {
    const char* name;
    KeyRecord key;
    bool pressed;
  };
  // Any modifier keeps the button from being pressed. The key-up has bits 30 and 31 set, as
  // Windows sends them for a release, and presses nothing either.
  const Case cases[] = {
      {"Space", key_down(w::VK_SPACE), true},
      {"Enter", key_down(w::VK_RETURN), true},
      {"Shift+Enter", key_down(w::VK_RETURN, kShiftBit), false},
      {"Ctrl+Enter", key_down(w::VK_RETURN, kCtrlBit), false},
      {"Alt+Space", key_down(w::VK_SPACE, kAltBit), false},
      {"a key-up", make_key_record(w::WM_KEYUP, w::VK_RETURN, 1u | 3u << 30, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)press(c.key);
    EXPECT_EQ(presses(), c.pressed ? std::vector<rec::NodeId>{6} : std::vector<rec::NodeId>{});
  }
  EXPECT_FLOAT_EQ(scroll.scroll->offset[1], 0) << "the focused button takes Space before the scroll view";
  // A disabled view is no press target, even while it keeps the focus and its press flag.
  button.side.edit().semantics.edit().disabled = true;
  EXPECT_FALSE(press_target(*surface, rec::kRootNode));
  button.side.edit().semantics.edit().disabled = false;
  // With the press flag gone the same Space falls through to the scroll view and moves it one page
  // of 525.
  button.side.edit().event_flags = {};
  EXPECT_TRUE(press(key_down(w::VK_SPACE)));
  EXPECT_TRUE(presses().empty());
  EXPECT_FLOAT_EQ(scroll.scroll->offset[1], 525) << "without a press handler Space scrolls";
}

// A focused view whose only child covers it whole, down a chain of only
// children (a popover's trigger around a Button around its box): Enter
// presses the innermost pressable view of the chain, as a click anywhere on
// the focused view would; a child that covers less, is disabled or has a
// sibling leaves the press with the focused view.
TEST_F(KeyActionsTest, EnterPressesThePressableViewThatCoversTheFocusedViewWhole) {
  // Each row builds a line of views: trigger, plain, inner, box. The trigger has the focus;
  // trigger and inner both report presses.
  struct Case {
    const char* name;
    view::RectF inner_frame;
    bool inner_disabled;
    bool sibling;
    int pressed;  // 0 the focused view, 2 the pressable view inside it
  };
  const Case cases[] = {
      {"a pressable view under a plain one, both covering it", {0, 0, 60, 30}, false, false, 2},
      {"the pressable view narrower", {0, 0, 40, 30}, false, false, 0},
      {"the pressable view moved within it", {0, 4, 60, 30}, false, false, 0},
      {"the pressable view disabled", {0, 0, 60, 30}, true, false, 0},
      {"the plain view with a sibling", {0, 0, 60, 30}, false, true, 0},
  };
  rec::NodeId id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rec::NodeId trigger_id = id;
    view::View& trigger = add_view(trigger_id, view::ViewKind::Plain, nullptr, {0, 0, 60, 30});
    listen(trigger, rec::EventKind::Press);
    view::View& plain = add_view(id + 2, view::ViewKind::Plain, &trigger, {0, 0, 60, 30});
    if (c.sibling) add_view(id + 4, view::ViewKind::Plain, &trigger, {0, 0, 10, 10});
    view::View& inner = add_view(id + 6, view::ViewKind::Plain, &plain, c.inner_frame);
    listen(inner, rec::EventKind::Press);
    inner.side.edit().semantics.edit().disabled = c.inner_disabled;
    // The box fills the inner view but hears no press, so the target is the innermost pressable
    // view and not simply the deepest one.
    add_view(id + 8, view::ViewKind::Plain, &inner, c.inner_frame);
    focus(trigger);
    EXPECT_TRUE(press(key_down(w::VK_RETURN)));
    EXPECT_EQ(presses(), std::vector<rec::NodeId>{c.pressed == 2 ? id + 6 : trigger_id});
    // A row uses ids up to `id + 8`, so a step of 10 keeps the rows apart; earlier rows stay
    // mounted.
    id += 10;
  }
}

// A focused view that hears no press of its own, filling a pressable view
// through a chain of only children (a focusable view given as a popover's
// trigger, inside the trigger's pressable element): Enter presses that
// view, as a click anywhere on the focused view would. A focused view that
// covers less, has a sibling, or sits under a disabled view presses
// nothing.
TEST_F(KeyActionsTest, EnterOnAFocusedViewWithoutAPressPressesThePressableViewItFillsWhole) {
  // The reverse of the test above: the focus is at the bottom of the line and the pressable view
  // at its top, so the search has to go up.
  struct Case {
    const char* name;
    view::RectF focused_frame;
    bool sibling;
    bool outer_disabled;
    bool pressed;
  };
  const Case cases[] = {
      {"through a plain view, all covering each other", {0, 0, 60, 30}, false, false, true},
      {"the focused view narrower", {0, 0, 40, 30}, false, false, false},
      {"the focused view moved within it", {0, 4, 60, 30}, false, false, false},
      {"the plain view with a sibling", {0, 0, 60, 30}, true, false, false},
      {"the pressable view disabled", {0, 0, 60, 30}, false, true, false},
  };
  rec::NodeId id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rec::NodeId outer_id = id;
    view::View& outer = add_view(outer_id, view::ViewKind::Plain, nullptr, {0, 0, 60, 30});
    listen(outer, rec::EventKind::Press);
    outer.side.edit().semantics.edit().disabled = c.outer_disabled;
    view::View& plain = add_view(id + 2, view::ViewKind::Plain, &outer, {0, 0, 60, 30});
    if (c.sibling) add_view(id + 4, view::ViewKind::Plain, &outer, {0, 0, 10, 10});
    view::View& focused = add_view(id + 6, view::ViewKind::Plain, &plain, c.focused_frame);
    focused.side.edit().semantics.edit().focusable = 1;
    focus(focused);
    (void)press(key_down(w::VK_RETURN));
    // Only the presses are compared. The outer view appears when the focused one fills it through
    // the plain view, and the list is empty in the other rows.
    EXPECT_EQ(presses(), c.pressed ? std::vector<rec::NodeId>{outer_id} : std::vector<rec::NodeId>{});
    id += 10;
  }
}

}  // namespace
}  // namespace qel_platform_windows::keys
