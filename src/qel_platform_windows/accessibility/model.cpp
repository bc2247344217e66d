/*
 * Answers questions about a view tree for UI Automation: which views are elements, what role,
 * name, value and box they have, and which actions they take. Nearly every answer starts at
 * role_of, whose number indexes the control type table and the trait masks. The walks down the
 * tree and the walks up it share one reading of two special roles: hidden cuts off a subtree,
 * transparent lets the children through. A change to that reading, or to how scroll children are
 * sorted, has to be made in all of these walks, or a child's parent and its parent's child list
 * stop matching.
 */
#include "qel_platform_windows/accessibility/model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "os/accessibility/accessibility_values.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::accessibility {

namespace rec = qel_core::records;
namespace uia = os::accessibility;
using view::View;
using view::ViewKind;

namespace {

// The script's role names in their order ("none" 0 to "tabpanel" 46) map to
// these roles; "none" is derived from the view.
constexpr std::array<UiaRole, 47> kScriptRoles{
    kTransparent,  // none
    0,  1, 3,  2,  4,  0,  0,  5,  7,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 27, 27, 28, 28, 28, 28, 25, 26, 28, 30, 31, 32, 33, 14, 14, 34, 35, 36};

// Indexed by UiaRole, so the position of an entry is its meaning: entry 17 is a group and entry 20
// a button, which localized_control_type then calls "radio group" and "toggle switch". kHidden and
// kTransparent lie past the end.
constexpr std::array<std::int32_t, 37> kControlTypes{
    uia::UIA_ButtonControlTypeId,      uia::UIA_HyperlinkControlTypeId,  uia::UIA_EditControlTypeId,
    uia::UIA_EditControlTypeId,        uia::UIA_ImageControlTypeId,      uia::UIA_TextControlTypeId,
    uia::UIA_TextControlTypeId,        uia::UIA_SliderControlTypeId,     uia::UIA_StatusBarControlTypeId,
    uia::UIA_GroupControlTypeId,       uia::UIA_CheckBoxControlTypeId,   uia::UIA_ComboBoxControlTypeId,
    uia::UIA_MenuControlTypeId,        uia::UIA_MenuBarControlTypeId,    uia::UIA_MenuItemControlTypeId,
    uia::UIA_ProgressBarControlTypeId, uia::UIA_RadioButtonControlTypeId, uia::UIA_GroupControlTypeId,
    uia::UIA_ScrollBarControlTypeId,   uia::UIA_SpinnerControlTypeId,    uia::UIA_ButtonControlTypeId,
    uia::UIA_TabItemControlTypeId,     uia::UIA_TabControlTypeId,        uia::UIA_TextControlTypeId,
    uia::UIA_ToolBarControlTypeId,     uia::UIA_ListControlTypeId,       uia::UIA_ListItemControlTypeId,
    uia::UIA_GroupControlTypeId,       uia::UIA_GroupControlTypeId,      uia::UIA_PaneControlTypeId,
    uia::UIA_GroupControlTypeId,       uia::UIA_GroupControlTypeId,      uia::UIA_TreeControlTypeId,
    uia::UIA_TreeItemControlTypeId,    uia::UIA_PaneControlTypeId,       uia::UIA_PaneControlTypeId,
    uia::UIA_PaneControlTypeId};

// A set of roles below 64 as a bit mask.
constexpr std::uint64_t roles(std::initializer_list<int> list) {
  // The one that is shifted must be 64 bits wide, because roles such as 33 do not fit a 32-bit
  // int. For example, roles({0, 1}) is 3.
  std::uint64_t mask = 0;
  for (int r : list) mask |= std::uint64_t{1} << r;
  return mask;
}
constexpr std::uint64_t kNameFromContent = roles({0, 1, 10, 14, 16, 20, 21, 26, 33});
constexpr std::uint64_t kStatic = roles({4, 5, 6, 8, 23, 28});
constexpr std::uint64_t kRange = roles({7, 15, 18, 19});
constexpr std::uint64_t kSelectableItem = roles({16, 21, 26, 33});
constexpr std::uint64_t kFocusable = roles({0, 1, 2, 3, 7, 10, 11, 14, 16, 19, 20, 21, 26, 33});

// The range test comes first because shifting a 64-bit value by 64 or more is undefined. kHidden
// and kTransparent pass it but are in no mask, so they have no trait.
bool in(std::uint64_t set, UiaRole role) { return role < 64 && ((set >> role) & 1) != 0; }

bool interactive(const View& view) {
  return view.side->event_flags.has(rec::EventKind::Press) || view.side->event_flags.has(rec::EventKind::LongPress);
}


// Strips ASCII white space only. The result points into the argument's storage, and text that is
// all white space comes back empty.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kSpace) - start + 1);
}

// Ascending by (primary, secondary) under the IEEE total order of f32:
// negative zero before zero, NaNs at the ends by sign.
std::int32_t total_order_key(float f) {
  // Bits of negative floats grow with their magnitude, so flipping the lower 31 bits reverses
  // them: -0.0f becomes -1, just below the 0 of +0.0f. Integer keys keep the order strict even for
  // NaN coordinates, which a sort on the floats themselves would not.
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

struct Placed {
  view::ViewRef view;
  std::int32_t primary = 0, secondary = 0;
};

// Has to be false for equal keys: sort_placed relies on that to leave children at the same
// position in tree order.
bool placed_before(const Placed& a, const Placed& b) {
  return a.primary != b.primary ? a.primary < b.primary : a.secondary < b.secondary;
}

// Stable: an insertion sort for the common short lists, a merge sort above
// twenty.
void sort_placed(std::vector<Placed>& list) {
  if (list.size() <= 20) {
    // Each entry moves left only while it is strictly before its neighbour, so equal entries never
    // pass each other.
    for (size_t i = 1; i < list.size(); ++i) {
      for (size_t j = i; j > 0 && placed_before(list[j], list[j - 1]); --j) std::swap(list[j], list[j - 1]);
    }
    return;
  }
  std::stable_sort(list.begin(), list.end(), placed_before);
}

// Declared ahead because add_child and collect_into call each other, one level of transparent
// views at a time.
void collect_into(const View& parent, bool flatten, std::vector<view::ViewRef>& out);

void add_child(const view::ViewRef& child, bool flatten, std::vector<view::ViewRef>& out) {
  const UiaRole role = role_of(*child);
  if (role == kHidden) return;
  if (role == kTransparent) {
    // The transparent view's children are appended right here, so they take its place among its
    // siblings; `flatten` is passed on unchanged because the view is no element of its own.
    collect_into(*child, flatten, out);
    return;
  }
  if (flatten && static_content(role)) return;
  out.push_back(child);
}

void collect_into(const View& parent, bool flatten, std::vector<view::ViewRef>& out) {
  const auto& children = parent.children();
  // This condition is the reverse of sorts_children, and the two must stay so: tree_order_sibling
  // trusts tree order wherever that function says no.
  if (parent.kind != ViewKind::Scroll || !parent.scroll || children.size() < 2) {
    for (const view::ViewRef& child : children) add_child(child, flatten, out);
    return;
  }
  const bool x_first = parent.scroll->horizontal;
  std::vector<Placed> placed;
  placed.reserve(children.size());
  // Only direct children are sorted, by their own frames, before transparent ones are opened. The
  // content of a transparent child therefore stays together at that child's position. In a
  // vertical scroll view, children at y 50 and y 10 are read with the second one first.
  for (const view::ViewRef& child : children) {
    const std::int32_t x = total_order_key(child->frame.x), y = total_order_key(child->frame.y);
    placed.push_back({child, x_first ? x : y, x_first ? y : x});
  }
  sort_placed(placed);
  for (const Placed& p : placed) add_child(p.view, flatten, out);
}

// The bounding box of the rectangle's corners through m with the
// homogeneous divide; none when a corner's w is 1e-6 or less.
std::optional<view::RectF> window_box(const transform::Mat4& m, float width, float height) {
  const std::optional<os::draw::RectF> box = transform::map_rect_bounds(m, {0, 0, width, height});
  if (!box) return std::nullopt;
  return view::RectF{box->left, box->top, box->width(), box->height()};
}

// A driven animation value replaces the painted opacity, while the transition and the animator
// scale it: driven 0.5 with a transition at 0.5 gives 0.25. The ancestors' opacities are not part
// of the result.
float effective_opacity(const View& view) {
  float opacity = view.paint_props->opacity;
  if (const auto driven = view::animated_opacity(view)) opacity = *driven;
  opacity *= view.side->transition_opacity;
  if (view.side->animator) opacity *= view.side->animator->opacity;
  return opacity;
}

}  // namespace

bool name_from_content(UiaRole role) { return in(kNameFromContent, role); }
bool static_content(UiaRole role) { return in(kStatic, role); }
bool range_role(UiaRole role) { return in(kRange, role); }
bool selectable_item(UiaRole role) { return in(kSelectableItem, role); }
bool focusable_role(UiaRole role) { return in(kFocusable, role); }

std::int32_t control_type(UiaRole role) { return role < kControlTypes.size() ? kControlTypes[role] : 0; }

std::optional<std::string_view> localized_control_type(UiaRole role, const View& view) {
  switch (role) {
    case kButton:
      // 255 means that `pressed` is not set; any other value, an unpressed state included, makes
      // the button a toggle button.
      if (info_of(view).state.pressed != 255) return "toggle button";
      return std::nullopt;
    case 3: return "search box";
    case kHeading: return "heading";
    case kAlert: return "alert";
    case 17: return "radio group";
    case 20: return "toggle switch";
    case 23: return "timer";
    case 27: return "grid";
    case kDialog: return "dialog";
    case kAlertDialog: return "alert dialog";
    case 36: return "tab panel";
    default: return std::nullopt;
  }
}

// The shared default record spares callers a null check. Otherwise the reference points into the
// view's own record and is good only as long as that record.
const rec::AccessibilityInfo& info_of(const View& view) {
  static const rec::AccessibilityInfo kNone;
  return view.side->accessibility ? *view.side->accessibility : kNone;
}

// The pointer decides, not the text: a record label that is set but empty still wins over the
// paint record's. The result may be null, which callers test for.
const std::shared_ptr<const std::string>& label_of(const View& view) {
  if (view.side->accessibility && view.side->accessibility->label) return view.side->accessibility->label;
  return view.paint_props->accessibility_label;
}

// The order of the tests is the precedence: hiding beats everything, `accessible` 0 beats an
// explicit role, and an explicit role beats what the view's kind suggests. Script role 4, for
// example, gives kEdit for any kind of view. Script role 0 and numbers past the table fall through
// to the kind.
UiaRole role_of(const View& view) {
  const rec::AccessibilityInfo& info = info_of(view);
  if (view.suppressed || view.paint_props->hidden || info.hidden) return kHidden;
  if (info.accessible == 0) return kTransparent;
  if (info.role != 0 && info.role < kScriptRoles.size()) return kScriptRoles[info.role];
  const bool accessible = info.accessible == 1;
  switch (view.kind) {
    case ViewKind::Text: return kText;
    case ViewKind::Image:
      // For an image the label comes before the handlers, so a labelled image that can be pressed
      // stays an image. Without label, handler or `accessible` it is no element at all.
      if (label_of(view)) return kImage;
      if (interactive(view)) return kButton;
      return accessible ? kGroup : kTransparent;
    case ViewKind::Input: return kEdit;
    default:
      // Here the handlers come first: a labelled view that can be pressed is a button, and so is a
      // scroll view with a press handler.
      if (interactive(view)) return kButton;
      if (accessible || label_of(view)) return kGroup;
      if (view.kind == ViewKind::Scroll) return kScrollPane;
      return kTransparent;
  }
}

bool flattens(const View& view, UiaRole role) { return name_from_content(role) || info_of(view).accessible == 1; }

ElementOf element_of(View& view) {
  // The path from the view up to the child of the root, bottom first.
  thread_local std::vector<View*> path;
  // The buffer is reused between calls to save allocations, so it must be emptied first, and
  // nothing called below may enter element_of again.
  path.clear();
  View* top = &view;
  // Stops before pushing the root, so the root's own role is never looked at. For the root itself
  // the path is empty and the answer is not hidden, with a null element.
  for (View* v = &view; v->parent() != nullptr; v = v->parent()) {
    path.push_back(v);
    top = v->parent();
  }
  if (!view::root_has_host(*top)) return {};
  ElementOf out{false, nullptr};
  bool flattening = false;
  // Goes from the top down because whether a view is absorbed depends on the element around it.
  // For a text in a button, the button becomes the element and starts flattening, the text is
  // skipped, and the button stands for it.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    View& v = **it;
    const UiaRole role = role_of(v);
    if (role == kHidden) return {};
    if (role == kTransparent || (flattening && static_content(role))) continue;
    out.element = &v;
    // The innermost element alone decides: a nested one that does not flatten ends the flattening
    // for what lies below it.
    flattening = flattens(v, role);
  }
  return out;
}

View* exposed_parent(View& view) {
  // The test of v->parent() ends the walk before the root. Comparing with kHidden rules out hidden
  // and transparent views in one step, as both numbers lie above the element roles.
  for (View* v = view.parent(); v != nullptr && v->parent() != nullptr; v = v->parent()) {
    if (role_of(*v) < kHidden) return v;
  }
  return nullptr;
}

void collect_children(View& view, bool flatten, std::vector<view::ViewRef>& out) { collect_into(view, flatten, out); }

namespace {

bool sorts_children(const View& view) {
  return view.kind == ViewKind::Scroll && view.scroll && view.children().size() >= 2;
}

// The first (`forward`) or last exposed entry that the child adds to its
// parent's list: null for none, none when a sorting view is on the way.
std::optional<View*> edge_entry(View& child, bool flatten, bool forward) {
  const UiaRole role = role_of(child);
  if (role == kHidden) return nullptr;
  if (role == kTransparent) {
    // The first child in the tree need not be the first by position here, so the answer is "cannot
    // tell" rather than a guess.
    if (sorts_children(child)) return std::nullopt;
    const auto& kids = child.children();
    for (size_t n = 0; n < kids.size(); ++n) {
      View& kid = *kids[forward ? n : kids.size() - 1 - n];
      const std::optional<View*> entry = edge_entry(kid, flatten, forward);
      // Stops for a found entry and for "cannot tell" alike; only a certain null lets the search
      // go on to the next child.
      if (!entry || *entry != nullptr) return entry;
    }
    return nullptr;
  }
  if (flatten && static_content(role)) return nullptr;
  return &child;
}

}  // namespace

// Looks through the siblings on one side, then climbs a level and repeats until the container is
// reached. With children A, T and C, where T is transparent and holds B, going forward from B
// finds nothing more in T, climbs, and answers C. The view should be one of the container's
// exposed children, since then only transparent views lie between them.
std::optional<View*> tree_order_sibling(View& view, View& container, bool flatten, bool forward) {
  for (View* current = &view; current != &container;) {
    View* parent = current->parent();
    // Also ends the climb with "cannot tell" when the container is no ancestor of the view. The
    // container's own sorting is checked too, as it is the parent in the last round.
    if (parent == nullptr || sorts_children(*parent)) return std::nullopt;
    const auto& kids = parent->children();
    const auto at = std::ranges::find_if(kids, [&](const view::ViewRef& k) { return k.get() == current; });
    if (at == kids.end()) return std::nullopt;
    const auto index = static_cast<size_t>(at - kids.begin());
    for (size_t n = 1;; ++n) {
      // The bound is tested before the index is formed, as index - n would wrap around below zero.
      // From index 2 going back, the loop visits 1 and 0 and stops at n = 3.
      if (forward ? index + n >= kids.size() : n > index) break;
      View& next = *kids[forward ? index + n : index - n];
      const std::optional<View*> entry = edge_entry(next, flatten, forward);
      if (!entry || *entry != nullptr) return entry;
    }
    current = parent;
  }
  return nullptr;
}

std::uint32_t root_id_of(surface::Surface& surface, View& view) {
  // A view inside an overlay that shows in its own popup window belongs to
  // that window's root.
  if (!surface.overlay_windows.borrow()->empty()) {
    // Goes from the view upwards, so with nested overlays the innermost popup wins. The id alone
    // is not enough: the popup's root must be this very view.
    for (View* at = &view; at != nullptr; at = at->parent()) {
      if (const auto popup = popup::popup_for_root(surface, at->node_id); popup && popup->root.get() == at) {
        return at->node_id;
      }
    }
  }
  const auto tables = surface.window_tables.borrow();
  return mount::window_id_of(*tables, view);
}

std::optional<app_window::RootWindow> root_window(surface::Surface& surface, std::uint32_t root_id) {
  if (std::optional<app_window::RootWindow> window = app_window::window_for_root(surface, root_id)) return window;
  return popup::popup_for_root(surface, root_id);
}

std::vector<view::ViewRef> root_children(surface::Surface& surface, std::uint32_t root_id) {
  std::vector<view::ViewRef> out;
  const std::optional<app_window::RootWindow> window = root_window(surface, root_id);
  if (!window) return out;
  collect_children(*window->root, false, out);
  // An overlay in its own popup window is still a descendant in the view tree. Dropping views that
  // belong to another root keeps them from being listed under two windows.
  std::erase_if(out, [&](const view::ViewRef& v) { return root_id_of(surface, *v) != root_id; });
  return out;
}

std::optional<std::string> accessible_name(View& view) {
  if (const auto& label = label_of(view)) return *label;
  if (view.text && view.text->params) return std::string(plain_text(view));
  // Content is the last resort, and empty content gives no name at all, unlike an empty label or
  // an empty text, which are returned as they are.
  if (flattens(view, role_of(view))) {
    std::string out;
    content_text(out, view);
    if (!out.empty()) return out;
  }
  return std::nullopt;
}

void content_text(std::string& out, const View& view) {
  for (const view::ViewRef& child : view.children()) {
    // Checked before each piece, and pieces are never cut, so the result can exceed the limit: at
    // 990 bytes a piece of 200 is still added whole, making 1191 with the space.
    if (out.size() > 999) return;
    const UiaRole role = role_of(*child);
    if (role == kHidden) continue;
    if (role != kTransparent && !static_content(role)) continue;  // an element with its own name
    std::string_view piece;
    bool has = false;
    // A label stands for the whole subtree: the child's own text and anything below it are not
    // read, even when the label turns out blank.
    if (const auto& label = label_of(*child)) {
      piece = *label;
      has = true;
    } else if (child->text && child->text->params) {
      piece = plain_text(*child);
      has = true;
    }
    if (!has) {
      // No text of its own, so the children's pieces go straight into the same string and share
      // its spacing and limit.
      content_text(out, *child);
      continue;
    }
    piece = trim(piece);
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
}

std::optional<std::string> help_text(const View& view, UiaRole role) {
  const rec::AccessibilityInfo& info = info_of(view);
  const std::string* value = nullptr;
  // The value text of a range role is left out here. For other roles, value "3 items" and hint
  // "Opens the list" give "3 items. Opens the list".
  if (info.value && info.value->text && !range_role(role)) value = info.value->text.get();
  const std::string* hint = info.hint.get();
  if (value && hint) return *value + ". " + *hint;
  if (value) return *value;
  if (hint) return *hint;
  return std::nullopt;
}

std::optional<std::string> aria_properties(std::uint8_t invalid, std::uint8_t current) {
  static constexpr std::array<std::string_view, 6> kCurrent{"current=true",     "current=page", "current=step",
                                                            "current=location", "current=date", "current=time"};
  std::string out;
  // `current` is an index into the table, and anything past its end means not current. With
  // current 1 and a nonzero invalid the result is "current=page;invalid=true".
  if (current < kCurrent.size()) out = kCurrent[current];
  if (invalid != 0) {
    if (!out.empty()) out += ';';
    out += "invalid=true";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

ViewBounds bounds_of(View& view) {
  thread_local std::vector<View*> path;
  path.clear();
  for (View* v = &view; v != nullptr; v = v->parent()) path.push_back(v);
  transform::Mat4 running;  // the current view's local space to the window
  constexpr float kBig = std::numeric_limits<float>::max();
  float clip_left = -kBig, clip_top = -kBig, clip_right = kBig, clip_bottom = kBig;
  // From the child of the root down to the view.
  for (size_t i = path.size() - 1; i-- > 0;) {
    View& parent = *path[i + 1];
    View& v = *path[i];
    // Must come before `running` is updated, because it still maps the parent's space here. The
    // root is left out, so the window's edge does not clip.
    if (parent.parent() != nullptr && view::clips(parent)) {
      const std::optional<view::RectF> box = window_box(running, parent.frame.width, parent.frame.height);
      if (!box) return {};
      clip_left = std::max(clip_left, box->x);
      clip_top = std::max(clip_top, box->y);
      // Keeping right at or beyond left stops the clip from turning inside out: a clip of 0 to 100
      // met by a box of 150 to 200 becomes 150 to 150, which is empty.
      clip_right = std::max(clip_left, std::min(clip_right, box->x + box->width));
      clip_bottom = std::max(clip_top, std::min(clip_bottom, box->y + box->height));
    }
    running = transform::mul_mat4(view::placement_in_parent(parent, v), running);
  }
  const std::optional<view::RectF> box = window_box(running, view.frame.width, view.frame.height);
  if (!box) return {};
  const float left = std::max(clip_left, box->x), right = std::min(clip_right, box->x + box->width);
  const float top = std::max(clip_top, box->y), bottom = std::min(clip_bottom, box->y + box->height);
  // The clip only decides visibility; the box is returned unclipped. The comparisons are strict,
  // so a box without area, or one that merely touches the clip's edge, counts as not visible.
  const bool meets = right - left > 0 && bottom - top > 0;
  return {*box, static_cast<std::uint8_t>(meets && effective_opacity(view) > 0 ? 1 : 0)};
}

std::optional<RangeValue> range_value_of(const View& view) {
  if (!range_role(role_of(view))) return std::nullopt;
  const rec::AccessibilityInfo& info = info_of(view);
  if (!info.value || !info.value->now) return std::nullopt;
  const rec::AccessibilityValueInfo& v = *info.value;
  const double min = v.min.value_or(0);
  // Keeps max from falling below min: min 20 with max 10 gives 20, and min 150 without a max gives
  // 150.
  const double max = v.max ? std::max<double>(*v.max, min) : std::max(min, 100.0);
  const double now = *v.now;
  // Has to come before the clamp, whose result means nothing with NaN bounds. A value of 130 in 0
  // to 100 is reported as 100.
  if (std::isnan(min) || std::isnan(max) || std::isnan(now)) return std::nullopt;
  return RangeValue{min, max, std::clamp(now, min, max)};
}

std::optional<TextValue> text_value_of(const View& view) {
  const text_input::TextField* field = view.text_field.get();
  if (field == nullptr) return std::nullopt;
  TextValue out;
  out.password = text_input::field_secure(*field);
  out.read_only = !text_input::field_editable(*field);
  // The text of a secure field is not even read, so callers get an empty string with the password
  // flag set.
  if (!out.password) {
    out.text = field->pair ? qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*field)) : field->value;
  }
  return out;
}

bool perform_action(surface::Surface& surface, View& view, std::string_view name, bool press_fallback) {
  // The first action with a matching name ends the call, so at most one event is sent and a
  // declared action takes precedence over the press fallback. Returning at once also means the
  // record's list is not touched again after the event has gone out.
  for (const rec::AccessibilityActionInfo& action : info_of(view).actions) {
    if (action.name && *action.name == name) {
      rec::FieldList payload;
      payload.fields.push_back({"actionName", std::string(name)});
      surface::send_engine_event(surface, view.node_id, rec::EventKind::AccessibilityAction, std::move(payload));
      return true;
    }
  }
  if (press_fallback && view.side->event_flags.has(rec::EventKind::Press)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Press, rec::NoPayload{});
    return true;
  }
  return false;
}

// The result points into the view's text parameters and is valid only while they are;
// accessible_name copies it for that reason.
std::string_view plain_text(const View& view) {
  if (!view.text || !view.text->params) return {};
  return view.text->params->styled.text;
}

}  // namespace qel_platform_windows::accessibility
