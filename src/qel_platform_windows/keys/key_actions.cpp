#include "qel_platform_windows/keys/key_actions.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "os/window/window_values.h"
#include "qel_core/input/keys.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/prop_value.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/navigation/surface_link.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/focus_order.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_util/log.h"

namespace qel_platform_windows::keys {

namespace w = os::window;
namespace rec = qel_core::records;
using qel_core::input::Keystroke;
using qel_core::input::KeyFilter;

namespace {

// A key-down with the reason "closed by the keyboard" of the window event.
constexpr uint8_t kHiddenByKeyboard = 1;
// A page step is most of the viewport, and never less than a line.
constexpr float kPageShare = 0.875f;
constexpr float kMinimumPage = 40;
constexpr float kLineStep = 40;

bool held(const KeyRecord& record, uint32_t bit) { return (record.modifiers & bit) != 0; }

// The key state the engine told for the view's node, when it told one.
const key_bindings::KeyState* key_state_of(const KeyScopes& scopes, const view::View& view) {
  if (scopes.states == nullptr) return nullptr;
  const auto found = scopes.states->states.find(view.node_id);
  if (found == scopes.states->states.end()) return nullptr;
  return &found->second;
}

const view::View* top_of(const view::View& view) {
  const view::View* at = &view;
  for (int up = 0; at->parent() != nullptr && up < kResponderWalkLimit; ++up) at = at->parent();
  return at;
}

// The view of the element a key state names, when the table has it and it
// stands in the same window's tree as `from`.
const view::View* redirect(const KeyScopes& scopes, const view::View& from, rec::NodeId target) {
  if (scopes.views == nullptr || target == 0 || target == from.node_id) return nullptr;
  const view::View* to = scopes.views->get(target);
  if (to == nullptr || top_of(*to) != top_of(from)) return nullptr;
  return to;
}

// The view `from`'s key state hands the walk to, when it hands it to one.
const view::View* handed_to(const KeyScopes& scopes, const view::View& from) {
  const key_bindings::KeyState* state = key_state_of(scopes, from);
  return state ? redirect(scopes, from, state->target) : nullptr;
}

// The responder walk: `test` at each view from the start up, at most
// kResponderWalkLimit views. A window root hands the walk to the element
// that takes its keys; a placed overlay goes on at its parent's view.
template <class Test>
bool walk_responders(const view::View& start, const KeyScopes& scopes, Test&& test) {
  const view::View* at = &start;
  if (start.parent() == nullptr) {
    if (const view::View* to = handed_to(scopes, start)) at = to;
  }
  for (int visited = 0; at != nullptr; ++visited) {
    if (visited >= kResponderWalkLimit) return false;
    if (test(*at)) return true;
    const view::View* next = at->parent();
    if (next != nullptr) {
      if (const view::View* to = handed_to(scopes, *at)) next = to;
    }
    at = next;
  }
  return false;
}

const qel_core::messages::KeyCapture* capture_of(const view::View& view) { return view.paint_props->capture_keys.get(); }

std::span<const Keystroke> capture_list(const qel_core::messages::KeyCapture& capture) {
  return capture.keys ? std::span<const Keystroke>(*capture.keys) : std::span<const Keystroke>();
}

bool text_field_focused(surface::Surface& surface) {
  return static_cast<bool>(surface.window_tables.borrow()->focused_field);
}

// --- Selection keys ---

enum class SelectionKey { None, Clear, Copy, SelectAll };

// Escape clears (Ctrl allowed), Ctrl+C and Ctrl+Insert copy, Ctrl+A
// selects all; never with Alt. `escape_any` lets Escape take any modifier.
SelectionKey selection_key_of(const KeyRecord& record, bool escape_any) {
  if (!record.down) return SelectionKey::None;
  const auto vk = static_cast<uint32_t>(record.virtual_key);
  if (vk == w::VK_ESCAPE) {
    return escape_any || (record.modifiers & (kShiftBit | kAltBit | kWinBit)) == 0 ? SelectionKey::Clear
                                                                                   : SelectionKey::None;
  }
  if (!held(record, kCtrlBit) || held(record, kAltBit)) return SelectionKey::None;
  if (vk == 'C' || vk == w::VK_INSERT) return SelectionKey::Copy;
  if (vk == 'A') return SelectionKey::SelectAll;
  return SelectionKey::None;
}

// Whether the view's tree is shown by one of the surface's windows.
bool shown_by_surface(surface::Surface& surface, view::View& view) {
  view::View* root = view::root_with_hook(view);
  if (root == nullptr) return false;
  if (root == surface.root_view.get()) return true;
  return root->node_id != rec::kRootNode && app_window::window_by_id(surface, root->node_id).get() == root;
}

bool gesture_selects_something(const selectable_view::SelectionGesture& g) {
  return g.anchor && g.focus && *g.anchor != *g.focus;
}

// --- Keyboard scrolling ---

struct ScrollKey {
  uint32_t mode = kScrollPixels;
  float amount = 0;
  bool horizontal = false;
};

std::optional<ScrollKey> scroll_key_of(const KeyRecord& record) {
  const bool ctrl = held(record, kCtrlBit);
  switch (static_cast<uint32_t>(record.virtual_key)) {
    case w::VK_SPACE:
      if (ctrl) return std::nullopt;
      return ScrollKey{kScrollPages, held(record, kShiftBit) ? -1.0f : 1.0f};
    case w::VK_PRIOR: return ctrl ? std::nullopt : std::optional(ScrollKey{kScrollPages, -1});
    case w::VK_NEXT: return ctrl ? std::nullopt : std::optional(ScrollKey{kScrollPages, 1});
    case w::VK_END: return ScrollKey{kScrollToEnd, 0};
    case w::VK_HOME: return ScrollKey{kScrollToStart, 0};
    case w::VK_LEFT: return ctrl ? std::nullopt : std::optional(ScrollKey{kScrollPixels, -kLineStep, true});
    case w::VK_UP: return ctrl ? std::nullopt : std::optional(ScrollKey{kScrollPixels, -kLineStep});
    case w::VK_RIGHT: return ctrl ? std::nullopt : std::optional(ScrollKey{kScrollPixels, kLineStep, true});
    case w::VK_DOWN: return ctrl ? std::nullopt : std::optional(ScrollKey{kScrollPixels, kLineStep});
    default: return std::nullopt;
  }
}

// The offset a running scroll animation heads for, else the offset.
view::Vec2 current_offset(const view::View& view) {
  const view::ScrollState& s = *view.scroll;
  if (const auto* animation = std::get_if<view::ScrollAnimationPhase>(&s.phase_data)) return animation->to;
  return s.offset;
}

// The key's direction along the view's axis: +1 towards the end, -1
// towards the start (mirrored for a horizontal key in a right-to-left view).
float direction_of(const ScrollKey& key, const view::View& view) {
  float d = key.mode == kScrollToEnd ? 1.0f : key.mode == kScrollToStart ? -1.0f : (key.amount < 0 ? -1.0f : 1.0f);
  if (key.horizontal && key.mode == kScrollPixels && view.scroll->mirrored) d = -d;
  return d;
}

bool can_scroll_toward(const view::View& view, const ScrollKey& key) {
  if (!view.scroll || view.scroll->horizontal != key.horizontal) return false;
  const scroll::Range r = scroll::scroll_range(view);
  const float at = key.horizontal ? current_offset(view)[0] : current_offset(view)[1];
  const float min = key.horizontal ? r.min_x : r.min_y;
  const float max = key.horizontal ? r.max_x : r.max_y;
  return direction_of(key, view) > 0 ? at < max : at > min;
}

// The view that keys scroll: from the deepest view under the point up
// (pointer-events and slop do not count), the first scroll view of the
// key's axis that can still move its way.
view::ViewRef scroll_target(view::View& root, float x, float y, const ScrollKey& key) {
  const view::ViewRef hit = view::hit_test_point(root, x, y);
  view::View* at = hit ? hit.get() : &root;
  for (int visited = 0; at != nullptr && visited < kResponderWalkLimit; ++visited, at = at->parent()) {
    if (can_scroll_toward(*at, key)) return view::ViewRef(at);
  }
  return {};
}

// --- Tab focus ---

// A view of the focus order that Tab may move to: shown itself (the order
// leaves out the subtrees of hidden views, not the views), not passed by
// Tab, and able to take the focus.
bool focus_candidate(view::View& view) {
  if (view.node_id == rec::kRootNode || view.suppressed || view.paint_props->hidden) return false;
  // A group's items other than its tab stop take the focus from the group
  // itself (its arrow keys), not from Tab.
  if (view.side->semantics->focusable == view::kFocusableOffTab) return false;
  if (view.kind == view::ViewKind::Input) {
    return !view.side->semantics->disabled && !view.paint_props->hidden && view.frame.width > 0 && view.frame.height > 0;
  }
  return keyboard::can_take_focus(view);
}

std::vector<view::ViewRef> focus_candidates(view::View& root) {
  view::FocusWalk walk;
  view::collect_focus_order(walk, root);
  std::erase_if(walk.order, [](const view::ViewRef& v) { return !focus_candidate(*v); });
  return std::move(walk.order);
}

}  // namespace

std::optional<Keystroke> keystroke_of(const KeyRecord& record) {
  Keystroke stroke;
  stroke.key = qel_core::input::key_from_virtual_key(static_cast<uint32_t>(record.virtual_key) & 0xFFFF);
  if (stroke.key.kind == qel_core::input::KeyKind::None) return std::nullopt;
  stroke.ctrl = held(record, kCtrlBit);
  stroke.alt = held(record, kAltBit);
  stroke.shift = held(record, kShiftBit);
  stroke.meta = held(record, kWinBit);
  if (stroke.key.kind == qel_core::input::KeyKind::Char) {
    if (stroke.key.ch == U'*') {
      stroke.key.ch = U'8';
      stroke.shift = true;
    } else if (stroke.key.ch == U'+') {
      stroke.key.ch = U'=';
      stroke.shift = true;
    }
  }
  return stroke;
}

bool listens_to_keys(const view::View& start, const KeyScopes& scopes) {
  return walk_responders(start, scopes, [&](const view::View& v) {
    if (v.side->event_flags.has(rec::EventKind::KeyDown) || v.side->event_flags.has(rec::EventKind::KeyUp)) return true;
    if (const key_bindings::KeyState* state = key_state_of(scopes, v); state && state->handler == 1) return true;
    const auto* capture = capture_of(v);
    if (capture == nullptr) return false;
    const auto filter = static_cast<KeyFilter>(capture->code);
    return filter == KeyFilter::All || filter == KeyFilter::Text ||
           (filter == KeyFilter::List && !capture_list(*capture).empty());
  });
}

bool captures_key(const view::View& start, const std::optional<Keystroke>& stroke, const KeyScopes& scopes) {
  return walk_responders(start, scopes, [&](const view::View& v) {
    const auto* capture = capture_of(v);
    if (capture == nullptr || v.side->semantics->disabled) return false;
    return qel_core::input::keystroke_matches(static_cast<KeyFilter>(capture->code), capture_list(*capture), stroke);
  });
}

bool hears_key_downs(const view::View& start, const KeyScopes& scopes) {
  return walk_responders(start, scopes,
                         [](const view::View& v) { return v.side->event_flags.has(rec::EventKind::KeyDown); });
}

// Whether `child` is its parent's only child and covers it whole.
bool covers_parent(const view::View& child, const view::View& parent) {
  return parent.children().size() == 1 && child.frame.x == 0 && child.frame.y == 0 &&
         child.frame.width == parent.frame.width && child.frame.height == parent.frame.height;
}

view::ViewRef press_target(surface::Surface& surface, rec::NodeId window) {
  view::ViewRef focused = keyboard::focused_view(surface, window);
  if (!focused || focused->side->semantics->disabled) return {};
  if (!focused->side->event_flags.has(rec::EventKind::Press)) {
    // A focused view that hears no press of its own, filling a pressable
    // view through a chain of only children (a focusable view given as a
    // popover's trigger, which takes the trigger's focus): Enter and Space
    // press that view, as a click anywhere on the focused one does.
    for (view::View* v = focused.get(); view::View* parent = v->parent(); v = parent) {
      if (!covers_parent(*v, *parent) || parent->side->semantics->disabled) break;
      if (parent->side->event_flags.has(rec::EventKind::Press)) return view::ViewRef(parent);
    }
    return {};
  }
  // What a click anywhere on the focused view presses: the innermost
  // pressable view of the chain of only children that cover it whole (a
  // popover's trigger wrapped around a Button presses the Button, whose
  // press reaches the trigger as a click's does). A disabled view ends the
  // chain.
  view::ViewRef target = focused;
  for (const view::View* v = focused.get(); v->children().size() == 1;) {
    const view::ViewRef& child = v->children().front();
    if (!child || child->side->semantics->disabled || !covers_parent(*child, *v)) break;
    if (child->side->event_flags.has(rec::EventKind::Press)) target = child;
    v = child.get();
  }
  return target;
}

bool press_keys(surface::Surface& surface, rec::NodeId window, const KeyRecord& record) {
  const auto vk = static_cast<uint32_t>(record.virtual_key);
  if (!record.down || (vk != w::VK_SPACE && vk != w::VK_RETURN) || record.modifiers != 0) return false;
  const view::ViewRef target = press_target(surface, window);
  if (!target) return false;
  // A held key presses once: its repeats are taken and send nothing.
  if (!record.repeat) surface::send_engine_event(surface, target->node_id, rec::EventKind::Press, rec::NoPayload{});
  return true;
}

bool selection_keys(surface::Surface& surface, const KeyRecord& record) {
  const SelectionKey key = selection_key_of(record, false);
  if (key == SelectionKey::None) return false;
  const view::ViewRef owner = selectable_view::selection_owner();
  if (!owner || !shown_by_surface(surface, *owner)) return false;
  switch (key) {
    case SelectionKey::Clear: selectable_view::set_selection(*owner, std::nullopt); break;
    case SelectionKey::Copy: (void)selectable_view::copy_selection(surface.key, *owner); break;
    case SelectionKey::SelectAll: selectable_view::select_all(surface.key, *owner); break;
    case SelectionKey::None: break;
  }
  return true;
}

bool gesture_selection_keys(surface::Surface& surface, const KeyRecord& record) {
  const SelectionKey key = selection_key_of(record, true);
  if (key == SelectionKey::None) return false;
  std::optional<selectable_view::SelectionGesture> gesture = selectable_view::take_selection_gesture();
  if (!gesture) return false;
  const view::ViewRef container = gesture->container;
  const bool ours = gesture->surface_key == surface.key && container && shown_by_surface(surface, *container);
  const bool selected = gesture_selects_something(*gesture);
  if (!ours || (key != SelectionKey::SelectAll && !selected)) {
    selectable_view::put_selection_gesture(std::move(*gesture));
    return false;
  }
  if (key == SelectionKey::Clear) {
    gesture->anchor.reset();
    gesture->focus.reset();
    gesture->unit.reset();
    gesture->end_nodes = {};
    selectable_view::apply_selection(*gesture, selectable_view::collect_pieces(*container));
    selectable_view::store_gesture_and_report(std::move(*gesture));
    return true;
  }
  if (key == SelectionKey::SelectAll) {
    // Selecting all makes a gesture of its own in place of this one.
    selectable_view::put_selection_gesture(std::move(*gesture));
    selectable_view::end_selection_gesture();
    selectable_view::select_all(surface.key, *container);
    return true;
  }
  // Copying reads the gesture from its slot.
  selectable_view::put_selection_gesture(std::move(*gesture));
  if (key == SelectionKey::Copy) (void)selectable_view::copy_selection(surface.key, *container);
  return true;
}

float keyboard_scroll_target(uint32_t mode, float amount, float current, float min, float max, float viewport) {
  float target = current;
  switch (mode) {
    case kScrollPages: target = current + amount * std::max(kPageShare * viewport, kMinimumPage); break;
    case kScrollToStart: target = min; break;
    case kScrollToEnd: target = max; break;
    default: target = current + amount; break;
  }
  return std::clamp(target, min, std::max(min, max));
}

bool escape_closes_window(surface::Surface& surface, rec::NodeId window, const KeyRecord& record) {
  if (!record.down || record.repeat || record.virtual_key != static_cast<int32_t>(w::VK_ESCAPE)) return false;
  if ((record.modifiers & (kShiftBit | kCtrlBit | kAltBit | kWinBit)) != 0 || window == rec::kRootNode) return false;
  const app_window::AppWindowRef app = app_window::window_record_by_id(surface, window);
  if (!app) return false;
  const app_window::WindowDataRef data = app_window::window_data_of(app->hwnd);
  if (!data || !data->attributes.close_on_escape) return false;
  app_window::hide_window(surface, window, kHiddenByKeyboard);
  return true;
}

bool back_keys(surface::Surface& surface, const KeyRecord& record) {
  if (!record.down || record.repeat || held(record, kCtrlBit) || held(record, kShiftBit)) return false;
  const auto vk = static_cast<uint32_t>(record.virtual_key);
  const bool plain = !held(record, kAltBit) && !held(record, kWinBit);
  if ((vk == w::VK_ESCAPE || vk == w::VK_BROWSER_BACK) && plain) {
    if (vk == w::VK_ESCAPE) {
      const view::ViewRef field = surface.window_tables.borrow()->focused_field;
      if (field) {
        keyboard::blur_text_field(surface, *field);
        return true;
      }
    }
    return navigation::request_back(surface);
  }
  if (vk == w::VK_LEFT && held(record, kAltBit) && !held(record, kWinBit)) return navigation::request_back(surface);
  return false;
}

bool scroll_keys(surface::Surface& surface, rec::NodeId window, const KeyRecord& record) {
  if (!record.down || held(record, kAltBit) || held(record, kWinBit) || text_field_focused(surface)) return false;
  const std::optional<ScrollKey> key = scroll_key_of(record);
  if (!key) return false;
  const view::ViewRef root = app_window::window_by_id(surface, window);
  if (!root) return false;
  // The pointer's last place counts in the main window only.
  const view::Vec2 size = app_window::window_root_size(surface, *root);
  float x = size[0] / 2;
  float y = size[1] / 2;
  if (const auto& p = surface.pointer.last_pointer; p && window == rec::kRootNode && (*p)[0] >= 0 &&
                                                     (*p)[1] >= 0 && (*p)[0] < size[0] && (*p)[1] < size[1]) {
    x = (*p)[0];
    y = (*p)[1];
  }
  const view::ViewRef target = scroll_target(*root, x, y, *key);
  QEL_DEBUG(timer::kInputLogTarget, "keyboard scroll from ({}, {}) of window {}: {}", x, y, window,
            target ? target->node_id : rec::NodeId{0});
  if (!target) return false;
  const scroll::Range r = scroll::scroll_range(*target);
  const view::Vec2 at = current_offset(*target);
  const float amount = key->horizontal && target->scroll->mirrored ? -key->amount : key->amount;
  view::Vec2 to = at;
  if (key->horizontal) {
    to[0] = keyboard_scroll_target(key->mode, amount, at[0], r.min_x, r.max_x, target->frame.width);
  } else {
    to[1] = keyboard_scroll_target(key->mode, amount, at[1], r.min_y, r.max_y, target->frame.height);
  }
  scroll::settle_scroll(surface, *target);
  scroll::set_offset(surface, *target, to[0], to[1]);
  // The key's step is a whole scroll: it ends where it jumped to.
  scroll::emit_event(surface, *target, rec::EventKind::ScrollEnd);
  surface::send_engine_message(surface, qel_core::messages::ViewValue{target->node_id, key->mode, key->amount});
  return true;
}

bool tab_focus(surface::Surface& surface, rec::NodeId window, const KeyRecord& record) {
  if (!record.down || record.virtual_key != static_cast<int32_t>(w::VK_TAB)) return false;
  if (held(record, kCtrlBit) || held(record, kAltBit) || held(record, kWinBit)) return false;
  const view::ViewRef root = app_window::window_by_id(surface, window);
  if (!root) return false;
  const std::vector<view::ViewRef> candidates = focus_candidates(*root);
  if (candidates.empty()) return false;
  view::ViewRef current = keyboard::focused_view(surface, window);
  if (!current) current = surface.window_tables.borrow()->focused_field;
  const auto found = std::ranges::find_if(candidates, [&](const view::ViewRef& c) { return c.get() == current.get(); });
  const bool backwards = held(record, kShiftBit);
  const auto n = static_cast<std::ptrdiff_t>(candidates.size());
  std::ptrdiff_t next = backwards ? n - 1 : 0;
  if (found != candidates.end()) {
    const std::ptrdiff_t at = found - candidates.begin();
    next = backwards ? (at + n - 1) % n : (at + 1) % n;
  }
  const view::ViewRef target = candidates[static_cast<size_t>(next)];
  if (target->kind == view::ViewKind::Input) {
    text_input::move_focus(surface, target.get());
    // Tabbing into a field selects its whole text.
    text_input::set_selection(*target, 0, UINT32_MAX);
    if (target->text_field) text_input::flush_host_changes(&surface, *target, *target->text_field);
  } else {
    keyboard::focus_view(surface, *target, true);
  }
  return true;
}

bool run_key_actions(surface::Surface& surface, rec::NodeId window, const KeyRecord& record) {
  return selection_keys(surface, record) || gesture_selection_keys(surface, record) ||
         escape_closes_window(surface, window, record) || back_keys(surface, record) ||
         scroll_keys(surface, window, record) || tab_focus(surface, window, record);
}

}  // namespace qel_platform_windows::keys
